#!/usr/bin/env bash
# Proves that the fault-injection and end-to-end suites can fail: each seeded fault is put
# into a copy of the tool's sources, the suite named with it is built from the copy, and
# that suite must then fail. The copy is configured once; each seed is undone after its run.
#   seeded_faults_test.sh SOURCE-DIR
#     the Linux build's seeds
#   seeded_faults_test.sh SOURCE-DIR windows ARCH TABLE-BUILD
#     the Windows build's seeds: the copy's tarnwick_faults.exe for ARCH is held to the
#     fault table of TABLE-BUILD, or its tarnwick.exe to the end-to-end table there, under
#     Wine as scripts/wine_tests.sh, which runs this, sets it up; or its tarnwick.exe to
#     the check that each of its kernel32 calls is wrapped in the fault build or needs no fault
set -euo pipefail
source_dir=$1
platform=${2:-linux}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | suite | file | the text as it is | the text with the fault [| the cases it is about]
linux_seeds=(
  "fstat not retried after EINTR|fault_injection_tests|platform/os_posix.cpp|  do result = fstat(fd, info);\n  while (result != 0 \&\& errno == EINTR);|  result = fstat(fd, info);"
  "write not retried after EINTR|fault_injection_tests|platform/os_posix.cpp|      if (errno == EINTR) continue;\n      return code_for_errno(errno, Op::write);|      return code_for_errno(errno, Op::write);"
  "a failed close ignored|fault_injection_tests|platform/os_posix.cpp|  if (close(fd_of(file)) != 0 \&\& errno != EINTR) return code_for_errno(errno, op);|  close(fd_of(file));"
  "the identity check fails open|fault_injection_tests|platform/os_posix.cpp|    Code code = code_for_errno(errno, Op::other);\n    close(fd);\n    return code;\n  }\n  if (source_info.st_dev|    source_info.st_ino = 0;\n  }\n  if (source_info.st_dev"
  "a failed emptying ignored|fault_injection_tests|platform/os_posix.cpp|    if (result != 0) {\n      Code code = code_for_errno(errno, Op::write);|    if (false) {\n      Code code = code_for_errno(errno, Op::write);"
  "a short read taken for the end|fault_injection_tests|platform/os_posix.cpp|    if (received == 0) break;\n    total += static_cast<std::size_t>(received);|    total += static_cast<std::size_t>(received);\n    break;"
  "a pipe read only to its first 64 KiB|end_to_end_tests|cli/read_to_end.cpp|    if (got < wanted) break;  // the end of the source|    break;"
  "standard output open for reading taken for usable|end_to_end_tests|platform/os_posix.cpp|(flags \& O_ACCMODE) == O_RDONLY) return kConsoleUnusable;|(flags \& O_ACCMODE) == -1) return kConsoleUnusable;"
  "the failed end of the usage text ignored|fault_injection_tests|cli/main.cpp|    finish(kWrongArguments);|    finish_console();\n    os::exit_process(kWrongArguments);"
  "a failed block at a line's end ignored|fault_injection_tests|dump/include_writer.cpp|    code = out.settle(at);\n    if (code != 0) return code;\n    at = out.end();|    out.settle(at);\n    at = out.end();"
)

# A seed held to the Windows fault table runs only the cases it is about (a regular
# expression on the start of a case's name: the call it seeds, a whole family of codes and
# outcomes), since each case starts Wine twice: the whole table, ten times over, would
# cost minutes on two cores. Each family holds every case that the whole table catches
# the seed with.
windows_seeds=(
  "the identity check fails open|win32_fault_injection_tests|platform/os_win32.cpp|GetFileInformationByHandle(b, \&second)) return last_error();|GetFileInformationByHandle(b, \&second)) return 0;|(Destination|Source)Information"
  "a source of unknown type not compared|win32_fault_injection_tests|platform/os_win32.cpp|source_type == FILE_TYPE_UNKNOWN) {\n      compared = compare_files|false) {\n      compared = compare_files|SourceType"
  "a failed emptying ignored|win32_fault_injection_tests|platform/os_win32.cpp|  if (type == FILE_TYPE_DISK \&\& !SetEndOfFile(handle)) {|  if (type == FILE_TYPE_DISK \&\& !SetEndOfFile(handle) \&\& false) {|EmptyDestination"
  "an unknown destination type accepted|win32_fault_injection_tests|platform/os_win32.cpp|  if (type == FILE_TYPE_UNKNOWN) {\n    CloseHandle(handle);|  if (false) {\n    CloseHandle(handle);|DestinationType"
  "a failed size query ignored|win32_fault_injection_tests|platform/os_win32.cpp|  if (!GetFileSizeEx(handle_of(source), \&bytes)) return last_error();|  if (!GetFileSizeEx(handle_of(source), \&bytes)) bytes.QuadPart = 0;|Size"
  "any read error taken for the end|win32_fault_injection_tests|platform/os_win32.cpp|      if (GetLastError() == ERROR_BROKEN_PIPE) break;|      break;|(Read|Pipe)"
  "a write with no progress taken as done|win32_fault_injection_tests|platform/os_win32.cpp|    if (written == 0) return kWriteFault;|    if (written == 0) return 0;|[A-Za-z]*Nothing"
  "a failed close of the source ignored|win32_fault_injection_tests|platform/os_win32.cpp|Code close_source(File source) { return CloseHandle(handle_of(source)) ? 0 : last_error(); }|Code close_source(File source) { return CloseHandle(handle_of(source)), 0; }|Source(Code[0-9]|NoCode)"
  "a failed close of the destination ignored|win32_fault_injection_tests|platform/os_win32.cpp|Code close_destination(File destination) { return CloseHandle(handle_of(destination)) ? 0 : last_error(); }|Code close_destination(File destination) { return CloseHandle(handle_of(destination)), 0; }|Destination(Code[0-9]|NoCode)"
  "a failed console write ignored|win32_fault_injection_tests|platform/os_win32.cpp|  return write_all_to(console, data, count) == 0 ? 0 : kConsoleUnusable;|  return write_all_to(console, data, count), 0;|(PipeWrite|Console|Usage)"
  "the destination shared for writing|end_to_end_wine_tests|platform/os_win32.cpp|GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS|GENERIC_WRITE, FILE_SHARE_READ + FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS"
  "the destination shared for deleting|end_to_end_wine_tests|platform/os_win32.cpp|GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS|GENERIC_WRITE, FILE_SHARE_READ + FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS"
  "a kernel32 call outside the fault seam|kernel32_calls_in_the_fault_seam|platform/os_win32.cpp|Code close_destination(File destination) { return CloseHandle(|Code close_destination(File destination) { FlushFileBuffers(handle_of(destination)); return CloseHandle("
)

