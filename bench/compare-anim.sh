#!/usr/bin/env bash
# A long animation, timed as whole commands side by side: ilbmtool's
# `convert --all-pages` to standard output (every frame as PPM), the batch
# form `convert -o DIR --all-pages --to ppm` (a file a frame), and `info`
# (every page listed) against ffmpeg decoding every frame
# (`ffmpeg -i F -f rawvideo -`). The file is made by bench/make_anim.py:
# FRAMES frames of W x H pixels, 4 planes, a method 5 delta each.
#
#   bash bench/compare-anim.sh [-n FRAMES] [-s WxH] [-r RUNS] [-t TOOL]
#
# -n FRAMES  frames of the animation (default 10000)
# -s WxH     their size (default 32x32)
# -r RUNS    runs of every command (default 5); the best is reported, as
#            other work on the machine only ever makes a run slower
# -t TOOL    the ilbmtool to time (default build/default/tool/ilbmtool)
#
# Each command's output is counted: a convert that wrote fewer bytes than
# FRAMES pictures, or an info that listed fewer pages, stops the script.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=10000
size=32x32
runs=5
tool=build/default/tool/ilbmtool
while getopts "n:s:r:t:" opt; do
  case $opt in
    n) frames=$OPTARG ;;
    s) size=$OPTARG ;;
    r) runs=$OPTARG ;;
    t) tool=$OPTARG ;;
    *) echo "usage: $0 [-n FRAMES] [-s WxH] [-r RUNS] [-t TOOL]" >&2; exit 2 ;;
  esac
done
width=${size%x*}
height=${size#*x}
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (scripts/setup.sh)" >&2; exit 1; }
[ -x "$tool" ] || { echo "no $tool: build first (cmake --build --preset default)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/frames.anim
python3 bench/make_anim.py "$file" "$frames" "$width" "$height"

# The best of $runs runs of a command, in seconds; its standard output
# counted into $work/count (bytes, or lines with -l).
best() {
  local mode=$1; shift
  local fastest=
  for _ in $(seq "$runs"); do
    local start end took
    start=$(date +%s.%N)
    if [ "$mode" = lines ]; then "$@" 2>/dev/null | wc -l >"$work/count"; else "$@" 2>/dev/null | wc -c >"$work/count"; fi
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc -l)" = 1 ]; then fastest=$took; fi
  done
  printf '%.3f' "$fastest"
}

convert=$(best bytes "$tool" convert "$file" - --all-pages --format ppm)
header="P6
$width $height
255
"
picture=$(( ${#header} + width * height * 3 ))
[ "$(cat "$work/count")" -eq $(( frames * picture )) ] || { echo "convert wrote $(cat "$work/count") bytes, not $frames pictures" >&2; exit 1; }
# The batch form writes a file a frame into a folder emptied at the start
# of each run (the rm inside the run's time).
batch_run() { rm -rf "$work/out"; "$tool" convert -q -o "$work/out" --all-pages --to ppm "$work/in"; }
mkdir -p "$work/in" && cp "$file" "$work/in/frames.anim"
batch=$(best bytes batch_run)
[ "$(find "$work/out" -type f | wc -l)" -eq "$frames" ] || { echo "the batch made $(find "$work/out" -type f | wc -l) files, not $frames" >&2; exit 1; }
info=$(best lines "$tool" info "$file")
[ "$(cat "$work/count")" -eq $(( frames + 1 )) ] || { echo "info listed $(( $(cat "$work/count") - 1 )) pages, not $frames" >&2; exit 1; }
ffmpeg=$(best bytes ffmpeg -nostdin -v error -i "$file" -f rawvideo -)

printf '%s frames of %s, %s bytes; best of %s runs\n' "$frames" "$size" "$(stat -c %s "$file")" "$runs"
printf '%-40s %8s %10s\n' "command" "seconds" "vs ffmpeg"
printf '%-40s %8s %10s\n' "ffmpeg -i F -f rawvideo -" "$ffmpeg" "1.00"
printf '%-40s %8s %10.2f\n' "ilbmtool convert F - --all-pages" "$convert" "$(echo "$convert / $ffmpeg" | bc -l)"
printf '%-40s %8s %10.2f\n' "ilbmtool convert -o DIR --all-pages" "$batch" "$(echo "$batch / $ffmpeg" | bc -l)"
printf '%-40s %8s %10.3f\n' "ilbmtool info F" "$info" "$(echo "$info / $ffmpeg" | bc -l)"
