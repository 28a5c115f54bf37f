#!/usr/bin/env bash
# The release, as a user gets it: scripts/release.sh run in two clones at different paths,
# under different umasks and time zones, gives the same SHA256SUMS; every file verifies;
# each archive holds exactly its files; the Linux tool, a tool built from the source
# archive alone, and both tarnwick.exe under Wine each dump a sample byte for byte.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
wine_root=$work/wine
trap 'WINEPREFIX=$wine_root/prefix wineserver -k </dev/null >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

git clone -q "$repo" "$work/one"
git clone -q "$repo" "$work/another/path/two"
(cd "$work/one" && umask 077 && TZ=Asia/Tokyo bash scripts/release.sh >/dev/null)
(cd "$work/another/path/two" && umask 002 && TZ=America/Anchorage bash scripts/release.sh >/dev/null)
dist=$work/one/dist
if ! cmp "$dist/SHA256SUMS" "$work/another/path/two/dist/SHA256SUMS"; then
  diff "$dist/SHA256SUMS" "$work/another/path/two/dist/SHA256SUMS" || true
  echo "two releases of the same commit differ"
  exit 1
fi
(cd "$dist" && sha256sum --quiet -c SHA256SUMS)
# A user who downloaded one file checks it as the README says.
mkdir "$work/downloads"
cp "$dist/SHA256SUMS" "$dist"/*-windows-i686.zip "$work/downloads/"
(cd "$work/downloads" && sha256sum --ignore-missing -c SHA256SUMS) | grep -q ': OK$'
printf 'x' >> "$work/downloads/"*-windows-i686.zip
! (cd "$work/downloads" && sha256sum --ignore-missing -c SHA256SUMS >/dev/null 2>&1)

version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
name=tarnwick-$version
expected_files="SHA256SUMS
$name-linux-x86_64.tar.gz
$name-windows-i686.zip
$name-windows-x86_64.zip
$name.tar.gz
tarnwick_${version}_amd64.deb"
[ "$(ls "$dist")" = "$expected_files" ] || { ls "$dist"; exit 1; }
[ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort)" = "$(grep -v SHA256SUMS <<<"$expected_files" | sort)" ]

# The sample and what the tool must make of it.
printf '\xff\x00\x4d\x5a' > "$work/four.bin"
printf 'const\r\n  DumpData : array[1..4] of Byte = (\r\n\r\n    255,   0,  77,  90 );' > "$work/four.expected"
printf '\r\nSimple Quillanstrove dumper by Morvaneth...\r\nAll Done...\r\n\r\n' > "$work/out.expected"
check_dump() { # check_dump WHAT COMMAND...: runs COMMAND four.bin four.inc in $work
  local what=$1
  shift
  rm -f "$work/four.inc"
  (cd "$work" && "$@" four.bin four.inc > out.txt)
  cmp "$work/out.expected" "$work/out.txt" && cmp "$work/four.expected" "$work/four.inc" ||
    { echo "$what does not dump the sample right"; exit 1; }
}

linux=$name-linux-x86_64
[ "$(tar -tzf "$dist/$linux.tar.gz" | grep -v '/$')" = "$linux/LICENSE
$linux/README.md
$linux/bin/tarnwick
$linux/share/man/man1/tarnwick.1" ]
[ "$(tar -tvzf "$dist/$linux.tar.gz" | awk '{ print $2 }' | sort -u)" = 0/0 ]
tar -xzf "$dist/$linux.tar.gz" -C "$work"
check_dump "the Linux archive's tool" "$work/$linux/bin/tarnwick"

# The source archive alone builds the tool: no history, nothing from the clone.
[ "$(tar -tzf "$dist/$name.tar.gz" | cut -d/ -f1 | sort -u)" = "$name" ]
! tar -tzf "$dist/$name.tar.gz" | grep -qE "^$name/(build|dist)"
tar -xzf "$dist/$name.tar.gz" -C "$work"
cmake -S "$work/$name" -B "$work/from-source" -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$work/from-source" -j "$(nproc)" --target tarnwick >/dev/null
check_dump "the tool built from the source archive" "$work/from-source/tarnwick"

cmp "$dist/tarnwick_${version}_amd64.deb" <(cd "$work/another/path/two/dist" && cat "tarnwick_${version}_amd64.deb")
dpkg-deb -f "$dist/tarnwick_${version}_amd64.deb" Version | grep -qx "$version"

mkdir -p "$wine_root/prefix" "$wine_root/home"
export WINEPREFIX=$wine_root/prefix HOME=$wine_root/home WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d'
wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
for arch_loader in x86_64:/usr/lib/wine/wine64 i686:/usr/lib/wine/wine; do
  arch=${arch_loader%%:*}
  loader=${arch_loader#*:}
  windows=$name-windows-$arch
  [ "$(unzip -Z1 "$dist/$windows.zip")" = "$windows/LICENSE.txt
$windows/README.txt
$windows/tarnwick.exe" ]
  unzip -q "$dist/$windows.zip" -d "$work"
  exe=$work/$windows/tarnwick.exe
  for text in README.txt LICENSE.txt; do
    # Every line ends in CR LF.
    [ "$(grep -c $'\r$' "$work/$windows/$text")" = "$(wc -l < "$work/$windows/$text")" ]
  done
  cmp <(tr -d '\r' < "$work/$windows/LICENSE.txt") "$repo/LICENSE"
  headers=$(objdump -p "$exe")
  grep -q 'Subsystem.*(Windows CUI)' <<<"$headers"
  grep -q 'Time/Date.*1970' <<<"$headers"  # no link time stamp
  [ "$(sed -n 's/.*DLL Name: //p' <<<"$headers" | sort | tr '\n' ' ')" = "KERNEL32.dll msvcrt.dll " ]
  ! grep -q "$work" "$exe"
  check_dump "$windows.zip's tarnwick.exe under $loader" "$loader" "$exe"
done
echo "two releases are identical; each of the $(grep -c . "$dist/SHA256SUMS") files verifies and works"
