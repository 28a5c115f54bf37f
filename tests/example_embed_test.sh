#!/usr/bin/env bash
# Builds the embed example with its own Makefile, runs it, and checks that a changed
# payload makes the include and the program again, that the pattern rule dumps any .bin,
# and that a failed dump leaves no include behind. Exits 77 (skipped) without fpc or make.
set -euo pipefail
tarnwick=$1
example=$2
if ! command -v fpc >/dev/null || ! command -v make >/dev/null; then
  echo "fpc or make is not installed: the example is skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$example/embed.pas" "$example/Makefile" "$example/payload.txt" "$work/"

make -s -C "$work" TARNWICK="$tarnwick" >/dev/null
"$work/embed" "$work/out.bin" >/dev/null
cmp "$work/out.bin" "$work/payload.txt"

printf 'a changed payload, longer than the first one: %s\n' "$(seq 1 40)" > "$work/payload.txt"
touch -d '-10 seconds' "$work/dumpdata.inc"  # older than the payload, whatever the clock's grain
make -s -C "$work" TARNWICK="$tarnwick" >/dev/null
"$work/embed" "$work/out.bin" >/dev/null
cmp "$work/out.bin" "$work/payload.txt"

printf '\xff\x00\x4d\x5a' > "$work/four.bin"
make -s -C "$work" TARNWICK="$tarnwick" four.inc >/dev/null
printf 'const\r\n  DumpData : array[1..4] of Byte = (\r\n\r\n    255,   0,  77,  90 );' | cmp - "$work/four.inc"

# A payload the tool refuses after creating its destination: make deletes the include.
truncate -s 2G "$work/huge.bin"
for attempt in first second; do
  if make -s -C "$work" TARNWICK="$tarnwick" PAYLOAD=huge.bin >/dev/null 2>&1; then
    echo "the $attempt build with a payload the tool refuses succeeded"
    exit 1
  fi
  test ! -e "$work/dumpdata.inc"
done
echo "the example embeds its payload, follows its changes, and leaves no include after a failure"
