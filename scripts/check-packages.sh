#!/usr/bin/env bash
# Builds the release packages and checks them as a user would meet them:
# the .deb of the default preset, which lintian must pass without an error
# or a warning, with its copyright file, changelog (naming this version) and
# manual page, unpacked into a staging root (dpkg -x), whose ilbmtool must
# run from there, on the libraries in its private folder, and convert an
# image both ways; and the .zip of every Windows preset, which
# must hold the DLL, its module definition and the stand-in kernel DLL,
# with their export and import tables intact.
# Run after the presets were configured (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
version="$(sed -n 's/^project(ilbm-filter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --preset default >/dev/null
cmake --build --preset default --target package
deb="$(ls build/default/ilbm-filter_"${version}"_*.deb)"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Maintainer\|Depends\):/  \1:/p'
lintian --fail-on error,warning --info "$deb" || { echo "lintian finds fault with $deb"; exit 1; }
root="$work/root"
dpkg -x "$deb" "$root"
doc="$root/usr/share/doc/ilbm-filter"
for want in "$doc/copyright" "$doc/changelog.gz" "$doc/README.md" "$doc/CHANGELOG.md" "$root/usr/share/man/man1/ilbmtool.1.gz"; do
  [ -f "$want" ] || { echo "$deb lacks ${want#"$root"}"; exit 1; }
done
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  { echo "the package's changelog does not start with $version: CHANGELOG.md needs '## $version - DATE' at its top"; exit 1; }
tool="$root/usr/bin/ilbmtool"
# The staged tool must find the staged libraries, not the build tree's.
loads() {  # loads BINARY LIBRARY: the file BINARY's loader takes for LIBRARY
  local found
  found="$(env -u LD_LIBRARY_PATH ldd "$1" | awk -v lib="$2" '$1 == lib { print $3 }')"
  [ -n "$found" ] && realpath "$found"
}
lib="$root/usr/lib/ilbm-filter"
[ "$(loads "$tool" libilbmfilter.so)" = "$(realpath "$lib/libilbmfilter.so")" ] ||
  { echo "staged ilbmtool does not load the staged libilbmfilter.so"; exit 1; }
[ "$(loads "$lib/libilbmfilter.so" libimgkernel.so)" = "$(realpath "$lib/libimgkernel.so")" ] ||
  { echo "staged libilbmfilter.so does not load the staged libimgkernel.so"; exit 1; }
[ "$("$tool" --version)" = "ilbmtool $version" ] || { echo "staged ilbmtool --version is not $version"; exit 1; }
# A 3 x 2 true-colour picture to ILBM and back, pixel for pixel.
printf 'P6\n3 2\n255\n\x10\x20\x30\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80\xfe\xfd\xfc' >"$work/in.ppm"
"$tool" convert "$work/in.ppm" "$work/pic.iff" --depth 24
"$tool" info "$work/pic.iff"
"$tool" convert "$work/pic.iff" "$work/out.ppm"
cmp "$work/in.ppm" "$work/out.ppm"
echo "deb: $deb installs and converts"

for preset in $(cmake --list-presets | sed -n 's/^ *"\(windows[a-z-]*\)".*/\1/p'); do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target package
  for zip in build/"$preset"/ilbmfilter-"${version}"-win32-*.zip; do
    listing="$(unzip -l "$zip")"
    for want in ilbmfilter.dll ilbmfilter.def imgkernel.dll README.md LICENSE; do
      grep -q " $want\$" <<<"$listing" || { echo "$zip lacks $want"; echo "$listing"; exit 1; }
    done
    # Stripped for the archive, the DLLs keep their export and import tables.
    unpacked="$work/$(basename "$zip" .zip)"
    unzip -q -d "$unpacked" "$zip"
    sh tests/wine/check_dll_tables.sh i686-w64-mingw32-objdump "$unpacked/ilbmfilter.dll" "$unpacked/imgkernel.dll" imgkernel.dll
    echo "zip: $zip holds the DLL, its definition and the kernel DLL"
  done
done
