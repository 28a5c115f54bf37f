#!/usr/bin/env bash
# The README's commands as a new user types them, in order from its top, into a fresh login
# shell (nothing from this environment but what a login sets up), in a copy of the source
# tree: the commands before "A first example", then that example's, with its program saved
# as hello.pas. The last line they print is the one the README says the example prints.
# Run as a normal user (nobody, when this runs as root).
#   readme_first_steps_test.sh SOURCE-FOLDER
set -euo pipefail
repo=$(cd "$1" && pwd)
readme=$repo/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(runuser -u nobody --)
  chmod 0755 "$work"
  "${as_user[@]}" test -x "$work" || { echo "nobody cannot reach $work: set TMPDIR to a folder others may enter"; exit 1; }
fi
tree=$work/tree
mkdir "$tree" "$work/home"
(cd "$repo" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$tree"

# The indented commands before the first example, then the first example's ```sh block.
# The test command among them is left out: it is the whole suite this test belongs to, and
# CI runs it as the README prints it (.ci/run).
awk '/^## A first example$/ { exit } /^    [^ ]/ { print substr($0, 5) }' "$readme" > "$work/top"
grep -q '^bash scripts/sample.sh' "$work/top" || { echo "the README no longer starts with scripts/sample.sh"; exit 1; }
grep -qx 'bash scripts/test.sh' "$work/top" || { echo "the README no longer gives the test command"; exit 1; }
grep -vx 'bash scripts/test.sh' "$work/top" > "$work/typed"
awk '/^## A first example$/ { on = 1 } on && /^```sh$/ { copy = 1; next } copy && /^```$/ { exit } copy' "$readme" >> "$work/typed"
awk '/^## A first example$/ { on = 1 } on && /^```pascal$/ { copy = 1; next } copy && /^```$/ { exit } copy' "$readme" > "$tree/hello.pas"
said=$(sed -n 's/^prints `\([^`]*\)`.*/\1/p' "$readme")
[ -n "$said" ] && [ -s "$tree/hello.pas" ] || { echo "the README's first example has no program or no output"; exit 1; }
[ ${#as_user[@]} = 0 ] || chown -R nobody "$tree" "$work/home"

# A login shell with an empty environment reads the commands as typed, in the tree.
cd "$tree"
if ! "${as_user[@]}" env -i HOME="$work/home" USER=nobody LOGNAME=nobody bash --login -s < "$work/typed" > "$work/log" 2>&1; then
  cat "$work/log"
  echo "the README's first commands fail in a fresh login shell, typed in order"
  exit 1
fi
[ "$(tail -n 1 "$work/log")" = "$said" ] ||
  { cat "$work/log"; echo "typed in order, the README's first commands end with \"$(tail -n 1 "$work/log")\", not \"$said\""; exit 1; }
echo "the README's first commands, typed in order in a fresh login shell, print \"$said\""
