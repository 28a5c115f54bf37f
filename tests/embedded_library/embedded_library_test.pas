{ Drives the EmbeddedLibrary unit for tests/embedded_library_test.sh, one case per run:
    load         load, call, miss a symbol, two loads at once, free; where the files are
    refuse       every refused name and empty data, each with the invalid-argument code
    missing-temp a temporary folder that does not exist: refused with the system's code
    dependency   (Windows) a library whose dependency is not beside it: 126, helper untouched
    shipped-dependency (Windows) the same, with helper.dll beside the program: it is taken
    unicode-temp (Windows) a temporary folder named outside the ANSI code page
    swapped      (Windows) the file written is replaced by the look-alike before the unit
                 holds it: the load is refused
    old-windows  (Windows) as on Windows 7 without KB2533623, where LoadLibraryExW answers 87
                 to the search flags: the load falls back to LOAD_WITH_ALTERED_SEARCH_PATH,
                 and then takes a dependency planted in the current folder
    no-dot       (Windows) a name without a dot is loaded as written, not with .dll appended
    system-names (Windows) names of the system's own libraries: the embedded one or a refusal
    during-load  (Windows) the library's folder cannot be renamed, nor its file opened for
                 delete, while it is being loaded
    security     (Windows) the folder's DACL, as far as the system shows it
    no-handle    (Windows) a record that holds no library gives no symbol, not the program's
    in-turn      (Windows) two libraries side by side, freed and loaded again, a failed load between
    hresult-code (Windows) LoadLibraryExW fails with a code above 2^31: EEmbeddedLibrary with it
    faults       (Windows) every kernel32 and advapi32 call of the unit's failing in turn, and
                 what Wine never does played for the checks against it (windows_faults.inc)
    crash        load, then end the process at once, as a crash would
    not-library  data that is no library, 4 bytes and 1,000: the load fails (0 with dlerror's
                 text; on Windows refused with 87 as not a whole library, "no MZ signature")
    other-machine (Windows) a library built for the other Windows target: 193
    cut-short    (Windows) the library cut short at each of its headers and sections, or with
                 a header field that points past its end: refused with 87, nothing written
    pinned       (Windows) a library that pins itself: freed without an error, its file and
                 folder left while the process lives
    wait FILE    (Windows) load, print the path, wait until FILE exists, then check that the
                 library and its file are intact and free it: nothing is left
  big FILE ROUNDS  loads FILE's bytes ROUNDS times, each answering 42 (on Windows after the
                 temporary folder)
  repeat COUNT [STOP]  (Windows) loads and frees the library COUNT times, or fewer once STOP exists
  threads      (Windows) 8 threads, each loading and freeing the library 100 times at once
  erased-header (Windows) a library whose DllMain erases its own header page: refused with 87,
                 saying why
    write-fails  (Linux) run with a file size limit: a short write, then EFBIG (27)
    pair         a library that needs another (pair.c), loaded after it: it takes the one
                 loaded (by its SONAME; on Windows by module name), not a look-alike
    pair-wrong-order  the same pair, the one that needs the other first: the load fails with
                 the loader's reason and loads nothing; then in the right order it works
  Unix only:
    two-libraries  several libraries in turn, one linked -z nodelete: each answers its own
    dollar       the name a$LIB.so: loaded (through a descriptor) or refused with 22 (by path)
    refused CODE TEXT  the load fails with CODE and a message holding TEXT, three times, with
                 no descriptor left open
    own-table LOOKALIKE  a thread with a descriptor table of its own loads, while the program's
                 table holds LOOKALIKE at the low numbers
    probe        loads the probe library (probe.c), whose constructor reports what it sees
    race THREADS ROUNDS  threads, each with a descriptor table of its own, load two libraries
                 at once, round after round: each must get its own
    many COUNT   COUNT libraries live at once (one in three linked -z nodelete), each
                 answering its own, then freed, then COUNT more; prints each path
    refused-file FILE CODE TEXT  FILE's bytes fail to load with CODE and TEXT, three times,
                 with no descriptor left open
    long-name    a 253-byte name loads, and keeps its name in Path
    fault        (Linux) one row of the fault table (fault_rows.sh): the load, armed for the
                 faults shim and the launcher's fail-call, then the call, then the free, armed
                 again; prints "loaded: PATH" or "refused: CODE: MESSAGE" for each, and checks
                 that no descriptor is left open
    codepage [message]  as a program whose system code page is 1252 (cwstring): the name
                 'é€.so' loads; with "message", a missing TMPDIR named outside ASCII and
                 outside 1252 keeps its bytes in the message (where the unit's string is
                 AnsiString: fpc's Exception.Message is one, which 1252 cannot hold it in)
  On Windows a second argument is the temporary folder, set as TMP for this process.
  Prints "ok: ..." lines; any failed check prints "FAIL: ..." and exits 1. }
program embedded_library_test;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  {$IFDEF MSWINDOWS}Windows,{$ELSE}cthreads, cwstring, BaseUnix,{$ENDIF}{$IFDEF LINUX} Syscall,{$ENDIF}
  SysUtils, Classes, EmbeddedLibrary, AnswerData, PairBaseData, PairUserData{$IFDEF MSWINDOWS}, DependentData,
  DuringLoadData, PinnedData, OtherMachineData, ErasedHeaderData{$ELSE}, SecondData,
  NodeleteData, ProbeData{$ENDIF};

type
  TAnswer = function: LongInt; cdecl;

const
  {$IFDEF MSWINDOWS}
  InvalidArgument = 87;
  NoSuchFolder = 3;
  {$ELSE}
  InvalidArgument = 22;
  NoSuchFolder = 2;
  {$ENDIF}
  LibName = 'test_dll.dll';

procedure Check(Condition: Boolean; const What: string);
begin
  if not Condition then
  begin
    WriteLn('FAIL: ', What);
    Halt(1);
  end;
  WriteLn('ok: ', What);
end;

function Call(const Lib: TEmbeddedLibrary; const Name: string): LongInt;
var
  F: TAnswer;
begin
  F := TAnswer(GetEmbeddedSymbol(Lib, Name));
  Check(Assigned(F), 'the library exports ' + Name);
  Result := F();
end;

function Folder(const Lib: TEmbeddedLibrary): string;
begin
  Result := ExtractFileDir(Lib.Path);
end;

{$IFNDEF MSWINDOWS}
// Entries in the temporary folder (TMPDIR, or /tmp).
function TempEntries: Integer;
var
  Temp: string;
  Found: TSearchRec;
begin
  Result := 0;
  Temp := GetEnvironmentVariable('TMPDIR');
  if Temp = '' then
    Temp := '/tmp';
  if FindFirst(IncludeTrailingPathDelimiter(Temp) + '*', faAnyFile, Found) = 0 then
  begin
    repeat
      if (Found.Name <> '.') and (Found.Name <> '..') then
        Inc(Result);
    until FindNext(Found) <> 0;
    FindClose(Found);
  end;
end;

{$ENDIF}

// The code a load fails with, or -1 when it succeeds (and is freed at once).
function LoadFails(const Data: array of Byte; const Name: string; var Message: string): Int64;
var
  Lib: TEmbeddedLibrary;
begin
  Result := -1;
  Message := '';
  try
    Lib := LoadEmbeddedLibrary(Data, Name);
    FreeEmbeddedLibrary(Lib);
  except
    on E: EEmbeddedLibrary do
    begin
      Result := E.ErrorCode;
      Message := E.Message;
    end;
  end;
end;

procedure LoadCase;
var
  A, B: TEmbeddedLibrary;
