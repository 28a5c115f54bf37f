# The EmbeddedLibrary unit's seeded faults, sourced by `embedded_library_test.sh --seeds`
# once the libraries are built: each seed takes out one check or clean-up of the unit by an
# exact-text patch of a copy of pascal/ ($unit), the test program is built again on the copy,
# and the rows the seed names must then fail. The text as it is must be found exactly once,
# so that a change to the unit names the seed to update. Linux seeds name groups of
# linux_rows.sh and fault_rows.sh ("# rows: NAME"; table:CALL,CALL is the fault table for
# those calls alone); Windows seeds name rows of windows_rows or the fault table, faults.
# What the unit shares between its halves is seeded on Linux only.

# name | file in pascal/ | the text as it is | the text with the fault | the rows that show it
linux_seeds=(
  "a name with a slash taken|embeddedlibrary.pas|if (FileName[I] = '/') or|if (FileName[I] = '~') or|each-way"
  "empty data taken|embeddedlibrary.pas|  if DataLength = 0 then|  if DataLength < 0 then|each-way"
  "cut-short data taken|embeddedlibrary_unix.inc|  Why := ElfCutShort(Data);\n  if Why <> '' then|  Why := ElfCutShort(Data);\n  if False then|data"
  "a malformed library taken|embeddedlibrary_unix.inc|  Why := ElfMalformed(Data);\n  if Why <> '' then|  Why := ElfMalformed(Data);\n  if False then|data planted"
  "the errno of a check after the load that could not be made dropped|embeddedlibrary_memfd.inc|      plNotMine:\n        Fail('load', Path, Code, Detail);|      plNotMine:\n        Fail('load', Path, 0, Detail);|descriptors-left"
  "the loader's refusal written to a folder too|embeddedlibrary_memfd.inc|          if not MappingRefused(Detail) then|          if False then|loader-refuses"
  "the memory file unsealed|embeddedlibrary_memfd.inc|    if c_fcntl(Taken.Fd, F_ADD_SEALS, AllSeals) <> 0 then|    if False then|each-way"
  "the bytes read back not compared|embeddedlibrary_unix.inc|  if Compared < 0 then\n    Fail('check'|  if Compared < -1 then\n    Fail('check'|rewrite"
  "a fake /proc trusted|embeddedlibrary_procfd.inc|  Result := (fpStatFS(ProcFd, @S) = 0) and (S.fstype = PROC_SUPER_MAGIC);|  Result := fpStatFS(ProcFd, @S) = 0;|fake-proc"
  "the program's descriptor table, not the thread's|embeddedlibrary_procfd.inc|    Result := Joined(['/proc/', Link, '/fd']);|    Result := Joined(['/proc/self/fd']);|own-table"
  "a taken number not moved|embeddedlibrary_procfd.inc|      Old := c_dlopen(PAnsiChar(Path), RTLD_NOW or RTLD_NOLOAD);|      Old := nil;|each-way data"
  "the library loaded not checked to be the file|embeddedlibrary_procfd.inc|        else if not LoadedIs(Handle, Fd, Code, Detail) then|        else if False then|another-library"
  "an interrupted write not retried|embeddedlibrary_unix.inc|      if Result = EINTR then|      if Result = High(Cardinal) then|table:write"
  "an interrupted read back not retried|embeddedlibrary_unix.inc|      if Errno = EINTR then\n        Continue;\n      Result := Errno;|      Result := Errno;|table:read"
  "an interrupted read of the maps taken for the end|embeddedlibrary_procfd.inc|      if Errno = EINTR then\n        Continue;\n      Result := Errno;\n      Break;|      Result := Errno;\n      Break;|table:read"
  "another user's temporary folder taken|embeddedlibrary_unix.inc|  if (Folder.Owner <> 0) and (Folder.Owner <> c_geteuid) then|  if False then|unsafe-temp"
  "the overflow uid taken for the user|embeddedlibrary_unix.inc|  else if Folder.Owner = Overflow then|  else if False then|sandbox"
  "a temporary folder open to others taken|embeddedlibrary_unix.inc|  else if (Folder.Mode and GroupOrOtherWrite <> 0) and (Folder.Mode and Sticky = 0) then|  else if False then|unsafe-temp"
  "the real path's components not checked|embeddedlibrary_unix.inc|  Why := UnsafeComponent(Real, Which, Code);\n  if Why <> '' then|  Why := UnsafeComponent(Real, Which, Code);\n  if False then|unsafe-temp"
  "a \$ in the name taken by path|embeddedlibrary_unix.inc|  if (Pos('\$', Real) > 0) or (Pos('\$', Name) > 0) then|  if Pos('\$', Real) > 0 then|each-way"
  "\$ORIGIN out of the folder taken by path|embeddedlibrary_unix.inc|  Why := ElfOriginEscape(Data);|  Why := '';|data planted"
  "@loader_path out of the folder taken by path|embeddedlibrary_unix.inc|    Why := MachOLoaderPathEscape(Data);|    Why := '';|data"
  "the folder's name not drawn at random|embeddedlibrary_unix.inc|  DrawRandom(Random);|  FillChar(Random, SizeOf(Random), 0);|sandbox"
  "the folder made with the umask's mode|embeddedlibrary_unix.inc|  if c_mkdirat(Taken.TempFd, PAnsiChar(Sub), PrivateMode) <> 0 then|  if c_mkdirat(Taken.TempFd, PAnsiChar(Sub), \$1FF) <> 0 then|strace"
  "the folder's mode not set|embeddedlibrary_unix.inc|  if (Code <> 0) or (c_fchmod(Taken.DirFd, PrivateMode) <> 0) then|  if Code <> 0 then|each-way"
  "the file opened through a link or as it exists|embeddedlibrary_unix.inc|O_RDWR or O_CREAT or O_EXCL or O_NOFOLLOW or O_CLOEXEC|O_RDWR or O_CREAT or O_CLOEXEC|strace"
  "the file and folder left during the load|embeddedlibrary_unix.inc|  RemoveFileAndFolder(Taken);\n  case LoadThroughProc|  case LoadThroughProc|each-way strace"
  "the handle kept after a failure by path|embeddedlibrary_unix.inc|  if Taken.Handle <> nil then\n    c_dlclose(Taken.Handle);\n  Taken.Handle := nil;\n  CloseFd(Taken.Fd);|  Taken.Handle := nil;\n  CloseFd(Taken.Fd);|table:unlinkat"
  "the file's descriptor kept after a failure|embeddedlibrary_unix.inc|  CloseFd(Taken.Fd);\n  RemoveWritten(Taken, Failed);|  RemoveWritten(Taken, Failed);|table:write"
  "the file and folder kept after a failure|embeddedlibrary_unix.inc|  CloseFd(Taken.Fd);\n  RemoveWritten(Taken, Failed);|  CloseFd(Taken.Fd);|table:write"
  "a folder said to stay removed all the same|embeddedlibrary_unix.inc|  Taken.Folder := '';\n  Fail('remove the folder'|  Fail('remove the folder'|table:unlinkat"
  "the folder made not taken|embeddedlibrary_unix.inc|  Taken.Folder := Sub;\n|\n|table:openat"
  "the file made not taken|embeddedlibrary_unix.inc|  Taken.Name := Name;\n|\n|each-way"
  "a moved descriptor kept|embeddedlibrary_procfd.inc|      if Moved >= 0 then\n        c_close(Moved);|      Moved := -1;|each-way data"
  "a library not the file kept loaded|embeddedlibrary_procfd.inc|          c_dlclose(Handle);\n          Handle := nil;|          Handle := nil;|another-library"
  "/dev/urandom kept open|embeddedlibrary_unix.inc|  finally\n    c_close(Fd);\n  end;\nend;|  finally\n  end;\nend;|table:getrandom"
  "a /proc setting kept open|embeddedlibrary_unix.inc|  c_close(Fd);\n  if (Got <= 0)|  if (Got <= 0)|table:read"
  "the maps kept open|embeddedlibrary_procfd.inc|  until Got = 0;\n  c_close(Fd);\nend;|  until Got = 0;\nend;|table:read"
  "the page mapped for the check kept|embeddedlibrary_procfd.inc|  Code := ReadMaps(Maps);\n  c_munmap(Own, 1);|  Code := ReadMaps(Maps);|table:read"
)

