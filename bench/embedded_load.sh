#!/usr/bin/env bash
# What EmbeddedLibrary costs to load and free a library of 1 MB and 50 MB on Linux, through
# each way it has: the sealed memory file, the folder (memfd_create refused by the tests'
# seccomp launcher) and, as root, the folder loaded by path (/proc hidden in a mount
# namespace). Prints the fastest of ROUNDS loads (default 21) for each, in milliseconds; for
# the memory file also the fastest of the bare loader (bench/embedded_floor.c) taking turns
# with it in the same process, and the unit's time as a ratio to it. Not a test: it only
# measures (the tests run it for two rounds, to see that it builds and that each way loads).
# Pin it to a quiet core or two (taskset -c N) on a busy machine.
#   bash bench/embedded_load.sh [ROUNDS] [UNIT-FOLDER] [TEMPORARY-FOLDER]
# UNIT-FOLDER (default pascal/) lets another version of the unit be measured the same way;
# TEMPORARY-FOLDER (default a new one under TMPDIR) is the folder's ways' TMPDIR, such as a
# tmpfs (/dev/shm) to compare with a memory file on equal terms.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v fpc >/dev/null || { echo "fpc is not installed: nothing to measure"; exit 77; }
rounds=${1:-21}
unit=$(cd "${2:-pascal}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/launcher" tests/embedded_library/launcher.c
cc -O2 -Wall -Wextra -Werror -c -o "$work/embedded_floor.o" bench/embedded_floor.c
fpc -v0 -l- -O2 -Fu"$unit" -Fo"$work" -FU"$work" -o"$work/embedded_load" bench/embedded_load.pas >/dev/null
for mb in 1 50; do
  cc -shared -fPIC -DANSWER=42 -DPAD=$((mb * 1000000)) -o "$work/lib$mb.so" tests/embedded_library/answer.c
done
temp=${3:-$work/tmp}
mkdir -p "$temp"
ways=(memfd folder)
[ "$(id -u)" != 0 ] || ways+=(bypath)
printf '%-8s %-24s %-24s\n' way '1 MB: unit floor ratio' '50 MB: unit floor ratio'
for way in "${ways[@]}"; do
  cells=()
  for mb in 1 50; do
    run=("$work/embedded_load" "$work/lib$mb.so" "$rounds")
    case $way in
      memfd) ms=$(TMPDIR=$temp "${run[@]}" floor) ;;
      folder) ms=$(TMPDIR=$temp "$work/launcher" no-memfd "${run[@]}") ;;
      bypath) ms=$(TMPDIR=$temp unshare -m --propagation private \
        sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "${run[@]}") ;;
    esac
    cells+=("$ms")
  done
  printf '%-8s %-24s %-24s\n' "$way" "${cells[@]}"
done
