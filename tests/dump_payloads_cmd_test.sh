#!/usr/bin/env bash
# The Lazarus example's Windows script, dump_payloads.cmd, run by Wine's cmd.exe in a copy of
# the example, with tarnwick.exe on its PATH as users have it, both as Lazarus's "Execute
# before" command (cmd /c dump_payloads.cmd) and as a Delphi pre-build event run elsewhere
# (call "...\dump_payloads.cmd"):
# - the first run writes both includes, exact, and ends with their two-second step of time
#   over, so that any include written later has another time stamp;
# - a run with nothing changed leaves the includes and their time stamps alone;
# - payloads changed right after a run, several times in a row, are dumped each time, each
#   include with another two-second step than the one it replaces, none in the future, while
#   an unchanged payload's include keeps its time stamp;
# - a payload the tool refuses, and a missing one, fail the run with status 1 and leave the
#   last good include with no partial one; an empty payload fails it, naming it, in both
#   forms, and the script recovers once it has content.
# Wine's fc /b answers 0 ("no differences") for files that differ, so the runs that look for
# a change put a stand-in fc.exe with fc's statuses first on PATH; what Windows's own fc
# does is not tested here. What the README tells Wine's users is: with Wine's own fc, the
# script keeps the first include of a changed payload; the README's cmake -P command, with
# the README's script that runs tarnwick.exe under Wine as its TOOL, dumps every change. A run is made again when Wine itself fails to start it
# (tests/wine_run.sh): the script prints on every failure of its own.
#   dump_payloads_cmd_test.sh WINE-LOADER TARNWICK-EXE FC-STAND-IN-EXE LINUX-TARNWICK EXAMPLE-FOLDER
set -euo pipefail
source "$(dirname "$0")/recipe_helpers.sh"
loader=$1
tool_exe=$2
fc_exe=$3
tarnwick=$4
example=$5
wine_run=$(dirname "$0")/wine_run.sh
work_folder
project=$work/project
mkdir "$project" "$work/bin" "$work/fc"
cp "$tool_exe" "$work/bin/tarnwick.exe"
cp "$fc_exe" "$work/fc/fc.exe"
cp "$example/dump_payloads.cmd" "$example/payload.txt" "$example/notes.txt" "$project/"

windows() { printf 'Z:%s' "${1//\//\\}"; }
# The pre-build event of a Delphi project, as its README section has it, run from elsewhere.
printf 'call "%s"\r\n' "$(windows "$project/dump_payloads.cmd")" > "$work/event.cmd"
# run_script FORM [stand-in]: runs the script as a build would, its output in $work/log, its
# status in $status. FORM is lazarus (cmd /c dump_payloads.cmd in the project's folder) or
# delphi (the event above). With "stand-in", the stand-in fc comes first on PATH.
run_script() {
  local form=$1 path folder=$project command=dump_payloads.cmd
  path=$(windows "$work/bin")
  [ "${2:-}" != stand-in ] || path="$(windows "$work/fc");$path"
  [ "$form" = lazarus ] || { folder=$work; command=event.cmd; }
  status=0
  (cd "$folder" && WINEPATH=$path bash "$wine_run" "$loader" cmd /c "$command") > "$work/log" 2>&1 < /dev/null ||
    status=$?
}
run_ok() { run_script "$@"; [ "$status" = 0 ] || { cat "$work/log"; echo "the script failed ($status)"; exit 1; }; }
run_fails() { # run_fails WHAT FORM [stand-in]: the run ends with status 1
  local what=$1
  shift
  run_script "$@"
  [ "$status" = 1 ] || { cat "$work/log"; echo "the script ended with $status on $what"; exit 1; }
}
exact() { # exact PAYLOAD INCLUDE: the include is the Linux tool's include of the payload
  "$tarnwick" "$project/$1" "$work/expected.inc" >/dev/null
  cmp "$work/expected.inc" "$project/$2" || { echo "$2 is not the include of $1"; exit 1; }
}
no_partial() { ! ls "$project" | grep -q partial || { echo "a partial include was left"; exit 1; }; }

run_ok lazarus
exact payload.txt payloaddata.inc
exact notes.txt notesdata.inc
now=$(($(date +%s) / 2))
for include in payloaddata.inc notesdata.inc; do
  [ "$(step "$project/$include")" -lt "$now" ] || { echo "the script ended within $include's two-second step"; exit 1; }
done