windows_seeds=(
  "a device name taken|embeddedlibrary_windows.inc|  if DeviceName(Name) then|  if False then|refuse"
  "a name that ends in a dot taken|embeddedlibrary_windows.inc|  if (Name[Length(Name)] = '.') or (Name[Length(Name)] = ' ') then|  if False then|refuse"
  "a cut-short image taken|embeddedlibrary_windows.inc|  Why := PEImageProblem(Data, Image.Layout);\n  if Why <> '' then|  Why := PEImageProblem(Data, Image.Layout);\n  if False then|cut-short"
  "the bytes read back not compared|embeddedlibrary_windows.inc|  if Compared < 0 then\n    Refuse(Taken, 'check'|  if Compared < -1 then\n    Refuse(Taken, 'check'|swapped"
  "the folder's DACL not protected|embeddedlibrary_windows.inc|    SetSecurityDescriptorControl(@Descriptor[0], SE_DACL_PROTECTED, SE_DACL_PROTECTED);|    SetSecurityDescriptorControl(@Descriptor[0], SE_DACL_PROTECTED, 0);|faults"
  "the folder made with the parent's rights|embeddedlibrary_windows.inc|  Security.lpSecurityDescriptor := @Descriptor[0];|  Security.lpSecurityDescriptor := nil;|security"
  "the folder held sharing delete|embeddedlibrary_windows.inc|    FILE_SHARE_READ or FILE_SHARE_WRITE, nil, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS or FILE_FLAG_OPEN_REPARSE_POINT, 0);|    FILE_SHARE_READ or FILE_SHARE_WRITE or FILE_SHARE_DELETE, nil, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS or FILE_FLAG_OPEN_REPARSE_POINT, 0);|during-load"
  "a link in the folder's place taken|embeddedlibrary_windows.inc|  if not PlainFolder(Folder) then|  if False then|faults"
  "the file written shared|embeddedlibrary_windows.inc|GENERIC_WRITE, 0, nil, CREATE_NEW,|GENERIC_WRITE, FILE_SHARE_READ, nil, CREATE_NEW,|traced-load"
  "the folder's name not drawn at random|embeddedlibrary_windows.inc|  if not RtlGenRandom(@Random[0], SizeOf(Random)) then|  FillChar(Random, SizeOf(Random), 0);\n  if False then|wait"
  "the file created over an existing one|embeddedlibrary_windows.inc|GENERIC_WRITE, 0, nil, CREATE_NEW,|GENERIC_WRITE, 0, nil, 2,|traced-load"
  "the file held sharing delete|embeddedlibrary_windows.inc|GENERIC_READ, FILE_SHARE_READ, nil, OPEN_EXISTING,|GENERIC_READ, FILE_SHARE_READ or FILE_SHARE_DELETE, nil, OPEN_EXISTING,|during-load"
  "dependencies from the current folder|embeddedlibrary_windows.inc|LoadLibraryExW(PWideChar(LoadW), 0, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR or\n      LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);|LoadLibraryExW(PWideChar(LoadW), 0, 0);|dependency"
  "no fallback where the search flags are unknown|embeddedlibrary_windows.inc|    if (Taken.Module = 0) and (Code = InvalidArgument) then|    if False then|old-windows"
  "an exception inside the load leaving what it took|embeddedlibrary_windows.inc|  except\n    UnmapLeftView(Taken.FileW, Taken.FolderW);\n    Release(Taken);\n    raise;|  except\n    raise;|faults"
  "a failed load's view of its file kept|embeddedlibrary_windows.inc|  begin\n    UnmapLeftView(Taken.FileW, Taken.FolderW);\n    Refuse(Taken, 'load'|  begin\n    Refuse(Taken, 'load'|dependency faults"
  "another module taken for the file|embeddedlibrary_windows.inc|  if not LoadedFromFile(Loaded, Held, Taken.FileW) then|  if False then|system-names faults"
  "any module name taken for the file's|embeddedlibrary_windows.inc|  Result := (Name <> '') and (AsciiUpper(Name) = AsciiUpper(FileW));|  Result := Name <> '';|faults"
  "a builtin under the name written taken|embeddedlibrary_windows.inc|  if Why <> '' then\n    Refuse(Taken, 'load', string(Taken.FileW), InvalidArgument, Why);|  if False then\n    Refuse(Taken, 'load', string(Taken.FileW), InvalidArgument, Why);|system-names"
  "the module kept after a failure|embeddedlibrary_windows.inc|  if Taken.Module <> 0 then\n    FreeLibrary(Taken.Module);|  if False then\n    FreeLibrary(Taken.Module);|faults"
  "the holds kept after a failure|embeddedlibrary_windows.inc|  CloseHold(Taken.FileHold);\n  CloseHold(Taken.FolderHold);\n  if (Taken.FileW|  if (Taken.FileW|faults"
  "the file kept after a failure|embeddedlibrary_windows.inc|  if (Taken.FileW <> '') and not DeleteFileW(PWideChar(Taken.FileW)) then|  if (Taken.FileW <> '') and False then|faults"
  "the folder kept after a failure|embeddedlibrary_windows.inc|  if (Taken.FolderW <> '') and not RemoveDirectoryW(PWideChar(Taken.FolderW)) then|  if (Taken.FolderW <> '') and False then|faults"
  "another user's left folder swept|embeddedlibrary_windows.inc|    Ours := EqualSid(Owner, Sid);|    Ours := EqualSid(Owner, Sid) or True;|faults"
  "a left folder that is a link swept|embeddedlibrary_windows.inc|  Ours := (IdentityOf(Hold, Info) = 0) and PlainFolder(Info) and|  Ours := (IdentityOf(Hold, Info) = 0) and|faults"
  "a left folder listed as a link swept|embeddedlibrary_windows.inc|    if (Found.dwFileAttributes and (FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_REPARSE_POINT) = FILE_ATTRIBUTE_DIRECTORY) and|    if (Found.dwFileAttributes and FILE_ATTRIBUTE_DIRECTORY <> 0) and|faults"
  "an empty left folder swept|embeddedlibrary_windows.inc|  if not Ours or not FilesAlone(Entries) or WrittenLately(Entries) then|  if not Ours or WrittenLately(Entries) then|faults"
  "a folder written lately swept|embeddedlibrary_windows.inc|  if not Ours or not FilesAlone(Entries) or WrittenLately(Entries) then|  if not Ours or not FilesAlone(Entries) then|faults"
  "a failed load's file that a sweep removed said to stay|embeddedlibrary_windows.inc|    if not Gone(Code) then\n    begin\n      Result := '; the file could not be removed|    if True then\n    begin\n      Result := '; the file could not be removed|faults"
  "a folder of another naming swept|embeddedlibrary_windows.inc|       OwnFolderName(FoundName(Found)) then|       True then|pinned"
  "a file another load removed taken for a failure|embeddedlibrary_windows.inc|    if not Pinned and (Code <> 0) and not Gone(Code) then|    if not Pinned and (Code <> 0) then|faults"
  "a pinned library's file taken for a failure|embeddedlibrary_windows.inc|    Pinned := StillLoaded(Lib.Handle, Lib.FileW);|    Pinned := False;|pinned"
)

