#!/usr/bin/env bash
# Sizes of ILBM files saved again, ilbmtool against netpbm's ppmtoilbm.
#
#   bash bench/corpus-sizes.sh [FOLDER]
#
# Every ILBM file of FOLDER (default ../shared/corpus) is decoded to PPM by
# ilbmtool and saved back from that PPM at the depth the file reports:
# by ilbmtool (--depth D) and by ppmtoilbm (-maxplanes D, or -24force at 24
# bits). Both saves must decode back to the PPM. Prints a table of the
# sizes, with the planes ppmtoilbm chose (it takes fewer than the maximum
# when the colours fit). Files that ilbmtool does not read are left out. The build is
# build/default (made when missing); netpbm is installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
folder=${1:-$root/../shared/corpus}

if ! command -v ppmtoilbm >/dev/null || ! command -v ilbmtoppm >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "installing netpbm" >&2
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq netpbm >/dev/null
fi
tool=$root/build/default/tool/ilbmtool
if [ ! -x "$tool" ]; then
  echo "building the default preset" >&2
  cmake --preset default >/dev/null
  cmake --build --preset default --target ilbmtool >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ilbm-sizes.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "| file | size | depth | colours | ilbmtool bytes | ppmtoilbm bytes (planes) | ilbmtool / ppmtoilbm |"
echo "|---|---|---|---|---|---|---|"
for file in "$folder"/*.iff "$folder"/*.lbm "$folder"/*.ilbm; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  line=$("$tool" info "$file" 2>/dev/null | sed -n 2p) || continue
  # ilbmtool saves 1 to 8 and 24 bits.
  [ -n "$line" ] || continue
  size=$(awk '{print $6 " x " $8}' <<<"$line")
  depth=$(awk '{print $9}' <<<"$line")
  [ "$depth" -le 8 ] || [ "$depth" = 24 ] || continue
  "$tool" convert "$file" "$work/in.ppm" >/dev/null 2>&1 || continue
  colours=$(ppmhist -noheader "$work/in.ppm" 2>/dev/null | wc -l)
  "$tool" convert "$work/in.ppm" "$work/ours.iff" --depth "$depth" >/dev/null
  if [ "$depth" = 24 ]; then
    ppmtoilbm -24force "$work/in.ppm" >"$work/peer.iff" 2>/dev/null
  else
    ppmtoilbm -maxplanes "$depth" "$work/in.ppm" >"$work/peer.iff" 2>/dev/null
  fi
  for out in ours peer; do
    ilbmtoppm "$work/$out.iff" 2>/dev/null | cmp -s - "$work/in.ppm" ||
      { echo "$name: the $out save does not decode back to its input" >&2; exit 1; }
  done
  ours=$(stat -c %s "$work/ours.iff")
  peer=$(stat -c %s "$work/peer.iff")
  # The planes byte of BMHD: 8 bytes into its data, after FORM, ILBM, BMHD.
  planes=$(od -An -tu1 -j28 -N1 "$work/peer.iff" | tr -d ' ')
  ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN {printf "%.3f", a / b}')
  echo "| $name | $size | $depth | $colours | $ours | $peer ($planes) | $ratio |"
done
