#!/usr/bin/env bash
# The include texts that the README's "What it writes" and the manual page show are what
# the tool writes, character for character, for the bytes they list; and both show the
# last line of a source whose size is a multiple of 15.
#   documented_includes_test.sh TARNWICK SOURCE-DIR
set -euo pipefail
tool=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shown FILE FIRST-LINE LAST-LINE: the include texts between the two lines of FILE, each
# followed by a line "@@".
shown() {
  sed -n "/$2/,/$3/p" "$1" | awk '/^const$/ { on = 1 } on { print } on && / \);$/ { print "@@"; on = 0 }'
}

failures=0
check() { # check DOCUMENT: every text on standard input, split at "@@"
  local document=$1 texts=0 multiple_of_15=0
  : >"$work/text"
  while IFS= read -r line; do
    if [ "$line" != "@@" ]; then
      printf '%s\n' "$line" >>"$work/text"
      continue
    fi
    texts=$((texts + 1))
    : >"$work/source"
    for value in $(tail -n +4 "$work/text" | sed 's/ );$//' | tr ',' ' '); do
      printf "\\$(printf '%03o' "$value")" >>"$work/source"
    done
    local size
    size=$(stat -c %s "$work/source")
    [ $((size % 15)) -eq 0 ] && [ "$size" -gt 0 ] && multiple_of_15=1
    "$tool" "$work/source" "$work/written" >/dev/null
    awk 'NR > 1 { printf "\r\n" } { printf "%s", $0 }' "$work/text" >"$work/expected"
    if ! cmp -s "$work/expected" "$work/written"; then
      echo "$document: the text shown for $size bytes is not what the tool writes:"
      diff <(cat -A "$work/expected") <(cat -A "$work/written") || true
      failures=$((failures + 1))
    fi
    : >"$work/text"
  done
  if [ "$texts" -eq 0 ]; then
    echo "$document: no include text found"
    failures=$((failures + 1))
  fi
  if [ "$multiple_of_15" -eq 0 ]; then
    echo "$document: no text for a source whose size is a multiple of 15"
    failures=$((failures + 1))
  fi
}

check README.md < <(shown "$root/README.md" '^## What it writes$' '^## Install$')
check "the manual page" < <(shown "$root/doc/tarnwick.1.in" '^\.SH DESCRIPTION$' '^\.SH EXIT STATUS$')
[ "$failures" -eq 0 ]
