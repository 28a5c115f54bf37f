#!/usr/bin/env bash
# Makes the release files in dist/ from the committed tree (git archive HEAD: nothing
# uncommitted or untracked gets in):
#   tarnwick-VERSION.tar.gz                 the source, under tarnwick-VERSION/
#   tarnwick-VERSION-linux-ARCH.tar.gz      bin/tarnwick (statically linked), its manual page,
#                                           README.md (a user's, from doc/archive-README.md),
#                                           LICENSE, pascal/ (the unit); ARCH is
#                                           x86_64, i686, aarch64 or armv7 (ARMv7 hard-float)
#   tarnwick_VERSION_DEBARCH.deb            the Debian package; DEBARCH is amd64, i386, arm64
#                                           or armhf
#   tarnwick-VERSION-windows-x86_64.zip     tarnwick.exe, README.txt, LICENSE.txt,
#                                           pascal/ (the unit, CR LF) and the recipes that
#                                           need no shell: dump_payloads.cmd, tarnwickDump.cmake
#   tarnwick-VERSION-windows-i686.zip       the same for 32-bit Windows
#   SHA256SUMS                              for sha256sum -c
#   SHA256SUMS.asc, tarnwick-VERSION.tar.gz.asc
#                                           detached armored signatures, made only when
#                                           TARNWICK_SIGNING_KEY names a GnuPG key
# Every file is the same byte for byte wherever, whenever and by whomever it is made from
# the same commit: time stamps are SOURCE_DATE_EPOCH (the last commit's time by default),
# archive members are sorted with fixed owners and modes, and nothing records a path.
# The signatures alone are not: each carries the time it was made. They stay outside
# SHA256SUMS, which is the same with or without them (doc/verify.md).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
need_build_tools
need git git
need gzip gzip
need zip zip
need dpkg-shlibdeps dpkg-dev
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
linux_targets=(i686 aarch64 armv7)  # cross-compiled with cmake/linux-TARGET.cmake
for target in "${linux_targets[@]}"; do need_target "$target"; done
signing_key=${TARNWICK_SIGNING_KEY:-}
[ -z "$signing_key" ] || need gpg gnupg
install_needed
# A key that cannot sign fails here, not after the build; and once the maintainer's public
# key is in the repository (doc/signing-key.asc), so does any other, whose signature no
# user could check.
if [ -n "$signing_key" ]; then
  fingerprint=$(gpg --batch --with-colons --list-secret-keys "$signing_key" 2>/dev/null | awk -F: '$1 == "fpr" { print $10 }' |
    head -n 1 || true)
  if [ -z "$fingerprint" ]; then
    echo "TARNWICK_SIGNING_KEY=$signing_key: gpg has no secret key of that name" >&2
    exit 1
  fi
  if git cat-file -e HEAD:doc/signing-key.asc 2>/dev/null &&
     ! git show HEAD:doc/signing-key.asc | gpg --batch --with-colons --import-options show-only --import 2>/dev/null |
       awk -F: '$1 == "fpr" { print $10 }' | grep -xF "$fingerprint" >/dev/null; then
    echo "TARNWICK_SIGNING_KEY=$signing_key is not the key in doc/signing-key.asc" >&2
    exit 1
  fi
fi

umask 022
export TZ=UTC LC_ALL=C
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
[ -z "$(git status --porcelain)" ] ||
  echo "release.sh: the release is made from the commit $(git rev-parse --short HEAD), without the uncommitted changes" >&2
version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
name=tarnwick-$version
jobs=$(nproc)
dist=$PWD/dist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$dist"
mkdir -p "$dist"

# A tar archive of one folder under $work, sorted, owned by root, stamped with the epoch.
tar_gz() { # tar_gz FOLDER OUTPUT
  tar -C "$work" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode=u=rwX,go=rX -c "$1" | gzip -9n > "$2"
}
# A zip of one folder under $work; zip stores local times, hence TZ=UTC above.
zip_folder() { # zip_folder FOLDER OUTPUT
  find "$work/$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$work" && find "$1" -type f | sort | zip -X -D -q -9 "$2" -@)
}
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
# The archives' README is a user's, not the repository's: doc/archive-README.md with the
# other platform's part left out and the version and the archive's folder filled in.
archive_readme() { # archive_readme linux|windows FOLDER: on standard output
  local other=windows
  [ "$1" = linux ] || other=linux
  sed -e "/^<!-- $other:begin -->\$/,/^<!-- $other:end -->\$/d" -e '/^<!-- [a-z]*:\(begin\|end\) -->$/d' \
      -e "s/@VERSION@/$version/g; s/@FOLDER@/$2/g" "$source/doc/archive-README.md"
}

