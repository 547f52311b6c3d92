#!/usr/bin/env bash
# HAM6 and HAM8 quality and time, side by side: ilbmtool's encoder (--mode),
# the greedy baseline (bench/ham_encoders.cpp) and ppmtoilbm -ham6/-ham8,
# on the real 24-bit pictures of the shared corpus and pictures decoded
# from its HAM files, plus one 640 x 512 picture for the time. Every ILBM
# is decoded with ilbmtoppm; PSNR (dB, all three components together) is
# against the source picture. Usage: bench/compare-ham.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
tool=$build/tool/ilbmtool
greedy=$build/bench/ilbm_bench_ham
corpus=${ILBM_CORPUS_DIR:-../shared/corpus}
[ -d "$corpus" ] || corpus=/work/shared/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The pictures: the 24-plane files, the HAM files decoded, and ref.iff
# doubled to 640 x 512.
sources=()
for f in "$corpus"/ref.iff "$corpus"/wild/kde_testcard_rgb24.iff "$corpus"/wild/ab3_alphablit24.iff \
         "$corpus"/wild/ab3_pirata24_alph.iff "$corpus"/fashion.iff "$corpus"/tng.iff \
         "$corpus"/wild/kde_ham5.iff "$corpus"/wild/dpjs_sham_320x256.iff "$corpus"/wild/lif_ironman_ham.anim; do
  [ -f "$f" ] || continue
  name=$(basename "${f%.*}")
  "$tool" convert "$f" "$work/$name.ppm" >/dev/null
  sources+=("$name")
done
if [ -f "$work/ref.ppm" ]; then
  pamscale 2 "$work/ref.ppm" > "$work/ref_640x512.ppm"
  sources+=(ref_640x512)
fi

psnr() {  # PSNR of two PPMs over the three components together (99 when equal)
  pnmpsnr -rgb -machine "$1" "$2" 2>/dev/null | awk '{
    mse = 0
    for (i = 1; i <= 3; i++) if ($i != "inf") mse += 65025 / exp(log(10) * $i / 10)
    if (mse == 0) print 99; else print 10 * log(65025 / (mse / 3)) / log(10) }'
}
seconds() {  # seconds of a command, its output thrown away
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

printf '| picture | size | mode | ours dB | s | greedy dB | s | ppmtoilbm dB | s | ours - ppmtoilbm | ours - greedy |\n'
printf '|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n'
for name in "${sources[@]}"; do
  src=$work/$name.ppm
  size=$(head -c 40 "$src" | awk 'NR == 2 { print $1 " x " $2 }')
  for mode in ham6 ham8; do
    t_ours=$(seconds "$tool" convert "$src" "$work/ours.iff" --mode "$mode")
    ilbmtoppm "$work/ours.iff" > "$work/ours.ppm" 2>/dev/null
    t_greedy=$("$greedy" greedy "$mode" "$src" "$work/greedy.ppm")
    t_peer=$(seconds sh -c "ppmtoilbm -$mode '$src' > '$work/peer.iff'")
    ilbmtoppm "$work/peer.iff" > "$work/peer.ppm" 2>/dev/null
    ours=$(psnr "$src" "$work/ours.ppm")
    greedyDb=$(psnr "$src" "$work/greedy.ppm")
    peer=$(psnr "$src" "$work/peer.ppm")
    printf '| %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %+.2f | %+.2f |\n' "$name" "$size" "$mode" \
      "$ours" "$t_ours" "$greedyDb" "$t_greedy" "$peer" "$t_peer" "$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a - b }')" \
      "$(awk -v a="$ours" -v b="$greedyDb" 'BEGIN { print a - b }')"
  done
done
