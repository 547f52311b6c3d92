#!/usr/bin/env bash
# The 32-bit Windows DLL under wine against the native build, side by side:
# fltLoad and fltSave of the 4096 x 4096 benchmark images, both through the
# stand-in kernel with plain reads (no read buffer of its own), timed by
# `wine_host.exe --time` and by `ilbm_host_timing`, which time and report
# the same way (bench/host_timing.h).
#
#   bash bench/compare-dll.sh [-r RUNS] [-n ROUNDS] [-p PRESET] [-b]
#
# -r RUNS    runs of every operation per round (default 9)
# -n ROUNDS  rounds, native and DLL one after the other (default 3); the
#            figure of a row is the median of its rounds' medians
# -p PRESET  the Windows preset whose DLL is timed (default windows)
# -b         the kernel keeps its read buffer on (plain reads otherwise), to
#            tell the platform's cost per read apart from the module's
#
# Builds build/default and the Windows preset when their programs are
# missing. Both hosts check that every load succeeds and that each saved
# file loads back as the image saved.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=9
rounds=3
preset=windows
buffered=""
while getopts "r:n:p:b" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    n) rounds=$OPTARG ;;
    p) preset=$OPTARG ;;
    b) buffered=buffered ;;
    *) echo "usage: $0 [-r RUNS] [-n ROUNDS] [-p PRESET] [-b]" >&2; exit 2 ;;
  esac
done

native=$root/build/default/bench/ilbm_host_timing
maker=$root/build/default/bench/ilbm_bench_make_images
dll_bin=$root/build/$preset/bin
if [ ! -x "$native" ] || [ ! -x "$maker" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target ilbm_host_timing ilbm_bench_make_images >/dev/null
fi
if [ ! -f "$dll_bin/wine_host.exe" ]; then
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
fi

. "$root/tests/wine/wine_env.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ilbm-dll-timing.XXXXXX")
wine_private_prefix "$work"
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir images
"$maker" images >/dev/null
cp -r "$dll_bin" bin
wine wineboot --init >/dev/null 2>&1 || true

for round in $(seq "$rounds"); do
  "$native" images "$runs" $buffered | tail -n +2 | sed 's/^/native\t/' >>times.tsv
  wine bin/wine_host.exe --time images "$runs" $buffered | tr -d '\r' | tail -n +2 | sed 's/^/dll\t/' >>times.tsv
  echo "round $round of $rounds done" >&2
done

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; $(uname -sr); $(wine --version)"
kernel="plain reads"
[ -n "$buffered" ] && kernel="its read buffer"
echo "Median of $rounds rounds of $runs runs each; kernel with $kernel; DLL preset $preset"
echo
awk -F'\t' '
  function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { key = $2; if (!(key in seen)) { seen[key] = 1; order[++count] = key } times[$1, key] = times[$1, key] " " $3 }
  END {
    print "| operation | DLL under wine | native | DLL / native |"
    print "|---|---|---|---|"
    for (i = 1; i <= count; i++) {
      k = order[i]; d = median(times["dll", k]); n = median(times["native", k])
      printf "| %s | %.1f ms | %.1f ms | %.2fx |\n", k, d, n, (n > 0 ? d / n : 0)
    }
  }' times.tsv
