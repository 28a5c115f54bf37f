# The Debian package, as a distribution checks it: lintian without an error or a warning,
# the architecture, the hardening flags, the copyright file and changelog, a compressed
# manual page, a stripped binary, Depends computed from the binary, 0755 folders, the
# EmbeddedLibrary unit (installed, it builds the embedded-library example), and the same
# bytes from two clones at different paths, under different umasks and time zones. What is
# built is the work tree as it is, uncommitted changes and untracked files included.
#   package_test.sh [TARGET]
# Without TARGET the package is this machine's (amd64): as root it is also installed, run
# and removed again. With TARGET (i686, aarch64, armv7) it is the cross-compiled package,
# whose tool dumps a sample under qemu-user against the target's C library.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What each package must be: its architecture, the ELF machine and program interpreter of
# its tool, and the qemu-user program and C library folder that run it here.
case $target in
  '') architecture=amd64 machine='Advanced Micro Devices X86-64' interpreter=/lib64/ld-linux-x86-64.so.2 ;;
  i686) architecture=i386 machine='Intel 80386' interpreter=/lib/ld-linux.so.2 qemu=qemu-i386 libraries=/usr/i686-linux-gnu ;;
  aarch64) architecture=arm64 machine=AArch64 interpreter=/lib/ld-linux-aarch64.so.1 qemu=qemu-aarch64 libraries=/usr/aarch64-linux-gnu ;;
  armv7) architecture=armhf machine=ARM interpreter=/lib/ld-linux-armhf.so.3 qemu=qemu-arm libraries=/usr/arm-linux-gnueabihf ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac

# The work tree as it is, uncommitted changes included, made a commit: one build from a
# clone of it, one from its tree unpacked without history.
bash "$repo/tests/work_tree_commit.sh" "$repo" "$work/tree"
repo=$work/tree
git clone -q "$repo" "$work/one"
mkdir -p "$work/some/deeper/folder/two"
git -C "$repo" archive HEAD | tar -x -C "$work/some/deeper/folder/two"
(umask 077 && TZ=Asia/Tokyo bash "$work/one/scripts/package.sh" "$work/one/b" $target >/dev/null)
(umask 002 && TZ=America/Anchorage bash "$work/some/deeper/folder/two/scripts/package.sh" build-package $target >/dev/null)
package=$(ls "$work"/one/b/tarnwick_*_$architecture.deb)
if ! cmp "$package" "$work"/some/deeper/folder/two/build-package/tarnwick_*_$architecture.deb; then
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
hardening=$(hardening-check -v "$binary" 2>&1 || true)
for property in 'Position Independent Executable' 'Stack protected' 'Read-only relocations' 'Immediate binding'; do
  grep -q "$property: yes" <<<"$hardening" || { echo "$hardening"; exit 1; }
done
# hardening-check exits 1 on its Fortify line, as CONTRIBUTING.md explains to packagers: the
# build fortifies, but the tool's only calls with checked forms, read, memcpy and (on
# ARMv7, where the compiler calls it to clear memory) memset, write through pointers whose
# buffer size the compiler cannot know. Any other unprotected call would make that
# explanation wrong.
explained='memcpy read'
[ "$architecture" != armhf ] || explained='memcpy memset read'
for call in $(sed -n 's/^[[:space:]]*unprotected: //p' <<<"$hardening" | sort -u); do
  [[ " $explained " == *" $call "* ]] ||
    { echo "hardening-check finds an unprotected call CONTRIBUTING.md does not explain: $call"; exit 1; }
done
file "$binary" | grep -q ', stripped'
[ "$(dpkg-deb -f "$package" Architecture)" = "$architecture" ]
readelf -h "$binary" | grep -q "Machine: *$machine\$" || { readelf -h "$binary"; exit 1; }
readelf -l "$binary" | grep -qF "[Requesting program interpreter: $interpreter]"
if [ "$architecture" = armhf ]; then  # ARMv7, with floating-point arguments in VFP registers
  readelf -A "$binary" | grep -q 'Tag_CPU_arch: v7$'
  readelf -A "$binary" | grep -q 'Tag_ABI_VFP_args: VFP registers'
