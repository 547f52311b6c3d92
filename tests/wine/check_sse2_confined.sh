#!/bin/sh
# The DLL is built for every x86 processor: SSE2 instructions may appear in
# its SSE2 forms only, which run after a processor check, and those forms
# must be there.
#   check_sse2_confined.sh <objdump> <ilbmfilter.dll>
set -eu
objdump=$1
dll=$2
# Functions with an xmm register in their code, by demangled name.
users=$("$objdump" -d -C "$dll" | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
  /%xmm[0-7]/ && !(name in seen) { seen[name] = 1; print name }')
# The forms, by name: planes to pixels at 2 to 8 and 24 planes, pixels to
# planes at 8 and 24, the unpacker's packet loop, the packer's pair marking.
forms='::convert(8x16|4x16|24x16|Narrowx16<[2-7]>)\(|::convertBlocks(8|24)\(|::decodeHeldPacketsSse2\(|::markWordsSse2\('
failed=0
stray=$(printf '%s\n' "$users" | grep -Ev "$forms" | grep -v '^$' || true)
if [ -n "$stray" ]; then
  echo "SSE2 outside the SSE2 forms:"
  printf '  %s\n' "$stray"
  failed=1
fi
for form in 'convert8x16(' 'convert4x16(' 'convert24x16(' 'convertNarrowx16<5>(' 'convertBlocks8(' 'convertBlocks24(' \
  'decodeHeldPacketsSse2(' 'markWordsSse2('; do
  printf '%s\n' "$users" | grep -qF "::$form" || { echo "no SSE2 form $form in the DLL"; failed=1; }
done
[ $failed -eq 0 ] && echo "SSE2 confined to $(printf '%s\n' "$users" | grep -c .) forms"
exit $failed
