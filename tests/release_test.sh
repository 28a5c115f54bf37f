#!/usr/bin/env bash
# The release, as a user gets it, made from the work tree as it is (uncommitted changes and
# untracked files included): scripts/release.sh run in two clones at different paths, under
# different umasks and time zones, one of them with core.autocrlf=true as Git for Windows
# clones, gives the same SHA256SUMS; every file verifies; each archive holds exactly its
# files; each Linux archive's tool is statically linked for its architecture and dumps a
# sample in an empty root (chroot); a tool built from the source archive alone, and both
# tarnwick.exe under Wine each dump a sample byte for byte; and each archive's README is a
# user's, with the usage text its tool prints and the paths it holds.
# One release is signed with a throwaway key, the other is not: the signatures verify as the
# README and Debian's uscan check them, and a changed or re-signed file fails.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
wine_root=$work/wine
gnupg_homes=("$work/maintainer" "$work/user" "$work/attacker")
trap 'WINEPREFIX=$wine_root/prefix wineserver -k </dev/null >/dev/null 2>&1 || true
      for home in "${gnupg_homes[@]}"; do gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true; done
      rm -rf "$work"' EXIT

# The maintainer's key and an attacker's, each in a GnuPG home of its own; the user has
# imported the maintainer's public key, as published in the repository.
new_key() { # new_key HOME NAME: makes a signing key there and prints its fingerprint
  mkdir -m 0700 "$1"
  GNUPGHOME=$1 gpg --batch --quiet --passphrase '' --quick-generate-key "$2" ed25519 sign 1d 2>/dev/null
  GNUPGHOME=$1 gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}
maintainer_key=$(new_key "$work/maintainer" 'Tarnwick maintainer <maintainer@tarnwick.invalid>')
new_key "$work/attacker" 'Tarnwick maintainer <maintainer@tarnwick.invalid>' >/dev/null
GNUPGHOME=$work/maintainer gpg --batch --armor --export "$maintainer_key" > "$work/signing-key.asc"
mkdir -m 0700 "$work/user"
GNUPGHOME=$work/user gpg --batch --quiet --import "$work/signing-key.asc" 2>/dev/null

# The work tree as it is, uncommitted changes included, made a commit for release.sh; the
# second clone is one by Git for Windows (core.autocrlf=true).
bash "$repo/tests/work_tree_commit.sh" "$repo" "$work/tree"
repo=$work/tree
git clone -q "$repo" "$work/one"
git clone -q -c core.autocrlf=true "$repo" "$work/another/path/two"
(cd "$work/one" && umask 077 && TZ=Asia/Tokyo GNUPGHOME=$work/maintainer TARNWICK_SIGNING_KEY=$maintainer_key \
  bash scripts/release.sh >/dev/null)
(cd "$work/another/path/two" && umask 002 && TZ=America/Anchorage bash scripts/release.sh >/dev/null 2>"$work/two.err") ||
  { cat "$work/two.err"; exit 1; }
grep -q '^release.sh: unsigned' "$work/two.err" || { echo "an unsigned release does not say so"; exit 1; }
dist=$work/one/dist
if ! cmp "$dist/SHA256SUMS" "$work/another/path/two/dist/SHA256SUMS"; then
  diff "$dist/SHA256SUMS" "$work/another/path/two/dist/SHA256SUMS" || true
  echo "two releases of the same commit differ (the second from a core.autocrlf=true clone)"
  exit 1
