#!/usr/bin/env bash
# Whole-process timings of ilbmtool against the independent ILBM peers,
# side by side in one run: netpbm's ilbmtoppm and ffmpeg for decoding,
# netpbm's ppmtoilbm for encoding, on 4096 x 4096 images; and every frame
# of each real animation (../shared/corpus/wild/*.anim) against ffmpeg's
# decoding of all its frames, the module decoding frame k from the file
# alone (k deltas) on each page's load.
#
#   bash bench/compare-peers.sh [-r RUNS] [-b TOOL] [-k]
#
# The 24-bit image is also written as PNG, by ilbmtool against ffmpeg
# (both outputs must pass pngcheck and decode to the same pixels).
#
# -r RUNS  runs of every command (default 7); the commands of a case run
#          alternately, in an order that rotates from run to run
# -b TOOL  another ilbmtool (an older build) whose PNG output is timed
#          beside, in the same run
# -k       keep the work folder (images and outputs) and print its name
#
# The decode images come from the project's own generator
# (ilbm_bench_make_images); the save inputs are its 24-bit image and its
# 256-colour image decoded by ilbmtoppm. Every output is checked: the
# decoders must give the same pixels, and both saves must decode back to
# their input. The saves are also set against copying ilbmtool's output
# file, the floor of any save of it. Missing peers (netpbm, ffmpeg, GNU
# time) are installed with apt-get. The build is build/default (made when
# missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=7
keep=0
before=""
while getopts "r:b:k" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    b) before=$(realpath "$OPTARG") ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-r RUNS] [-b TOOL] [-k]" >&2; exit 2 ;;
  esac
done

need=()
command -v ilbmtoppm >/dev/null && command -v ppmtoilbm >/dev/null || need+=(netpbm)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v pngcheck >/dev/null || need+=(pngcheck)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "installing ${need[*]}" >&2
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi

build=$root/build/default
tool=$build/tool/ilbmtool
maker=$build/bench/ilbm_bench_make_images
if [ ! -x "$tool" ] || [ ! -x "$maker" ]; then
  echo "building the default preset" >&2
  cmake --preset default >/dev/null
  cmake --build --preset default --target ilbmtool ilbm_bench_make_images >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ilbm-peers.XXXXXX")
if [ "$keep" -eq 0 ]; then trap 'rm -rf "$work"' EXIT; fi
cd "$work"

"$maker" . >/dev/null
ilbmtoppm rgb24-byterun1.iff >save24.ppm 2>/dev/null
ilbmtoppm indexed8-cmap-byterun1.iff >save8.ppm 2>/dev/null