echo "== $name.tar.gz"
git archive --format=tar --prefix="$name/" HEAD | gzip -9n > "$dist/$name.tar.gz"
tar -xzf "$dist/$name.tar.gz" -C "$work"
source=$work/$name
# The Pascal unit and the files that go with it, shipped as one folder.
unit_files=()
for unit_file in "$source"/pascal/*.pas "$source"/pascal/*.inc "$source"/pascal/*.lpk; do
  [ -e "$unit_file" ] && unit_files+=("${unit_file##*/}")
done

# The packages: this machine's, then each cross-compiled one.
echo "== tarnwick_${version}_amd64.deb"
bash "$source/scripts/package.sh" "$work/package" >/dev/null
cp "$work/package/tarnwick_${version}_amd64.deb" "$dist/"
for target in "${linux_targets[@]}"; do
  architecture=$(toolchain_value "$target" TARNWICK_DEBIAN_ARCHITECTURE)
  echo "== tarnwick_${version}_$architecture.deb"
  bash "$source/scripts/package.sh" "$work/package-$target" "$target" >/dev/null
  cp "$work/package-$target/tarnwick_${version}_$architecture.deb" "$dist/"
done

# The Linux archives: a statically linked tool for each architecture, stripped by the linker
# (-s) since this machine's strip cannot read the others, and the package's manual page.
for arch in x86_64 "${linux_targets[@]}"; do
  echo "== $name-linux-$arch.tar.gz"
  cross=()
  [ "$arch" = x86_64 ] || cross=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/linux-$arch.cmake")
  cmake -S "$source" -B "$work/linux-$arch" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
    -DTARNWICK_STATIC=ON -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s >/dev/null
  cmake --build "$work/linux-$arch" -j "$jobs" --target tarnwick >/dev/null
  linux=$name-linux-$arch
  install -D -m 0755 "$work/linux-$arch/tarnwick" "$work/$linux/bin/tarnwick"
  install -D -m 0644 "$work/package/tarnwick.1" "$work/$linux/share/man/man1/tarnwick.1"
  archive_readme linux "$linux" > "$work/$linux/README.md"
  install -m 0644 "$source/LICENSE" "$work/$linux/"
  chmod 0644 "$work/$linux/README.md"
  for unit_file in "${unit_files[@]}"; do
    install -D -m 0644 "$source/pascal/$unit_file" "$work/$linux/pascal/$unit_file"
  done
  tar_gz "$linux" "$dist/$linux.tar.gz"
done

for arch in x86_64 i686; do
  echo "== $name-windows-$arch.zip"
  cmake -S "$source" -B "$work/windows-$arch" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s >/dev/null
  cmake --build "$work/windows-$arch" -j "$jobs" --target tarnwick >/dev/null
  windows=$name-windows-$arch
  mkdir -p "$work/$windows/pascal"
  # Stripped by the linker (-s): strip itself would stamp a time into the program.
  cp "$work/windows-$arch/tarnwick.exe" "$work/$windows/tarnwick.exe"
  archive_readme windows "$windows" > "$work/readme-$arch"
  crlf "$work/readme-$arch" "$work/$windows/README.txt"
  crlf "$source/LICENSE" "$work/$windows/LICENSE.txt"
  crlf "$source/examples/lazarus/dump_payloads.cmd" "$work/$windows/dump_payloads.cmd"
  crlf "$source/cmake/tarnwickDump.cmake" "$work/$windows/tarnwickDump.cmake"
  for unit_file in "${unit_files[@]}"; do
    crlf "$source/pascal/$unit_file" "$work/$windows/pascal/$unit_file"
    chmod 0644 "$work/$windows/pascal/$unit_file"
  done
  chmod 0755 "$work/$windows/tarnwick.exe" "$work/$windows/pascal"
  chmod 0644 "$work/$windows/README.txt" "$work/$windows/LICENSE.txt" "$work/$windows/dump_payloads.cmd" \
    "$work/$windows/tarnwickDump.cmake"
  zip_folder "$windows" "$dist/$windows.zip"
done

(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort | xargs sha256sum > SHA256SUMS)
# The sums, and the source archive on its own as Debian's uscan checks it
# (pgpsigurlmangle=s%$%.asc%), signed by the maintainer's key.
if [ -n "$signing_key" ]; then
  for signed in SHA256SUMS "$name.tar.gz"; do
    echo "== $signed.asc"
    gpg --local-user "$signing_key" --armor --detach-sign --output "$dist/$signed.asc" "$dist/$signed"
  done
else
  echo "release.sh: unsigned, no SHA256SUMS.asc: set TARNWICK_SIGNING_KEY to a GnuPG key to sign" >&2
fi
echo "== dist/"
(cd "$dist" && ls -l --time-style=+ | sed 1d)
