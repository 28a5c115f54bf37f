#!/usr/bin/env bash
# The packager's flags come after the build's own: with dpkg-buildflags' flags the tool is
# hardened, flags that undo a default (no stack protector, lazy binding) win over it, and
# the packager's optimisation level is the one on the compile line, whatever the build type.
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

# The compile line of one of the tool's files, as CMake writes it for the build.
compile_line() { # compile_line FOLDER BUILD-TYPE CXXFLAGS
  CXXFLAGS=$3 cmake -S "$source_dir" -B "$1" -DCMAKE_BUILD_TYPE="$2" -DTARNWICK_TESTS=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  grep '"command":.*cli/main\.cpp' "$1/compile_commands.json"
}
row=0
while IFS='|' read -r type flags level; do
  row=$((row + 1))
  line=$(compile_line "$work/line$row" "$type" "$flags")
  last=$(tr ' ' '\n' <<<"$line" | grep -xE -- '-O[0-9sgz]?' | tail -1)
  [ "$last" = "$level" ] || { echo "$type with CXXFLAGS '$flags': the last level is $last, not $level: $line"; exit 1; }
  for hardening in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fPIE; do
    grep -q -- " $hardening " <<<"$line" || { echo "$type with CXXFLAGS '$flags' lacks $hardening: $line"; exit 1; }
  done
  # The packager's flags are the last word: nothing of the build type's comes after them.
  after=${line##*"$flags"}
  [ -z "$flags" ] || ! grep -qE -- ' (-O3|-DNDEBUG|-g)( |$)' <<<"$after" ||
    { echo "$type: the build type's flags come after '$flags': $line"; exit 1; }
done <<EOF_ROWS
Release||-O3
Release|-O2|-O2
Release|-O1 -g|-O1
RelWithDebInfo|-O1|-O1
MinSizeRel|-O2|-O2
None|-O2 -D_FORTIFY_SOURCE=2|-O2
Release|$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)|-O2
EOF_ROWS

undone=$(build_with "$work/undone" "-fno-stack-protector" "-Wl,-z,lazy")
grep -q 'Stack protected: no' <<<"$undone" || { echo "$undone"; exit 1; }
grep -q 'Immediate binding: no' <<<"$undone" || { echo "$undone"; exit 1; }
grep -q 'Position Independent Executable: yes' <<<"$undone" || { echo "$undone"; exit 1; }
echo "the packager's flags are added after the build's own and the build type's, and win"
