# The EmbeddedLibrary unit's fault table on Linux, sourced by tests/embedded_library_test.sh
# after the Debug-mode leg, whose program ($debug_program: range, overflow and object checks,
# heaptrc) it runs. Each C library call the unit makes (faults.c, preloaded), and each stat,
# fstat and statfs of Free Pascal's own units, which go straight to the kernel (the
# launcher's fail-call), fails in turn: the K-th call of its name, K = 1, 2, ... up to the
# count a first run of each way makes, with the error the real call would give, and, for
# reads and writes, with EINTR as a second kind. In every way (memfd, folder, bypath) each
# row must load, through a fallback or not, or raise EEmbeddedLibrary naming the step and the
# error injected (or 0 with the loader's text), and leave no descriptor open, nothing in
# TMPDIR and no block unfreed; an EINTR must be retried and load. Under qemu-user the
# launcher's rows do not run: its filter would see qemu's own calls, not the program's.

fault_started=$EPOCHREALTIME
"$cc" -O2 -Wall -Wextra -Werror -shared -fPIC -o "$work/faults.so" "$tests/faults.c" -ldl
heap=$work/heaptrc.log
# NAME ERRNOS: the errors each call gives in the table (4 is EINTR). stat, fstat and statfs
# are the launcher's.
fault_errors=(
  "open 24" "openat 24" "mkdirat 28" "unlinkat 30" "fchmod 1" "read 5 4" "write 28 4" "lseek 75"
  "close 5" "fcntl 24 16" "realpath 5" "readlink 5" "getenv 0" "dlopen 0" "dlsym 0" "dlclose 0"
  "memfd_create 24" "getrandom 38 4" "dlinfo 0" "mmap 12" "munmap 22" "stat 5" "fstat 5" "statfs 5")
seccomp_calls=" stat fstat statfs "
fault_seccomp=false
[ ${#runner[@]} != 0 ] || fault_seccomp=true

# fault_case MODE NAME K ERRNO: one row, into $out and $status; NAME none counts every call
# into $work/counts (the shim's, then the launcher's).
fault_case() {
  local mode=$1 name=$2 k=$3 code=$4 saved_runner=("${runner[@]}") saved_program=$program
  local shim_fault=none:0:0 seccomp=(none 0 0)
  if [[ $seccomp_calls == *" $name "* ]]; then seccomp=("$name" "$k" "$code"); else shim_fault=$name:$k:$code; fi
  wrap=()
  ! $fault_seccomp || wrap=("$work/launcher" fail-call "${seccomp[@]}")
  if [ ${#runner[@]} = 0 ]; then runner=(env LD_PRELOAD="$work/faults.so"); else runner+=(-E LD_PRELOAD="$work/faults.so"); fi
  program=$debug_program
  rm -f "$heap" "$work/counts"
  TARNWICK_FAULT=$shim_fault TARNWICK_FAULT_COUNTS=$work/counts HEAPTRC=log=$heap mode_case "$mode" fault
  runner=("${saved_runner[@]}")
  program=$saved_program
  wrap=()
}
# fault_verdict WHAT ERRNO: the row loaded, or raised EEmbeddedLibrary with the error
# injected or 0, and left nothing.
fault_verdict() {
  local what=$1 code=$2 kept
  expect_ok "$what"
  # A folder whose removal failed stays, empty, and the message names it.
  kept=$(sed -n 's/^refused: .*: cannot remove the folder \([^:]*\): .*/\1/p' <<<"$out")
  if [ -n "$kept" ]; then
    [ -d "$kept" ] && [ -z "$(ls -A "$kept")" ] || { echo "$what: the folder $kept is not there, empty"; exit 1; }
    rmdir "$kept"
  fi
  left_nothing "$what"
  # Where TMPDIR read as unset, the folder was in /tmp, which others share: that one is gone.
  local path
  path=$(sed -n 's/^loaded: //p' <<<"$out")
  [[ $path != /* ]] || [ ! -e "${path%/*}" ] || { echo "$what: the folder of $path is still there"; exit 1; }
  tr -d '\r' < "$heap" 2>/dev/null | grep -qx '0 unfreed memory blocks : 0' ||
    { echo "$what: heaptrc's report:"; cat "$heap"; exit 1; }
  local refusal
  refusal=$(grep '^refused: ' <<<"$out" || true)
  [ -n "$refusal" ] || grep -q '^loaded: ' <<<"$out" || { echo "$what: neither loaded nor refused: $out"; exit 1; }
  [ -z "$refusal" ] && return
  [ "$code" != 4 ] || { echo "$what: an EINTR is not retried: $refusal"; exit 1; }
  grep -Eq "^refused: ($code|0): EmbeddedLibrary: cannot [a-z ]+ [^ ].*: .+" <<<"$refusal" ||
    { echo "$what: not the error injected, or not the step and its reason: $refusal"; exit 1; }
}

# The groups (source_rows in embedded_library_test.sh); $fault_calls, where set, names the
# only calls the table fails (a list: "read write").
fault_calls=${fault_calls:-}

# rows: table
fault_rows=0 fault_failed=0
for mode in "${modes[@]}"; do
  fault_case "$mode" none 0 0
  fault_verdict "the fault table's count ($mode)" 0
  counts=$(cat "$work/counts")
  ! $fault_seccomp || counts+=$'\n'$(sed -n 's/^launcher: fail-call counted //p' "$work/err")
  for row in "${fault_errors[@]}"; do
    read -r name codes <<<"$row"
    [ -z "$fault_calls" ] || [[ " $fault_calls " == *" $name "* ]] || continue
    n=$(awk -v name="$name" '$1 == name { print $2 }' <<<"$counts")
    [ -n "$n" ] || { $fault_seccomp || [[ $seccomp_calls != *" $name "* ]] || continue; echo "the count has no $name: $counts"; exit 1; }
    for ((k = 1; k <= n; k++)); do
      for code in $codes; do
        fault_case "$mode" "$name" $k "$code"
        # Every failing row is shown, then the table fails.
        (fault_verdict "$name call $k of $n failing with $code ($mode)" "$code") || fault_failed=$((fault_failed + 1))
        fault_rows=$((fault_rows + 1))
      done
    done
  done
done
[ $fault_failed = 0 ] || { echo "the fault table: $fault_failed of $fault_rows rows fail"; exit 1; }

# rows: another-library
# dlopen handing back another library than the file written (the look-alike), where the load
# goes through a descriptor: the check after the load refuses it, and frees it.
for mode in memfd folder; do
  TARNWICK_FAULT_OTHER=$work/bin/test_dll.dll fault_case $mode none 0 0
  fault_verdict "dlopen gives another library ($mode)" 0
  grep -q '^refused: 0: .*: the library dlopen gave is another file' <<<"$out" ||
    { echo "dlopen gives another library ($mode): $out"; exit 1; }
done

# rows: summary
echo "the fault table: $fault_rows rows pass in ${#modes[@]} ways" \
  "($(awk -v a="$fault_started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s)"
