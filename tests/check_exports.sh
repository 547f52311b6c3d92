#!/bin/sh
# The module must export its entry points and nothing else.
set -eu
got=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
want="DllMain fltDeletePage fltExtensionVersion fltInfo fltInfoEx fltLoad fltLoadEx fltSave fltSaveEx "
if [ "$got" != "$want" ]; then
  echo "exports: '$got'"
  echo "wanted:  '$want'"
  exit 1
fi
echo "exports ok: $got"
