#!/usr/bin/env bash
# Builds the embed example with its own Makefile, runs it, and checks that a changed
# payload makes the include and the program again. Exits 77 (skipped) without fpc or make.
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
touch -d '+1 second' "$work/payload.txt"  # newer than the include, whatever the clock's grain
make -s -C "$work" TARNWICK="$tarnwick" >/dev/null
"$work/embed" "$work/out.bin" >/dev/null
cmp "$work/out.bin" "$work/payload.txt"
echo "the example embeds its payload and follows its changes"
