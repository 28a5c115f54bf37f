#!/usr/bin/env bash
# Proves that the fault-injection suite can fail: each seeded fault is put into a copy of
# the tool's sources, the copy's tarnwick_faults is built, and the suite must then fail.
#   seeded_faults_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | file | the text as it is | the text with the fault
seeds=(
  "fstat not retried after EINTR|platform/os_posix.cpp|  do result = fstat(fd, info);\n  while (result != 0 \&\& errno == EINTR);|  result = fstat(fd, info);"
  "write not retried after EINTR|platform/os_posix.cpp|      if (errno == EINTR) continue;\n      return code_for_errno(errno, Op::write);|      return code_for_errno(errno, Op::write);"
  "a failed close ignored|platform/os_posix.cpp|  if (close(fd_of(file)) != 0 \&\& errno != EINTR) return code_for_errno(errno, op);|  close(fd_of(file));"
  "the identity check fails open|platform/os_posix.cpp|    Code code = code_for_errno(errno, Op::other);\n    close(fd);\n    return code;\n  }\n  if (source_info.st_dev|    source_info.st_ino = 0;\n  }\n  if (source_info.st_dev"
  "a failed emptying ignored|platform/os_posix.cpp|    if (result != 0) {\n      Code code = code_for_errno(errno, Op::write);|    if (false) {\n      Code code = code_for_errno(errno, Op::write);"
  "a short read taken for the end|platform/os_posix.cpp|    if (received == 0) break;\n    total += static_cast<std::size_t>(received);|    total += static_cast<std::size_t>(received);\n    break;"
)

missed=0
for seed in "${seeds[@]}"; do
  IFS='|' read -r name file before after <<<"$seed"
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
  cmake --build "$copy/build" -j "$(nproc)" --target fault_injection_tests >/dev/null
  if "$copy/build/tests/fault_injection_tests" >"$work/log" 2>&1; then
    echo "MISSED: $name"
    missed=$((missed + 1))
  else
    failed=$(grep '^\[  FAILED  \].*EndsAsTheTableSays/' "$work/log" | sed 's/.*EndsAsTheTableSays\///; s/[ ,].*//' | sort -u)
    echo "caught: $name, by $(wc -l <<<"$failed") cases: $(tr '\n' ' ' <<<"$failed")"
  fi
done
[ "$missed" = 0 ]
