#!/usr/bin/env bash
# Builds the seed corpus at run time: the files the module's test builder
# and the module's own save make (build/fuzz/fuzz/make_seeds) plus the
# sample files of the shared corpus and its files from the wild (as they
# are, and the small ones of the corpus as pages of multi-page files),
# which are read from there and never kept in the repository.
# Usage: fuzz/make-seeds.sh OUT_DIR [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: make-seeds.sh OUT_DIR [BUILD_DIR] [CORPUS_DIR]}"
build="${2:-$root/build/fuzz}"
corpus="${3:-$root/../shared/corpus}"
rm -rf "$out"
mkdir -p "$out"
"$build/fuzz/make_seeds" "$out" "$corpus"
if [ -d "$corpus" ]; then
  for f in "$corpus"/* "$corpus"/wild/*; do
    case "$f" in *.iff | *.IFF | *.lbm | *.LBM | *.ilbm | *.anim) cp "$f" "$out/info_load/" ;; esac
  done
fi
# One folder per target, named as the target without its "fuzz_" prefix.
for d in "$out"/*/; do echo "seeds for fuzz_$(basename "$d"): $(ls "$d" | wc -l) files"; done
