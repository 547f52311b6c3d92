#!/usr/bin/env bash
# Builds the module and ilbmtool, then runs its demo: sample images drawn by
# ilbmtool are saved as ILBM through the module, described, and loaded back
# to PNG, all in the folder ilbm-demo (or the folder given). The module never
# writes HAM, so the HAM example is read from the shared corpus when present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target ilbmtool
ham=()
if [ -d ../shared/corpus ]; then ham=(--ham ../shared/corpus); fi
./build/default/tool/ilbmtool demo "${1:-ilbm-demo}" "${ham[@]}"
