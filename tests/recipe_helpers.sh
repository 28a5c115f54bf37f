# Sourced by the tests of the tool's recipes (cmake_package, cmake_unit, dump_payloads_cmd,
# example_embed, example_lazarus, manpage_rule): a folder of the test's own, the skip when a
# command is missing, the tool installed as a user installs it, and the time stamps that
# show whether an include was written again.

skip_without() { # skip_without WHAT COMMAND...: exits 77 (skipped) unless every COMMAND is there
  local what=$1 command missing=()
  shift
  for command in "$@"; do
    command -v "$command" >/dev/null || missing+=("$command")
  done
  [ ${#missing[@]} = 0 ] && return
  echo "not installed: ${missing[*]}: $what is skipped"
  exit 77
}
work_folder() { # sets work to a new temporary folder, removed on exit
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}
install_tool() { # install_tool BUILD-FOLDER PREFIX
  cmake --install "$1" --prefix "$2" >/dev/null
}
# A file's inode and modification time: an include written again changes one or the other.
stamp() { stat -c '%i %y' "$@"; }
# A file's two-second step, the grain of the time stamps Windows compilers record: an include
# written again must not have its predecessor's.
step() { echo $(($(date -r "$1" +%s) / 2)); }
no_future() { # no_future FILE...: none has a time stamp ahead of the clock; else says which, and fails
  local now file
  now=$(date +%s)
  for file in "$@"; do
    [ "$(date -r "$file" +%s)" -le "$now" ] || { echo "$file has a time stamp in the future"; return 1; }
  done
}
