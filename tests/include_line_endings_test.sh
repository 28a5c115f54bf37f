#!/usr/bin/env bash
# An include is text with CR LF line breaks. Committed where git converts line endings
# (core.autocrlf=input, as many set it), it comes back out of a clone with LF alone, no
# longer the tool's text; marked -text in .gitattributes it comes back byte for byte.
#   include_line_endings_test.sh TOOL
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 100 /dev/urandom > "$work/payload.bin"
"$tool" "$work/payload.bin" "$work/dumpdata.inc" >/dev/null

commit_and_clone() { # commit_and_clone NAME [.gitattributes line]: leaves the clone in NAME-clone
  local repo=$work/$1
  mkdir "$repo"
  git -C "$repo" init -q
  git -C "$repo" config core.autocrlf input
  cp "$work/dumpdata.inc" "$repo/"
  [ $# -lt 2 ] || echo "$2" > "$repo/.gitattributes"
  git -C "$repo" add -A 2>/dev/null
  git -C "$repo" -c user.name=test -c user.email=test@example.org commit -qm include
  git clone -q "$repo" "$work/$1-clone"
}
commit_and_clone converted
if cmp -s "$work/dumpdata.inc" "$work/converted-clone/dumpdata.inc"; then
  echo "git kept the CR LF line breaks without -text; the README's note is not needed"
  exit 1
fi
commit_and_clone kept '*.inc -text'
cmp "$work/dumpdata.inc" "$work/kept-clone/dumpdata.inc"
echo "an include marked -text comes back from git byte for byte; unmarked, it loses its CR"
