#!/bin/sh
# The module's folders are layers, each including only its own folder and
# those below it:
#   host < core < iff < ilbm (read/, write/) < pages < entry
# Inside ilbm/, its own files are below read/ < write/ (the writer checks
# what it writes with the reader's decoders); inside ilbm/read/, the
# sub-folders are layers too:
#   readahead < decode < colours < deep < rgbn < anim < state < rows < forms
#   < the message handlers (the files of ilbm/read/ itself)
# No folder includes, directly or through others, from a folder that
# includes from it. The stand-in kernel and ilbmtool stand outside the
# module: no module file includes them (nor anything else outside these
# folders), and ilbmtool takes from the module only the host's records and
# the few core helpers it names (TOOL_TAKES).
#
#   check_layers.sh [ROOT]     checks the tree at ROOT (default: this one)
#   check_layers.sh --self-test   checks that an upward include, a circle
#                                 and a tool include past its list are caught
set -eu

LAYERS="host core iff ilbm pages entry"
READ_LAYERS="readahead decode colours deep rgbn anim state rows forms ."
# What tool/ may include beyond its own folder (a trailing / is a folder).
TOOL_TAKES="host/ kernel/kernel_control.h core/result_codes.h core/filter_context.h"

# RANK: the place of $1 among the layers $2, -1 when it has none. (The
# helpers set a variable rather than print, so that no line costs a
# process.)
rank() {
    RANK=0
    for layer in $2; do
        [ "$layer" = "$1" ] && return
        RANK=$((RANK + 1))
    done
    RANK=-1
}

# Every quoted include under $1/$2: "file:line:target" per line.
includes() {
    [ -d "$1/$2" ] || return 0
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1/$2" --include='*.h' --include='*.cpp' |
        sed -E 's/^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2:\3/' || true
}

# PART: the part of ilbm/read/ a path below it lies in, its sub-folder, or
# "." for the files of ilbm/read/ itself.
read_part() {
    rest=${1#ilbm/read/}
    case $rest in
        */*) PART=${rest%%/*} ;;
        *) PART=. ;;
    esac
}

# PART: the part of ilbm/ a path below it lies in: read, write or "." (its
# own).
ilbm_part() {
    case ${1#ilbm/} in
        read/*) PART=read ;;
        write/*) PART=write ;;
        *) PART=. ;;
    esac
}

check_top() {
    root=$1
    bad=0
    for layer in $LAYERS; do
        rank "$layer" "$LAYERS"
        own=$RANK
        while IFS=: read -r file line target; do
            [ -n "$file" ] || continue
            where=${file#"$root"/}:$line
            folder=${target%%/*}
            if [ "$folder" = "$target" ]; then
                echo "$where: includes \"$target\" without its folder" >&2
                bad=1
                continue
            fi
            rank "$folder" "$LAYERS"
            theirs=$RANK
            if [ "$theirs" -lt 0 ]; then
                echo "$where: $layer/ includes \"$target\", outside the module" >&2
                bad=1
            elif [ "$theirs" -gt "$own" ]; then
                echo "$where: $layer/ includes \"$target\", a layer above it" >&2
                bad=1
            fi
        done <<EOF
$(includes "$root" "$layer")
EOF
    done
    return $bad
}

check_ilbm() {
    root=$1
    bad=0
    while IFS=: read -r file line target; do
        [ -n "$file" ] || continue
        case $target in ilbm/*) ;; *) continue ;; esac
        rel=${file#"$root"/}
        where=$rel:$line
        ilbm_part "$rel"
        mine=$PART
        ilbm_part "$target"
        theirs=$PART
        # ilbm/'s own files are below read/ and write/; the writer may use
        # the reader's decoders (to check what it writes), never the other
        # way round.
        if [ "$theirs" != . ] && [ "$theirs" != "$mine" ] && ! { [ "$mine" = write ] && [ "$theirs" = read ]; }; then
            echo "$where: includes \"$target\", from ilbm/$theirs/, not below it" >&2
            bad=1
            continue
        fi
        [ "$mine" = read ] && [ "$theirs" = read ] || continue
        read_part "$rel"
        own_part=$PART
        read_part "$target"
        their_part=$PART
        rank "$own_part" "$READ_LAYERS"
        own=$RANK
        rank "$their_part" "$READ_LAYERS"
        theirs=$RANK
        if [ "$own" -lt 0 ]; then
            echo "$where: ilbm/read/$own_part/ has no place among the layers of ilbm/read/ (check_layers.sh)" >&2
            bad=1
        elif [ "$theirs" -lt 0 ]; then
            echo "$where: includes \"$target\", from a folder with no place among the layers of ilbm/read/" >&2
            bad=1
        elif [ "$theirs" -gt "$own" ]; then
            echo "$where: ilbm/read/$own_part/ includes \"$target\", a layer above it" >&2
            bad=1
        fi
    done <<EOF
$(includes "$root" ilbm)
EOF
    return $bad
}

check_tool() {
    root=$1
    bad=0
    while IFS=: read -r file line target; do
        [ -n "$file" ] || continue
        case $target in tool/*) continue ;; esac
        allowed=0
        for taken in $TOOL_TAKES; do
            case $taken in
                */) case $target in "$taken"*) allowed=1 ;; esac ;;
                *) [ "$target" = "$taken" ] && allowed=1 ;;
            esac
        done
        if [ $allowed -eq 0 ]; then
            echo "${file#"$root"/}:$line: tool/ includes \"$target\", which ilbmtool does not take from the module" >&2
            bad=1
        fi
    done <<EOF