fi
# The C library alone, with its program interpreter where the target names that too.
test -z "$(readelf -d "$binary" | grep NEEDED | grep -v 'libc\.so\.6' | grep -vF "[${interpreter##*/}]")"

# Depends names at least the newest C library version whose symbols the binary uses.
depends=$(dpkg-deb -f "$package" Depends)
needed=$(readelf -W --dyn-syms "$binary" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
[[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || { echo "Depends: $depends"; exit 1; }
[ "$(printf '%s\n%s\n' "$needed" "${BASH_REMATCH[1]}" | sort -V | tail -1)" = "${BASH_REMATCH[1]}" ] ||
  { echo "Depends: $depends, but the binary needs GLIBC_$needed"; exit 1; }
dpkg-deb -f "$package" Description | grep ';' >/dev/null && { echo "the package's Description holds a ';'"; exit 1; }
[ "$(dpkg-deb -f "$package" Description | awk '{ if (length > 80) print }')" = "" ]

contents=$(dpkg-deb --contents "$package")
for file in ./usr/bin/tarnwick ./usr/share/man/man1/tarnwick.1.gz ./usr/share/doc/tarnwick/copyright \
            ./usr/share/doc/tarnwick/changelog.gz ./usr/share/tarnwick/pascal/embeddedlibrary.pas; do
  grep -q " $file\$" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
test -z "$(grep '^d' <<<"$contents" | grep -v '^drwxr-xr-x root/root')"
diff -r "$work/unpacked/usr/share/tarnwick/pascal" "$repo/pascal" ||
  { echo "the package's /usr/share/tarnwick/pascal is not the source's pascal/"; exit 1; }
grep -qx 'set_and_check(TARNWICK_PASCAL_DIR "${PACKAGE_PREFIX_DIR}/share/tarnwick/pascal")' \
  "$work/unpacked/usr/lib/cmake/tarnwick/tarnwickConfig.cmake"
# The changelog's newest entry is the package's own version.
version=$(dpkg-deb -f "$package" Version)
zcat "$work/unpacked/usr/share/doc/tarnwick/changelog.gz" | head -1 | grep -q "^tarnwick ($version) " ||
  { echo "the changelog's newest entry is not version $version"; exit 1; }
head -1 "$work/unpacked/usr/share/doc/tarnwick/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
# gzip -9n: no name and no time in the header, maximum compression.
gzip -lv "$work/unpacked/usr/share/man/man1/tarnwick.1.gz" >/dev/null
[ "$(od -An -tx1 -j4 -N6 "$work/unpacked/usr/share/man/man1/tarnwick.1.gz" | tr -d ' ')" = 000000000203 ]

# The sample and what the tool must make of it: RUN four.bin four.inc, then a missing source.
check_tool() { # check_tool COMMAND...
  printf '\xff\x00\x4d\x5a' > "$work/four.bin"
  status=0
  (cd "$work" && "$@" four.bin four.inc > out.txt) || status=$?
  test "$status" = 0
  printf '\r\nSimple Quillanstrove dumper by Morvaneth...\r\nAll Done...\r\n\r\n' | cmp - "$work/out.txt"
  printf 'const\r\n  DumpData : array[1..4] of Byte = (\r\n\r\n    255,   0,  77,  90 );' | cmp - "$work/four.inc"
  status=0
  (cd "$work" && "$@" missing.bin x.inc > out.txt) || status=$?
  test "$status" = 2
}

if [ -n "$target" ]; then
  check_tool "$qemu" -L "$libraries" "$binary"
  echo "$(basename "$package") passes lintian, is hardened and reproducible, and dumps under $qemu -L $libraries"
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "$(basename "$package") passes lintian and is reproducible; installing it needs root: skipped"
  exit 0
fi
dpkg -i "$package" >/dev/null
trap 'rm -rf "$work"; dpkg -r tarnwick >/dev/null' EXIT
check_tool /usr/bin/tarnwick
man -w tarnwick | grep -q '/usr/share/man/man1/tarnwick.1.gz'
# The README's ways to tell the installed version.
[ "$(dpkg-query -W tarnwick)" = "tarnwick	$version" ] || { echo "dpkg-query -W tarnwick: $(dpkg-query -W tarnwick)"; exit 1; }
man -l /usr/share/man/man1/tarnwick.1.gz | tail -n 1 | grep -qw "tarnwick $version"
# The installed tool and unit build the embedded-library example, whose program answers 42.
cp -r "$repo/examples/embedded_library" "$work/example"
make -s -C "$work/example" TARNWICK=/usr/bin/tarnwick TARNWICK_PASCAL_DIR=/usr/share/tarnwick/pascal >/dev/null
[ "$("$work/example/load_test_dll")" = 'Answer: 42' ]
echo "$(basename "$package") passes lintian, is hardened and reproducible; installed, ran and removed it"
