# The Linux rows of tests/embedded_library_test.sh, sourced by it once the programs are built.
# Each row runs in one of the unit's ways of loading:
#   memfd   as it is: a sealed memory file, loaded through /proc/thread-self/fd
#   folder  memfd_create answers ENOSYS (the seccomp launcher): a file in a folder of the
#           unit's own, removed before the load, which goes through the descriptor
#   bypath  /proc hidden in a private mount namespace: that file, loaded by its real path
# Every program of the target runs under "${runner[@]}" (qemu-user, or nothing), after the
# launchers and namespaces, which are this machine's own. Then come the attacks: another local user racing to swap the folder or the file, a process
# rewriting the memory file before its seal, a thread with a table of its own, a fake /proc.
# The rows that need a mount namespace or a second user run as root, as CI does.

is_root=false
[ "$(id -u)" = 0 ] && is_root=true
# Hiding /proc needs a mount namespace; as another user than root, in a user namespace whose
# root owns nothing outside, every folder would belong to another user.
modes=(memfd folder)
# The rows run as other users reach the programs through these.
if $is_root; then modes+=(bypath); chmod 0711 "$work" "$work/bin"; else echo "not root: the rows that hide /proc, or need another user, do not run"; fi
in_mode() { # in_mode MODE COMMAND...
  local mode=$1
  shift
  case $mode in
    memfd) "$@" ;;
    folder) "$work/launcher" no-memfd "$@" ;;
    bypath)
      unshare -m --propagation private sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@" ;;
  esac
}
# mode_case MODE CASE ARGUMENTS...: the case in a fresh temporary folder ($temp, or TEMP= as
# given), with the program $program behind ${wrap[@]}; into $out and $status.
mode_case() {
  local mode=$1
  shift
  fresh_temp=$((fresh_temp + 1))
  parent=$work/temps/$fresh_temp
  mkdir -p "$parent/tmp"
  temp=${TEMP:-$parent/tmp}
  status=0
  out=$(cd "$work/cwd" && TMPDIR=$temp in_mode "$mode" "${wrap[@]}" "${runner[@]}" "$program" "$@" 2>"$work/err") || status=$?
}
wrap=()  # commands mode_case puts between the way's own and the program
ok_and_clean() { # ok_and_clean WHAT
  expect_ok "$1"
  left_nothing "$1"
}
path_is() { # path_is WHAT PATTERN: the first path the case printed matches PATTERN (grep -E)
  local path
  path=$(sed -n 's/^path: //p' <<<"$out" | head -n 1)
  grep -Eqx -- "$2" <<<"$path" || { echo "$1: the path is $path, not $2"; exit 1; }
}
in_temp='embedded-[0-9a-f]{32}/test_dll\.dll'
# Where the memory file is taken, nothing may reach the folder: its rows run with a TMPDIR
# that does not exist, so that a load that fell back to it fails.
missing_temp=$work/temps/no-such-folder

# The rows, in groups that embedded_library_test.sh can run alone (source_rows): each starts
# with a line "# rows: NAME" and needs only what the lines above define.

