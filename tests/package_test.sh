#!/usr/bin/env bash
# The Debian package, as a distribution checks it: lintian without an error or a warning,
# the hardening flags, the copyright file and changelog, a compressed manual page, a
# stripped binary, Depends computed from the binary, 0755 folders, and the same bytes
# from two clones at different paths, under different umasks and time zones. As root it
# is also installed, run and removed again.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One build from a clone, one from the committed tree unpacked without its history.
git clone -q "$repo" "$work/one"
mkdir -p "$work/some/deeper/folder/two"
git -C "$repo" archive HEAD | tar -x -C "$work/some/deeper/folder/two"
(umask 077 && TZ=Asia/Tokyo bash "$work/one/scripts/package.sh" "$work/one/b" >/dev/null)
(umask 002 && TZ=America/Anchorage bash "$work/some/deeper/folder/two/scripts/package.sh" >/dev/null)
package=$(ls "$work"/one/b/tarnwick_*_amd64.deb)
if ! cmp "$package" "$work"/some/deeper/folder/two/build-package/tarnwick_*_amd64.deb; then
  echo "two builds of the same commit gave different packages"
  exit 1
fi

tags=$(lintian --tag-display-limit 0 "$package" 2>&1 | grep -v '^running with root privileges' || true)
if grep -q '^[EW]:' <<<"$tags"; then
  echo "lintian finds fault with the package:"
  echo "$tags"
  exit 1
fi

mkdir "$work/unpacked"
dpkg-deb -x "$package" "$work/unpacked"
binary=$work/unpacked/usr/bin/tarnwick
hardening=$(hardening-check "$binary" || true)  # it fails on "no fortifiable calls", which is no fault
for property in 'Position Independent Executable' 'Stack protected' 'Read-only relocations' 'Immediate binding'; do
  grep -q "$property: yes" <<<"$hardening" || { echo "$hardening"; exit 1; }
done
file "$binary" | grep -q ', stripped'
test -z "$(readelf -d "$binary" | grep NEEDED | grep -v 'libc\.so\.6')"

# Depends names at least the newest C library version whose symbols the binary uses.
depends=$(dpkg-deb -f "$package" Depends)
needed=$(objdump -T "$binary" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
[[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || { echo "Depends: $depends"; exit 1; }
[ "$(printf '%s\n%s\n' "$needed" "${BASH_REMATCH[1]}" | sort -V | tail -1)" = "${BASH_REMATCH[1]}" ] ||
  { echo "Depends: $depends, but the binary needs GLIBC_$needed"; exit 1; }
! dpkg-deb -f "$package" Description | grep -q ';'
[ "$(dpkg-deb -f "$package" Description | awk '{ if (length > 80) print }')" = "" ]

contents=$(dpkg-deb --contents "$package")
for file in ./usr/bin/tarnwick ./usr/share/man/man1/tarnwick.1.gz ./usr/share/doc/tarnwick/copyright \
            ./usr/share/doc/tarnwick/changelog.gz; do
  grep -q " $file\$" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
test -z "$(grep '^d' <<<"$contents" | grep -v '^drwxr-xr-x root/root')"
# The changelog's newest entry is the package's own version.
version=$(dpkg-deb -f "$package" Version)
zcat "$work/unpacked/usr/share/doc/tarnwick/changelog.gz" | head -1 | grep -q "^tarnwick ($version) " ||
  { echo "the changelog's newest entry is not version $version"; exit 1; }
head -1 "$work/unpacked/usr/share/doc/tarnwick/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
# gzip -9n: no name and no time in the header, maximum compression.
gzip -lv "$work/unpacked/usr/share/man/man1/tarnwick.1.gz" >/dev/null
[ "$(od -An -tx1 -j4 -N6 "$work/unpacked/usr/share/man/man1/tarnwick.1.gz" | tr -d ' ')" = 000000000203 ]

if [ "$(id -u)" != 0 ]; then
  echo "$(basename "$package") passes lintian and is reproducible; installing it needs root: skipped"
  exit 0
fi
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
man -w tarnwick | grep -q '/usr/share/man/man1/tarnwick.1.gz'
echo "$(basename "$package") passes lintian, is hardened and reproducible; installed, ran and removed it"
