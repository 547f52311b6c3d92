#!/usr/bin/env bash
# Batch conversion, timed as whole commands side by side: ilbmtool's
# `convert -o DIR --jobs N` against one process per file (netpbm's
# ilbmtoppm, and single ilbmtool converts, run by a shell loop or by
# `xargs -P`), on copies of the real files of the shared corpus that both
# ilbmtool and ilbmtoppm read; then the batch's files per second at
# --jobs 1, 2, 4, 8 ... up to the core count, beside the same PPM outputs
# written alone by as many threads (the floor under the PPM batch).
#
#   bash bench/compare-batch.sh [-n FILES] [-p PARALLEL] [-r RUNS] [-b TOOL] [-k]
#
# PNG outputs are set against one `ilbmtoppm | pnmtopng` pipeline per
# file, run by `xargs -P` (every batch PNG must pass pngcheck).
#
# -n FILES     copies to convert (default 2000)
# -p PARALLEL  processes of xargs and jobs of the batch set against them (default 16)
# -r RUNS      runs of every command (default 5); the best is reported, as
#              other work on the machine only ever makes a run slower
# -b TOOL      another ilbmtool (an older build) whose PNG batch is timed
#              beside, in the same run
# -k           keep the work folder and print its name
#
# Every run writes into an empty folder, and every command's outputs are
# counted: a method that converted fewer files stops the script. The
# batch's PPM outputs are compared with ilbmtoppm's, file by file, by
# their pixels (both read back by pamtopnm, so header spacing does not
# count); files the two decode differently (per-line palettes, HAM5, 48
# planes...) are named and left out of the comparison, never out of the
# timing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

files=2000
parallel=16
runs=5
keep=0
before=""
while getopts "n:p:r:b:k" opt; do
  case $opt in
    n) files=$OPTARG ;;
    p) parallel=$OPTARG ;;
    r) runs=$OPTARG ;;
    b) before=$(realpath "$OPTARG") ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-n FILES] [-p PARALLEL] [-r RUNS] [-b TOOL] [-k]" >&2; exit 2 ;;
  esac
done

if ! command -v ilbmtoppm >/dev/null || ! command -v pngcheck >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "installing netpbm and pngcheck" >&2
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq netpbm pngcheck >/dev/null
fi

build=$root/build/default
tool=$build/tool/ilbmtool
if [ ! -x "$tool" ]; then
  echo "building the default preset" >&2
  cmake --preset default >/dev/null
  cmake --build --preset default --target ilbmtool >/dev/null
fi
corpus=${ILBM_CORPUS:-$root/../shared/corpus}  # ILBM_CORPUS: the corpus elsewhere
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ilbm-batch.XXXXXX")
if [ "$keep" -eq 0 ]; then trap 'rm -rf "$work"' EXIT; fi
cd "$work"

