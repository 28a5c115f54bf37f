#!/usr/bin/env bash
# The packager's flags come after the build's own: with dpkg-buildflags' flags the tool is
# hardened, and flags that undo a default (no stack protector, lazy binding) win over it.
#   build_flags_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_with() { # build_with FOLDER CXXFLAGS LDFLAGS
  CXXFLAGS=$2 LDFLAGS=$3 cmake -S "$source_dir" -B "$1" -DTARNWICK_TESTS=OFF >/dev/null
  cmake --build "$1" --target tarnwick -j "$(nproc)" >/dev/null
  hardening-check "$1/tarnwick" || true
}

debian=$(build_with "$work/debian" "$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "$(dpkg-buildflags --get LDFLAGS)")
for property in 'Position Independent Executable' 'Stack protected' 'Read-only relocations' 'Immediate binding'; do
  grep -q "$property: yes" <<<"$debian" || { echo "$debian"; exit 1; }
done

undone=$(build_with "$work/undone" "-fno-stack-protector" "-Wl,-z,lazy")
grep -q 'Stack protected: no' <<<"$undone" || { echo "$undone"; exit 1; }
grep -q 'Immediate binding: no' <<<"$undone" || { echo "$undone"; exit 1; }
grep -q 'Position Independent Executable: yes' <<<"$undone" || { echo "$undone"; exit 1; }
echo "the packager's flags are added after the build's own, and win"