begin
  A := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  Check(Call(A, 'Answer') = 42, 'the embedded library answers 42, not a look-alike''s 666');
  Check(GetEmbeddedSymbol(A, 'NoSuchFunction') = nil, 'a missing symbol gives nil');
  {$IFDEF MSWINDOWS}
  Check(ExtractFileName(A.Path) = LibName, 'the file keeps its name: ' + A.Path);
  Check(FileExists(A.Path), 'the file is there while the library is loaded');
  {$ELSE}
  Check((A.Path = 'memfd:' + LibName) or (ExtractFileName(A.Path) = LibName), 'the path names the file: ' + A.Path);
  Check(TempEntries = 0, 'the temporary folder is empty while the library is loaded');
  {$ENDIF}
  B := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  if A.Path <> 'memfd:' + LibName then
    Check(Folder(A) <> Folder(B), 'a second load goes into a folder of its own: ' + Folder(B));
  Check(A.Handle <> B.Handle, 'two loads give two handles');
  Check((Call(A, 'Count') = 1) and (Call(A, 'Count') = 2) and (Call(B, 'Count') = 1),
    'the two loads are two copies of the library');
  WriteLn('path: ', A.Path);
  WriteLn('path: ', B.Path);
  FreeEmbeddedLibrary(A);
  Check(A.Handle = 0, 'a freed library''s handle is 0');
  Check(GetEmbeddedSymbol(A, 'Answer') = nil, 'a freed library gives nil, not the program''s own symbols');
  FreeEmbeddedLibrary(A);  // freeing twice does nothing
  Check(Call(B, 'Answer') = 42, 'the second load still works after the first is freed');
  FreeEmbeddedLibrary(B);
  Check(not FileExists(A.Path) and not DirectoryExists(Folder(A)) and
        not FileExists(B.Path) and not DirectoryExists(Folder(B)), 'nothing is left after freeing');
end;

{$IFDEF MSWINDOWS}
// Names Windows takes for a device, or would change: refused before anything is made, with a
// message that says why. The superscript digits are built from their code points.
procedure RefuseWindowsNames;
const
  // A leading # and two hex digits: that code point after the rest (#B9COM is COM and U+00B9).
  DeviceNames: array[0..23] of string = ('CON', 'con', 'PRN', 'aux', 'NUL', 'nul.dll', 'con.txt', 'Nul.tar.gz',
    'NUL.', 'nul ', 'CON .dll', 'CONIN$', 'conout$', 'CONOUT$.dll', 'COM0', 'com1', 'COM9.dll', 'LPT0', 'lpt5',
    'lpt9.txt ', '#B9COM', '#B2LPT', '#B3com', '#B9lpt');
  TrailingNames: array[0..3] of string = ('test.dll.', 'test.dll ', 'test_dll...', 'x. . ');

  procedure Refused(Name: string; const Reason: string);
  var
    Message: string;
    Code: Int64;
  begin
    if Name[1] = '#' then
      Name := string(UnicodeString(Copy(Name, 4, 3)) + WideChar(StrToInt('$' + Copy(Name, 2, 2))));
    Code := LoadFails(AnswerData.DumpData, Name, Message);
    Check((Code = InvalidArgument) and (Pos(Reason, Message) > 0) and (Pos('"' + Name + '"', Message) > 0),
      'the name "' + Name + '" is refused: ' + Message);
  end;

var
  I: Integer;
begin
  for I := Low(DeviceNames) to High(DeviceNames) do
    Refused(DeviceNames[I], 'a reserved device name');
  for I := Low(TrailingNames) to High(TrailingNames) do
    Refused(TrailingNames[I], 'ends in a dot or a space');
end;
{$ENDIF}