# The real files both tools read.
sources=()
for f in "$corpus"/*.iff "$corpus"/*.lbm "$corpus"/*.ilbm "$corpus"/wild/*.iff "$corpus"/wild/*.lbm "$corpus"/wild/*.ilbm; do
  [ -f "$f" ] || continue
  "$tool" convert "$f" probe.ppm >/dev/null 2>&1 || continue
  ilbmtoppm "$f" >probe-peer.ppm 2>/dev/null || continue
  sources+=("$f")
done
rm -f probe.ppm probe-peer.ppm
[ ${#sources[@]} -gt 0 ] || { echo "no file that both tools read" >&2; exit 1; }
mkdir in
for (( i = 0; i < files; ++i )); do
  f=${sources[$(( i % ${#sources[@]} ))]}
  cp "$f" "in/$(printf %05d "$i")-$(basename "$f")"
done
bytes=$(du -sb in | cut -f1)
echo "$files copies of ${#sources[@]} real files, $(( bytes / 1024 / 1024 )) MiB" >&2

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Runs a command line (a string for bash) into the fresh folder out.NAME;
# records the best wall time in microseconds under NAME.
declare -A best
time_into() {
  local name=$1 line=$2
  rm -rf "out.$name"
  mkdir "out.$name"
  local start end us
  start=$(date +%s%N)
  OUT="out.$name" bash -c "$line" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  us=$(( (end - start) / 1000 ))
  local made
  made=$(find "out.$name" -type f | wc -l)
  if [ "$made" -ne "$files" ]; then
    echo "$name made $made outputs of $files" >&2
    exit 1
  fi
  if [ -z "${best[$name]:-}" ] || [ "$us" -lt "${best[$name]}" ]; then best[$name]=$us; fi
}

export TOOL=$tool
cases=(
  "loop-ilbmtool|for f in in/*; do \"\$TOOL\" convert \"\$f\" \"\$OUT/\${f##*/}.ppm\"; done"
  "xargs-ilbmtool|printf '%s\\0' in/* | xargs -0 -P$parallel -n1 sh -c 'exec \"\$TOOL\" convert \"\$0\" \"\$OUT/\${0##*/}.ppm\"'"
  "xargs-ilbmtoppm|printf '%s\\0' in/* | xargs -0 -P$parallel -n1 sh -c 'exec ilbmtoppm \"\$0\" >\"\$OUT/\${0##*/}.ppm\"'"
  "batch-ppm|\"\$TOOL\" convert -q -o \"\$OUT\" --to ppm --jobs $parallel in"
  "batch-png|\"\$TOOL\" convert -q -o \"\$OUT\" --to png --jobs $parallel in"
  "xargs-pnmtopng|printf '%s\\0' in/* | xargs -0 -P$parallel -n1 sh -c 'ilbmtoppm \"\$0\" 2>/dev/null | pnmtopng >\"\$OUT/\${0##*/}.png\"'"
)
if [ -n "$before" ]; then
  export BEFORE=$before
  cases+=("before-png|\"\$BEFORE\" convert -q -o \"\$OUT\" --to png --jobs $parallel in")
