#!/usr/bin/env bash
# Builds the embed example with its own Makefile, as a new user would in a clone, and runs it:
# - embed gives its payload back, and a changed payload makes the include and the program
#   again, also when it changes right after a build, several times in a row, and with no
#   include's time stamp in the future; another PAYLOAD on the command line is embedded;
#   the pattern rule dumps any .bin, and logo.png's own rules make its unit;
# - embed_units gives back the two files it carries through two units;
# - touching a payload without changing its bytes leaves its include's time stamp and its
#   .ppu alone, editing the program alone compiles no unit again, and changing one payload
#   writes only that one's include;
# - a payload the tool refuses fails the build twice, leaving the last good include and no
#   partial one; an empty payload stops the build, naming it, twice, and the build recovers;
# - what the build and the README's command make is ignored by git, and `make clean`
#   removes all of it;
# - every line of the README's excerpt of the Makefile is in the Makefile.
# Exits 77 (skipped) without fpc, make or git.
#   example_embed_test.sh TOOL EXAMPLE-FOLDER
set -euo pipefail
source "$(dirname "$0")/recipe_helpers.sh"
tarnwick=$1
example=$2
skip_without "the example" fpc make git
work_folder
ex=$work/example  # the example as a clone has it; what the test itself writes stays outside
log=$work/log
mkdir "$ex"
cp "$example/embed.pas" "$example/embed_units.pas" "$example/Makefile" "$example/.gitignore" \
   "$example/payload.txt" "$example/greeting.bin" "$example/farewell.bin" "$ex/"
git -C "$ex" init -q
git -C "$ex" add -A
git -C "$ex" -c user.name=test -c user.email=test@example.org commit -qm example

build() { make -s -C "$ex" TARNWICK="$tarnwick" "$@" > "$log" 2>&1 || { cat "$log"; exit 1; }; }
units_give_back() {
  "$ex/embed_units" "$work/a.out" "$work/b.out" >/dev/null
  cmp "$work/a.out" "$ex/greeting.bin" && cmp "$work/b.out" "$ex/farewell.bin"
}

build
(cd "$ex" && ./embed copy.txt >/dev/null)
cmp "$ex/copy.txt" "$ex/payload.txt"
units_give_back
untracked=$(git -C "$ex" ls-files --others --exclude-standard)
[ -z "$untracked" ] || { echo "made files that git does not ignore: $untracked"; exit 1; }

