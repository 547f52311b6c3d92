#!/bin/sh
# What help2man reads to make ilbmtool's manual page: `ilbmtool --help`
# followed by every command's own --help, each as a subsection headed by its
# usage line. The commands come from the list in `ilbmtool --help`, so a new
# command reaches the page by itself. ILBMTOOL names the built program.
set -eu
tool=${ILBMTOOL:?ILBMTOOL must name the ilbmtool to describe}
if [ "${1:-}" != --help ]; then
  exec "$tool" "$@"
fi
# help2man takes "Usage:" for the synopsis.
"$tool" --help | sed 's/^usage:/Usage:/'
# A command listed twice (two forms of it) is described once.
commands=$("$tool" --help | awk '/^commands:/ { listed = 1; next } listed && /^$/ { exit }
                                 listed && /^  [a-z]/ && !seen[$1]++ { print $1 }')
[ -n "$commands" ] || { echo "ilbmtool --help lists no commands" >&2; exit 1; }
for command in $commands; do
  echo
  # The usage line as the heading, the text indented under it: help2man's
  # form of a subsection.
  "$tool" "$command" --help |
    sed -e '1s/^usage: \(.*\)$/\1:/' -e '2{/^$/d;}' -e '2,$s/^./  &/'
done
