# Sourced by the scripts: `need COMMAND-OR-FILE PACKAGE` notes a Debian package whose
# command (or file, given as an absolute path) is missing, `need_package PACKAGE` one that
# has no such command to look for; `install_needed` then installs them with apt-get when
# run as root, and otherwise says what to install and fails.
missing=()
need() {
  if [[ $1 == /* ]]; then
    [ -e "$1" ] || missing+=("$2")
  else
    command -v "$1" >/dev/null || missing+=("$2")
  fi
}
need_package() { # need_package PACKAGE: a package with no command of its own to look for
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed' || missing+=("$1")
}
need_build_tools() { # what building the tool alone needs
  need cmake cmake
  need make make
  need c++ g++
}
install_needed() {
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" = 0 ]; then
    if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing: ${missing[*]}. Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  missing=()
}
