#!/usr/bin/env bash
# Every kernel32 call of the Windows build goes through the fault seam, or needs no fault:
# it takes the kernel32 functions that tarnwick.exe imports (objdump -p) and fails, naming
# each, on any that tarnwick_faults.exe does not wrap and that
# tests/faults/win32_calls_without_faults.txt does not list as acting on no file and not
# on standard output. A call added to the Win32 layer is thus either wrapped, so that the
# fault table can fail it, or said here to need no fault. It fails too on a call that is
# both wrapped and listed, since the two lists would then disagree.
#   win32_seam_test.sh OBJDUMP TARNWICK-EXE CALLS-WITHOUT-FAULTS WRAPPED-CALL...
# A wrapped call may carry its stdcall suffix (WriteFile@20), as the i686 link names it.
set -euo pipefail
export LC_ALL=C  # one order for sort and comm
objdump=$1
exe=$2
list=$3
shift 3

wrapped=$(printf '%s\n' "$@" | sed 's/@[0-9]*$//' | sort -u)
without=$(sed 's/#.*//' "$list" | awk 'NF { print $1 }' | sort -u)
# The member names of the import table's KERNEL32.dll part: "vma hint name" lines.
imports=$("$objdump" -p "$exe" | awk '
  /DLL Name:/ { in_kernel32 = tolower($NF) == "kernel32.dll"; next }
  in_kernel32 && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print $3 }
  in_kernel32 && NF == 0 { in_kernel32 = 0 }' | sort -u)
if [ -z "$imports" ]; then
  echo "$exe: objdump shows no kernel32 import" >&2
  exit 1
fi

failed=0
for call in $(comm -23 <(echo "$imports") <(printf '%s\n' "$wrapped" "$without" | sort -u)); do
  echo "tarnwick.exe calls $call, which the fault build does not wrap: wrap it in" \
    "tests/faults/win32_fault_shim.cpp, or, if it acts on no file and not on standard output," \
    "list it with why in $(basename "$list")" >&2
  failed=1
done
for call in $(comm -12 <(echo "$wrapped") <(echo "$without")); do
  echo "$call is both wrapped and listed as needing no fault" >&2
  failed=1
done
[ "$failed" = 0 ] || exit 1
echo "each of the $(wc -l <<<"$imports") kernel32 calls of tarnwick.exe is wrapped or needs no fault"