# rows: each-way
# The same cases in each way: what each loads, refuses and leaves.
for mode in "${modes[@]}"; do
  mode_case $mode load
  ok_and_clean "load ($mode)"
  if [ $mode = memfd ]; then path_is "load ($mode)" 'memfd:test_dll\.dll'; else path_is "load ($mode)" "$temp/$in_temp"; fi
  for which in two-libraries refuse not-library; do
    mode_case $mode $which
    ok_and_clean "$which ($mode)"
  done
  # dlopen expands $LIB in a path: through a descriptor the name is harmless, by path refused.
  mode_case $mode dollar
  ok_and_clean "dollar ($mode)"
  expected='dollar: loaded'
  [ $mode != bypath ] || expected='dollar: refused'
  grep -qx "$expected" <<<"$out" || { echo "dollar ($mode): $out"; exit 1; }
  # Killed once loaded: nothing stays.
  mode_case $mode crash
  [ "$status" = 137 ] || { echo "crash ($mode) ended with $status, not SIGKILL"; cat "$work/err"; exit 1; }
  left_nothing "crash ($mode)"
  # A file size limit makes the second write fail, after a short first one; XFSZ is ignored,
  # as a program that handles its errors has it.
  fresh_temp=$((fresh_temp + 1))
  parent=$work/temps/$fresh_temp
  mkdir -p "$parent/tmp"
  status=0
  out=$(cd "$work/cwd" && trap '' XFSZ && ulimit -f 4 && TMPDIR=$parent/tmp in_mode $mode "${runner[@]}" "$program" write-fails) || status=$?
  ok_and_clean "write-fails ($mode)"
  # The library's constructor ends the process: nothing stays, but where the load goes by
  # path, which needs the file there during the load.
  TARNWICK_PROBE_EXIT=1 mode_case $mode probe
  [ "$status" = 3 ] || { echo "exit in the constructor ($mode) ended with $status: $out"; exit 1; }
  if [ $mode = bypath ]; then
    left=$(cd "$parent/tmp" && find . -mindepth 1)
    grep -Eqx "./embedded-[0-9a-f]{32}/test_dll.dll" <<<"$left" ||
      { echo "exit in the constructor (bypath) left, not its folder and file: $left"; exit 1; }
    rm -rf "${parent:?}/tmp"/embedded-*
  else
    left_nothing "exit in the constructor ($mode)"
  fi
  # What the library sees during its own load: the path it was loaded from, the temporary
  # folder, and whether its bytes can be written back through that path.
  TARNWICK_PROBE_REPORT=$work/probe-report mode_case $mode probe
  ok_and_clean "probe ($mode)"
  report=$(cat "$work/probe-report")
  case $mode in
    memfd) expected_report="path=/proc/[0-9]+/task/[0-9]+/fd/[0-9]+ temp-entries=0 write-back=EPERM" ;;
    folder) expected_report="path=/proc/[0-9]+/task/[0-9]+/fd/[0-9]+ temp-entries=0 write-back=.*" ;;
    bypath) expected_report="path=$temp/$in_temp temp-entries=1 write-back=.*" ;;
  esac
  grep -Eqx -- "$expected_report" <<<"$(tr '\n' ' ' <<<"$report" | sed 's/ $//')" ||
    { echo "during the load ($mode): $report, not $expected_report"; exit 1; }
  # Under the user's umask 0277, the folder is 0700 all the same; as a user other than root,
  # whom a folder's mode does not stop.
  status=0
  as_user=()
  if $is_root; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod 1777 "$parent/tmp"
  fi
  out=$(cd "$work/cwd" && umask 0277 && TMPDIR=$parent/tmp in_mode $mode "${as_user[@]}" "${runner[@]}" "$program" load 2>"$work/err") || status=$?
  ok_and_clean "load under umask 0277 ($mode)"
done

# rows: pair
# A library that needs another, loaded after it, in each way: ld.so takes the one loaded by
# its SONAME. Loaded first, it fails with dlerror's reason, and the pair loads right after.
for mode in "${modes[@]}"; do
  for which in pair pair-wrong-order; do
    mode_case $mode $which
    ok_and_clean "$which ($mode)"
  done
done

