#!/usr/bin/env bash
# Builds the Lazarus example headless with lazbuild, with the built tool first on PATH as
# users have it. The project's Execute-before command dumps its two payloads into the
# includes of its two units:
# - the program gives both payloads back byte for byte, and a changed payload is embedded
#   on the next build, also when it changes right after a build, several times in a row,
#   with no include's time stamp in the future;
# - touching a payload without changing its bytes leaves the includes and the units' .ppu
#   files as they were, build after build, and so does editing the program alone;
# - a failed dump stops the build and leaves the last good include, with no partial one;
# - an empty payload stops the build, naming it, twice, and the build recovers;
# - git ignores what the build makes.
# Exits 77 (skipped) only where lazbuild cannot be had.
#   example_lazarus_test.sh TOOL EXAMPLE-FOLDER
set -euo pipefail
source "$(dirname "$0")/recipe_helpers.sh"
tool=$1
example=$2
skip_without "the example (Debian: lcl-utils, lcl-units-2.2, lcl-nogui-2.2)" lazbuild
work_folder
project=$work/project
mkdir "$work/bin" "$project"
cp "$tool" "$work/bin/tarnwick"
cp "$example"/embed_lazarus.lpi "$example"/embed_lazarus.lpr "$example"/payloaddata.pas "$example"/notesdata.pas \
   "$example"/dump_payloads.sh "$example"/payload.txt "$example"/notes.txt "$example"/.gitignore "$project/"
git -C "$project" init -q
git -C "$project" add -A

lazarus() { PATH=$work/bin:$PATH lazbuild --pcp="$work/lazarus-config" "$project/embed_lazarus.lpi" > "$work/log" 2>&1; }
build() { lazarus || { cat "$work/log"; exit 1; }; }
gives_back() {
  (cd "$work" && project/embed_lazarus payload.out notes.out >/dev/null)
  cmp "$work/payload.out" "$project/payload.txt" && cmp "$work/notes.out" "$project/notes.txt"
}

build
gives_back
untracked=$(git -C "$project" ls-files --others --exclude-standard)
[ -z "$untracked" ] || { echo "made files that git does not ignore: $untracked"; exit 1; }

# Changed right after a build, again and again, with the same length: fpc keeps an
# include's time stamp only to the second, yet every build carries the new bytes.
for round in 1 2 3 4; do
  head -c 1000 /dev/urandom > "$project/payload.txt"
  build
  [ "$(cd "$work" && project/embed_lazarus)" = 'payload=1000 notes=37' ]
  gives_back || { echo "change $round: the program kept the old payload"; exit 1; }
  no_future "$project/payloaddata.inc"
done

includes=$(stamp "$project"/*.inc)
ppus=$(stamp "$project"/lib/*/*.ppu)
sleep 1
touch "$project/payload.txt" "$project/notes.txt"
for attempt in first second; do
  build
  [ "$(stamp "$project"/*.inc)" = "$includes" ] || { echo "the $attempt build after a touch rewrote an include"; exit 1; }
  [ "$(stamp "$project"/lib/*/*.ppu)" = "$ppus" ] || { echo "the $attempt build after a touch compiled a unit again"; exit 1; }
done
program=$(stamp "$project/embed_lazarus")
echo '{ edited }' >> "$project/embed_lazarus.lpr"
build
[ "$(stamp "$project/embed_lazarus")" != "$program" ] || { echo "an edited program was not compiled again"; exit 1; }
[ "$(stamp "$project"/lib/*/*.ppu)" = "$ppus" ] || { echo "editing the program alone compiled a unit again"; exit 1; }
gives_back

# A dump that fails stops the build, and leaves the last good include.
cp "$project/payloaddata.inc" "$work/good.inc"
rm "$project/payload.txt"
truncate -s 2G "$project/payload.txt"
if lazarus; then
  echo "lazbuild went on after tarnwick failed"
  exit 1
fi
cmp "$project/payloaddata.inc" "$work/good.inc"
test ! -e "$project/payloaddata.inc.partial"
head -c 300 /dev/urandom > "$project/payload.txt"

# An empty payload stops the build, naming it, until it has content.
: > "$project/notes.txt"
for attempt in first second; do
  if lazarus; then
    echo "the $attempt build with an empty payload succeeded"
    exit 1
  fi
  grep -qF 'tarnwick: notes.txt is empty' "$work/log" || { cat "$work/log"; exit 1; }
done
printf 'Notes again.\n' > "$project/notes.txt"
build
gives_back
echo "lazbuild dumps both payloads before compiling, only when their bytes change; failed and empty payloads stop the build"