includes=$(stamp "$project"/*.inc)
run_ok delphi
[ "$(stamp "$project"/*.inc)" = "$includes" ] || { echo "a run with nothing changed rewrote an include"; exit 1; }
touch "$project/notes.txt"
run_ok lazarus stand-in
[ "$(stamp "$project"/*.inc)" = "$includes" ] || { echo "a touched payload with the same bytes rewrote its include"; exit 1; }

notes=$(stamp "$project/notesdata.inc")
for round in 1 2 3; do
  before=$(step "$project/payloaddata.inc")
  head -c 300 /dev/urandom > "$project/payload.txt"
  run_ok lazarus stand-in
  exact payload.txt payloaddata.inc
  [ "$(step "$project/payloaddata.inc")" != "$before" ] ||
    { echo "change $round: the new include has the old one's two-second step"; exit 1; }
  no_future "$project/payloaddata.inc"
  [ "$(stamp "$project/notesdata.inc")" = "$notes" ] || { echo "change $round of payload.txt rewrote notesdata.inc"; exit 1; }
done

# Refused and missing payloads: the run fails, the last good include stays, no partial one.
keeps_good() { # keeps_good WHAT
  run_fails "$1" delphi stand-in
  cmp "$project/payloaddata.inc" "$work/good.inc" || { echo "$1 changed the include"; exit 1; }
  no_partial
}
cp "$project/payloaddata.inc" "$work/good.inc"
mv "$project/payload.txt" "$work/payload.txt"
keeps_good 'a missing payload'
truncate -s 2G "$project/payload.txt"
keeps_good 'a payload the tool refuses'
mv "$work/payload.txt" "$project/payload.txt"

# An empty payload stops every run, naming it, until it has content.
: > "$project/notes.txt"
for form in lazarus delphi; do
  run_fails 'an empty payload' "$form" stand-in
  grep -qF 'tarnwick: notes.txt is empty' "$work/log" || { cat "$work/log"; exit 1; }
  [ "$(stamp "$project/notesdata.inc")" = "$notes" ] || { echo "the empty payload touched its include"; exit 1; }
  no_partial
done
printf 'Notes again.\n' > "$project/notes.txt"
run_ok delphi stand-in
exact notes.txt notesdata.inc
exact payload.txt payloaddata.inc

# Under Wine with its own fc, a changed payload keeps its first include, as the README says.
cp "$project/payloaddata.inc" "$work/first.inc"
head -c 200 /dev/urandom > "$project/payload.txt"
run_ok lazarus
cmp -s "$project/payloaddata.inc" "$work/first.inc" ||
  { echo "under Wine, dump_payloads.cmd with Wine's own fc dumped a change: the README's advice for Wine is stale"; exit 1; }
# The way that works under Wine: the README's cmake -P command, its TOOL the script that the
# README's line makes, run as printed beside tarnwick.exe. The wine it names is this run's
# loader, started again when Wine itself fails.
readme=$example/../../README.md
command=$(grep -o 'cmake -DTOOL=tarnwick .*tarnwickDump.cmake' "$readme" | head -n 1)
[ -n "$command" ] || { echo "the README shows no cmake -P command"; exit 1; }
make_script=$(grep -o "printf '#!/bin/sh.* > tarnwick-wine && chmod +x tarnwick-wine" "$readme" | head -n 1)
[ -n "$make_script" ] || { echo "the README shows no line that makes tarnwick-wine"; exit 1; }
tr -s ' \n' '  ' < "$readme" | grep -qF 'give `TOOL` the full path of `tarnwick-wine`, made in `tarnwick.exe`'"'"'s folder' ||
  { echo "the README does not say where tarnwick-wine is made and how TOOL names it"; exit 1; }
mkdir "$work/wine"
printf '#!/bin/sh\nexec bash "%s" "%s" "$@"\n' "$wine_run" "$loader" > "$work/wine/wine"
chmod +x "$work/wine/wine"
(cd "$work/bin" && bash -c "$make_script") || { echo "the README's line that makes tarnwick-wine fails"; exit 1; }
read -r -a words <<<"${command/-DTOOL=tarnwick/-DTOOL=$work/bin/tarnwick-wine}"
words[${#words[@]}-1]=$example/../../cmake/tarnwickDump.cmake
for round in 1 2 3; do
  head -c 150 /dev/urandom > "$project/payload.txt"
  (cd "$project" && PATH=$work/wine:$PATH "${words[@]}") > "$work/log" 2>&1 < /dev/null ||
    { cat "$work/log"; echo "the README's cmake -P command fails with tarnwick.exe under Wine"; exit 1; }
  exact payload.txt payloaddata.inc
done
echo "dump_payloads.cmd writes exact includes, only changed ones, each in a later two-second step; failed and empty payloads stop it; under Wine, Wine's fc keeps the first include and the README's cmake -P command dumps every change"
