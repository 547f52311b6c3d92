#!/bin/sh
# The module's folders are layers, each including only its own folder and
# those below it:
#   host < core < iff < ilbm (read/, write/) < pages < entry
# The stand-in kernel and ilbmtool stand outside the module: no module file
# includes them (nor anything else outside these folders).
#
#   check_layers.sh [ROOT]     checks the tree at ROOT (default: this one)
#   check_layers.sh --self-test   checks that an upward include is caught
set -eu

LAYERS="host core iff ilbm pages entry"

rank() {
    n=0
    for layer in $LAYERS; do
        if [ "$layer" = "$1" ]; then
            echo "$n"
            return
        fi
        n=$((n + 1))
    done
    echo -1
}

check() {
    root=$1
    bad=0
    for layer in $LAYERS; do
        [ -d "$root/$layer" ] || continue
        own=$(rank "$layer")
        # file:line:#include "folder/..."
        hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$layer" \
               --include='*.h' --include='*.cpp' || true)
        [ -n "$hits" ] || continue
        while IFS= read -r hit; do
            target=$(printf '%s\n' "$hit" | sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/')
            folder=${target%%/*}
            where=${hit#"$root"/}
            where=${where%%:#*}
            where=${where%%: *}
            if [ "$folder" = "$target" ]; then
                echo "$where: includes \"$target\" without its folder" >&2
                bad=1
                continue
            fi
            theirs=$(rank "$folder")
            if [ "$theirs" -lt 0 ]; then
                echo "$where: $layer/ includes \"$target\", outside the module" >&2
                bad=1
            elif [ "$theirs" -gt "$own" ]; then
                echo "$where: $layer/ includes \"$target\", a layer above it" >&2
                bad=1
            fi
        done <<EOF
$hits
EOF
    done
    return $bad
}

self_test() {
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
    mkdir -p "$tree/host" "$tree/core" "$tree/pages" "$tree/entry"
    printf '#include "host/a.h"\n' > "$tree/core/b.h"
    printf '#include "core/b.h"\n#include "host/a.h"\n' > "$tree/pages/c.cpp"
    printf '#include "pages/c.h"\n' > "$tree/entry/d.cpp"
    : > "$tree/host/a.h"
    check "$tree" || { echo "self-test: a tree that points down was refused" >&2; exit 1; }
    printf '#include "entry/d.h"\n' >> "$tree/pages/c.cpp"
    if check "$tree" 2>/dev/null; then echo "self-test: an include from pages/ up to entry/ passed" >&2; exit 1; fi
    printf '#include "host/a.h"\n' > "$tree/pages/c.cpp"
    printf '  #  include "kernel/kernel_control.h"\n' >> "$tree/core/b.h"
    if check "$tree" 2>/dev/null; then echo "self-test: an include of kernel/ from core/ passed" >&2; exit 1; fi
    printf '#include "host/a.h"\n' > "$tree/core/b.h"
    mkdir -p "$tree/iff" "$tree/ilbm"
    printf '#include "core/b.h"\n' > "$tree/iff/e.h"
    printf '#include "iff/e.h"\n' > "$tree/ilbm/f.h"
    check "$tree" || { echo "self-test: ilbm/ over iff/ over core/ was refused" >&2; exit 1; }
    printf '#include "ilbm/f.h"\n' >> "$tree/iff/e.h"
    if check "$tree" 2>/dev/null; then echo "self-test: an include from iff/ up to ilbm/ passed" >&2; exit 1; fi
    echo "self-test passed"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
    exit 0
fi
root=${1:-$(dirname "$0")/..}
if check "$root"; then
    echo "every include between the module's folders points down"
else
    exit 1
fi
