#!/usr/bin/env bash
# Builds the module and ilbmtool, then describes every page of the files in
# a folder (by default the shared sample corpus).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target ilbmtool
folder="${1:-../shared/corpus}"
./build/default/tool/ilbmtool info "$folder" || true
