# Sourced by the scripts that build Free Pascal compilers and units once into a cache folder
# (fpc_windows.sh, fpc_linux_cross.sh, fpc_unix_rtl.sh). A cache folder is complete when it
# holds the stamp .complete: it is built in a temporary folder beside it, under a lock, and
# renamed into place with the stamp already inside, so a folder without the stamp is an
# unfinished one and is made again from scratch.
#   fpc_cache_open SCRIPT CACHE   prints CACHE and exits when it is complete; otherwise takes
#                                 its lock and sets work (removed on exit), log and out
#   step MESSAGE COMMAND...       runs COMMAND into the log, shown when it fails
#   fpc_compiler_sources SOURCES SRC   the compiler's sources, ready for make, in SRC
#   fpc_wrapper NAME WHAT ARGUMENTS    the script out/NAME: `exec ARGUMENTS "$@"`
#   fpc_cache_close               stamps out and renames it to CACHE, then prints CACHE
# shellcheck shell=bash disable=SC2034  # work, log, out and jobs are the sourcing script's
fpc_cache_open() {
  fpc_script=$1
  fpc_cache=$2
  if [ -e "$fpc_cache/.complete" ]; then
    echo "$fpc_script: Free Pascal from $fpc_cache" >&2
    echo "$fpc_cache"
    exit 0
  fi
  mkdir -p "$(dirname "$fpc_cache")"
  exec 9>"$fpc_cache.lock"
  flock 9
  if [ -e "$fpc_cache/.complete" ]; then  # made by another run while this one waited
    echo "$fpc_cache"
    exit 0
  fi
  rm -rf "$fpc_cache".build-*  # left by a run that was killed: none is running while the lock is held
  work=$(mktemp -d "$fpc_cache.build-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  log=$work/build.log
  out=$work/out
  mkdir -p "$out"
  local nproc
  nproc=$(nproc)
  jobs=$((nproc < 4 ? nproc : 4))
}

step() {
  echo "$fpc_script: $1" >&2
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$fpc_script: failed: $*" >&2
    exit 1
  fi
}

# Debian's copy of the sources lacks what the build generates or the release archive
# carries: the Makefiles, which fpcmake (package fp-utils) writes from each Makefile.fpc, and
# compiler/msg/errore.msg, the compiler's messages, which Debian ships beside ppcx64 in fpc's
# library folder (the compiler's Makefile turns it into msgtxt.inc with msg2inc).
fpc_compiler_sources() {
  local library
  library=$(dirname "$(readlink -f "$(command -v ppcx64)")")
  mkdir -p "$2"
  step "copying the compiler's sources from $1" cp -r "$1/compiler" "$2/"
  mkdir -p "$2/compiler/msg"
  step "taking the compiler's messages from $library/msg" cp "$library/msg/errore.msg" "$2/compiler/msg/"
  (cd "$2" && step "writing the compiler's Makefiles with fpcmake" fpcmake -Tall -q -w \
    compiler/Makefile.fpc compiler/utils/Makefile.fpc)
}

fpc_wrapper() {
  local name=$1 what=$2
  shift 2
  cat >"$out/$name" <<EOF
#!/bin/sh
# $name: Free Pascal for $what, with the units beside this file,
# made by tarnwick's scripts/$fpc_script. Takes fpc's ordinary arguments; reads no fpc.cfg.
here=\$(cd "\$(dirname "\$0")" && pwd)
exec $* "\$@"
EOF
  chmod 755 "$out/$name"
}

fpc_cache_close() {
  : >"$out/.complete"
  rm -rf "$fpc_cache"
  mv "$out" "$fpc_cache"
  echo "$fpc_script: Free Pascal is in $fpc_cache" >&2
  echo "$fpc_cache"
}
