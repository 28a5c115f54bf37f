#!/usr/bin/env bash
# A checkout by Git for Windows (core.autocrlf=true) against a plain one, of a repository
# made from this source tree: the scripts, the Makefiles, dump_payloads.cmd, the examples'
# payloads and everything under tests/ (fixtures, fuzz corpus) hold the same bytes in both,
# while other text does get CR LF (so the setting took effect); dump_payloads.cmd has CR LF
# on every line, as cmd.exe needs; and the Lazarus example's "Execute before" command,
# `sh dump_payloads.sh`, run in the CR LF checkout, writes the includes of the repository's
# payloads.
#   crlf_checkout_test.sh TARNWICK SOURCE-FOLDER
set -euo pipefail
tool=$(realpath "$1")
repo=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No configuration of this machine's may choose line endings for the clones.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git_=(git -c user.name=test -c user.email=test@invalid -c init.defaultBranch=main)

mkdir "$work/repo"
(cd "$repo" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$work/repo"
(cd "$work/repo" && "${git_[@]}" init -q && "${git_[@]}" -c core.autocrlf=false add -A && "${git_[@]}" commit -qm tree)
"${git_[@]}" -c core.autocrlf=false clone -q "$work/repo" "$work/plain"
"${git_[@]}" -c core.autocrlf=true clone -q "$work/repo" "$work/crlf"

# The files that must keep their bytes.
kept=$(cd "$work/plain" && git ls-files | grep -E '\.sh$|^\.ci/run$|(^|/)Makefile$|\.cmd$|^tests/|^examples/[^/]+/[^/]+\.(bin|txt)$' |
  grep -v '/CMakeLists\.txt$')
for named in examples/embed/greeting.bin examples/embed/farewell.bin examples/embed/payload.txt \
    examples/lazarus/notes.txt examples/lazarus/payload.txt examples/lazarus/dump_payloads.sh \
    examples/lazarus/dump_payloads.cmd examples/embed/Makefile scripts/release.sh tests/fuzz/corpus/include_writer/every_value; do
  grep -qx "$named" <<<"$kept" || { echo "the test does not look at $named"; exit 1; }
done
changed=0
while IFS= read -r file; do
  cmp -s "$work/plain/$file" "$work/crlf/$file" || { echo "a core.autocrlf=true checkout changes $file"; changed=1; }
done <<<"$kept"
[ "$changed" = 0 ] || exit 1
! cmp -s "$work/plain/README.md" "$work/crlf/README.md" || { echo "the core.autocrlf=true clone converted nothing"; exit 1; }
for clone in plain crlf; do
  ! grep -qv $'\r$' "$work/$clone/examples/lazarus/dump_payloads.cmd" ||
    { echo "dump_payloads.cmd has a line without CR LF in the $clone checkout"; exit 1; }
done

# The Lazarus example's command, from the CR LF checkout, with tarnwick on PATH.
mkdir "$work/bin"
ln -s "$tool" "$work/bin/tarnwick"
(cd "$work/crlf/examples/lazarus" && PATH="$work/bin:$PATH" sh dump_payloads.sh) > "$work/log" 2>&1 ||
  { cat "$work/log"; echo "sh dump_payloads.sh fails in a core.autocrlf=true checkout"; exit 1; }
for pair in payload.txt:payloaddata.inc notes.txt:notesdata.inc; do
  "$tool" "$repo/examples/lazarus/${pair%%:*}" "$work/expected.inc" >/dev/null
  cmp "$work/expected.inc" "$work/crlf/examples/lazarus/${pair##*:}" ||
    { echo "the CR LF checkout's ${pair##*:} is not the include of the repository's ${pair%%:*}"; exit 1; }
done
echo "a core.autocrlf=true checkout keeps the scripts, Makefiles, payloads and fixtures byte for byte, and its dump_payloads.sh writes the repository's includes"