# rows: data
# Data cut short, at points inside the ELF header, inside the program header table, inside
# a segment, at the last byte of the last PT_LOAD segment, and one byte short of the end
# (in the section header table, which the loader never reads): refused with 22 before any
# load, never a SIGBUS, nothing left and no descriptor open.
size=$(stat -c %s "$work/answer.lib")
read -r load_offset load_size < <(readelf -lW "$work/answer.lib" | awk '$1 == "LOAD" { print $2, $5 }' | tail -n 1)
last_load_end=$((load_offset + load_size))
cuts=(40 100 $((size / 2)) $((last_load_end - 1)) $((size - 1)))
for mode in "${modes[@]}"; do
  for cut in "${cuts[@]}"; do
    head -c "$cut" "$work/answer.lib" > "$work/cut.lib"
    mode_case $mode refused-file "$work/cut.lib" 22 'not a whole library: '
    ok_and_clean "data cut after $cut of $size bytes ($mode)"
  done
  # More libraries than the 32 descriptor numbers a taken name once moved across: 45 live at
  # once, one in three linked -z nodelete, then 45 more; each answers its own.
  temp_here=
  [ $mode != memfd ] || temp_here=$missing_temp
  TEMP=$temp_here mode_case $mode many 45
  ok_and_clean "45 libraries at once ($mode)"
  if [ $mode = memfd ]; then
    others=$(sed -n 's/^path: //p' <<<"$out" | grep -vx 'memfd:test_dll\.dll' || true)
    [ -z "$others" ] && [ "$(grep -c '^path: ' <<<"$out")" = 90 ] || { echo "45 libraries at once: not all through memory files: $others"; exit 1; }
  fi
  # A name of 253 bytes, more than memfd_create's 249: the memory file all the same.
  mode_case $mode long-name
  ok_and_clean "a 253-byte name ($mode)"
  long=$(printf 'a%.0s' $(seq 250)).so
  if [ $mode = memfd ]; then path_is "a 253-byte name ($mode)" "memfd:$long"; else path_is "a 253-byte name ($mode)" "$temp/embedded-[0-9a-f]{32}/$long"; fi
  # Search paths through $ORIGIN: by path, one that climbs out of the library's folder would
  # take dependencies from the temporary folder itself, and is refused naming the entry;
  # through a descriptor, $ORIGIN is /proc's, and it loads. Those that stay inside load.
  # A filter (DT_FILTER) or a DT_NEEDED whose library is missing fails the load: by path only.
  origin_rows=('runpath-up|DT_RUNPATH entry "$ORIGIN/.."' 'rpath-up|DT_RPATH entry "/usr/lib:${ORIGIN}/../lib"'
    'runpath-sibling|DT_RUNPATH entry "$ORIGIN-libs"'
    'auxiliary-up|DT_AUXILIARY entry "$ORIGIN/../libtarnwick_planted.so"')
  [ $mode != bypath ] || origin_rows+=('filter-up|DT_FILTER entry "${ORIGIN}/../libtarnwick_planted.so"'
    'needed-up|DT_NEEDED entry "$ORIGIN/../libtarnwick_planted.so"')
  for row in "${origin_rows[@]}"; do
    IFS='|' read -r lib entry <<<"$row"
    if [ $mode = bypath ]; then
      mode_case $mode refused-file "$work/$lib.lib" 22 "its $entry reaches out of its own folder"
    else
      mode_case $mode big "$work/$lib.lib" 1
    fi
    ok_and_clean "$lib ($mode)"
  done
  mode_case $mode big "$work/runpath-own.lib" 1
  ok_and_clean "runpath-own ($mode)"
  # A whole library whose string table lies outside every segment: ld.so would fault inside
  # dlopen, with its lock held; refused with 22 before anything is written.
  mode_case $mode refused-file "$work/far-strtab.lib" 22 \
    'a malformed library: its DT_STRTAB (0x40000000, '
  ok_and_clean "far-strtab ($mode)"
  if [ $mode = bypath ]; then
    mode_case $mode refused-file "$work/macho-up.lib" 22 \
      'its LC_RPATH "@loader_path/.." reaches out of its own folder through @loader_path'
    ok_and_clean "macho-up ($mode)"
  fi
done
# rows: planted
if $is_root; then
  # A 2 MB DT_RUNPATH of "$ORIGINA" (no $ORIGIN, another name): by path the check reads it in
  # one pass and the library loads; a check that went back over it would take hours.
  mode_case bypath big "$work/long-runpath.lib" 1
  ok_and_clean "long-runpath (bypath)"
