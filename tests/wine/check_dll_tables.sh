#!/bin/sh
# The filter DLL exports exactly its entry points at their ordinals and
# imports the kernel by ordinal only, from nothing but system DLLs and the
# kernel; the kernel DLL exports its services by ordinal without names.
#   check_dll_tables.sh <objdump> <ilbmfilter.dll> <kernel dll> <kernel dll name>
set -eu
objdump=$1
filter=$2
kernel=$3
kernel_name=$4
failed=0
complain() { echo "$1"; failed=1; }

# "ordinal name" of every export, from the name table and the address table.
exports() {
  "$objdump" -p "$1" | awk '
    /^Export Address Table -- Ordinal Base/ { table = "addresses"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { table = "names"; next }
    /^$/ { table = "" }
    table == "addresses" && /\+base\[/ { gsub(/.*\+base\[ */, ""); gsub(/\].*/, ""); print "ordinal " $0 }
    table == "names" && /^\t\[/ { gsub(/^\t\[ *[0-9]+\] /, ""); print "name " $0 }'
}

got=$(exports "$filter" | sort | tr '\n' ' ')
want=$(printf 'name %s\n' DllMain fltDeletePage fltInfo fltLoad fltSave fltInfoEx fltLoadEx fltSaveEx fltExtensionVersion
       printf 'ordinal %s\n' 1 100 101 102 103 104 105 106 107)
want=$(echo "$want" | sort | tr '\n' ' ')
[ "$got" = "$want" ] || complain "filter exports: '$got', wanted '$want'"

# Name-to-ordinal pairs, as the name table gives them.
pairs=$("$objdump" -p "$filter" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } /^$/ { on = 0 } on' |
  sed 's/^\t\[ *\([0-9]*\)\] \(.*\)/\2 \1/' | sort | tr '\n' ' ')
# objdump numbers the name table by ordinal minus the base (1).
[ "$pairs" = "DllMain 0 fltDeletePage 102 fltExtensionVersion 106 fltInfo 99 fltInfoEx 103 fltLoad 100 fltLoadEx 104 fltSave 101 fltSaveEx 105 " ] ||
  complain "filter name/ordinal pairs: '$pairs'"

# What the filter takes from the system, by name: the C library's memory and
# string helpers (no console, no abort, no locale, no heap) and the thread
# calls for a host that lends threads without starting them.
allowed='^(memcpy|memmove|memset|strncpy|CloseHandle|CreateThread|WaitForSingleObject|InitializeCriticalSection|DeleteCriticalSection|EnterCriticalSection|LeaveCriticalSection|InitializeConditionVariable|SleepConditionVariableCS|WakeConditionVariable|WakeAllConditionVariable)$'
"$objdump" -p "$filter" | awk -v k="$kernel_name" -v allowed="$allowed" '
  /DLL Name:/ { on = ($3 != k); next }
  on && /^\t[0-9a-f]+\t/ { if ($3 !~ allowed) { print "system import not expected: " $3; bad = 1 } }
  on && /^$/ { on = 0 }
  END { exit bad }' || failed=1

# Imports: DLL names, and every kernel import by ordinal.
imports=$("$objdump" -p "$filter" | awk '/DLL Name:/ { print $3 }' | sort | tr '\n' ' ')
want_imports=$(printf '%s\n' KERNEL32.dll msvcrt.dll "$kernel_name" | sort | tr '\n' ' ')
[ "$imports" = "$want_imports" ] || complain "filter imports from: '$imports', wanted '$want_imports'"
"$objdump" -p "$filter" | awk -v k="$kernel_name" '
  /DLL Name:/ { on = ($3 == k); next }
  on && /^\t[0-9a-f]+\t/ { n++; if ($3 != "<none>") { print "kernel import by name: " $0; bad = 1 }
                           if ($2 !~ /^(162|163|169|174|179|188|189|190|191|192|221)$/) { print "unknown kernel ordinal: " $0; bad = 1 } }
  on && /^$/ { on = 0 }
  END { if (n == 0) { print "no kernel imports"; bad = 1 } exit bad }' || failed=1

# The kernel DLL: the services at their ordinals, none of them by name.
kernel_exports=$(exports "$kernel")
for ordinal in 162 163 169 174 179 188 189 190 191 192 221; do
  echo "$kernel_exports" | grep -qx "ordinal $ordinal" || complain "kernel: nothing at ordinal $ordinal"
done
if echo "$kernel_exports" | grep -q '^name krn'; then complain "kernel: services exported by name"; fi

[ $failed -eq 0 ] && echo "export and import tables ok"
exit $failed