copy=$work/copy
mkdir -p "$copy"
(cd "$source_dir" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$copy"
if [ "$platform" = windows ]; then
  arch=$3
  table_build=$(cd "$4" && pwd)
  seeds=("${windows_seeds[@]}")
  cmake -S "$copy" -B "$copy/build" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-w64-$arch.cmake" \
    -DTARNWICK_TESTS=ON >/dev/null
else
  seeds=("${linux_seeds[@]}")
  cmake -S "$copy" -B "$copy/build" -DTARNWICK_TESTS=ON >/dev/null
fi

# A seed that breaks the build proves nothing of the suite. (A seed may well draw a warning.)
doesnt_build() {
  cat "$work/build" >&2
  echo "the copy does not build with the seed: $name" >&2
  exit 1
}

# Runs the suite against the copy as it stands; fails when the suite does. Its log lists
# the failed cases one a line.
run_suite() { # run_suite SUITE
  if [ "$platform" = windows ]; then
    local status=0
    case $1 in
      win32_fault_injection_tests)
        cmake --build "$copy/build" -j "$(nproc)" --target tarnwick_faults >"$work/build" 2>&1 || doesnt_build
        TARNWICK_WIN32_FAULTS_EXE=$copy/build/tests/tarnwick_faults.exe \
          ctest --test-dir "$table_build" -j "$(nproc)" -R "FaultInjection\\.EndsAsTheTableSays/($cases)" >"$work/ctest" 2>&1 ||
          status=$?
        sed -n 's|^[[:space:]]*[0-9]* - wine:\([A-Za-z]*\)/FaultInjection\.EndsAsTheTableSays/\([A-Za-z0-9_]*\) .*(Failed).*|\1.\2|p' \
          "$work/ctest" >"$work/log"
        ;;
      end_to_end_wine_tests)
        # The copy's tarnwick.exe held to the end-to-end table's rows that the seeds are
        # about (the destination held mid-run), so that a seed costs seconds, not a run
        # of the whole table.
        cmake --build "$copy/build" -j "$(nproc)" --target tarnwick >"$work/build" 2>&1 || doesnt_build
        TARNWICK_BINARY_UNDER_TEST=$copy/build/tarnwick.exe \
          ctest --test-dir "$table_build" -j "$(nproc)" -R '^wine:.*DestinationHeld\.' >"$work/ctest" 2>&1 ||
          status=$?
        sed -n 's|^[[:space:]]*[0-9]* - wine:\([^ ]*\) .*(Failed).*|\1|p' "$work/ctest" >"$work/log"
        ;;
      kernel32_calls_in_the_fault_seam)
        cmake --build "$copy/build" -j "$(nproc)" --target tarnwick >"$work/build" 2>&1 || doesnt_build
        ctest --test-dir "$copy/build" --output-on-failure -R "^$1\$" >"$work/ctest" 2>&1 || status=$?
        sed -n 's/^tarnwick.exe calls \([A-Za-z0-9_]*\),.*/\1/p' "$work/ctest" >"$work/log"
        ;;
    esac
    return "$status"
  fi
  cmake --build "$copy/build" -j "$(nproc)" --target "$1" >"$work/build" 2>&1 || doesnt_build
  local status=0
  "$copy/build/tests/$1" >"$work/run" 2>&1 || status=$?
  grep '^\[  FAILED  \] [A-Za-z]' "$work/run" | sed 's/^\[  FAILED  \] //; s/[ ,].*//' | sort -u >"$work/log" || true
  return "$status"
}

missed=0
for seed in "${seeds[@]}"; do
  IFS='|' read -r name suite file before after cases <<<"$seed"
  cp -p "$copy/$file" "$work/pristine"
  python3 - "$copy/$file" "$before" "$after" <<'PY'
import sys
def unescape(text):
    return text.replace('\\n', '\n').replace('\\&', '&')
path, before, after = sys.argv[1], unescape(sys.argv[2]), unescape(sys.argv[3])
text = open(path).read()
if text.count(before) != 1:
    sys.exit(f"the seed's text is not in {path} exactly once: {before!r}")
open(path, 'w').write(text.replace(before, after))
PY
  if run_suite "$suite"; then
    echo "MISSED: $name"
    missed=$((missed + 1))
  else
    echo "caught: $name, by $(wc -l <"$work/log") cases: $(head -n 8 "$work/log" | tr '\n' ' ')"
  fi
  cp "$work/pristine" "$copy/$file"
  touch "$copy/$file"  # newer than the seeded object, so the next build makes it again
done
[ "$missed" = 0 ]