procedure RefuseCase;
const
  Names: array[0..8] of string = ('', '.', '..', 'a/b.dll', 'a\b.dll', '/test_dll.dll',
    '..\test_dll.dll', 'a'#0'b.dll', {$IFDEF MSWINDOWS}'c:test_dll.dll'{$ELSE}'./test_dll.dll'{$ENDIF});
var
  I: Integer;
  Empty: array of Byte;
  Message: string;
  Code: Int64;
begin
  // The code is taken before the message is used: the order in which a call's arguments
  // are evaluated differs between targets.
  for I := Low(Names) to High(Names) do
  begin
    Code := LoadFails(AnswerData.DumpData, Names[I], Message);
    Check(Code = InvalidArgument, 'the name "' + StringReplace(Names[I], #0, '#0', []) + '" is refused: ' + Message);
  end;
  SetLength(Empty, 0);
  Code := LoadFails(Empty, LibName, Message);
  Check(Code = InvalidArgument, 'empty data is refused: ' + Message);
  {$IFDEF MSWINDOWS}
  RefuseWindowsNames;
  {$ENDIF}
end;

procedure MissingTempCase;
var
  Message: string;
  Code: Int64;
begin
  Code := LoadFails(AnswerData.DumpData, LibName, Message);
  Check(Code = NoSuchFolder,
    'a missing temporary folder is refused with ' + IntToStr(NoSuchFolder) + ': ' + Message);
  Check((Pos({$IFDEF MSWINDOWS}'cannot create the folder '{$ELSE}'cannot open the temporary folder '{$ENDIF}, Message) > 0) and
    (Pos('no-such-folder', Message) > 0),
    'the message names the step and the path');
end;

procedure NotLibraryCase;
const
  Garbage: array[0..3] of Byte = (1, 2, 3, 4);
var
  Message: string;
  Code: Int64;
  Text: array of Byte;
begin
  Code := LoadFails(Garbage, LibName, Message);
  {$IFDEF MSWINDOWS}
  Check((Code = InvalidArgument) and (Pos('not a whole library: 4 bytes', Message) > 0),
    'data that is no library is refused with 87: ' + Message);
  {$ELSE}
  Check(Code = 0, 'data that is no library fails to load with 0: ' + Message);
  Check(Pos('file too short', Message) > 0, 'the message carries dlerror''s text');
  {$ENDIF}
  Check(Pos('cannot load ', Message) > 0, 'the message names the step');
  // 1,000 bytes of text, long enough for any header: the words the README quotes.
  SetLength(Text, 1000);
  FillChar(Text[0], Length(Text), Ord('x'));
  Code := LoadFails(Text, LibName, Message);
  {$IFDEF MSWINDOWS}
  Check((Code = InvalidArgument) and (Pos('no MZ signature', Message) > 0),
    '1,000 bytes of text are refused with 87, "no MZ signature": ' + Message);
  {$ELSE}
  Check((Code = 0) and (Pos('invalid ELF header', Message) > 0),
    '1,000 bytes of text fail to load with 0 and dlerror''s "invalid ELF header": ' + Message);
  {$ENDIF}
end;

{$IFDEF MSWINDOWS}
procedure OtherMachineCase;
var
  Message: string;
  Code: Int64;
begin
  Code := LoadFails(OtherMachineData.DumpData, LibName, Message);
  Check((Code = 193) and (Pos('cannot load ', Message) > 0),
    'a library for the other Windows target fails to load with 193: ' + Message);
end;

// The library cut short at each of its headers and inside its sections, and with fields
// that point past its end (their sums past 32 bits too): each refused before anything is
// written. Offsets are read from the library itself.
procedure CutShortCase;
var
  Whole: array of Byte;

  function Field(At, Size: Integer): Int64;
  begin
    if Size = 2 then Result := PWord(@Whole[At])^ else Result := PCardinal(@Whole[At])^;
  end;

  procedure Refused(const Data: array of Byte; const What: string);
  var
    Message: string;
    Code: Int64;
  begin
    Code := LoadFails(Data, LibName, Message);
    Check((Code = InvalidArgument) and (Pos('cannot load ' + LibName + ': not a whole library: ', Message) > 0),
      What + ' is refused with 87: ' + Message);
  end;

  procedure CutAt(Size: Integer; const What: string);
  begin
    Refused(Slice(Whole, Size), 'the library cut at ' + IntToStr(Size) + ' bytes (' + What + ')');
  end;

  procedure Patched(At, Size: Integer; Value: Cardinal; const What: string);
  var
    Data: array of Byte;
  begin
    Data := Copy(Whole, 0, Length(Whole));
    Move(Value, Data[At], Size);
    Refused(Data, What);
  end;

const
  Certificate: array[0..1] of Cardinal = ($10000000, 8);  // its offset and size
var
  Header, Table, Sections, I, Entry, Directories: Integer;
  RawEnd, LastEnd: Int64;
  Signed: array of Byte;
  Lib: TEmbeddedLibrary;
begin
  SetLength(Whole, Length(AnswerData.DumpData));
  Move(AnswerData.DumpData[Low(AnswerData.DumpData)], Whole[0], Length(Whole));
  Header := Field($3C, 4);
  Sections := Field(Header + 6, 2);
  Table := Header + 24 + Field(Header + 20, 2);
  CutAt(1, 'one byte');
  CutAt(63, 'inside the DOS header');
  CutAt(Header + 2, 'inside the PE signature');
  CutAt(Header + 23, 'inside the COFF header');
  CutAt(Header + 24 + 60, 'inside the optional header');
  CutAt(Table + 39, 'inside the first section''s entry');
  CutAt(Table + 40 * Sections - 1, 'inside the last section''s entry');
  LastEnd := 0;
  for I := 0 to Sections - 1 do
  begin
    Entry := Table + 40 * I;
    RawEnd := Field(Entry + 20, 4) + Field(Entry + 16, 4);
    if Field(Entry + 16, 4) = 0 then
      Continue;
    CutAt(Integer(RawEnd) - 1, 'one byte short of section ' + IntToStr(I + 1) + '''s raw data');
    if RawEnd > LastEnd then
      LastEnd := RawEnd;
  end;
  Check(LastEnd = Length(Whole), 'the last section''s raw data ends the file');
  Patched($3C, 4, $FFFFFFF0, 'e_lfanew past the end');
  Patched(Header + 6, 2, $FFFF, 'a section table of 65535 entries');
  Patched(Header + 20, 2, 16, 'an optional header too short for SizeOfImage');
  Patched(Header + 24 + 60, 4, $7FFFFFFF, 'SizeOfHeaders past the end');
  Patched(Table + 16, 4, $FFFFFFFF, 'the first section''s SizeOfRawData past 32 bits');
  Patched(Table + 20, 4, $FFFFFFF0, 'the first section''s PointerToRawData past the end');
  // The data directories, which the loader follows into the image: each must lie within
  // SizeOfImage. The certificate table's (entry 4) holds a file offset instead, which the
  // loader never reads: a signed library's lies past the image, and it loads.
  Directories := Header + 24 + 96;
  if Field(Header + 24, 2) = $20B then
    Directories := Header + 24 + 112;
  Patched(Directories + 8, 4, $10000000, 'the import table at RVA $10000000, outside the image');
  Patched(Directories + 12, 4, $FFFFFFFF, 'an import table of 2^32-1 bytes');
  Patched(Directories + 5 * 8, 4, Field(Header + 24 + 56, 4), 'the relocations at SizeOfImage');
  Signed := Copy(Whole, 0, Length(Whole));
  Move(Certificate, Signed[Directories + 4 * 8], SizeOf(Certificate));
  Lib := LoadEmbeddedLibrary(Signed, LibName);
  Check(Call(Lib, 'Answer') = 42, 'a certificate table past SizeOfImage (a file offset) loads');
  FreeEmbeddedLibrary(Lib);
  Whole[0] := Ord('X');
  Refused(Whole, 'data without MZ');
end;

// Freed while the library keeps itself loaded: no error, and the file stays mapped.
procedure PinnedCase;
var
  Lib: TEmbeddedLibrary;
  Path: string;
begin
  Lib := LoadEmbeddedLibrary(PinnedData.DumpData, LibName);
  Check(Call(Lib, 'Answer') = 42, 'the pinned library loads');
  Path := Lib.Path;
  FreeEmbeddedLibrary(Lib);
  Check((Lib.Handle = 0) and (Lib.FileW = '') and (Lib.FolderW = ''), 'the record is cleared');
  Check(GetModuleHandleW(PWideChar(UnicodeString(Path))) <> 0, 'the library is loaded still');
  Check(FileExists(Path), 'its file is left while the process lives: ' + Path);
end;

// Another live process's library, while other loads run in the same temporary folder.
procedure WaitCase(const Done: string);
var
  Lib: TEmbeddedLibrary;
begin
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  WriteLn('path: ', Lib.Path);
  Flush(Output);
  // Held until the script has run its other loads beside this one and made Done: a poll
  // for that file, not a wait for time to pass.
  while not FileExists(Done) do
    Sleep(50);
  Check(FileExists(Lib.Path), 'the file is where it was written, after the other loads');
  Check(Call(Lib, 'Answer') = 42, 'the library answers 42');
  FreeEmbeddedLibrary(Lib);
  Check(not DirectoryExists(Folder(Lib)), 'nothing is left after freeing');
end;
{$ENDIF}

procedure WriteFailsCase;
var
  Message: string;
  Code: Int64;
begin
  Code := LoadFails(AnswerData.DumpData, LibName, Message);
  Check(Code = 27, 'a write past the file size limit fails with EFBIG after a short write: ' + Message);
end;

procedure CrashCase;
var
  Lib: TEmbeddedLibrary;
begin
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  Check(Call(Lib, 'Answer') = 42, 'loaded');
  WriteLn('path: ', Lib.Path);
  Flush(Output);
  {$IFDEF MSWINDOWS}
  TerminateProcess(GetCurrentProcess, 9);
  {$ELSE}
  FpKill(FpGetpid, SIGKILL);
  {$ENDIF}
end;

procedure BigCase(const FileName: string; Rounds: Integer);
var
  Stream: TFileStream;
  Data: array of Byte;
  Lib: TEmbeddedLibrary;
  I: Integer;
begin
  Stream := TFileStream.Create(FileName, fmOpenRead);
  SetLength(Data, Stream.Size);
  Stream.ReadBuffer(Data[0], Length(Data));
  Stream.Free;
  for I := 1 to Rounds do
  begin
    Lib := LoadEmbeddedLibrary(Data, LibName);
    if I = 1 then
      WriteLn('path: ', Lib.Path);
    Check(Call(Lib, 'Answer') = 42, 'round ' + IntToStr(I) + ' answers 42');
    FreeEmbeddedLibrary(Lib);
  end;
end;

{$IFNDEF MSWINDOWS}
procedure TwoLibrariesCase;
var
  A, B, C, N: TEmbeddedLibrary;
begin
  A := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  B := LoadEmbeddedLibrary(SecondData.DumpData, LibName);
  Check((Call(A, 'Answer') = 42) and (Call(B, 'Answer') = 7), 'a second library loaded beside the first answers its own: ' + B.Path);
  FreeEmbeddedLibrary(A);
  FreeEmbeddedLibrary(B);
  C := LoadEmbeddedLibrary(SecondData.DumpData, LibName);
  Check(Call(C, 'Answer') = 7, 'and so does one loaded after both are freed');
  FreeEmbeddedLibrary(C);
  N := LoadEmbeddedLibrary(NodeleteData.DumpData, LibName);
  Check(Call(N, 'Answer') = 5, 'a library linked -z nodelete answers its own');
  FreeEmbeddedLibrary(N);  // it stays mapped
  C := LoadEmbeddedLibrary(SecondData.DumpData, LibName);
  Check(Call(C, 'Answer') = 7, 'a library loaded after a -z nodelete one was freed answers its own');
  A := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  Check((Call(A, 'Answer') = 42) and (Call(C, 'Answer') = 7), 'and so does the first again, beside it');
  FreeEmbeddedLibrary(A);
  FreeEmbeddedLibrary(C);
end;

// Open descriptors, counted without /proc (which some rows hide).
function OpenDescriptors: Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := 0 to 1023 do
    if FpFcntl(I, F_GETFD) >= 0 then
      Inc(Result);
end;

procedure DollarCase;
var
  Lib: TEmbeddedLibrary;
  Before: Integer;
begin
  Before := OpenDescriptors;
  try
    Lib := LoadEmbeddedLibrary(AnswerData.DumpData, 'a$LIB.so');
  except
    on E: EEmbeddedLibrary do
    begin
      Check(E.ErrorCode = InvalidArgument, 'a name with $ is refused with 22 where the load goes by path: ' + E.Message);
      Check(OpenDescriptors = Before, 'and no descriptor is left open');
      WriteLn('dollar: refused');
      Exit;
    end;
  end;
  Check(Call(Lib, 'Answer') = 42, 'a name with $ is loaded as written: ' + Lib.Path);
  WriteLn('dollar: loaded');
  FreeEmbeddedLibrary(Lib);
end;

// The load of Data fails with Code and a message holding Text, three times over, and
// leaves no descriptor open.
procedure Refused(const Data: array of Byte; Code: Int64; const Text: string);
var
  Message: string;
  Got: Int64;
  Before, Round: Integer;
begin
  Before := OpenDescriptors;
  for Round := 1 to 3 do
  begin
    Got := LoadFails(Data, LibName, Message);
    Check(Got = Code, 'the load fails with ' + IntToStr(Code) + ': ' + IntToStr(Got) + ' ' + Message);
    Check(Pos(Text, Message) > 0, 'the message says "' + Text + '": ' + Message);
  end;
  Check(OpenDescriptors = Before, 'no descriptor is left open: ' + IntToStr(OpenDescriptors) + ', not ' + IntToStr(Before));
end;

procedure RefusedCase(Code: Int64; const Text: string);
begin
  Refused(AnswerData.DumpData, Code, Text);
end;

{$IFDEF LINUX}
function dlsym(Handle: Pointer; Name: PAnsiChar): Pointer; cdecl; external 'dl';

const
  // A system call no kernel has: the launcher's fail-call counts only between these marks.
  FaultMark = 4242;

var
  ShimArm: procedure(On: LongInt); cdecl;

// Only the unit's own calls may fail, and only they are counted.
procedure Arm(On: Boolean);
begin
  if Assigned(ShimArm) then
    ShimArm(Ord(On));
  Do_SysCall(FaultMark, Ord(On));
end;

// The load (Lib's handle 0) or the free, armed: a refusal is printed with its code.
procedure ArmedStep(var Lib: TEmbeddedLibrary);
var
  Load: Boolean;
begin
  Load := Lib.Handle = 0;
  Arm(True);
  try
    if Load then
      Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName)
    else
      FreeEmbeddedLibrary(Lib);
  except
    on E: EEmbeddedLibrary do
    begin
      Arm(False);
      WriteLn('refused: ', E.ErrorCode, ': ', E.Message);
    end;
  end;
  Arm(False);
end;

type
  TPhdrInfo = record
    Address: PtrUInt;
    Name: PAnsiChar;
  end;
  PPhdrInfo = ^TPhdrInfo;

function dl_iterate_phdr(Callback: Pointer; Data: Pointer): LongInt; cdecl; external 'c';

function CountWritten(Info: PPhdrInfo; Size: PtrUInt; Data: Pointer): LongInt; cdecl;
begin
  if (Info^.Name <> nil) and ((Pos(LibName, string(Info^.Name)) > 0) or (Pos('/fd/', string(Info^.Name)) > 0)) then
    Inc(PInteger(Data)^);
  Result := 0;
end;

// The libraries loaded from a file the unit wrote, by path or through /proc: a refused
// load must not keep one, though it holds no descriptor.
function WrittenLoaded: Integer;
begin
  Result := 0;
  dl_iterate_phdr(@CountWritten, @Result);
end;

// Whether the process's maps show a page of a file the unit wrote (the memory file or the
// folder's file, by its name); False where /proc is hidden.
function WrittenMapped: Boolean;
var
  Fd: cint;
  Maps: RawByteString;
  Got: TSsize;
begin
  Maps := '';
  Fd := FpOpen('/proc/self/maps', O_RDONLY);
  if Fd < 0 then
    Exit(False);
  repeat
    SetLength(Maps, Length(Maps) + 65536);
    Got := FpRead(Fd, Maps[Length(Maps) - 65535], 65536);
    if Got < 0 then
      Got := 0;
    SetLength(Maps, Length(Maps) - 65536 + Got);
  until Got = 0;
  FpClose(Fd);
  Result := Pos(LibName, Maps) > 0;
end;

procedure FaultCase;
var
  Lib: TEmbeddedLibrary;
  Before: Integer;
begin
  ShimArm := dlsym(nil, 'tarnwick_faults_arm');
  Before := OpenDescriptors;
  Lib.Handle := 0;
  ArmedStep(Lib);
  if Lib.Handle = 0 then
    Check((WrittenLoaded = 0) and not WrittenMapped, 'nothing the unit wrote stays loaded or mapped after the refusal')
  else
  begin
    WriteLn('loaded: ', Lib.Path);
    Check(Call(Lib, 'Answer') = 42, 'the library loaded answers 42');
    ArmedStep(Lib);
  end;
  Check(OpenDescriptors = Before, 'no descriptor is left open: ' + IntToStr(OpenDescriptors) + ', not ' + IntToStr(Before));
end;
{$ENDIF}

function unshare(Flags: LongInt): LongInt; cdecl; external 'c';
function getenv(Name: PAnsiChar): PAnsiChar; cdecl; external 'c';
function setenv(Name, Value: PAnsiChar; Overwrite: LongInt): LongInt; cdecl; external 'c';

type
  TOwnTable = class(TThread)
  protected
    procedure Execute; override;
  public
    Answer: LongInt;
    Path, Failure: string;
  end;

var
  Planted: array[0..15] of LongInt;

procedure TOwnTable.Execute;
var
  Lib: TEmbeddedLibrary;
  I: Integer;
begin
  try
    // CLONE_FILES: this thread's table is its own from now on; the program's keeps the
    // look-alike at the numbers this one frees.
    if unshare($400) <> 0 then
      raise Exception.Create('unshare failed');
    for I := Low(Planted) to High(Planted) do
      FpClose(Planted[I]);
    Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
    Answer := Call(Lib, 'Answer');
    Path := Lib.Path;
    FreeEmbeddedLibrary(Lib);
  except
    on E: Exception do
      Failure := E.Message;
  end;
end;

procedure OwnTableCase(const Lookalike: string);
var
  T: TOwnTable;
  I: Integer;
begin
  for I := Low(Planted) to High(Planted) do
  begin
    Planted[I] := FpOpen(Lookalike, O_RDONLY);
    Check(Planted[I] >= 0, 'the look-alike is open at ' + IntToStr(Planted[I]));
  end;
  T := TOwnTable.Create(False);
  T.WaitFor;
  Check(T.Failure = '', 'the thread loads: ' + T.Failure);
  Check(T.Answer = 42, 'a thread with a table of its own gets the library, not the look-alike at its number: ' +
    IntToStr(T.Answer));
  Check(T.Path = 'memfd:' + LibName, 'through a memory file: ' + T.Path);
  T.Free;
end;

function FileBytes(const FileName: string): TBytes;
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(FileName, fmOpenRead);
  SetLength(Result, Stream.Size);
  if Length(Result) > 0 then
    Stream.ReadBuffer(Result[0], Length(Result));
  Stream.Free;
end;

procedure RefusedFileCase(const FileName: string; Code: Int64; const Text: string);
begin
  Refused(FileBytes(FileName), Code, Text);
end;

procedure ManyCase(Count: Integer);
var
  Libs: array of TEmbeddedLibrary;
  Answers: array of LongInt;
  I, Round, Before: Integer;
begin
  SetLength(Libs, Count);
  SetLength(Answers, Count);
  Before := OpenDescriptors;
  for Round := 1 to 2 do
  begin
    for I := 0 to Count - 1 do
    begin
      case I mod 3 of
        0: begin Libs[I] := LoadEmbeddedLibrary(AnswerData.DumpData, LibName); Answers[I] := 42; end;
        1: begin Libs[I] := LoadEmbeddedLibrary(SecondData.DumpData, LibName); Answers[I] := 7; end;
      else
        Libs[I] := LoadEmbeddedLibrary(NodeleteData.DumpData, LibName);
        Answers[I] := 5;
      end;
      WriteLn('path: ', Libs[I].Path);
    end;
    for I := 0 to Count - 1 do
      Check(Call(Libs[I], 'Answer') = Answers[I], 'library ' + IntToStr(I + 1) + ' of ' + IntToStr(Count) +
        ' (round ' + IntToStr(Round) + ') answers its own: ' + Libs[I].Path);
    for I := 0 to Count - 1 do
      FreeEmbeddedLibrary(Libs[I]);
  end;
  // The numbers a taken name moved across were copies of the file's descriptor.
  Check(OpenDescriptors = Before, 'no descriptor is left open: ' + IntToStr(OpenDescriptors) + ', not ' + IntToStr(Before));
end;

procedure LongNameCase;
var
  Lib: TEmbeddedLibrary;
  Name: string;
begin
  Name := StringOfChar('a', 250) + '.so';
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, Name);
  Check(Call(Lib, 'Answer') = 42, 'a name of ' + IntToStr(Length(Name)) + ' bytes loads');
  Check(Copy(Lib.Path, Length(Lib.Path) - Length(Name) + 1, Length(Name)) = Name, 'Path keeps the whole name');
  WriteLn('path: ', Lib.Path);
  FreeEmbeddedLibrary(Lib);
end;

// Needle's bytes inside Hay's, whatever code pages they are tagged with.
function HoldsBytes(const Hay, Needle: RawByteString): Boolean;
var
  I: Integer;
begin
  Result := Needle = '';
  for I := 1 to Length(Hay) - Length(Needle) + 1 do
    if CompareByte(Hay[I], Needle[1], Length(Needle)) = 0 then
      Result := True;
end;

procedure CodePageCase(CheckMessage: Boolean);
var
  Lib: TEmbeddedLibrary;
  Name, Message: string;
  Env: RawByteString;
begin
  // As on a Western Windows, or Delphi on macOS; before the unit's first call.
  DefaultSystemCodePage := 1252;
  // 'é€.so', built from its code points so that this file's encoding does not matter.
  Name := UnicodeString(WideChar($E9)) + WideChar($20AC) + '.so';
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, Name);
  Check(Call(Lib, 'Answer') = 42, 'the name é€.so loads: ' + Lib.Path);
  FreeEmbeddedLibrary(Lib);
  if not CheckMessage then
    Exit;
  // A TMPDIR that does not exist, named outside ASCII (and outside 1252): the message shows
  // its bytes, or where string is UTF-16 its characters, as they are.
  Env := RawByteString(getenv('TMPDIR')) + '/' + RawByteString(#$C5#$81'ukasz '#$E7#$8E#$8B#$E8#$8A#$B3);
  setenv('TMPDIR', PAnsiChar(Env), 1);
  Check(LoadFails(AnswerData.DumpData, Name, Message) = 2, 'a missing TMPDIR is refused with 2: ' + Message);
  Check(HoldsBytes(RawByteString(Message), Env), 'the message holds TMPDIR''s bytes as they are');
end;

var
  Racing: LongInt;
  Racers: Integer;
  RaceStopped: Boolean;  // a racer failed: the others stop waiting for it
  RacedHandles: array of TLibHandle;

// Every racer waits here until all have come Count times.
procedure Together(Count: Integer);
begin
  InterLockedIncrement(Racing);
  while (Racing < Racers * Count) and not RaceStopped do
    ThreadSwitch;
end;

type
  TRacer = class(TThread)
  protected
    procedure Execute; override;
  public
    Index, Rounds, Wrong, Shared: LongInt;
    Failure: string;
  end;

procedure TRacer.Execute;
var
  Lib: TEmbeddedLibrary;
  Round, I, Expected: Integer;
begin
  try
    if unshare($400) <> 0 then
      raise Exception.Create('unshare failed');
    Together(1);
    for Round := 1 to Rounds do
    begin
      // All start each round together, and all hold their library until all have checked.
      Together(3 * Round - 1);
      if Odd(Index) then
      begin
        Lib := LoadEmbeddedLibrary(SecondData.DumpData, LibName);
        Expected := 7;
      end
      else
      begin
        Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
        Expected := 42;
      end;
      RacedHandles[Index] := Lib.Handle;
      Together(3 * Round);
      if TAnswer(GetEmbeddedSymbol(Lib, 'Answer'))() <> Expected then
        Inc(Wrong);
      for I := 0 to High(RacedHandles) do
        if (I <> Index) and (RacedHandles[I] = Lib.Handle) then
          Inc(Shared);
      Together(3 * Round + 1);
      FreeEmbeddedLibrary(Lib);
    end;
  except
    on E: Exception do
    begin
      Failure := E.Message;
      RaceStopped := True;
    end;
  end;
end;

procedure RaceCase(Threads, Rounds: Integer);
var
  T: array of TRacer;
  I, Wrong, Shared: Integer;
  Failures: string;
begin
  Racers := Threads;
  SetLength(RacedHandles, Threads);
  SetLength(T, Threads);
  for I := 0 to Threads - 1 do
  begin
    T[I] := TRacer.Create(True);
    T[I].Index := I;
    T[I].Rounds := Rounds;
  end;
  for I := 0 to Threads - 1 do
    T[I].Start;
  Wrong := 0;
  Shared := 0;
  Failures := '';
  for I := 0 to Threads - 1 do
  begin
    T[I].WaitFor;
    Inc(Wrong, T[I].Wrong);
    Inc(Shared, T[I].Shared);
    if T[I].Failure <> '' then
      Failures := Failures + ' ' + T[I].Failure;
    T[I].Free;
  end;
  Check(Failures = '', 'every thread loads: ' + Failures);
  Check((Wrong = 0) and (Shared = 0), 'in ' + IntToStr(Rounds) + ' rounds each of ' + IntToStr(Threads) +
    ' threads got its own library: ' + IntToStr(Wrong) + ' wrong answers, ' + IntToStr(Shared) + ' shared handles');
end;

procedure ProbeCase;
var
  Lib: TEmbeddedLibrary;
begin
  Lib := LoadEmbeddedLibrary(ProbeData.DumpData, LibName);
  Check(Call(Lib, 'Answer') = 42, 'the probe loaded: ' + Lib.Path);
  FreeEmbeddedLibrary(Lib);
end;

{ The probe loaded with only Left descriptor numbers free below the limit (RLIMIT_NOFILE):
  prints "loaded" or "refused: CODE: MESSAGE". }
procedure DescriptorsLeftCase(Left: Integer);
var
  Limit: TRLimit;
  Free, I: Integer;
  Message: string;
  Code: Int64;
begin
  // The limit just above the Left-th free number: descriptors open above it stay usable.
  Free := 0;
  I := 0;
  while Free < Left do
  begin
    if FpFcntl(I, F_GETFD) < 0 then
      Inc(Free);
    Inc(I);
  end;
  Limit.rlim_cur := I;
  Limit.rlim_max := I;
  Check(FpSetRLimit(RLIMIT_NOFILE, @Limit) = 0, 'the descriptor limit is set');
  Code := LoadFails(ProbeData.DumpData, LibName, Message);
  if Code < 0 then
    WriteLn('loaded')
  else
    WriteLn('refused: ', Code, ': ', Message);
end;
{$ENDIF}

{$IFDEF MSWINDOWS}
procedure DependencyCase;
var
  Message: string;
  Code: Int64;
begin
  // Another helper.dll on PATH, beside the one in the current folder.
  SetEnvironmentVariableW('PATH', PWideChar(UnicodeString(ExtractFilePath(ParamStr(0)) + 'onpath;' +
    GetEnvironmentVariable('PATH'))));
  Code := LoadFails(DependentData.DumpData, LibName, Message);
  // The load's code ends the message, where nothing was left behind after it.
  Check((Code = 126) and (Copy(Message, Length(Message) - 11, 12) = ' (error 126)') and
    (Pos('could not be removed', Message) = 0),
    'a library whose dependency is not beside it fails with 126, and what was written is removed: ' + Message);
  Check(GetModuleHandleW('helper.dll') = 0, 'neither helper.dll planted in the current folder or on PATH was loaded');
end;

procedure ShippedDependencyCase;
var
  Lib: TEmbeddedLibrary;
begin
  Lib := LoadEmbeddedLibrary(DependentData.DumpData, LibName);
  Check(Call(Lib, 'Answer') = 666, 'a dependency beside the program is taken');
  FreeEmbeddedLibrary(Lib);
end;

procedure UnicodeTempCase;
var
  Temp: UnicodeString;
  Lib: TEmbeddedLibrary;
begin
  // "Łukasz 王芳", built from its code points so that this file's encoding does not matter.
  Temp := UnicodeString(ParamStr(2)) + '\' + WideChar($0141) + 'ukasz ' + WideChar($738B) + WideChar($82B3);
  Check(CreateDirectoryW(PWideChar(Temp), nil), 'made a temporary folder outside the ANSI code page');
  Check(SetEnvironmentVariableW('TMP', PWideChar(Temp)), 'set TMP to it');
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  Check(Call(Lib, 'Answer') = 42, 'the library loads from there');
  FreeEmbeddedLibrary(Lib);
  Check(RemoveDirectoryW(PWideChar(Temp)), 'the folder is left empty');
end;

procedure NoDotCase;
var
  Lib: TEmbeddedLibrary;
  Found: TSearchRec;
begin
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, 'test_dll');
  Check(Call(Lib, 'Answer') = 42, 'test_dll (no dot) loads and answers 42');
  Check((ExtractFileName(Lib.Path) = 'test_dll') and FileExists(Lib.Path), 'Path names the file written: ' + Lib.Path);
  Check((FindFirst(Folder(Lib) + '\*', faAnyFile, Found) = 0), 'the folder can be listed');
  repeat
    Check((Found.Name = '.') or (Found.Name = '..') or (Found.Name = 'test_dll'), 'the folder holds test_dll alone: ' + Found.Name);
  until FindNext(Found) <> 0;
  FindClose(Found);
  FreeEmbeddedLibrary(Lib);
end;

// Wine hands back its own module for these names rather than the file written: the load
// must then be refused, never give the system's module as the embedded library.
procedure SystemNamesCase;
const
  Names: array[0..14] of string = ('kernel32.dll', 'ntdll.dll', 'msvcrt.dll', 'version.dll',
    'winmm.dll', 'ws2_32.dll', 'vcruntime140.dll', 'msvcp140.dll', 'gdiplus.dll', 'd3d9.dll', 'dxgi.dll',
    'winhttp.dll', 'dbghelp.dll', 'opengl32.dll', 'xinput1_3.dll');
var
  I: Integer;
  Lib: TEmbeddedLibrary;
  Loaded: Boolean;
begin
  for I := Low(Names) to High(Names) do
  begin
    Loaded := False;
    try
      Lib := LoadEmbeddedLibrary(AnswerData.DumpData, Names[I]);
      Loaded := True;
    except
      on E: EEmbeddedLibrary do
        Check((E.ErrorCode = InvalidArgument) and (Pos('cannot load ', E.Message) > 0) and
          (Pos(Names[I], E.Message) > 0) and (Pos('another module instead', E.Message) > 0),
          Names[I] + ' is refused, saying what was loaded: ' + E.Message);
    end;
    if Loaded then
    begin
      Check(GetEmbeddedSymbol(Lib, 'Count') <> nil, Names[I] + ' is the embedded library: ' + Lib.Path);
      Check(Call(Lib, 'Answer') = 42, Names[I] + ' answers 42');
      FreeEmbeddedLibrary(Lib);
    end;
  end;
end;

procedure DuringLoadCase;
var
  Lib: TEmbeddedLibrary;
  Moved, Opened: LongInt;
begin
  Lib := LoadEmbeddedLibrary(DuringLoadData.DumpData, LibName);
  Moved := Call(Lib, 'Moved');
  Opened := Call(Lib, 'Opened');
  // 32 is a sharing violation, 5 a denied access; -1, that DllMain did not try.
  Check((Moved = 32) or (Moved = 5), 'renaming the folder failed during the load, with ' + IntToStr(Moved));
  Check((Opened = 32) or (Opened = 5), 'opening the file for delete failed during the load, with ' + IntToStr(Opened));
  Check(FileExists(Lib.Path) and not DirectoryExists(Folder(Lib) + '-moved'), 'the file is where it was written');
  FreeEmbeddedLibrary(Lib);
end;

function ConvertSidToStringSidW(Sid: Pointer; var Text: PWideChar): BOOL; stdcall; external 'advapi32.dll';

function SidText(Sid: Pointer): string;
var
  Text: PWideChar;
begin
  Check(ConvertSidToStringSidW(Sid, Text), 'a SID has a text form');
  Result := string(UnicodeString(Text));
  LocalFree(HLOCAL(Text));
end;

function UserSid: string;
var
  Token: THandle;
  Buffer: array[0..255] of Pointer;
  Size: DWORD;
begin
  Check(OpenProcessToken(GetCurrentProcess, TOKEN_QUERY, Token) and
    GetTokenInformation(Token, TokenUser, @Buffer, SizeOf(Buffer), Size), 'the user''s SID can be read');
  CloseHandle(Token);
  Result := SidText(Buffer[0]);
end;

// The folder's DACL, while the library is loaded, as far as the system shows it: every
// entry grants, and only the user (or SYSTEM, which Wine adds to every DACL it shows) and
// for the folder and what is made in it; nothing for Everyone, as a folder made with the
// parent's rights would show. Windows keeps the DACL as given, marked protected; Wine
// shows a DACL made from the folder's Unix mode, and does not keep that mark.
procedure SecurityCase;
const
  System = 'S-1-5-18';
  FileAllAccess = $1F01FF;
var
  Lib: TEmbeddedLibrary;
  Buffer: array[0..4095] of Byte;
  Needed, Revision: DWORD;
  Control: SECURITY_DESCRIPTOR_CONTROL;
  Present, Defaulted: BOOL;
  Acl: PACL;
  Ace: PACCESS_ALLOWED_ACE;
  I: Integer;
  User, Sid: string;
  UserGranted: Boolean;
begin
  User := UserSid;
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  Check(GetFileSecurityW(PWideChar(UnicodeString(Folder(Lib))), DACL_SECURITY_INFORMATION, @Buffer, SizeOf(Buffer),
    @Needed), 'the folder''s DACL can be read');
  Check(GetSecurityDescriptorControl(@Buffer, @Control, @Revision) and
    GetSecurityDescriptorDacl(@Buffer, @Present, Acl, @Defaulted) and Present and (Acl <> nil), 'the folder has a DACL');
  WriteLn('control: $', IntToHex(Control, 4));
  UserGranted := False;
  for I := 0 to Acl^.AceCount - 1 do
  begin
    Check(GetAce(Acl, I, Pointer(Ace)), 'an entry of the DACL can be read');
    Sid := SidText(@Ace^.SidStart);
    Check((Ace^.Header.AceType = ACCESS_ALLOWED_ACE_TYPE) and ((Sid = User) or (Sid = System)),
      'the DACL grants the user alone: entry ' + IntToStr(I) + ' is of type ' + IntToStr(Ace^.Header.AceType) +
      ' for ' + Sid + ', mask $' + IntToHex(Ace^.Mask, 8));
    if Sid = User then
      UserGranted := (Ace^.Mask and FileAllAccess = FileAllAccess) and
        (Ace^.Header.AceFlags and (OBJECT_INHERIT_ACE or CONTAINER_INHERIT_ACE) = OBJECT_INHERIT_ACE or CONTAINER_INHERIT_ACE);
  end;
  Check(UserGranted, 'the user has all access, inherited by what is made in the folder');
  FreeEmbeddedLibrary(Lib);
end;

function ProgramSymbol: LongInt; cdecl;
begin
  Result := 666;
end;

exports ProgramSymbol;

procedure NoHandleCase;
var
  Lib: TEmbeddedLibrary;
begin
  Check(GetProcAddress(GetModuleHandleW(nil), 'ProgramSymbol') <> nil, 'the program exports ProgramSymbol');
  Lib.Handle := 0;
  Check(GetEmbeddedSymbol(Lib, 'ProgramSymbol') = nil, 'a record with no library gives no symbol');
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  FreeEmbeddedLibrary(Lib);
  Check(GetEmbeddedSymbol(Lib, 'ProgramSymbol') = nil, 'a freed library gives no symbol');
end;

// Windows 7 without KB2533623, played by this program: its own imports of LoadLibraryExW
// (the unit's among them) are pointed at OldLoadLibraryExW, which answers 87 to the flags
// that Windows does not know, as that Windows does, and notes every call's flags.
var
  RealLoadLibraryExW: function(Name: PWideChar; F: THandle; Flags: DWORD): HMODULE; stdcall;
  FlagsSeen: string;

function OldLoadLibraryExW(Name: PWideChar; F: THandle; Flags: DWORD): HMODULE; stdcall;
begin
  FlagsSeen := FlagsSeen + ' $' + IntToHex(Flags, 4);
  if Flags and $FFFFFF00 <> 0 then
  begin
    SetLastError(87);
    Result := 0;
  end
  else
    Result := RealLoadLibraryExW(Name, F, Flags);
end;

// Points this program's imports of Real (the unit's among them) at Replacement; gives how many.
function PatchImports(Real, Replacement: Pointer): Integer;
var
  Base: PByte;
  Nt, Directory, Descriptor: PByte;
  Slot: PPointer;
  Old: DWORD;
begin
  Base := PByte(GetModuleHandleW(nil));
  Nt := Base + PLongInt(Base + $3C)^;
  // The data directories follow the optional header's fixed part: 96 bytes for PE32, 112 for PE32+.
  if PWord(Nt + 24)^ = $20B then Directory := Nt + 24 + 112 else Directory := Nt + 24 + 96;
  Descriptor := Base + PCardinal(Directory + 8)^;  // the import directory, entry 1
  Result := 0;
  while PCardinal(Descriptor + 12)^ <> 0 do
  begin
    Slot := PPointer(Base + PCardinal(Descriptor + 16)^);
    while Slot^ <> nil do
    begin
      if Slot^ = Real then
      begin
        VirtualProtect(Slot, SizeOf(Pointer), PAGE_READWRITE, Old);
        Slot^ := Replacement;
        VirtualProtect(Slot, SizeOf(Pointer), Old, Old);
        Inc(Result);
      end;
      Inc(Slot);
    end;
    Inc(Descriptor, 20);
  end;
end;

procedure PlayOldWindows;
begin
  RealLoadLibraryExW := GetProcAddress(GetModuleHandleW('kernel32.dll'), 'LoadLibraryExW');
  Check(PatchImports(@RealLoadLibraryExW, @OldLoadLibraryExW) > 0,
    'LoadLibraryExW now answers as on Windows 7 without KB2533623');
end;

procedure OldWindowsCase;
var
  Lib: TEmbeddedLibrary;
begin
  PlayOldWindows;
  Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
  Check(Call(Lib, 'Answer') = 42, 'the library loads');
  Check(FlagsSeen = ' $1100 $0008', 'first with the search flags, then with LOAD_WITH_ALTERED_SEARCH_PATH:' + FlagsSeen);
  FreeEmbeddedLibrary(Lib);
  Check(not DirectoryExists(ExtractFileDir(Lib.Path)), 'nothing is left after freeing');
  // What that Windows cannot promise: a dependency is looked up in the current folder too.
  Lib := LoadEmbeddedLibrary(DependentData.DumpData, LibName);
  Check(Call(Lib, 'Answer') = 666, 'there, a dependency planted in the current folder is taken');
  FreeEmbeddedLibrary(Lib);
end;

// Another process that puts a file of its own in the place of the one written, between the
// end of the write and the unit's hold, played by this program: its imports of CreateFileW
// are pointed at SwappingCreateFileW, which, when the written file is opened again to be
// read, first deletes it and copies the look-alike beside the program (666) in its place.
var
  RealCreateFileW: function(Name: PWideChar; Access, Share: DWORD; Security: Pointer;
    Disposition, Flags: DWORD; Template: THandle): THandle; stdcall;
  Swapped: Boolean;

function SwappingCreateFileW(Name: PWideChar; Access, Share: DWORD; Security: Pointer;
  Disposition, Flags: DWORD; Template: THandle): THandle; stdcall;
begin
  if not Swapped and (Access = GENERIC_READ) and (Disposition = OPEN_EXISTING) and
     (ExtractFileName(string(UnicodeString(Name))) = LibName) then
    Swapped := DeleteFileW(Name) and
      CopyFileW(PWideChar(UnicodeString(ExtractFilePath(ParamStr(0)) + LibName)), Name, True);
  Result := RealCreateFileW(Name, Access, Share, Security, Disposition, Flags, Template);
end;

procedure SwappedCase;
var
  Message: string;
  Code: Int64;
begin
  RealCreateFileW := GetProcAddress(GetModuleHandleW('kernel32.dll'), 'CreateFileW');
  Check(PatchImports(@RealCreateFileW, @SwappingCreateFileW) > 0, 'CreateFileW now swaps the file before it is held');
  Code := LoadFails(AnswerData.DumpData, LibName, Message);
  Check(Swapped, 'the file written was replaced by the look-alike');
  Check((Code = 0) and (Pos('cannot check ', Message) > 0) and (Pos('bytes read back differ', Message) > 0),
    'the load is refused: ' + Message);
end;

// Two libraries loaded side by side, freed, and loaded again, with a failed load between:
// each answers as its own, a fresh copy each round.
procedure InTurnCase;
const
  Garbage: array[0..3] of Byte = (1, 2, 3, 4);
var
  A, D: TEmbeddedLibrary;
  Round: Integer;
  Message: string;
begin
  for Round := 1 to 2 do
  begin
    A := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
    D := LoadEmbeddedLibrary(DuringLoadData.DumpData, 'during_load.dll');
    Check((Call(A, 'Count') = 1) and (GetEmbeddedSymbol(A, 'Moved') = nil) and (GetEmbeddedSymbol(D, 'Moved') <> nil),
      'round ' + IntToStr(Round) + ': two libraries side by side, each its own, a fresh copy');
    FreeEmbeddedLibrary(A);
    // Written, then refused by the loader: what the load made must go.
    Check(LoadFails(OtherMachineData.DumpData, LibName, Message) = 193, 'a failed load between them: ' + Message);
    Check(LoadFails(Garbage, LibName, Message) = 87, 'a refused load between them: ' + Message);
    FreeEmbeddedLibrary(D);
  end;
end;

// GetLastError holds any 32-bit value (some calls leave an HRESULT there): a load failing with
// one raises EEmbeddedLibrary with that code, whatever range checks the program was built with.
function FailingLoadLibraryExW(Name: PWideChar; F: THandle; Flags: DWORD): HMODULE; stdcall;
begin
  SetLastError(DWORD($80070005));
  Result := 0;
end;

procedure HresultCodeCase;
var
  Message: string;
  Code: Int64;
begin
  RealLoadLibraryExW := GetProcAddress(GetModuleHandleW('kernel32.dll'), 'LoadLibraryExW');
  Check(PatchImports(@RealLoadLibraryExW, @FailingLoadLibraryExW) > 0, 'LoadLibraryExW now fails with $80070005');
  Code := LoadFails(AnswerData.DumpData, LibName, Message);
  Check((Code = $80070005) and (Pos('cannot load ', Message) > 0), 'the load fails with $80070005: ' + Message);
end;

// Loads, calls and frees the library Count times, or fewer once Stop (when given) exists.
procedure RepeatCase(Count: Integer; const Stop: string);
var
  Lib: TEmbeddedLibrary;
  I: Integer;
begin
  I := 0;
  while (I < Count) and ((Stop = '') or not FileExists(Stop)) do
  begin
    Inc(I);
    Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
    if Call(Lib, 'Answer') <> 42 then
      Check(False, 'load ' + IntToStr(I) + ' answers 42');
    FreeEmbeddedLibrary(Lib);
  end;
  Check(I > 0, IntToStr(I) + ' loads answer 42 and are freed');
end;

type
  // One of the threads of ThreadsCase: Rounds loads and frees, the first failure noted.
  TLoader = class(TThread)
  public
    Rounds: Integer;
    Failure: string;
    procedure Execute; override;
  end;

procedure TLoader.Execute;
var
  Lib: TEmbeddedLibrary;
  F: TAnswer;
  I: Integer;
begin
  try
    for I := 1 to Rounds do
    begin
      Lib := LoadEmbeddedLibrary(AnswerData.DumpData, LibName);
      F := TAnswer(GetEmbeddedSymbol(Lib, 'Answer'));
      if (Failure = '') and (not Assigned(F) or (F() <> 42)) then
        Failure := 'round ' + IntToStr(I) + ' does not answer 42';
      FreeEmbeddedLibrary(Lib);
    end;
  except
    on E: Exception do
      Failure := E.ClassName + ': ' + E.Message;
  end;
end;

// Threads that each load and free the library Rounds times, all at once: every load's sweep
// looks at the others' folders while they are freed, and no free may fail for it.
procedure ThreadsCase(Threads, Rounds: Integer);
var
  Loaders: array of TLoader;
  I: Integer;
begin
  SetLength(Loaders, Threads);
  for I := 0 to Threads - 1 do
  begin
    Loaders[I] := TLoader.Create(True);
    Loaders[I].Rounds := Rounds;
  end;
  for I := 0 to Threads - 1 do
    Loaders[I].Start;
  for I := 0 to Threads - 1 do
  begin
    Loaders[I].WaitFor;
    Check(Loaders[I].Failure = '', 'thread ' + IntToStr(I + 1) + ' loads and frees ' + IntToStr(Rounds) + ' times: ' +
      Loaders[I].Failure);
    Loaders[I].Free;
  end;
end;

// A library that erases its own header page in DllMain, as anti-dump protections do: what
// is mapped can no longer be told from another module, and the refusal says why.
procedure ErasedHeaderCase;
var
  Message: string;
  Code: Int64;
begin
  Code := LoadFails(ErasedHeaderData.DumpData, LibName, Message);
  Check((Code = InvalidArgument) and (Pos('cannot load ', Message) > 0) and
    (Pos('changed its own headers as it started', Message) > 0),
    'a library that erases its headers in DllMain is refused, saying so: ' + Message);
end;

{$I windows_faults.inc}
{$ENDIF}

// The pair: the needed library under the name the other one asks for (on Linux its SONAME
// counts, not the name given), then the one that needs it; freed in the reverse order.
const
  {$IFDEF MSWINDOWS}
  PairBaseName = 'pairbase.dll';
  PairUserName = 'pairuser.dll';
  {$ELSE}
  PairBaseName = 'libtarnwick_pair_base.so';
  PairUserName = 'libtarnwick_pair_user.so';
  {$ENDIF}

procedure LoadPair(const What: string);
var
  Base, User: TEmbeddedLibrary;
begin
  Base := LoadEmbeddedLibrary(PairBaseData.DumpData, PairBaseName);
  try
    User := LoadEmbeddedLibrary(PairUserData.DumpData, PairUserName);
    Check(Call(User, 'Answer') = 42, What + ': the library takes the needed one loaded before it, not a look-alike');
    FreeEmbeddedLibrary(User);
  finally
    FreeEmbeddedLibrary(Base);
  end;
end;

procedure PairCase;
begin
  LoadPair('first pair');
  LoadPair('the pair loaded again');
end;

procedure PairWrongOrderCase;
var
  Message: string;
  Code: Int64;
begin
  Code := LoadFails(PairUserData.DumpData, PairUserName, Message);
  {$IFDEF MSWINDOWS}
  Check(Code = 126, 'loaded before the library it needs, it fails with 126: ' + Message);
  Check(GetModuleHandleW(PairBaseName) = 0, 'the look-alike in the current folder was not loaded');
  {$ELSE}
  Check((Code = 0) and (Pos(PairBaseName + ': cannot open shared object file', Message) > 0),
    'loaded before the library it needs, it fails with 0 and dlerror''s text: ' + Message);
  {$ENDIF}
  LoadPair('the pair in the right order after the failure');
end;

var
  Which: string;
begin
  {$IFDEF MSWINDOWS}
  if ParamCount >= 2 then
    SetEnvironmentVariableW('TMP', PWideChar(UnicodeString(ParamStr(2))));
  {$ENDIF}
  Which := ParamStr(1);
  try
    if Which = 'load' then LoadCase
    else if Which = 'refuse' then RefuseCase
    else if Which = 'missing-temp' then MissingTempCase
    else if Which = 'crash' then CrashCase
    else if Which = 'not-library' then NotLibraryCase
    else if Which = 'write-fails' then WriteFailsCase
    else if Which = 'pair' then PairCase
    else if Which = 'pair-wrong-order' then PairWrongOrderCase
    {$IFNDEF MSWINDOWS}
    else if Which = 'two-libraries' then TwoLibrariesCase
    else if Which = 'dollar' then DollarCase
    else if Which = 'refused' then RefusedCase(StrToInt(ParamStr(2)), ParamStr(3))
    else if Which = 'own-table' then OwnTableCase(ParamStr(2))
    else if Which = 'big' then BigCase(ParamStr(2), StrToInt(ParamStr(3)))
    else if Which = 'probe' then ProbeCase
    else if Which = 'descriptors-left' then DescriptorsLeftCase(StrToInt(ParamStr(2)))
    else if Which = 'race' then RaceCase(StrToInt(ParamStr(2)), StrToInt(ParamStr(3)))
    else if Which = 'many' then ManyCase(StrToInt(ParamStr(2)))
    else if Which = 'refused-file' then RefusedFileCase(ParamStr(2), StrToInt(ParamStr(3)), ParamStr(4))
    else if Which = 'long-name' then LongNameCase
    else if Which = 'codepage' then CodePageCase(ParamStr(2) = 'message')
    {$IFDEF LINUX}
    else if Which = 'fault' then FaultCase
    {$ENDIF}
    {$ENDIF}
    {$IFDEF MSWINDOWS}
    else if Which = 'dependency' then DependencyCase
    else if Which = 'unicode-temp' then UnicodeTempCase
    else if Which = 'shipped-dependency' then ShippedDependencyCase
    else if Which = 'old-windows' then OldWindowsCase
    else if Which = 'swapped' then SwappedCase
    else if Which = 'no-dot' then NoDotCase
    else if Which = 'system-names' then SystemNamesCase
    else if Which = 'during-load' then DuringLoadCase
    else if Which = 'security' then SecurityCase
    else if Which = 'no-handle' then NoHandleCase
    else if Which = 'in-turn' then InTurnCase
    else if Which = 'hresult-code' then HresultCodeCase
    else if Which = 'faults' then FaultsCase
    else if Which = 'other-machine' then OtherMachineCase
    else if Which = 'cut-short' then CutShortCase
    else if Which = 'pinned' then PinnedCase
    else if Which = 'wait' then WaitCase(ParamStr(3))
    else if Which = 'big' then BigCase(ParamStr(3), StrToInt(ParamStr(4)))
    else if Which = 'repeat' then RepeatCase(StrToInt(ParamStr(3)), ParamStr(4))
    else if Which = 'threads' then ThreadsCase(8, 100)
    else if Which = 'erased-header' then ErasedHeaderCase
    {$ENDIF}
    else
      Check(False, 'a known case: ' + Which);
  except
    on E: Exception do
    begin
      WriteLn('FAIL: ', E.ClassName, ': ', E.Message);
      Halt(1);
    end;
  end;
end.