# Runs one command with its standard output going to $1; records the wall
# time in milliseconds and the peak resident set in KiB.
last_ms=0
last_kib=0
run_once() {
  local out=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o time.out "$@" >"$out" 2>/dev/null
  end=$(date +%s%N)
  last_ms=$(( (end - start) / 1000 ))
  last_kib=$(tail -n 1 time.out)
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# A case is a list of commands, named; every run executes each of them
# once, the first command of the run moving one place on each time.
declare -A times mems anim_frames
time_case() {
  local case_name=$1
  shift
  local names=() count=$(( $# / 2 ))
  local i r k
  for (( r = 0; r < runs; ++r )); do
    for (( k = 0; k < count; ++k )); do
      i=$(( (k + r) % count ))
      local name=${*:$(( 2 * i + 1 )):1}
      local command=${*:$(( 2 * i + 2 )):1}
      # Every command writes a new file: what an earlier run left is
      # removed first, outside the timing.
      rm -f "out.$case_name.$name" "out.$case_name.$name".*
      # shellcheck disable=SC2086
      run_once "out.$case_name.$name" $command
      times[$case_name.$name]+="$last_ms "
      mems[$case_name.$name]+="$last_kib "
    done
  done
}

ms() { awk -v us="$1" 'BEGIN {printf "%.0f ms", us / 1000}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.0f MiB", k / 1024}'; }

decodes=(rgb24-byterun1 ham8-byterun1 indexed8-cmap-byterun1)
declare -A label=([rgb24-byterun1]="24 planes, ByteRun1" [ham8-byterun1]="HAM8, ByteRun1"
                  [indexed8-cmap-byterun1]="8 planes with CMAP, ByteRun1")

for image in "${decodes[@]}"; do
  echo "timing the decode of $image.iff ($runs runs each)" >&2
  time_case "$image" \
    ilbmtool "$tool convert $image.iff out.$image.ilbmtool.ppm" \
    ilbmtoppm "ilbmtoppm $image.iff" \
    ffmpeg "ffmpeg -nostdin -v error -y -i $image.iff -f rawvideo -pix_fmt rgb24 out.$image.ffmpeg.rgb"
  # The same pixels as ilbmtoppm, and as ffmpeg except under HAM, where
  # ffmpeg fills the low bits of a modified component its own way rather
  # than keeping those of the pixel to the left (the netpbm header is 17
  # bytes here).
  cmp -s "out.$image.ilbmtool.ppm" "out.$image.ilbmtoppm" || { echo "$image: ilbmtool and ilbmtoppm differ" >&2; exit 1; }
  if [ "$image" != ham8-byterun1 ]; then
    cmp -s <(tail -c +18 "out.$image.ilbmtool.ppm") "out.$image.ffmpeg.rgb" || { echo "$image: ilbmtool and ffmpeg differ" >&2; exit 1; }
  fi
done

# The 24-bit image as PNG.
echo "timing the PNG output of rgb24-byterun1.iff ($runs runs each)" >&2
png_cases=(ilbmtool "$tool convert rgb24-byterun1.iff out.png24.ilbmtool.png"
           ffmpeg "ffmpeg -nostdin -v error -y -i rgb24-byterun1.iff out.png24.ffmpeg.png")
[ -n "$before" ] && png_cases+=(before "$before convert rgb24-byterun1.iff out.png24.before.png")
time_case png24 "${png_cases[@]}"
for who in ilbmtool ffmpeg ${before:+before}; do
  pngcheck -q "out.png24.$who.png" >/dev/null || { echo "the PNG of $who fails pngcheck" >&2; exit 1; }
  cmp -s <(pngtopam "out.png24.$who.png") <(pngtopam out.png24.ffmpeg.png) ||
    { echo "the PNGs of $who and ffmpeg decode differently" >&2; exit 1; }
done

# The floor of a save: writing a file of the size ilbmtool writes, by
# copying one it wrote before (cat to a new file).
"$tool" convert save24.ppm floor24.iff --depth 24 >/dev/null
"$tool" convert save8.ppm floor8.iff --depth 8 >/dev/null
echo "timing the 24-bit save ($runs runs each)" >&2
time_case save24 \
  ilbmtool "$tool convert save24.ppm out.save24.ilbmtool.iff --depth 24" \
  ppmtoilbm "ppmtoilbm -24force save24.ppm" \
  copy "cat floor24.iff"
echo "timing the 8-bit save ($runs runs each)" >&2
time_case save8 \
  ilbmtool "$tool convert save8.ppm out.save8.ilbmtool.iff --depth 8" \
  ppmtoilbm "ppmtoilbm -maxplanes 8 save8.ppm" \
  copy "cat floor8.iff"
for depth in 24 8; do
  ilbmtoppm "out.save$depth.ilbmtool.iff" 2>/dev/null | cmp -s - "save$depth.ppm" ||
    { echo "the $depth-bit save does not decode back to its input" >&2; exit 1; }
done

# Every frame of each real animation: ilbmtool writes them as one netpbm
# stream, ffmpeg as raw RGB. Frame by frame, past each netpbm header, the
# pixels must be the same, except in HAM animations (ffmpeg fills the low
# bits of a modified component its own way).
animations=()
for f in "$root"/../shared/corpus/wild/*.anim; do [ -e "$f" ] && animations+=("$f"); done
for f in "${animations[@]}"; do
  name=$(basename "$f" .anim)
  echo "timing every frame of $name.anim ($runs runs each)" >&2
  time_case "anim-$name" \
    ilbmtool "$tool convert $f - --all-pages --format ppm" \
    ffmpeg "ffmpeg -nostdin -v error -i $f -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -"
  ours="out.anim-$name.ilbmtool"
  theirs="out.anim-$name.ffmpeg"
  frames=$("$tool" info --json "$f" | grep -o '"page"' | wc -l)
  # Every frame has the size of the first: its header is three lines.
  header=$(head -c 64 "$ours" | head -n 3 | wc -c)
  frame_bytes=$(( $(stat -c %s "$theirs") / frames ))
  [ $(( frames * (header + frame_bytes) )) -eq "$(stat -c %s "$ours")" ] ||
    { echo "$name.anim: ilbmtool wrote other than $frames frames" >&2; exit 1; }
  # HAM frames are 24 bits in RGB order (24 planes without HAM are BGR).
  if ! "$tool" info "$f" | grep -q ' 24 *RGB '; then
    for (( i = 0; i < frames; ++i )); do
      cmp -s -i "$(( i * (header + frame_bytes) + header )):$(( i * frame_bytes ))" -n "$frame_bytes" "$ours" "$theirs" ||
        { echo "$name.anim: frame $(( i + 1 )) of ilbmtool and of ffmpeg differ" >&2; exit 1; }
    done
  fi
  anim_frames[$name]=$frames
done

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo
echo "Machine: $cpu, $(nproc) cores; $(uname -sr); median of $runs runs, alternating"
echo
echo "| image | netpbm \`ilbmtoppm\` | ffmpeg | \`ilbmtool convert ... .ppm\` | faster peer / ilbmtool | peak memory: ilbmtool, ilbmtoppm, ffmpeg |"
echo "|---|---|---|---|---|---|"
for image in "${decodes[@]}"; do
  # shellcheck disable=SC2086
  ours=$(median ${times[$image.ilbmtool]}); netpbm=$(median ${times[$image.ilbmtoppm]}); ff=$(median ${times[$image.ffmpeg]})
  # shellcheck disable=SC2086
  m_ours=$(median ${mems[$image.ilbmtool]}); m_netpbm=$(median ${mems[$image.ilbmtoppm]}); m_ff=$(median ${mems[$image.ffmpeg]})
  best=$(( netpbm < ff ? netpbm : ff ))
  ratio=$(awk -v a="$best" -v b="$ours" 'BEGIN {printf "%.1fx", a / b}')
  echo "| ${label[$image]} | $(ms "$netpbm") | $(ms "$ff") | $(ms "$ours") | $ratio | $(mib "$m_ours"), $(mib "$m_netpbm"), $(mib "$m_ff") |"
done
echo
echo "| save | netpbm \`ppmtoilbm\` | \`ilbmtool convert big.ppm big.iff\` | ppmtoilbm / ilbmtool | copying ilbmtool's output (\`cat >\`) | ilbmtool / copy | output bytes: ilbmtool, ppmtoilbm |"
echo "|---|---|---|---|---|---|---|"
for depth in 24 8; do
  # shellcheck disable=SC2086
  ours=$(median ${times[save$depth.ilbmtool]}); netpbm=$(median ${times[save$depth.ppmtoilbm]}); copy=$(median ${times[save$depth.copy]})
  ratio=$(awk -v a="$netpbm" -v b="$ours" 'BEGIN {printf "%.1fx", a / b}')
  floor=$(awk -v a="$ours" -v b="$copy" 'BEGIN {printf "%.1fx", a / b}')
  if [ "$depth" = 24 ]; then what="24 bits (\`--depth 24\` / \`-24force\`)"; else what="8 bits, 256 colours (\`--depth 8\` / \`-maxplanes 8\`)"; fi
  echo "| $what | $(ms "$netpbm") | $(ms "$ours") | $ratio | $(ms "$copy") | $floor | $(stat -c %s "out.save$depth.ilbmtool.iff"), $(stat -c %s "out.save$depth.ppmtoilbm") |"
done
echo
echo "| 4096 x 4096, 24 planes, to PNG | wall time | bytes | ilbmtool / ffmpeg (time) | bytes / ffmpeg's |"
echo "|---|---|---|---|---|"
ff=$(median ${times[png24.ffmpeg]})
ffbytes=$(stat -c %s out.png24.ffmpeg.png)
for who in ffmpeg ilbmtool ${before:+before}; do
  # shellcheck disable=SC2086
  t=$(median ${times[png24.$who]})
  bytes=$(stat -c %s "out.png24.$who.png")
  case $who in
    ffmpeg) what="ffmpeg \`-i IN OUT.png\`" ;;
    ilbmtool) what="\`ilbmtool convert IN OUT.png\`" ;;
    before) what="the same, by $before" ;;
  esac
  echo "| $what | $(ms "$t") | $bytes | $(awk -v a="$t" -v b="$ff" 'BEGIN {printf "%.2f", a / b}') | $(awk -v a="$bytes" -v b="$ffbytes" 'BEGIN {printf "%.2f", a / b}') |"
done
if [ ${#animations[@]} -gt 0 ]; then
  echo
  echo "| every frame of | frames | ffmpeg | \`ilbmtool convert F - --all-pages\` | ilbmtool / ffmpeg |"
  echo "|---|---|---|---|---|"
  for f in "${animations[@]}"; do
    name=$(basename "$f" .anim)
    # shellcheck disable=SC2086
    ours=$(median ${times[anim-$name.ilbmtool]}); ff=$(median ${times[anim-$name.ffmpeg]})
    ratio=$(awk -v a="$ours" -v b="$ff" 'BEGIN {printf "%.2f", a / b}')
    echo "| $name.anim | ${anim_frames[$name]} | $(ms "$ff") | $(ms "$ours") | $ratio |"
  done
fi
if [ "$keep" -eq 1 ]; then echo; echo "work folder: $work"; fi
