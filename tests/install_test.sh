#!/usr/bin/env bash
# Installs the build into a fresh prefix: the binary, the manual page, the licence and the
# EmbeddedLibrary unit must land where users look for them, the installed tool must dump a file, and the page must
# lint clean under both mandoc and groff.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/tarnwick"
page=$prefix/share/man/man1/tarnwick.1.gz
test -f "$page"
diff -r "$prefix/share/tarnwick/pascal" "$(dirname "$0")/../pascal"
# The copyright file carries the licence's own words after its Expat stanza.
licence=$(cd "$(dirname "$0")/.." && pwd)/LICENSE
grep -qx 'Copyright: 2026 the tarnwick authors' "$prefix/share/doc/tarnwick/copyright"
cmp <(sed -n '5,$p' "$licence") <(awk 'text { sub(/^ /, ""); sub(/^\.$/, ""); print }
  /^License: Expat$/ { text = ++stanzas == 2 }' "$prefix/share/doc/tarnwick/copyright")

printf '\x07' > "$prefix/seven.bin"
(cd "$prefix" && bin/tarnwick seven.bin seven.inc > out.txt)
printf '\r\nSimple Quillanstrove dumper by Morvaneth...\r\nAll Done...\r\n\r\n' | cmp - "$prefix/out.txt"
printf 'const\r\n  DumpData : array[1..1] of Byte = (\r\n\r\n      7 );' | cmp - "$prefix/seven.inc"

zcat "$page" > "$prefix/tarnwick.1"
grep -q '^\.TH TARNWICK 1 [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] ' "$prefix/tarnwick.1"
warnings=$(groff -man -ww -z "$prefix/tarnwick.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff finds fault with the manual page:"
  echo "$warnings"
  exit 1
fi
mandoc -T lint -W warning "$prefix/tarnwick.1"
echo "installed bin/tarnwick, its manual page, copyright file and Pascal unit; the tool works, the page lints clean"