# Payloads changed right after a build, again and again, keep the same length: each build's
# programs carry the new bytes, though fpc keeps an include's time stamp only to the second.
for round in 1 2 3; do
  head -c 200 /dev/urandom > "$ex/payload.txt"
  head -c 30 /dev/urandom > "$ex/greeting.bin"
  build
  no_future "$ex"/*.inc
  ! grep -qi 'skew\|in the future' "$log" || { cat "$log"; exit 1; }
  "$ex/embed" "$work/out.bin" >/dev/null
  cmp "$work/out.bin" "$ex/payload.txt" || { echo "change $round: embed kept the old payload"; exit 1; }
  units_give_back || { echo "change $round: embed_units kept the old greeting"; exit 1; }
done

# Another payload chosen on the command line is embedded, and so is the default again.
for payload in farewell.bin payload.txt; do
  build PAYLOAD=$payload embed
  "$ex/embed" "$work/out.bin" >/dev/null
  cmp "$work/out.bin" "$ex/$payload" || { echo "make PAYLOAD=$payload embed kept the old payload"; exit 1; }
  [ "$(cat "$ex/payload.choice")" = "$payload" ] || { echo "payload.choice does not name $payload"; exit 1; }
done

printf '\xff\x00\x4d\x5a' > "$ex/four.bin"
build four.inc
printf 'const\r\n  DumpData : array[1..4] of Byte = (\r\n\r\n    255,   0,  77,  90 );' | cmp - "$ex/four.inc"
rm "$ex/four.bin" "$ex/four.inc"
# A payload of another extension, by its own rules: logo.png becomes the unit logodata, which
# make clean removes below.
head -c 70 /dev/urandom > "$ex/logo.png"
build logodata.pas logodata.inc
"$tarnwick" "$ex/logo.png" "$work/logo.inc" >/dev/null
cmp "$work/logo.inc" "$ex/logodata.inc" || { echo "logodata.inc is not logo.png's include"; exit 1; }
printf 'unit logodata;\ninterface\n{$I logodata.inc}\nimplementation\nend.\n' | cmp - "$ex/logodata.pas"
untracked=$(git -C "$ex" ls-files --others --exclude-standard)
[ "$untracked" = logo.png ] || { echo "logo.png's rules made files that git does not ignore: $untracked"; exit 1; }
rm "$ex/logo.png"

# Touched, same bytes: the include and the compiled unit stay as they were, build after build.
includes=$(stamp "$ex"/*.inc)
ppus=$(stamp "$ex"/*.ppu)
sleep 1  # fpc compares time stamps to the second
touch "$ex/greeting.bin"
for attempt in first second; do
  build
  [ "$(stamp "$ex"/*.inc)" = "$includes" ] || { echo "the $attempt build after a touch rewrote an include"; exit 1; }
  [ "$(stamp "$ex"/*.ppu)" = "$ppus" ] || { echo "the $attempt build after a touch compiled a unit again"; exit 1; }
  # The include stays older than its payload: make runs the tool again, and only the tool.
  grep -q 'All Done' "$log" || { echo "the $attempt build after a touch did not run the dump"; exit 1; }
done
program=$(stamp "$ex/embed_units")
echo '{ edited }' >> "$ex/embed_units.pas"
build
[ "$(stamp "$ex/embed_units")" != "$program" ] || { echo "an edited program was not compiled again"; exit 1; }
[ "$(stamp "$ex"/*.ppu)" = "$ppus" ] || { echo "editing the program alone compiled a unit again"; exit 1; }

greeting=$(stamp "$ex/greeting.inc")
printf 'Goodbye, changed.\n' > "$ex/farewell.bin"
build
[ "$(stamp "$ex/greeting.inc")" = "$greeting" ] || { echo "changing farewell.bin rewrote greeting.inc"; exit 1; }
units_give_back

# A payload the tool refuses after creating its destination: the last good include stays.
cp "$ex/dumpdata.inc" "$ex/good.inc"
truncate -s 2G "$ex/huge.bin"
for attempt in first second; do
  if make -s -C "$ex" TARNWICK="$tarnwick" PAYLOAD=huge.bin >/dev/null 2>&1; then
    echo "the $attempt build with a payload the tool refuses succeeded"
    exit 1
  fi
  cmp "$ex/dumpdata.inc" "$ex/good.inc"
  test ! -e "$ex/dumpdata.inc.partial"
done
rm "$ex/huge.bin" "$ex/good.inc"

# An empty payload stops the build before fpc, naming it, until it has content.
: > "$ex/greeting.bin"
program=$(stamp "$ex/embed_units")
for attempt in first second; do
  if make -s -C "$ex" TARNWICK="$tarnwick" > "$log" 2>&1; then
    echo "the $attempt build with an empty payload succeeded"
    exit 1
  fi
  grep -qF 'tarnwick: greeting.bin is empty' "$log" || { cat "$log"; exit 1; }
  [ "$(stamp "$ex/embed_units")" = "$program" ] || { echo "fpc ran after an empty payload"; exit 1; }
done
printf 'Hello again.\n' > "$ex/greeting.bin"
build
units_give_back

make -s -C "$ex" clean >/dev/null
left=$(git -C "$ex" ls-files --others)
[ -z "$left" ] || { echo "make clean left: $left"; exit 1; }

# The README's excerpt of the Makefile: every line of it is a line of the Makefile.
readme=$example/../../README.md
awk '/^```make$/ { inside = 1; next } /^```$/ { inside = 0 } inside && NF' "$readme" > "$work/excerpt"
[ -s "$work/excerpt" ] || { echo "the README has no excerpt of the Makefile"; exit 1; }
while IFS= read -r line; do
  grep -qxF -- "$line" "$example/Makefile" || { echo "the README's Makefile excerpt has a line the Makefile lacks: $line"; exit 1; }
done < "$work/excerpt"
echo "the example embeds its payloads, dumps and compiles only what changed, stops on bad payloads, and cleans up"
