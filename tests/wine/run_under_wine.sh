#!/bin/sh
# Runs the Windows test host under wine in a fresh, private wine prefix with
# no desktop, so wine asks for nothing and leaves nothing behind.
#   run_under_wine.sh <wine> <wine_host.exe> <reference folder> [host options]
set -eu
wine=$1
host=$2
reference=$3
shift 3
. "$(dirname "$0")/wine_env.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ilbm-wine-XXXXXX")
wine_private_prefix "$work"
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Relative paths inside the work folder: they mean the same to wine.
cp -r "$reference" "$work/reference"
cd "$work"
"$wine" wineboot --init >/dev/null 2>&1 || true
status=0
"$wine" "$host" reference out "$@" || status=$?
exit $status