fi
if $is_root; then
  # The attack itself: another user's library, put in a shared sticky TMPDIR under the name a
  # plugin with RUNPATH $ORIGIN/.. needs, or that a library's filter or DT_NEEDED names. By path each is
  # refused, and no code of the planted library runs.
  shared_temp=$work/shared-temp
  mkdir -p "$shared_temp"
  chmod 1777 "$shared_temp"
  install -o nobody -m 0755 "$work/planted/libtarnwick_planted.so" "$shared_temp/"
  # The plugin with its dynamic section changed where ld.so reads it otherwise than a reader
  # of p_filesz, p_offset or the first DT_STRTAB would: refused as malformed, in every way.
  for row in 'plugin|its DT_RUNPATH entry "$ORIGIN/.."' 'auxiliary-up|its DT_AUXILIARY entry' \
    'filter-up|its DT_FILTER entry' 'needed-up|its DT_NEEDED entry' \
    'plugin-dyn-filesz|a malformed library: its dynamic section has no DT_NULL' \
    'plugin-dyn-copy|a malformed library: its dynamic section lies at file offset' \
    'plugin-strtab-before|a malformed library: it has more than one DT_STRTAB'; do
    IFS='|' read -r lib entry <<<"$row"
    rm -f "$work/mark"
    wrap=(env TARNWICK_TEST_MARK="$work/mark")
    TEMP=$shared_temp mode_case bypath refused-file "$work/$lib.lib" 22 "$entry"
    wrap=()
    expect_ok "$lib, where \"$entry\" leads to a planted library (bypath)"
    ! grep -q 666 "$work/mark" 2>/dev/null || { echo "$lib: the planted library's code ran"; exit 1; }
    [ "$(ls -A "$shared_temp")" = libtarnwick_planted.so ] || { echo "the shared folder holds: $(ls -A "$shared_temp")"; exit 1; }
  done
fi
# rows: loader-refuses
# What the loader refuses for itself, through the memory file (bytes that are no library at
# all, a symbol defined nowhere), is refused there with dlerror's words and 0, and never
# written to a folder as well: with TMPDIR missing, a load that went on to the folder would
# fail there with 2. Under strace, no folder is made.
printf 'no library %.0s' $(seq 100) | head -c 1000 > "$work/no-elf.lib"
for row in 'undefined|undefined symbol: tarnwick_defined_nowhere' 'no-elf|invalid ELF header'; do
  IFS='|' read -r lib text <<<"$row"
  TEMP=$missing_temp mode_case memfd refused-file "$work/$lib.lib" 0 "cannot load memfd:test_dll.dll: "
  ok_and_clean "$lib, which the loader refuses (memfd)"
  grep -q "$text" <<<"$out" || { echo "$lib, which the loader refuses (memfd): $out"; exit 1; }
done
mkdir -p "$work/temps/refused-strace"
status=0
out=$(cd "$work/cwd" && TMPDIR=$work/temps/refused-strace strace -f -qq -e trace=mkdir,mkdirat -o "$work/strace" \
  "${runner[@]}" "$program" refused-file "$work/no-elf.lib" 0 'cannot load memfd:' 2>"$work/err") || status=$?
expect_ok "no-elf, which the loader refuses, under strace (memfd)"
! grep -Eq 'mkdir(at)?\(' "$work/strace" || { echo "data the loader refused reached a folder:"; cat "$work/strace"; exit 1; }
# rows: descriptors-left
# Few descriptor numbers left, with a library whose constructor keeps one: two left, the
# library loads and the check after the load cannot open the maps, and says so with 24; one
# left, dlopen itself cannot open the memory file, and says so with 0 and its own words.
TARNWICK_PROBE_KEEP=1 mode_case memfd descriptors-left 2
grep -Eq '^refused: 24: .*: the library loaded cannot be checked: cannot read /proc/self/maps: .* \(error 24\)$' <<<"$out" ||
  { echo "2 descriptors left: $out"; exit 1; }
left_nothing "2 descriptors left"
TARNWICK_PROBE_KEEP=1 mode_case memfd descriptors-left 1
grep -q '^refused: 0: .*cannot load memfd:test_dll.dll: .*: Too many open files$' <<<"$out" ||
  { echo "1 descriptor left: $out"; exit 1; }
left_nothing "1 descriptor left"

# rows: race
# Threads with descriptor tables of their own hold their memory files at the same number,
# four at once, loading two libraries, many rounds: each gets its own.
mode_case memfd race 4 500
ok_and_clean "threads with tables of their own racing (memfd)"
mode_case folder race 4 100
ok_and_clean "threads with tables of their own racing (folder)"
# rows: seals
# A sandbox that refuses the seals (EPERM, EINVAL, ENOSYS): the folder instead.
for code in 1 22 38; do
  wrap=("$work/launcher" no-seals $code)
  mode_case memfd load
  wrap=()
  ok_and_clean "seals refused with $code"
  path_is "seals refused with $code" "$temp/$in_temp"
