#!/usr/bin/env bash
# Builds and runs the whole test suite: the default build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the 32-bit Windows
# DLL with its test host under wine, then a short run of every fuzz target
# so that regressions show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in default asan windows; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
