#!/usr/bin/env bash
# Builds the Lazarus example headless with lazbuild, with the built tool first on PATH as
# users have it: the project's Execute-before command writes the include, the program
# gives the payload back byte for byte, and a changed payload is embedded on the next
# build, and a failed dump stops the build. Exits 77 (skipped) only where lazbuild cannot be had.
#   example_lazarus_test.sh TOOL EXAMPLE-FOLDER
set -euo pipefail
tool=$1
example=$2
if ! command -v lazbuild >/dev/null; then
  echo "lazbuild is not installed (Debian: lcl-utils, lcl-units-2.2, lcl-nogui-2.2): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/project"
cp "$tool" "$work/bin/tarnwick"
cp "$example"/embed_lazarus.lpi "$example"/embed_lazarus.lpr "$example"/payload.txt "$work/project/"

build() {
  PATH=$work/bin:$PATH lazbuild --pcp="$work/lazarus-config" "$work/project/embed_lazarus.lpi" > "$work/log" 2>&1 ||
    { cat "$work/log"; exit 1; }
}
build
(cd "$work" && project/embed_lazarus out.bin >/dev/null)
cmp "$work/out.bin" "$work/project/payload.txt"

head -c 1000 /dev/urandom > "$work/project/payload.txt"
build
(cd "$work" && project/embed_lazarus out.bin) | grep -qx 'Low=1 High=1000'
cmp "$work/out.bin" "$work/project/payload.txt"

# A dump that fails stops the build.
rm "$work/project/payload.txt"
truncate -s 2G "$work/project/payload.txt"
if PATH=$work/bin:$PATH lazbuild --pcp="$work/lazarus-config" "$work/project/embed_lazarus.lpi" > "$work/log" 2>&1; then
  echo "lazbuild went on after tarnwick failed"
  exit 1
fi
echo "lazbuild ran tarnwick before compiling; the program gives back each payload; a failed dump stops the build"
