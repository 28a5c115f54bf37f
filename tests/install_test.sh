#!/usr/bin/env bash
# Installs the build into a fresh prefix: the binary and the manual page must land where
# users look for them, the installed tool must dump a file, and the page must lint clean.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/tarnwick"
test -f "$prefix/share/man/man1/tarnwick.1"

printf '\x07' > "$prefix/seven.bin"
(cd "$prefix" && bin/tarnwick seven.bin seven.inc > out.txt)
printf '\r\nSimple Quillanstrove dumper by Morvaneth...\r\nAll Done...\r\n\r\n' | cmp - "$prefix/out.txt"
printf 'const\r\n  DumpData : array[1..1] of Byte = (\r\n\r\n      7 );' | cmp - "$prefix/seven.inc"

warnings=$(groff -man -ww -z "$prefix/share/man/man1/tarnwick.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff finds fault with the manual page:"
  echo "$warnings"
  exit 1
fi
if command -v mandoc >/dev/null; then
  mandoc -T lint -W warning "$prefix/share/man/man1/tarnwick.1"
fi
echo "installed bin/tarnwick and share/man/man1/tarnwick.1; both work"
