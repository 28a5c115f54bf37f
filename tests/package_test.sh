#!/usr/bin/env bash
# Makes the Debian package, and as root installs it, runs the installed tool on a file,
# checks its output and status, and removes the package again.
set -euo pipefail
build=$1
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/tarnwick_*.deb)
contents=$(dpkg-deb --contents "$package")
grep -q '\./usr/bin/tarnwick$' <<<"$contents"
grep -q '\./usr/share/man/man1/tarnwick.1$' <<<"$contents"
if [ "$(id -u)" != 0 ]; then
  echo "$package holds the tool and its manual page; installing it needs root: skipped"
  exit 0
fi

work=$(mktemp -d)
dpkg -i "$package" >/dev/null
trap 'rm -rf "$work"; dpkg -r tarnwick >/dev/null' EXIT
printf '\xff\x00\x4d\x5a' > "$work/four.bin"
status=0
(cd "$work" && /usr/bin/tarnwick four.bin four.inc > out.txt) || status=$?
test "$status" = 0
printf '\r\nSimple Quillanstrove dumper by Morvaneth...\r\nAll Done...\r\n\r\n' | cmp - "$work/out.txt"
printf 'const\r\n  DumpData : array[1..4] of Byte = (\r\n\r\n    255,   0,  77,  90 );' | cmp - "$work/four.inc"
status=0
(cd "$work" && /usr/bin/tarnwick missing.bin x.inc > out.txt) || status=$?
test "$status" = 2
test -f /usr/share/man/man1/tarnwick.1
echo "installed $(basename "$package"), ran /usr/bin/tarnwick, removed it again"
