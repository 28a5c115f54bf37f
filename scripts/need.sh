# Sourced by the scripts: `need COMMAND-OR-FILE PACKAGE` notes a Debian package whose
# command (or file, given as an absolute path) is missing, `need_package PACKAGE` one that
# has no such command to look for; `install_needed` then installs them with apt-get when
# run as root (adding the architecture of a PACKAGE:ARCH first), and otherwise says what to
# install and fails.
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
# What a Linux cross build for TARGET (i686, aarch64, armv7) needs: the Debian cross
# compiler its toolchain file names, the target's own C library beside this machine's
# (dpkg-shlibdeps reads the package's Depends from it, and qemu-user runs against it), and
# qemu-user with its static flavour (which runs in an empty root).
toolchain_value() { # toolchain_value TARGET VARIABLE: a value set in cmake/linux-TARGET.cmake
  sed -n "s/^set($2 \\(.*\\))\$/\\1/p" "$(dirname "${BASH_SOURCE[0]}")/../cmake/linux-$1.cmake"
}
need_target() { # need_target TARGET
  local triplet architecture
  triplet=$(toolchain_value "$1" TARNWICK_LINUX_TRIPLET)
  architecture=$(toolchain_value "$1" TARNWICK_DEBIAN_ARCHITECTURE)
  need "$triplet-g++" "g++-$triplet"
  need_package "libc6:$architecture"
  need qemu-aarch64 qemu-user
  need qemu-aarch64-static qemu-user-static
}
# What runs TARGET's dynamically linked programs here: qemu-user with the cross packages'
# C library. Their loader (-L) alone would take libc.so.6 from the target's own libc6 in
# /lib/TRIPLET, another build of glibc than that loader's, and the two do not work
# together: pthread_create hangs under qemu-aarch64 and crashes under qemu-arm. The library
# path keeps the pair together.
# shellcheck disable=SC2034  # runner is the sourcing script's
target_runner() { # target_runner TARGET: sets the array runner (empty where this machine runs TARGET)
  local qemu triplet
  qemu=$(toolchain_value "$1" TARNWICK_QEMU | tr -d '"')
  triplet=$(toolchain_value "$1" TARNWICK_LINUX_TRIPLET)
  runner=()
  [ -z "$qemu" ] || runner=("$qemu" -L "/usr/$triplet" -E "LD_LIBRARY_PATH=/usr/$triplet/lib")
}
install_needed() {
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" = 0 ]; then
    local package architecture
    for package in "${missing[@]}"; do
      [[ $package == *:* ]] || continue
      architecture=${package##*:}
      if [ "$architecture" != "$(dpkg --print-architecture)" ] &&
         ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        dpkg --add-architecture "$architecture"
      fi
    done
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing: ${missing[*]}. Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  missing=()
}
