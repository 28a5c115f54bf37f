#!/usr/bin/env bash
# The manual page's Makefile rule, as a user copies it, with TARNWICK_DUMP pointing at the
# installed dump script and the tool on PATH: the include is the tool's; a payload changed
# right after, again and again, gives an include of its own with another two-second step
# than the one it replaces; an unchanged one keeps its include; an empty one stops make,
# naming it, and keeps the last good include.
#   manpage_rule_test.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
source "$(dirname "$0")/recipe_helpers.sh"
build=$1
repo=$2
work_folder
install_tool "$build" "$work/prefix"

# The .nf block with the rule for dumpdata.inc, with roff's escapes undone.
awk '/^\.nf$/ { block = ""; on = 1; next } /^\.fi$/ { if (block ~ /(^|\n)dumpdata\.inc:/) printf "%s", block; on = 0 }
  on { block = block $0 "\n" }' "$repo/doc/tarnwick.1.in" | sed 's/\\-/-/g; s/\\&//g; s/\\e/\\/g' > "$work/Makefile"
[ -s "$work/Makefile" ] || { echo "the manual page shows no Makefile rule"; exit 1; }
dump() { PATH=$work/prefix/bin:$PATH make -s -C "$work" TARNWICK_DUMP="$work/prefix/lib/cmake/tarnwick/tarnwickDump.cmake" \
  dumpdata.inc > "$work/log" 2>&1; }
exact() {
  "$build/tarnwick" "$work/payload.bin" "$work/expected.inc" >/dev/null
  cmp "$work/expected.inc" "$work/dumpdata.inc" || { echo "the rule's include is not the payload's"; exit 1; }
}

printf 'first' > "$work/payload.bin"
dump || { cat "$work/log"; exit 1; }
exact
for round in 1 2 3; do
  old_step=$(step "$work/dumpdata.inc")
  head -c 40 /dev/urandom > "$work/payload.bin"
  dump || { cat "$work/log"; exit 1; }
  exact
  [ "$(step "$work/dumpdata.inc")" != "$old_step" ] || { echo "change $round kept the old two-second step"; exit 1; }
done
before=$(stamp "$work/dumpdata.inc")
touch "$work/payload.bin"
dump || { cat "$work/log"; exit 1; }
[ "$(stamp "$work/dumpdata.inc")" = "$before" ] || { echo "an unchanged payload rewrote the include"; exit 1; }
cp "$work/dumpdata.inc" "$work/good.inc"
: > "$work/payload.bin"
if dump; then echo "the rule took an empty payload"; exit 1; fi
tr -s ' \n' '  ' < "$work/log" | grep -qF 'tarnwick: payload.bin is empty' || { cat "$work/log"; exit 1; }
cmp "$work/good.inc" "$work/dumpdata.inc"
echo "the manual page's Makefile rule dumps exact includes, steps their time stamps, keeps unchanged ones and stops on an empty payload"
