#!/usr/bin/env bash
# scripts/wine_tests.sh ARCH LOADER: builds tarnwick.exe for ARCH (x86_64 or i686) with
# MinGW-w64, then runs its unit tests, the end-to-end table, the fault table, the Pascal
# round trip (Free Pascal for Windows from scripts/fpc_windows.sh) and the Lazarus example's
# dump_payloads.cmd under Wine's LOADER, the faults seeded into copies of the Windows build,
# and the EmbeddedLibrary unit's test with its example (and, for x86_64, the faults seeded
# into the unit), all under one Wine server kept alive
# in a fresh prefix, with one TMPDIR for every wine call.
set -euo pipefail
trap 'echo "wine_tests.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
source scripts/rerun.sh
arch=$1
loader=$2
jobs=$(nproc)
exe_build=build-windows-$arch
table_build=build-wine-$arch

# Before HOME changes below: the compilers' cache lives under the real one.
case $arch in
  x86_64) pascal_target=win64 ;;
  i686) pascal_target=win32 ;;
  *) echo "wine_tests.sh: no Windows target for $arch" >&2; exit 1 ;;
esac
wine_fpc=$(bash scripts/fpc_windows.sh | tail -n 1)/fpc-$pascal_target

echo "== $exe_build"
cmake -S . -B "$exe_build" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" -DTARNWICK_TESTS=ON >/dev/null
cmake --build "$exe_build" -j "$jobs"
cmake -S . -B "$table_build" -DTARNWICK_TESTS=ON -DTARNWICK_WIN32_EXE="$PWD/$exe_build/tarnwick.exe" \
  -DTARNWICK_WINE_LOADER="$loader" -DTARNWICK_WINE_FPC="$wine_fpc" >/dev/null
cmake --build "$table_build" -j "$jobs" --target end_to_end_wine_tests win32_fault_injection_tests \
  pascal_round_trip_wine_tests tarnwick

# As root, the rows that run as nobody need a Wine root that nobody can reach. A private
# TMPDIR, as mktemp -d and many CI runners give, is not one: the root then goes under /tmp.
base=${TMPDIR:-/tmp}
if [ "$(id -u)" = 0 ] && ! runuser -u nobody -- test -x "$base"; then
  base=/tmp
  if ! runuser -u nobody -- test -x "$base"; then
    echo "wine_tests.sh: the user nobody can enter neither TMPDIR (${TMPDIR:-}) nor /tmp," \
      "and the unprivileged rows need a Wine root there" >&2
    exit 1
  fi
fi
wine_root=$(mktemp -d -p "$base" tarnwick-wine-XXXXXX)
chmod 755 "$wine_root"
export WINEPREFIX=$wine_root/prefix HOME=$wine_root/home TMPDIR=$wine_root/tmp WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d'
mkdir -p "$WINEPREFIX" "$HOME" "$TMPDIR"
chmod 1777 "$TMPDIR"  # the tests' folders there must be open to the unprivileged rows
# Wine's helper processes keep the descriptors they start with: give them none of ours.
# wineboot is tried again when it fails, as every Wine run of the suites is (tests/wine_run.sh).
start_wine='wineserver -p </dev/null >/dev/null 2>&1
  for attempt in 1 2 3 4 5; do /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1 && break; done'
stop_wine='wineserver -k </dev/null >/dev/null 2>&1 || true'
trap 'sh -c "$stop_wine"; rm -rf "$wine_root"' EXIT
sh -c "$start_wine"
if [ "$(id -u)" = 0 ]; then
  # The unprivileged rows run as nobody, in a Wine prefix of nobody's own.
  nobody_root=$wine_root/nobody
  mkdir -p "$nobody_root/prefix" "$nobody_root/home" "$nobody_root/tmp"
  chown -R nobody: "$nobody_root"
  as_nobody() {
    runuser -u nobody -- env WINEPREFIX="$nobody_root/prefix" HOME="$nobody_root/home" \
      TMPDIR="$nobody_root/tmp" sh -c "$1"
  }
  trap 'as_nobody "$stop_wine"; sh -c "$stop_wine"; rm -rf "$wine_root"' EXIT
  if ! as_nobody "$start_wine"; then
    echo "wine_tests.sh: Wine does not start as nobody in $nobody_root" >&2
    exit 1
  fi
  export TARNWICK_WINE_NOBODY_ROOT=$nobody_root
fi
run_ctest "$exe_build"
run_ctest "$table_build" -j "$jobs" -R '^wine:'
rerun_done
echo "== faults seeded into the Windows build ($arch)"
bash tests/faults/seeded_faults_test.sh "$PWD" windows "$arch" "$table_build"
echo "== the EmbeddedLibrary unit and its example under Wine ($arch)"
bash tests/embedded_library_test.sh "$PWD" "$pascal_target" "$PWD/$exe_build/tarnwick.exe" "$loader" "$wine_fpc"
# The unit's Windows half is the same on both targets: its seeds run on one.
if [ "$arch" = x86_64 ]; then
  echo "== faults seeded into the EmbeddedLibrary unit under Wine ($arch)"
  bash tests/embedded_library_test.sh --seeds "$PWD" "$pascal_target" "$PWD/$exe_build/tarnwick.exe" "$loader" "$wine_fpc"
fi
