#!/usr/bin/env bash
# Makes the Debian package from this source tree: scripts/package.sh [BUILD-FOLDER [TARGET]]
# writes BUILD-FOLDER/tarnwick_VERSION_ARCH.deb (default folder: build-package), for this
# machine (amd64) or, cross-compiled with cmake/linux-TARGET.cmake, for TARGET: i686 (i386),
# aarch64 (arm64) or armv7 (armhf).
# The packager's CXXFLAGS and LDFLAGS are honoured; the package is the same byte for byte
# wherever and whenever it is built, its time stamps the last commit's (SOURCE_DATE_EPOCH).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
build=${1:-build-package}
target=${2:-}
need_build_tools
need dpkg-shlibdeps dpkg-dev
need gzip gzip
cross=()
if [ -n "$target" ]; then
  need_target "$target"
  cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/linux-$target.cmake")
fi
install_needed

umask 022  # the package's files and folders get the modes Debian expects, whatever the caller's
cmake -S . -B "$build" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || (cd "$build" && cpack -G DEB)
ls "$build"/tarnwick_*.deb
