#!/usr/bin/env bash
# Makes the Debian package from this source tree: scripts/package.sh [BUILD-FOLDER]
# writes BUILD-FOLDER/tarnwick_VERSION_amd64.deb (default folder: build-package).
# The packager's CXXFLAGS and LDFLAGS are honoured; the package is the same byte for byte
# wherever and whenever it is built, its time stamps the last commit's (SOURCE_DATE_EPOCH).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
need_build_tools
need dpkg-shlibdeps dpkg-dev
need gzip gzip
install_needed

build=${1:-build-package}
umask 022  # the package's files and folders get the modes Debian expects, whatever the caller's
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || (cd "$build" && cpack -G DEB)
ls "$build"/tarnwick_*.deb
