#!/usr/bin/env bash
# The include texts that the README's "A run" and the manual page show are what the tool
# writes, character for character, for the bytes they list; the manual page also shows the
# last line of a source whose size is a multiple of 15. And what the README and the release
# archives' README show the tool printing, in blocks that open with "$ tarnwick ...", is
# what it prints: the banner and the usage text with no argument, the banner and the
# completion line for a run.
#   documented_includes_test.sh TARNWICK SOURCE-DIR
set -euo pipefail
tool=$(realpath "$1")
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shown FILE FIRST-LINE LAST-LINE: the include texts between the two lines of FILE, each
# followed by a line "@@".
shown() {
  sed -n "/$2/,/$3/p" "$1" | awk '/^const$/ { on = 1 } on { print } on && / \);$/ { print "@@"; on = 0 }'
}

failures=0
check() { # check DOCUMENT [multiple-of-15]: every text on standard input, split at "@@"
  local document=$1 texts=0 multiple_of_15=0 want_multiple=${2:-}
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
  if [ -n "$want_multiple" ] && [ "$multiple_of_15" -eq 0 ]; then
    echo "$document: no text for a source whose size is a multiple of 15"
    failures=$((failures + 1))
  fi
}

check README.md < <(shown "$root/README.md" '^## A run$' '^## Install$')
check "the manual page" multiple-of-15 < <(shown "$root/doc/tarnwick.1.in" '^\.SH DESCRIPTION$' '^\.SH EXIT STATUS$')

# check_output DOCUMENT: each fenced block of DOCUMENT that opens with "$ tarnwick [ARGS]"
# holds, after that line, what the tool prints for those arguments (run in a folder where
# the first argument is a small file), with CR LF line breaks.
check_output() {
  local document=$1 usage=0 runs=0
  rm -rf "$work/blocks" && mkdir "$work/blocks"
  awk -v dir="$work/blocks" '
    /^```/ { if (out) { close(out); out = "" } else fence = 1; next }
    fence && /^\$ tarnwick/ { out = dir "/" ++n; print > out; fence = 0; next }
    { fence = 0 }
    out { print > out }' "$root/$document"
  for block in "$work/blocks"/*; do
    [ -e "$block" ] || continue
    read -r -a arguments < <(head -n 1 "$block" | sed 's/^\$ tarnwick//')
    rm -rf "$work/run" && mkdir "$work/run"
    if [ ${#arguments[@]} -gt 0 ]; then
      printf 'some bytes' > "$work/run/${arguments[0]}"
      runs=$((runs + 1))
    else
      usage=$((usage + 1))
    fi
    (cd "$work/run" && "$tool" "${arguments[@]}" > "$work/printed") || true
    tail -n +2 "$block" | awk '{ printf "%s\r\n", $0 }' > "$work/expected"
    if ! cmp -s "$work/expected" "$work/printed"; then
      echo "$document: what it shows for \"$(head -n 1 "$block")\" is not what the tool prints:"
      diff <(cat -A "$work/expected") <(cat -A "$work/printed") || true
      failures=$((failures + 1))
    fi
  done
  if [ "$usage" -eq 0 ] || [ "$runs" -eq 0 ]; then
    echo "$document: shows $usage usage texts and $runs runs of the tool; it must show both"
    failures=$((failures + 1))
  fi
}
check_output README.md
check_output doc/archive-README.md
[ "$failures" -eq 0 ]