fi
(cd "$dist" && sha256sum --quiet -c SHA256SUMS)
# A user who downloaded one file checks it as the README says.
mkdir "$work/downloads"
cp "$dist/SHA256SUMS" "$dist"/*-windows-i686.zip "$work/downloads/"
(cd "$work/downloads" && sha256sum --ignore-missing -c SHA256SUMS) | grep -q ': OK$'
printf 'x' >> "$work/downloads/"*-windows-i686.zip
! (cd "$work/downloads" && sha256sum --ignore-missing -c SHA256SUMS >/dev/null 2>&1) ||
  { echo "a changed download passes the sums"; exit 1; }

version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
name=tarnwick-$version
expected_files="SHA256SUMS
$name-linux-aarch64.tar.gz
$name-linux-armv7.tar.gz
$name-linux-i686.tar.gz
$name-linux-x86_64.tar.gz
$name-windows-i686.zip
$name-windows-x86_64.zip
$name.tar.gz
tarnwick_${version}_amd64.deb
tarnwick_${version}_arm64.deb
tarnwick_${version}_armhf.deb
tarnwick_${version}_i386.deb"
[ "$(ls "$dist" | grep -v '\.asc$')" = "$expected_files" ] || { ls "$dist"; exit 1; }
[ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort)" = "$(grep -v SHA256SUMS <<<"$expected_files" | sort)" ]

# The signed release has its two signatures, outside SHA256SUMS (which is the unsigned one's);
# the unsigned release has none.
[ "$(cd "$dist" && ls -- *.asc)" = "SHA256SUMS.asc
$name.tar.gz.asc" ] || { ls "$dist"; exit 1; }
! ls "$work/another/path/two/dist/"*.asc 2>/dev/null || { echo "the unsigned release has signatures"; exit 1; }
# A user checks a download as the README says, the signature with the key imported.
signed=$work/signed-downloads
mkdir "$signed"
cp "$dist/SHA256SUMS" "$dist/SHA256SUMS.asc" "$dist/$name-windows-x86_64.zip" "$signed/"
(cd "$signed" && GNUPGHOME=$work/user gpg --verify SHA256SUMS.asc 2>&1 && sha256sum --ignore-missing -c SHA256SUMS) |
  grep -q ': OK$'
# gpg's verdict on SHA256SUMS there, by the user's keys or those of HOME: GOODSIG, BADSIG
# (the file changed) or NO_PUBKEY (another key), from its status lines. (With --batch,
# gpg takes no signed file for granted: it is named.)
verdict() { # verdict FOLDER [HOME]
  (cd "$1" && GNUPGHOME=${2:-$work/user} gpg --batch --status-fd 1 --verify SHA256SUMS.asc SHA256SUMS 2>/dev/null) |
    grep -oE '^\[GNUPG:\] (GOODSIG|BADSIG|NO_PUBKEY)' | sed 's/.* //' | sort -u | tr '\n' ' ' || true
}
[ "$(verdict "$signed")" = "GOODSIG " ]
# An attacker swaps the archive: the sums fail; sums made again for it fail the signature;
# signed again by the attacker's own key (under the maintainer's name), they fail the user's
# check, though that key itself finds its signature good.
printf 'x' >> "$signed/$name-windows-x86_64.zip"
! (cd "$signed" && sha256sum --ignore-missing -c SHA256SUMS >/dev/null 2>&1) ||
  { echo "a swapped archive passes the sums"; exit 1; }
(cd "$signed" && sha256sum -- "$name-windows-x86_64.zip" > SHA256SUMS)
[ "$(verdict "$signed")" = "BADSIG " ] || { echo "a changed SHA256SUMS: $(verdict "$signed")"; exit 1; }
(cd "$signed" && GNUPGHOME=$work/attacker gpg --batch --quiet --yes --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS)
[ "$(verdict "$signed" "$work/attacker")" = "GOODSIG " ]
[ "$(verdict "$signed")" = "NO_PUBKEY " ] || { echo "sums signed by another key: $(verdict "$signed")"; exit 1; }
# Debian's uscan checks the source archive by its .asc against the package's
# debian/upstream/signing-key.asc: here with uscan's own code, and then a changed archive.
mkdir -p "$work/uscan/debian/upstream"
cp "$work/signing-key.asc" "$work/uscan/debian/upstream/"
cp "$dist/$name.tar.gz" "$dist/$name.tar.gz.asc" "$work/uscan/"
uscan_verifies() {
  (cd "$work/uscan" && perl -MDevscripts::Uscan::Keyring -e 'Devscripts::Uscan::Keyring->new->verifyv(@ARGV)' \
    "$name.tar.gz.asc" "$name.tar.gz") >/dev/null 2>&1
}
uscan_verifies || { echo "uscan does not verify $name.tar.gz"; exit 1; }
printf 'x' >> "$work/uscan/$name.tar.gz"
! uscan_verifies || { echo "uscan verifies a changed $name.tar.gz"; exit 1; }
# A key that cannot sign stops the release before anything is built or removed; and once a
# key is published in the repository, so does any other. Here the attacker's is published,
# and each row names the key given and what release.sh must say.
GNUPGHOME=$work/attacker gpg --batch --armor --export > "$work/one/doc/signing-key.asc"
(cd "$work/one" && git add doc/signing-key.asc &&
  git -c user.name=Attacker -c user.email=maintainer@tarnwick.invalid commit -qm "Another key")
for row in "nobody@tarnwick.invalid|no secret key" "$maintainer_key|is not the key in doc/signing-key.asc"; do
  IFS='|' read -r key message <<<"$row"
  status=0
  (cd "$work/one" && GNUPGHOME=$work/maintainer TARNWICK_SIGNING_KEY=$key \
    bash scripts/release.sh >/dev/null 2>"$work/refused.err") || status=$?
  [ "$status" != 0 ] && grep -qF "$message" "$work/refused.err" && [ -e "$dist/SHA256SUMS.asc" ] ||
    { cat "$work/refused.err"; echo "a release signed by $key went on, where it must say: $message"; exit 1; }
done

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

# The README of an archive is a user's: not the repository's, filled in, showing the usage
# text its own tool prints (in $work/usage.txt), and naming the paths it gives, each of which
# the archive's FOLDER holds (a PATH may begin with FOLDER).
user_readme() { # user_readme ARCHIVE FOLDER PATH...
  local archive=$1 folder=$2 readme line
  readme=$(ls "$work/$folder"/README.*)
  shift 2
  grep -q '^Usage' "$work/usage.txt" || { echo "$archive's tool printed no usage text"; exit 1; }
  ! grep -qE 'scripts/(sample|test)\.sh|@[A-Z]+@|<!--' "$readme" ||
    { echo "$archive's README is not a user's: $(grep -E 'scripts/|@[A-Z]+@|<!--' "$readme" | head -n 1)"; exit 1; }
  while IFS= read -r line; do
    grep -qxF -- "${line%$'\r'}" <(tr -d '\r' < "$readme") ||
      { echo "$archive's README lacks the tool's line: $line"; exit 1; }
  done < "$work/usage.txt"
  for path in "$@"; do
    grep -qF -- "$path" "$readme" || { echo "$archive's README does not name $path"; exit 1; }
    [ -e "$work/$folder/${path#"$folder"/}" ] || { echo "$archive's README names $path, which it lacks"; exit 1; }
  done
}

# Each Linux archive: its files, a tool with no program interpreter and no shared library,
# for its architecture, that dumps the sample in a root holding only the tool and the sample
# (and, for a foreign architecture, the static qemu-user that runs it there).
in_root() { # in_root ROOT COMMAND...: as root, or as root of a user namespace
  if [ "$(id -u)" = 0 ]; then chroot "$@"; else unshare -r chroot "$@"; fi
}
# The repository's README names where an unpacked archive's tool is; the first row checks
# that the archive holds it there.
grep -qF "$name-linux-x86_64/bin/tarnwick" "$repo/README.md" ||
  { echo "the README does not name $name-linux-x86_64/bin/tarnwick"; exit 1; }
# Each row: the archive's architecture, the tool's ELF machine, its file type (position-
# independent where the C library can start such a program itself), the oldest Linux it
# runs on, and the static qemu-user that runs it here, if any.
for row in 'x86_64:Advanced Micro Devices X86-64:DYN:3.2.0:' 'i686:Intel 80386:DYN:3.2.0:' \
           'aarch64:AArch64:DYN:3.7.0:qemu-aarch64-static' 'armv7:ARM:EXEC:3.2.0:qemu-arm-static'; do
  IFS=: read -r arch machine type kernel qemu <<<"$row"
  linux=$name-linux-$arch
  [ "$(tar -tzf "$dist/$linux.tar.gz" | grep -v '/$')" = "$linux/LICENSE
$linux/README.md
$linux/bin/tarnwick
$(cd "$repo" && ls pascal/* | sed "s|^|$linux/|")
$linux/share/man/man1/tarnwick.1" ]
  [ "$(tar -tvzf "$dist/$linux.tar.gz" | awk '{ print $2 }' | sort -u)" = 0/0 ]
  tar -xzf "$dist/$linux.tar.gz" -C "$work"
  diff -r "$work/$linux/pascal" "$repo/pascal" || { echo "$linux.tar.gz's pascal/ is not the source's"; exit 1; }
  tool=$work/$linux/bin/tarnwick
  readelf -h "$tool" | grep -q "Machine: *$machine\$" || { readelf -h "$tool"; exit 1; }
  readelf -h "$tool" | grep -q "Type: *$type " || { readelf -h "$tool"; exit 1; }
  readelf -n "$tool" | grep -q "OS: Linux, ABI: $kernel\$" || { readelf -n "$tool"; exit 1; }
  ! readelf -l "$tool" | grep -q INTERP || { echo "$linux.tar.gz's tool needs a program interpreter"; exit 1; }
  ! readelf -d "$tool" | grep -q NEEDED || { echo "$linux.tar.gz's tool needs shared libraries"; exit 1; }
  ! readelf -S "$tool" | grep -q '\.symtab' || { echo "$linux.tar.gz's tool is not stripped"; exit 1; }
  if [ "$arch" = armv7 ]; then
    readelf -A "$tool" | grep -q 'Tag_CPU_arch: v7$'
    readelf -A "$tool" | grep -q 'Tag_ABI_VFP_args: VFP registers'
  fi
  root=$work/root-$arch
  mkdir "$root"
  cp "$tool" "$root/tarnwick"
  cp "$work/four.bin" "$root/"
  run=(/tarnwick)
  if [ -n "$qemu" ]; then
    cp "$(command -v "$qemu")" "$root/"
    run=("/$qemu" /tarnwick)
  fi
  in_root "$root" "${run[@]}" four.bin four.inc > "$work/out.txt"
  cmp "$work/out.expected" "$work/out.txt" && cmp "$work/four.expected" "$root/four.inc" ||
    { echo "$linux.tar.gz's tool does not dump the sample in an empty root"; exit 1; }
  in_root "$root" "${run[@]}" > "$work/usage.txt" || true
  user_readme "$linux.tar.gz" "$linux" "$linux/bin/tarnwick" "$linux/share/man/man1/tarnwick.1" \
    pascal/embeddedlibrary.pas
done

# The source archive alone builds the tool: no history, nothing from the clone.
[ "$(tar -tzf "$dist/$name.tar.gz" | cut -d/ -f1 | sort -u)" = "$name" ]
! tar -tzf "$dist/$name.tar.gz" | grep -qE "^$name/(build|dist)" || { echo "$name.tar.gz holds build output"; exit 1; }
tar -xzf "$dist/$name.tar.gz" -C "$work"
cmake -S "$work/$name" -B "$work/from-source" -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$work/from-source" -j "$(nproc)" --target tarnwick >/dev/null
check_dump "the tool built from the source archive" "$work/from-source/tarnwick"

for architecture in amd64 i386 arm64 armhf; do
  package=$dist/tarnwick_${version}_$architecture.deb
  cmp "$package" <(cd "$work/another/path/two/dist" && cat "tarnwick_${version}_$architecture.deb")
  dpkg-deb -f "$package" Version | grep -qx "$version"
  dpkg-deb -f "$package" Architecture | grep -qx "$architecture"
done

mkdir -p "$wine_root/prefix" "$wine_root/home"
export WINEPREFIX=$wine_root/prefix HOME=$wine_root/home WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d'
wineserver -p </dev/null >/dev/null 2>&1
for attempt in 1 2 3 4 5; do /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1 && break; done
for arch_loader in x86_64:/usr/lib/wine/wine64 i686:/usr/lib/wine/wine; do
  arch=${arch_loader%%:*}
  loader=${arch_loader#*:}
  windows=$name-windows-$arch
  [ "$(unzip -Z1 "$dist/$windows.zip")" = "$windows/LICENSE.txt
$windows/README.txt
$windows/dump_payloads.cmd
$(cd "$repo" && ls pascal/* | sed "s|^|$windows/|")
$windows/tarnwick.exe
$windows/tarnwickDump.cmake" ]
  unzip -q "$dist/$windows.zip" -d "$work"
  exe=$work/$windows/tarnwick.exe
  for text in README.txt LICENSE.txt dump_payloads.cmd tarnwickDump.cmake $(cd "$repo" && ls pascal/*); do
    # Every line ends in CR LF.
    [ "$(grep -c $'\r$' "$work/$windows/$text")" = "$(wc -l < "$work/$windows/$text")" ]
  done
  cmp <(tr -d '\r' < "$work/$windows/LICENSE.txt") "$repo/LICENSE"
  for unit_file in $(cd "$repo" && ls pascal/*); do
    cmp <(tr -d '\r' < "$work/$windows/$unit_file") "$repo/$unit_file"
  done
  cmp "$work/$windows/dump_payloads.cmd" "$repo/examples/lazarus/dump_payloads.cmd"  # CR LF already
  cmp <(tr -d '\r' < "$work/$windows/tarnwickDump.cmake") "$repo/cmake/tarnwickDump.cmake"
  # The zip's dump script, CR LF and all, works: run here with the tool built from the source.
  rm -f "$work/four.inc"
  (cd "$work" && cmake -DTOOL="$work/from-source/tarnwick" -DSOURCE=four.bin -DINCLUDE=four.inc \
    -P "$work/$windows/tarnwickDump.cmake")
  cmp "$work/four.expected" "$work/four.inc" || { echo "$windows.zip's tarnwickDump.cmake does not dump the sample"; exit 1; }
  headers=$(objdump -p "$exe")
  grep -q 'Subsystem.*(Windows CUI)' <<<"$headers"
  grep -q 'Time/Date.*1970' <<<"$headers"  # no link time stamp
  [ "$(sed -n 's/.*DLL Name: //p' <<<"$headers" | sort | tr '\n' ' ')" = "KERNEL32.dll msvcrt.dll " ]
  ! grep -q "$work" "$exe" || { echo "$windows.zip's tarnwick.exe records a path of the build"; exit 1; }
  # Made again when Wine itself fails to start it.
  check_dump "$windows.zip's tarnwick.exe under $loader" bash "$repo/tests/wine_run.sh" "$loader" "$exe"
  (cd "$work" && bash "$repo/tests/wine_run.sh" "$loader" "$exe" > usage.txt) || true
  user_readme "$windows.zip" "$windows" tarnwick.exe LICENSE.txt pascal/embeddedlibrary.pas dump_payloads.cmd \
    tarnwickDump.cmake pascal/tarnwick_embeddedlibrary.lpk
done
echo "two releases are identical; each of the $(grep -c . "$dist/SHA256SUMS") files verifies and works"