$(includes "$root" tool)
EOF
    return $bad
}

# Folder to folder, over the module and tool/: tsort refuses a circle and
# names the folders in it.
check_circles() {
    root=$1
    edges=$(for top in $LAYERS tool; do includes "$root" "$top"; done |
        awk -F: -v skip=$((${#root} + 2)) '$1 != "" {
            from = substr($1, skip); to = $3
            sub(/\/[^\/]*$/, "", from); sub(/\/[^\/]*$/, "", to)
            if (from != to) print from, to
        }' | sort -u)
    [ -n "$edges" ] || return 0
    if ! loop=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null); then
        echo "folders that include from each other, directly or through others:" >&2
        printf '%s\n' "$loop" | sed -n 's/^tsort: \([^-].*\)/  \1/p' | grep -v 'input contains a loop' >&2 || true
        return 1
    fi
    return 0
}

check() {
    failed=0
    check_top "$1" || failed=1
    check_ilbm "$1" || failed=1
    check_tool "$1" || failed=1
    check_circles "$1" || failed=1
    return $failed
}

# Expects check to pass (pass) or fail (fail) on $tree, saying $2 otherwise.
expect() {
    if check "$tree" 2>/dev/null; then result=pass; else result=fail; fi
    if [ "$result" != "$1" ]; then
        echo "self-test: $2" >&2
        exit 1
    fi
}

self_test() {
    here=$(dirname "$0")/..
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
    # A small tree of the top-level layers.
    mkdir -p "$tree/host" "$tree/core" "$tree/pages" "$tree/entry"
    printf '#include "host/a.h"\n' > "$tree/core/b.h"
    printf '#include "core/b.h"\n#include "host/a.h"\n' > "$tree/pages/c.cpp"
    printf '#include "pages/c.h"\n' > "$tree/entry/d.cpp"
    : > "$tree/host/a.h"
    expect pass "a tree that points down was refused"
    printf '#include "entry/d.h"\n' >> "$tree/pages/c.cpp"
    expect fail "an include from pages/ up to entry/ passed"
    printf '#include "host/a.h"\n' > "$tree/pages/c.cpp"
    printf '  #  include "kernel/kernel_control.h"\n' >> "$tree/core/b.h"
    expect fail "an include of kernel/ from core/ passed"
    rm -rf "$tree"/*

    # A copy of this tree's module and tool, which passes as it is.
    for top in $LAYERS tool; do
        [ -d "$here/$top" ] || continue
        cp -R "$here/$top" "$tree/"
    done
    expect pass "this tree's own includes were refused"
    plant="$tree/ilbm/read/decode/planted_upward.h"
    printf '#include "ilbm/read/rows/row_sources.h"\n' > "$plant"
    expect fail "an include from ilbm/read/decode/ up to rows/ passed"
    printf '#include "ilbm/read/planted/p.h"\n' > "$plant"
    expect fail "an include of an ilbm/read/ folder with no place among its layers passed"
    printf '#include "ilbm/write/w.h"\n' > "$plant"
    expect fail "an include from ilbm/read/ of ilbm/write/ passed"
    rm "$plant"
    printf '#include "iff/iff_walk.h"\n' > "$tree/tool/planted.cpp"
    expect fail "an include from tool/ of iff/ passed"
    printf '#include "core/messages.h"\n' > "$tree/tool/planted.cpp"
    expect fail "an include from tool/ of a core/ header past its list passed"
    rm "$tree/tool/planted.cpp"
    # A circle no layer order covers: two folders of tool/ that include
    # each other, and one through a third.
    mkdir -p "$tree/tool/cli" "$tree/tool/convert" "$tree/tool/images"
    printf '#include "tool/convert/b.h"\n' > "$tree/tool/cli/a.h"
    printf '#include "tool/images/c.h"\n' > "$tree/tool/convert/b.h"
    : > "$tree/tool/images/c.h"
    expect pass "tool/ folders that point one way were refused"
    printf '#include "tool/cli/a.h"\n' > "$tree/tool/images/c.h"
    expect fail "a circle of tool/cli, tool/convert and tool/images passed"
    printf '#include "tool/cli/a.h"\n' > "$tree/tool/convert/b.h"
    expect fail "tool/cli and tool/convert including each other passed"
    echo "self-test passed"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
    exit 0
fi
root=${1:-$(dirname "$0")/..}
if check "$root"; then
    echo "every include between the module's folders, ilbm/read's layers and tool/ points down, and none goes round"
else
    exit 1
fi
