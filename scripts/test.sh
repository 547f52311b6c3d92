#!/usr/bin/env bash
# Builds and runs the whole test suite: the default build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer and again under
# ThreadSanitizer (with the test of many threads at once), the 32-bit Windows
# DLL with its test host under wine (once per calling convention), a brief
# run of the benchmarks, then a short run of every fuzz target so that
# regressions show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in default asan tsan windows windows-cdecl; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
# The release packages: the .deb unpacked and run from a staging root, the
# Windows zip listed.
bash scripts/check-packages.sh
# The micro-benchmarks once, briefly, so they keep building and running;
# their figures are read by people, never checked here.
build/default/bench/ilbm_bench --benchmark_min_time=0.01 >/dev/null
bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
