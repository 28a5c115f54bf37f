#!/usr/bin/env bash
# Proves that the fault-injection and end-to-end suites can fail: each seeded fault is put
# into a copy of the tool's sources, the copy's suite named with it is built, and that
# suite must then fail.
#   seeded_faults_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | suite | file | the text as it is | the text with the fault
seeds=(
  "fstat not retried after EINTR|fault_injection_tests|platform/os_posix.cpp|  do result = fstat(fd, info);\n  while (result != 0 \&\& errno == EINTR);|  result = fstat(fd, info);"
  "write not retried after EINTR|fault_injection_tests|platform/os_posix.cpp|      if (errno == EINTR) continue;\n      return code_for_errno(errno, Op::write);|      return code_for_errno(errno, Op::write);"
  "a failed close ignored|fault_injection_tests|platform/os_posix.cpp|  if (close(fd_of(file)) != 0 \&\& errno != EINTR) return code_for_errno(errno, op);|  close(fd_of(file));"
  "the identity check fails open|fault_injection_tests|platform/os_posix.cpp|    Code code = code_for_errno(errno, Op::other);\n    close(fd);\n    return code;\n  }\n  if (source_info.st_dev|    source_info.st_ino = 0;\n  }\n  if (source_info.st_dev"
  "a failed emptying ignored|fault_injection_tests|platform/os_posix.cpp|    if (result != 0) {\n      Code code = code_for_errno(errno, Op::write);|    if (false) {\n      Code code = code_for_errno(errno, Op::write);"
  "a short read taken for the end|fault_injection_tests|platform/os_posix.cpp|    if (received == 0) break;\n    total += static_cast<std::size_t>(received);|    total += static_cast<std::size_t>(received);\n    break;"
  "a pipe read only to its first 64 KiB|end_to_end_tests|cli/read_to_end.cpp|    if (got < wanted) break;  // the end of the source|    break;"
  "standard output open for reading taken for usable|end_to_end_tests|platform/os_posix.cpp|(flags \& O_ACCMODE) == O_RDONLY) return kFileNotOpen;|(flags \& O_ACCMODE) == -1) return kFileNotOpen;"
  "the failed end of the usage text ignored|fault_injection_tests|cli/main.cpp|    finish(kWrongArguments);|    finish_console();\n    os::exit_process(kWrongArguments);"
  "a failed block at a line's end ignored|fault_injection_tests|dump/include_writer.cpp|    code = out.settle(at);\n    if (code != 0) return code;\n    at = out.end();|    out.settle(at);\n    at = out.end();"
)

missed=0
for seed in "${seeds[@]}"; do
  IFS='|' read -r name suite file before after <<<"$seed"
  copy=$work/copy
  rm -rf "$copy"
  mkdir -p "$copy"
  (cd "$source_dir" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$copy"
  python3 - "$copy/$file" "$before" "$after" <<'PY'
import sys
path, before, after = sys.argv[1], sys.argv[2].replace('\\n', '\n').replace('\\&', '&'), sys.argv[3].replace('\\n', '\n').replace('\\&', '&')
text = open(path).read()
if text.count(before) != 1:
    sys.exit(f"the seed's text is not in {path} exactly once: {before!r}")
open(path, 'w').write(text.replace(before, after))
PY
  cmake -S "$copy" -B "$copy/build" -DTARNWICK_TESTS=ON >/dev/null
  cmake --build "$copy/build" -j "$(nproc)" --target "$suite" >/dev/null
  if "$copy/build/tests/$suite" >"$work/log" 2>&1; then
    echo "MISSED: $name"
    missed=$((missed + 1))
  else
    failed=$(grep '^\[  FAILED  \] [A-Za-z]' "$work/log" | sed 's/^\[  FAILED  \] //; s/[ ,].*//' | sort -u)
    echo "caught: $name, by $(wc -l <<<"$failed") cases: $(tr '\n' ' ' <<<"$failed")"
  fi
done
[ "$missed" = 0 ]