fi
for (( r = 0; r < runs; ++r )); do
  echo "run $(( r + 1 )) of $runs" >&2
  for (( k = 0; k < ${#cases[@]}; ++k )); do
    c=${cases[$(( (k + r) % ${#cases[@]} ))]}
    time_into "${c%%|*}" "${c#*|}"
  done
done

# Every PNG of the batch is whole and valid.
for f in out.batch-png/*.png; do
  pngcheck -q "$f" >/dev/null || { echo "$f fails pngcheck" >&2; exit 1; }
done

# The batch's pixels against ilbmtoppm's.
differ=()
for (( k = 0; k < ${#sources[@]} && k < files; ++k )); do
  name=$(basename "${sources[$k]}")
  a=out.batch-ppm/$(printf %05d "$k")-${name%.*}.ppm
  b=out.xargs-ilbmtoppm/$(printf %05d "$k")-$name.ppm
  cmp -s <(pamtopnm <"$a" 2>/dev/null) <(pamtopnm <"$b" 2>/dev/null) || differ+=("$name")
done

cores=$(nproc)
jobs_list=()
for (( j = 1; j < cores; j *= 2 )); do jobs_list+=("$j"); done
jobs_list+=("$cores")
# The floor under the PPM batch's speed-up: its outputs alone, held in
# memory, written as the batch writes them by as many threads as jobs.
floor_tool=$build/bench/ilbm_bench_write_floor
if [ ! -x "$floor_tool" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target ilbm_bench_write_floor >/dev/null
fi
declare -A floor_best
for (( r = 0; r < runs; ++r )); do
  echo "scaling, run $(( r + 1 )) of $runs" >&2
  for j in "${jobs_list[@]}"; do
    for to in png ppm; do
      time_into "jobs-$to-$j" "\"\$TOOL\" convert -q -o \"\$OUT\" --to $to --jobs $j in"
    done
    rm -rf floor.out
    mkdir floor.out
    us=$("$floor_tool" out.batch-ppm floor.out "$j")
    if [ -z "${floor_best[$j]:-}" ] || [ "$us" -lt "${floor_best[$j]}" ]; then floor_best[$j]=$us; fi
  done
done
rm -rf floor.out
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

ms() { awk -v us="$1" 'BEGIN {printf "%.0f ms", us / 1000}'; }
rate() { awk -v us="$1" -v n="$files" 'BEGIN {printf "%.0f", n / (us / 1e6)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1fx", a / b}'; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo
echo "Machine: $cpu, $cores cores; $(uname -sr); $files files ($(( bytes / 1024 / 1024 )) MiB, copies of ${#sources[@]} real files); best of $runs runs, alternating"
echo
echo "| command | wall time | files/s | xargs -P$parallel ilbmtoppm / this |"
echo "|---|---|---|---|"
peer=${best[xargs-ilbmtoppm]}
for c in "${cases[@]}"; do
  name=${c%%|*}
  case $name in
    loop-ilbmtool) what="shell loop, one \`ilbmtool convert IN OUT.ppm\` per file" ;;
    xargs-ilbmtool) what="\`xargs -P$parallel\`, one \`ilbmtool convert IN OUT.ppm\` per file" ;;
    xargs-ilbmtoppm) what="\`xargs -P$parallel\`, one \`ilbmtoppm IN >OUT.ppm\` per file" ;;
    batch-ppm) what="\`ilbmtool convert -o DIR --to ppm --jobs $parallel\`" ;;
    batch-png) what="\`ilbmtool convert -o DIR --to png --jobs $parallel\`" ;;
    *) continue ;;
  esac
  echo "| $what | $(ms "${best[$name]}") | $(rate "${best[$name]}") | $(ratio "$peer" "${best[$name]}") |"
done
echo
png_bytes() { du -sb "out.$1" | cut -f1; }
echo "| PNG outputs | wall time | files/s | bytes | xargs -P$parallel \`ilbmtoppm \| pnmtopng\` / this |"
echo "|---|---|---|---|---|"
png_peer=${best[xargs-pnmtopng]}
for name in xargs-pnmtopng batch-png before-png; do
  [ -n "${best[$name]:-}" ] || continue
  case $name in
    xargs-pnmtopng) what="\`xargs -P$parallel\`, one \`ilbmtoppm IN \\| pnmtopng >OUT.png\` per file" ;;
    batch-png) what="\`ilbmtool convert -o DIR --to png --jobs $parallel\`" ;;
    before-png) what="the same, by $before" ;;
  esac
  echo "| $what | $(ms "${best[$name]}") | $(rate "${best[$name]}") | $(png_bytes "$name") | $(ratio "$png_peer" "${best[$name]}") |"
done
echo
per_job() { awk -v a="$1" -v b="$2" -v j="$3" 'BEGIN {printf "%.2f", a / b / j}'; }
echo "| --jobs | PNG: wall time | files/s | speed-up over --jobs 1 | per job | PPM: wall time | files/s | speed-up | per job | PPM outputs written alone: wall time | per job |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for j in "${jobs_list[@]}"; do
  line="| $j"
  for to in png ppm; do
    one=${best[jobs-$to-1]}
    us=${best[jobs-$to-$j]}
    line+=" | $(ms "$us") | $(rate "$us") | $(ratio "$one" "$us") | $(per_job "$one" "$us" "$j")"
  done
  line+=" | $(ms "${floor_best[$j]}") | $(per_job "${floor_best[1]}" "${floor_best[$j]}" "$j")"
  echo "$line |"
done
echo
echo "The last two columns are the floor under the PPM batch: its outputs, held in memory, written into an empty folder by as many threads as jobs, each as the batch writes it (bench/write_floor.cpp). What the writing alone does not gain from more threads, no batch of these outputs can."
echo
echo "Load average of the machine (1, 5, 15 minutes) before the timings: $load_before; after: $load_after"
if [ ${#differ[@]} -gt 0 ]; then
  echo
  echo "Decoded differently by ilbmtoppm (not compared): ${differ[*]}"
fi
if [ "$keep" -eq 1 ]; then echo; echo "work folder: $work"; fi