done
# rows: codepage
# As a program whose system code page is 1252, built with cwstring: 'é€.so' loads by path
# and from the folder, in each build, and a TMPDIR outside ASCII keeps its bytes in the
# message where the unit's string is AnsiString.
for build in "$program" "$unicode_program" "$unicode_mode_program"; do
  message=message
  [ "$build" != "$unicode_program" ] || message=
  for mode in "${modes[@]:1}"; do
    saved=$program program=$build
    mode_case $mode codepage $message
    program=$saved
    ok_and_clean "the 1252 code page (${build##*/}, $mode)"
  done
done
# rows: sandbox
if $is_root; then
  # A bare /dev, as in a sandbox: getrandom serves; and where it answers ENOSYS too, the load
  # fails on /dev/urandom with nothing left open. qemu-user itself needs one of the two to
  # start, so that second row runs where the target's programs run on this machine's kernel
  # directly (x86-64, i686); the code is the same on every target.
  bare_dev=(unshare -m --propagation private sh -c 'mount -t tmpfs none /dev && exec "$@"' sh)
  for mode in "${modes[@]:1}"; do
    wrap=("${bare_dev[@]}")
    mode_case $mode load
    ok_and_clean "a bare /dev ($mode)"
    if [ ${#runner[@]} = 0 ]; then
      wrap=("$work/launcher" no-getrandom "${bare_dev[@]}")
      mode_case $mode refused 2 'cannot open /dev/urandom'
      ok_and_clean "a bare /dev and no getrandom ($mode)"
    fi
    wrap=()
  done
  # A user namespace that maps nobody (unshare -U, as sandboxes start): the user and another
  # user's sticky folder both read as the overflow uid; the folder is refused.
  others_sticky=$work/others-sticky
  mkdir -p "$others_sticky"
  chown 4242:4242 "$others_sticky"
  chmod 1777 "$others_sticky"
  for mode in "${modes[@]:1}"; do
    wrap=(unshare -U)
    TEMP=$others_sticky mode_case $mode refused 13 'it belongs to the overflow uid'
    wrap=()
    ok_and_clean "another user's sticky folder in an unmapped user namespace ($mode)"
    [ -z "$(ls -A "$others_sticky")" ] || { echo "something was made in another user's folder ($mode)"; exit 1; }
  done
fi

# rows: unsafe-temp
# A temporary folder that is missing, or that someone else may change: on the folder's
# ways, refused before anything is made there, with a message naming the folder and why.
other_user=nobody
unsafe=$work/unsafe
mkdir -p "$unsafe/open" "$unsafe/others" "$unsafe/sticky-others" "$unsafe/open-parent/mine"
chmod 0777 "$unsafe/open"
chmod 0777 "$unsafe/open-parent"
chmod 1777 "$unsafe/sticky-others"
if $is_root; then
  chown "$other_user" "$unsafe/others" "$unsafe/sticky-others"
fi
ln -s "$unsafe/others" "$unsafe/link-to-others"
ln -s "$unsafe/sticky-others" "$unsafe/link-to-sticky-others"
refusal_rows=(
  "$work/temps/no-such-folder|2|cannot open the temporary folder $work/temps/no-such-folder"
  "$unsafe/open|13|others may write to it and it is not sticky"
)
if $is_root; then
  refusal_rows+=(
    "$unsafe/others|13|it belongs to another user"
    "$unsafe/sticky-others|13|it belongs to another user"
    "$unsafe/link-to-others|13|it belongs to another user"
    "$unsafe/link-to-sticky-others|13|it belongs to another user"
  )
fi
for mode in "${modes[@]:1}"; do
  for row in "${refusal_rows[@]}"; do
    IFS='|' read -r folder code text <<<"$row"
    before=$(find "$unsafe" | sort)
    TEMP=$folder mode_case $mode refused "$code" "$text"
    ok_and_clean "a temporary folder $folder ($mode)"
    [ "$(find "$unsafe" | sort)" = "$before" ] || { echo "$folder ($mode): something was made there"; exit 1; }
  done
done
if $is_root; then
  # By path, every component counts: a folder of the user's inside one that others may write.
  TEMP=$unsafe/open-parent/mine mode_case bypath refused 13 "$unsafe/open-parent: others may write to it"
  ok_and_clean "a temporary folder inside an open one (bypath)"
  # A folder that cannot be removed after the load by path: the message names it.
  TARNWICK_PROBE_PLANT=1 mode_case bypath probe
  grep -Eq "cannot remove the folder $temp/embedded-[0-9a-f]{32}: " <<<"$out" ||
    { echo "a folder that cannot be removed: $out"; exit 1; }
  rm -rf "${parent:?}/tmp"/embedded-*
fi
# Through a descriptor the folder's parents cannot matter: it loads.
TEMP=$unsafe/open-parent/mine mode_case folder load
ok_and_clean "a temporary folder inside an open one (folder)"
[ -z "$(ls -A "$unsafe/open-parent/mine")" ] || { echo "the folder inside an open one is not empty"; exit 1; }

# rows: temp-names
# Names outside ASCII, or no UTF-8 at all, in TMPDIR: taken as bytes, in both DelphiUnicode builds.
for name in 'Łukasz 王芳' $'\xff\xfe'; do
  for build in "$unicode_program" "$unicode_mode_program"; do
    saved=$program program=$build
    fresh_temp=$((fresh_temp + 1))
    named=$work/temps/$fresh_temp/$name
    mkdir -p "$named"
    TEMP=$named mode_case folder load
    program=$saved
    expect_ok "a temporary folder named $name (${build##*/})"
    # Where string is UnicodeString the path prints through a lossy conversion; the load
    # itself shows that the bytes were kept: a mangled name is a folder that does not exist.
    [ "$build" = "$unicode_program" ] || path_is "a temporary folder named $name (${build##*/})" "$named/$in_temp"
    [ -d "$named" ] && [ -z "$(ls -A "$named")" ] || { echo "the folder named $name is not empty"; exit 1; }
  done
done

# rows: no-tmpdir
# Without TMPDIR, /tmp.
status=0
out=$(cd "$work/cwd" && env -u TMPDIR "$work/launcher" no-memfd "${runner[@]}" "$program" big "$work/answer.lib" 1 2>"$work/err") || status=$?
expect_ok "load without TMPDIR"
path_is "load without TMPDIR" "/tmp/$in_temp"

# rows: strace
# The calls themselves, as the kernel got them: the sealed memory file, and on the folder's
# way the folder's mode, the file's flags, and both removed before the load.
mkdir -p "$work/temps/strace"
(cd "$work/cwd" && TMPDIR=$work/temps/strace strace -f -qq -o "$work/strace" "${runner[@]}" "$program" load) >/dev/null
grep -Eq 'memfd_create\("test_dll.dll", MFD_CLOEXEC\|MFD_ALLOW_SEALING\) = [0-9]+' "$work/strace" ||
  { echo "no memfd_create with close-on-exec and sealing:"; grep memfd "$work/strace"; exit 1; }
grep -Eq 'fcntl(64)?\([0-9]+, F_ADD_SEALS, F_SEAL_SEAL\|F_SEAL_SHRINK\|F_SEAL_GROW\|F_SEAL_WRITE\) = 0' "$work/strace" ||
  { echo "the memory file is not sealed:"; grep SEAL "$work/strace"; exit 1; }
! grep -Eq ' (mkdir|mkdirat|unlink|unlinkat|rmdir)\(' "$work/strace" ||
  { echo "the memory file's load made or removed files:"; grep -E 'mkdir|unlink|rmdir' "$work/strace"; exit 1; }
(cd "$work/cwd" && TMPDIR=$work/temps/strace strace -f -qq -o "$work/strace" "$work/launcher" no-memfd "${runner[@]}" "$program" load) >/dev/null
grep -Eq 'mkdirat\([0-9]+, "embedded-[0-9a-f]{32}", 0700\) = 0' "$work/strace" ||
  { echo "no mkdirat with mode 0700:"; grep mkdir "$work/strace"; exit 1; }
grep -Eq 'openat\([0-9]+, "test_dll.dll", O_RDWR\|O_CREAT\|O_EXCL\|O_NOFOLLOW\|O_CLOEXEC, 0700\) = [0-9]+' "$work/strace" ||
  { echo "the file is not opened with O_CREAT|O_EXCL|O_NOFOLLOW:"; grep test_dll "$work/strace"; exit 1; }
first_removal=$(grep -n 'unlinkat([0-9]*, "embedded-.*AT_REMOVEDIR) = 0' "$work/strace" | head -n 1 | cut -d: -f1 || true)
first_load=$(grep -n 'openat(AT_FDCWD, "/proc/[0-9]*/task/[0-9]*/fd/[0-9]*", O_RDONLY|\(O_LARGEFILE|\)\?O_CLOEXEC) = ' "$work/strace" | head -n 1 | cut -d: -f1 || true)
[ -n "$first_removal" ] && [ -n "$first_load" ] && [ "$first_removal" -lt "$first_load" ] ||
  { echo "the folder is not removed before the load (lines $first_removal, $first_load)"; exit 1; }

# rows: own-table
# A thread whose descriptor table is its own: the program's table holds the look-alike at the
# numbers the thread's memory file takes.
mode_case memfd own-table "$work/bin/test_dll.dll"
ok_and_clean "a thread with a table of its own"

# rows: rewrite
# Another process of the user's rewrites the memory file through /proc/PID/fd between the
# write and the seal, with a library of its own: the load is refused, and none of its code runs.
rm -f "$work/mark"
mkdir -p "$work/temps/rewrite"
status=0
out=$(cd "$work/cwd" && TMPDIR=$work/temps/rewrite TARNWICK_TEST_MARK=$work/mark \
  "$work/launcher" rewrite-before-seal "$work/bin/test_dll.dll" "${runner[@]}" "$program" load 2>"$work/err") || status=$?
grep -q 'rewrote 1 memory file' "$work/err" || { echo "the rewrite did not happen:"; cat "$work/err"; exit 1; }
[ "$status" = 1 ] && grep -q 'cannot check memfd:test_dll.dll: the bytes read back differ' <<<"$out" ||
  { echo "a memory file rewritten before its seal was not refused (status $status): $out"; exit 1; }
! grep -q 666 "$work/mark" 2>/dev/null || { echo "the rewritten library's code ran"; exit 1; }

# rows: fake-proc
if $is_root; then
  # A fake /proc (a plain folder mounted over it, its fd entries the look-alike): not procfs,
  # so not trusted; the load goes by path and gets the library.
  fake=$work/fake-proc
  mkdir -p "$fake/thread-self/fd" "$fake/self/fd"
  for n in $(seq 0 40); do cp "$work/bin/test_dll.dll" "$fake/thread-self/fd/$n"; cp "$work/bin/test_dll.dll" "$fake/self/fd/$n"; done
  fresh_temp=$((fresh_temp + 1))
  parent=$work/temps/$fresh_temp
  mkdir -p "$parent/tmp"
  status=0
  out=$(cd "$work/cwd" && TMPDIR=$parent/tmp unshare -m --propagation private \
    sh -c 'mount --bind "$0" /proc && exec "$@"' "$fake" "${runner[@]}" "$program" load 2>"$work/err") || status=$?
  ok_and_clean "a fake /proc"
  path_is "a fake /proc" "$parent/tmp/$in_temp"
fi

# rows: attacks
if $is_root; then
  # Another local user races for the library: they watch the temporary folder with inotify,
  # swap any embedded-* folder for one of their own holding their library, and try to write
  # into every descriptor of the program through /proc. A library of 5 MB, many rounds; their
  # library's code must never run. Two users made for this and removed afterwards.
  victim=tarnwick-victim-$$
  attacker=tarnwick-attacker-$$
  useradd -M -N -s /usr/sbin/nologin "$victim"
  useradd -M -N -s /usr/sbin/nologin "$attacker"
  trap 'userdel "$victim" 2>/dev/null; userdel "$attacker" 2>/dev/null; rm -rf "$work"' EXIT
  arena=$work/arena
  ipc=$arena/ipc  # the pid, the stop signal and the constructors' marks, open to both users
  mkdir -p "$ipc"
  chmod 0755 "$arena"
  chmod 1777 "$ipc"
  cp "$work/big.lib" "$work/big-lookalike.lib" "$arena/"
  chmod 0644 "$arena"/*.lib
  attack() { # attack MODE TEMP-MODE EXPECT: EXPECT is "loaded" or a refusal's text
    local mode=$1 temp_mode=$2 expect=$3 temp=$arena/temp report
    rm -rf "$temp" "$ipc"/*
    mkdir "$temp"
    chmod "$temp_mode" "$temp"
    setpriv --reuid="$attacker" --regid=nogroup --clear-groups \
      "$work/swapper" "$temp" "$arena/big-lookalike.lib" "$ipc/pid" "$ipc/stop" > "$arena/swapper.out" &
    local swapper=$!
    # The victim starts only once the inotify watch is set, else its first folders could come
    # before the attacker looks; 5 s at most, and an attack that saw nothing fails below.
    for _ in $(seq 100); do grep -q watching "$arena/swapper.out" 2>/dev/null && break; sleep 0.05; done
    status=0
    local case=(big "$arena/big.lib" 30)
    [ "$expect" = loaded ] || case=(refused 13 "$expect")
    (cd "$arena" && TMPDIR=$temp TARNWICK_TEST_MARK=$ipc/mark in_mode "$mode" \
      setpriv --reuid="$victim" --regid=nogroup --clear-groups sh -c 'echo $$ > "$0/pid"; exec "$@"' "$ipc" \
      "${runner[@]}" "$program" "${case[@]}") > "$arena/victim.out" 2>&1 || status=$?
    touch "$ipc/stop"
    wait "$swapper"
    report=$(tail -n 1 "$arena/swapper.out")
    if [ $status != 0 ] || grep -q '^FAIL' "$arena/victim.out"; then
      echo "attacked ($mode, TMPDIR $temp_mode) the program failed (status $status); the attacker: $report"
      cat "$arena/victim.out"; exit 1
    fi
    ! grep -q 666 "$ipc/mark" 2>/dev/null || { echo "attacked ($mode, TMPDIR $temp_mode): the attacker's code ran"; exit 1; }
    grep -q 'proc-opened=0$' <<<"$report" || { echo "attacked ($mode): the attacker opened a descriptor: $report"; exit 1; }
    echo "attacked ($mode, TMPDIR $temp_mode, $expect): $report"
    attack_report=$report
  }
  # The memory file: nothing ever appears in the folder, and the attacker opens nothing.
  attack memfd 0777 loaded
  grep -q '^seen=0 swapped=0 proc-tries=[1-9]' <<<"$attack_report" || { echo "the memory file's attack: $attack_report"; exit 1; }
  # The folder: in a sticky folder the attacker sees every folder and swaps none.
  attack folder 1777 loaded
  grep -q '^seen=[1-9][0-9]* swapped=0 ' <<<"$attack_report" || { echo "the sticky folder's attack: $attack_report"; exit 1; }
  # And by path, where the folder stays until the load has returned.
  attack bypath 1777 loaded
  grep -q '^seen=[1-9][0-9]* swapped=0 ' <<<"$attack_report" || { echo "the sticky folder's attack (bypath): $attack_report"; exit 1; }
  # In one that everyone may write, the unit refuses before making anything.
  for mode in folder bypath; do
    attack $mode 0777 'others may write to it and it is not sticky'
    grep -q '^seen=0 ' <<<"$attack_report" || { echo "the open folder's attack ($mode): $attack_report"; exit 1; }
  done
  userdel "$victim"
  userdel "$attacker"
  trap 'rm -rf "$work"' EXIT
fi
# rows: summary
[ -n "$target" ] || echo -n "the example builds and answers 42; "
echo "the unit loads from a sealed memory file, any number of libraries and threads with tables of their own, or from a folder of its own (0700, O_EXCL, removed before the load; by its real path without procfs), loads a library after the one it needs (and not before), refuses unsafe temporary folders, rewritten bytes, cut-short data, \$ORIGIN escapes by path, bad names and empty data, and holds against another local user"
