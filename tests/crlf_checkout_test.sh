#!/usr/bin/env bash
# A checkout by Git for Windows (core.autocrlf=true) against a plain one, of a repository
# made from this source tree: every file holds the same bytes in both, because
# .gitattributes keeps them (without its rules the same checkout does write CR LF, so the
# setting takes effect); dump_payloads.cmd has CR LF on every line, as cmd.exe needs; and the
# Lazarus example's "Execute before" command, `sh dump_payloads.sh`, run in the CR LF
# checkout, writes the includes of the repository's payloads. With CI=true (as .ci/run
# sets), the build stage's suite also runs from the CR LF checkout, this test left out. The
# release made from such a checkout is compared with a plain clone's by the release stage.
#   crlf_checkout_test.sh TARNWICK SOURCE-FOLDER
set -euo pipefail
tool=$(realpath "$1")
repo=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The build suite's unprivileged rows, run as nobody when this runs as root, read the checkout.
[ "$(id -u)" != 0 ] || chmod 0755 "$work"
# No configuration of this machine's may choose line endings for the clones.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git_=(git -c user.name=test -c user.email=test@invalid -c init.defaultBranch=main)

mkdir "$work/repo"
(cd "$repo" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$work/repo"
(cd "$work/repo" && "${git_[@]}" init -q && "${git_[@]}" -c core.autocrlf=false add -A && "${git_[@]}" commit -qm tree)
"${git_[@]}" -c core.autocrlf=false clone -q "$work/repo" "$work/plain"
"${git_[@]}" clone -q -c core.autocrlf=true "$work/repo" "$work/crlf"  # kept in its configuration
[ "$(git -C "$work/crlf" config core.autocrlf)" = true ]

# Every file, and the kinds that matter most by name.
files=$(cd "$work/plain" && git ls-files)
for named in examples/embed/greeting.bin examples/embed/payload.txt examples/lazarus/dump_payloads.sh \
    examples/lazarus/dump_payloads.cmd examples/embed/Makefile scripts/release.sh cmake/linux-aarch64.cmake \
    README.md pascal/embeddedlibrary.pas tests/fuzz/corpus/include_writer/every_value; do
  grep -qx "$named" <<<"$files" || { echo "the repository has no $named"; exit 1; }
done
changed=0
while IFS= read -r file; do
  cmp -s "$work/plain/$file" "$work/crlf/$file" || { echo "a core.autocrlf=true checkout changes $file"; changed=1; }
done <<<"$files"
[ "$changed" = 0 ] || exit 1
for clone in plain crlf; do
  ! grep -qv $'\r$' "$work/$clone/examples/lazarus/dump_payloads.cmd" ||
    { echo "dump_payloads.cmd has a line without CR LF in the $clone checkout"; exit 1; }
done
# The rules, not the setting, keep the README's LF: unset for it, the checkout converts it.
echo 'README.md !eol' > "$work/crlf/.git/info/attributes"
rm "$work/crlf/README.md"
git -C "$work/crlf" checkout -q README.md
! cmp -s "$work/plain/README.md" "$work/crlf/README.md" || { echo "the core.autocrlf=true clone converts nothing"; exit 1; }
rm "$work/crlf/.git/info/attributes" "$work/crlf/README.md"
git -C "$work/crlf" checkout -q README.md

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
git -C "$work/crlf" clean -qfdx

if [ "${CI:-}" = true ]; then
  # The whole build suite, as the build stage runs it, in the CR LF checkout.
  jobs=$(nproc)
  (cd "$work/crlf" && cmake -S . -B build -DTARNWICK_TESTS=ON -DTARNWICK_WIN32_EXE= >/dev/null &&
    cmake --build build -j "$jobs" >/dev/null &&
    ctest --test-dir build --output-on-failure -j "$jobs" -E '^crlf_checkout$') > "$work/log" 2>&1 ||
    { cat "$work/log"; echo "the build stage's suite fails in a core.autocrlf=true checkout"; exit 1; }
  grep 'tests passed' "$work/log"
  echo "a core.autocrlf=true checkout holds every file byte for byte, its dump_payloads.sh writes the repository's includes, and the build suite passes there"
else
  echo "a core.autocrlf=true checkout holds every file byte for byte and its dump_payloads.sh writes the repository's includes (CI=true also runs the build suite there)"
fi
