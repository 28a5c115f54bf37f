#!/usr/bin/env bash
# Builds the CMake example against the built tool: the include must hold the payload's
# text, and with fpc the compiled program must give the payload back byte for byte.
set -euo pipefail
tarnwick=$1
example=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$example/../embed/payload.txt" "$work/payload.txt"

cmake -S "$example" -B "$work/build" -DTARNWICK="$tarnwick" -DPAYLOAD="$work/payload.txt" >/dev/null
cmake --build "$work/build" >/dev/null
head -c 30 "$work/build/dumpdata.inc" | grep -q 'DumpData : array\[1\.\.'
if [ -x "$work/build/embed" ]; then
  "$work/build/embed" "$work/out.bin" >/dev/null
  cmp "$work/out.bin" "$work/payload.txt"
  echo "the CMake example embeds its payload"
else
  echo "fpc is not installed: only the include was made, the program is skipped"
  exit 77
fi