if [ "$platform" = linux ] && [ "$(id -u)" != 0 ]; then
  echo "not root: the rows the seeds name need root, as CI has; the unit's seeded faults are skipped"
  exit 77
fi
seeds_started=$EPOCHREALTIME
if [ "$platform" = linux ]; then seeds=("${linux_seeds[@]}"); else seeds=("${windows_seeds[@]}"); fi
rows_files=("$tests/linux_rows.sh" "$tests/fault_rows.sh")

put_seed() { # put_seed FILE BEFORE AFTER: the one place of BEFORE in FILE replaced by AFTER
  python3 - "$@" <<'PY'
import sys
path, before, after = sys.argv[1], sys.argv[2].replace('\\n', '\n'), sys.argv[3].replace('\\n', '\n')
text = open(path).read()
if text.count(before) != 1:
    sys.exit(f"the seed's text is not in {path} exactly once: {before!r}")
open(path, 'w').write(text.replace(before, after))
PY
}

# run_seed_rows ROWS: the rows named, in a subshell (a row that fails exits); fails when one does.
run_seed_rows() {
  if [ "$platform" = linux ]; then
    local word groups=() calls=()
    for word in $1; do
      groups+=("${word%%:*}")
      [[ $word != *:* ]] || calls+=(${word#*:})
    done
    calls=("${calls[@]//,/ }")
    (
      row_groups=${groups[*]}
      fault_calls=${calls[*]}
      source_rows "$tests/linux_rows.sh"
      [[ " $row_groups " != *" table "* && " $row_groups " != *" another-library "* ]] ||
        source_rows "$tests/fault_rows.sh"
    )
  else
    (for row in $1; do
      if [ "$row" = faults ]; then
        # The fault table, a case like the others: it counts the unit's handles itself, so the
        # Debug-mode build it runs in elsewhere adds nothing a seed needs.
        case_in_temp faults
        expect_ok faults
        left_nothing faults
      else
        windows_row "$row"
      fi
    done)
  fi
}

rows_made_again() { # removes what the rows made, which the next rows make again
  rm -rf "$work/temps" "$work/unsafe" "$work/shared-temp" "$work/others-sticky" "$work/fake-proc"
  mkdir "$work/temps"
}

# First every row a seed names, on the unit as it is: a row that fails without a seed would
# catch every seed.
all_rows=$(for seed in "${seeds[@]}"; do IFS='|' read -r _ _ _ _ rows <<<"$seed"; printf '%s\n' $rows; done | sort -u)
build_program
[ "$platform" != linux ] || build_debug_program
run_seed_rows "$(echo $all_rows)" >"$work/seed.log" 2>&1 ||
  { cat "$work/seed.log"; echo "the rows the seeds name fail on the unit as it is"; exit 1; }
rows_made_again
echo "the rows the seeds name pass on the unit as it is ($(awk -v a="$seeds_started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s)"

missed=0
for seed in "${seeds[@]}"; do
  IFS='|' read -r name file before after rows <<<"$seed"
  if [ "$platform" = linux ]; then
    for word in $rows; do
      grep -qx "# rows: ${word%%:*}" "${rows_files[@]}" || { echo "the seed $name names no group of rows: $word"; exit 1; }
    done
  fi
  cp -p "$unit/$file" "$work/pristine"
  put_seed "$unit/$file" "$before" "$after" || { echo "the seed to update: $name"; exit 1; }
  build_program || { echo "the unit does not build with the seed: $name"; exit 1; }
  [ "$platform" != linux ] || [[ $rows != *table* && $rows != *another-library* ]] || build_debug_program ||
    { echo "the unit does not build in Debug mode with the seed: $name"; exit 1; }
  if run_seed_rows "$rows" >"$work/seed.log" 2>&1; then
    echo "MISSED: $name ($rows)"
    missed=$((missed + 1))
  else
    # The program's own FAIL line where there is one, else the row's message.
    why=$(grep -m 1 '^FAIL: ' "$work/seed.log" || grep -v -m 1 -E '^(ok|path|loaded|refused|attacked): ' "$work/seed.log" || true)
    echo "caught: $name ($rows): $why"
  fi
  cp -p "$work/pristine" "$unit/$file"
  rows_made_again
done
echo "${#seeds[@]} seeded faults, $missed missed" \
  "($(awk -v a="$seeds_started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s)"
[ "$missed" = 0 ] || exit 1
