#!/usr/bin/env bash
# The codes and failure locations the tool has are the ones doc/exit-status.md lists, no
# more and no fewer: the exit-status table against the constants of platform/codes.h, the
# failure-location table against the values of cli/location.h, row by row in their order.
# And no source names a code by its number instead (`return 29;`, `{ENOSPC, 112}`), nor
# keeps codes of its own, which the tables could not be held to.
#   documented_codes_test.sh SOURCE-FOLDER
set -euo pipefail
repo=$1
doc=$repo/doc/exit-status.md
failed=0
differ() { # differ WHAT DOC-VALUES SOURCE-VALUES: fails the test when the two lists differ
  [ "$2" = "$3" ] && return 0
  echo "$1 differ (< doc/exit-status.md, > the source):"
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | grep '^[<>]' || true
  failed=1
}
table() { # table NAME: the first column of the doc's table marked NAME, one value a line
  sed -n "/^<!-- $1:begin -->\$/,/^<!-- $1:end -->\$/p" "$doc" | tr -d '\r' |
    sed -n 's/^| *\([0-9A-F][0-9A-F]*\) *|.*/\1/p'
}

documented=$(table exit-status | sort -n)
[ -n "$documented" ] || { echo "doc/exit-status.md has no exit-status table"; exit 1; }
defined=$(sed -n 's/^constexpr std::uint32_t k[A-Za-z]* = \([0-9][0-9]*\);.*/\1/p' "$repo/platform/codes.h" | sort -n)
differ "the exit statuses" "$documented" "$defined"
[ -z "$(uniq -d <<<"$defined")" ] || { echo "platform/codes.h gives one number two names: $(uniq -d <<<"$defined")"; failed=1; }

documented=$(table failure-locations)
[ -n "$documented" ] || { echo "doc/exit-status.md has no failure-locations table"; exit 1; }
defined=$(sed -n 's/^ *[a-z_][a-z_]* = 0x\([0-9A-Fa-f][0-9A-Fa-f]*\),.*/\1/p' "$repo/cli/location.h" |
  while read -r value; do printf '%08X\n' "$((16#$value))"; done)
differ "the failure locations" "$documented" "$defined"

bare=$(cd "$repo" && grep -nE 'return [1-9][0-9]*;|(finish|fail|give_up|exit_process|_Exit|ExitProcess)\([^)]*\b[1-9][0-9]*\b|\{E[A-Z0-9]+, *[0-9]+\}|\? *[1-9][0-9]* *:|constexpr (os::)?(Code|std::uint32_t) k' \
  cli/*.cpp cli/*.h platform/*.cpp platform/*.h dump/*.cpp dump/*.h | grep -v '^platform/codes\.h:' || true)
[ -z "$bare" ] || { echo "codes kept outside platform/codes.h:"; echo "$bare"; failed=1; }

[ "$failed" = 0 ]
echo "$(table exit-status | wc -l) exit statuses and $(table failure-locations | wc -l) failure locations as documented"
