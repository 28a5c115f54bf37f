#!/usr/bin/env bash
# The EmbeddedLibrary unit's Mach-O reader (pascal/embeddedlibrary_macho.inc) on its own,
# natively, with no Mac: tests/embedded_library/macho_verdict.pas, built under Lazarus's
# Debug flags (a read past the data is a range error), gives each row of
# tests/embedded_library/macho_rows.sh its verdict, with nothing left unfreed by heaptrc.
# The rows' dylibs are built here by clang and ld64.lld-14, their fat files by llvm-lipo-14.
#   macho_reader_test.sh SOURCE-FOLDER
set -euo pipefail
trap 'echo "macho_reader_test.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
source_dir=$(cd "$1" && pwd)
for tool in fpc clang ld64.lld-14 llvm-lipo-14 perl; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is not installed (scripts/test.sh installs it): the Mach-O reader's table is skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/units"
verdict=$work/macho_verdict
fpc -vew -l- -Sew -MObjFPC -Scaghi -Cg -CirotR -O1 -gw3 -gl -gh -Xg -gt -Fi"$source_dir/pascal" -FU"$work/units" \
  -o"$verdict" "$source_dir/tests/embedded_library/macho_verdict.pas" > "$work/log" 2>&1 ||
  { cat "$work/log"; echo "macho_verdict does not compile"; exit 1; }

names=()
expected=()
files=()
row() { # row FIXTURE none EXPECTED: FIXTURE (in $work) gives the line EXPECTED
  names+=("$1")
  expected+=("$3")
  files+=("$work/$1")
}
source "$source_dir/tests/embedded_library/macho_rows.sh"
HEAPTRC=log=$work/heap "$verdict" "${files[@]}" > "$work/verdicts" || { echo "macho_verdict failed"; exit 1; }
mapfile -t got < "$work/verdicts"
failed=0
for i in "${!names[@]}"; do
  [ "${got[i]-}" != "${expected[i]}" ] || continue
  printf 'FAILED: %s:\n  said     %.300s\n  expected %.300s\n' "${names[i]}" "${got[i]-(nothing)}" "${expected[i]}"
  failed=1
done
[ ${#got[@]} = ${#names[@]} ] || { echo "FAILED: ${#got[@]} verdicts for ${#names[@]} rows"; failed=1; }
grep -qx '0 unfreed memory blocks : 0' "$work/heap" || { echo "FAILED: heaptrc's report:"; cat "$work/heap"; failed=1; }
[ $failed = 0 ] || exit 1
echo "the Mach-O reader gives the verdicts of ${#names[@]} rows, with nothing unfreed"
