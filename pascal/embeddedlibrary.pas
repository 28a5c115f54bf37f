{ EmbeddedLibrary: loads a library that a program carries as data (for instance DumpData from
  an include that tarnwick wrote). The bytes go into a new file in a new folder of the
  program's own inside the user's temporary folder, named from the system's random source and
  created so that an existing name makes it fail; the library is then loaded by that full
  path, never by a bare name, and nothing is left on disk once it is freed, nor after a
  failure.
    Lib := LoadEmbeddedLibrary(DumpData, 'test_dll.dll');
    try
      Answer := GetEmbeddedSymbol(Lib, 'Answer');
      ...
    finally
      FreeEmbeddedLibrary(Lib);
    end;
  Windows: Unicode (W) calls throughout; the library's own dependencies are looked up in its
  folder, the program's folder and the system's, never in the current folder or on PATH.
  Windows cannot delete a loaded library, so the file and its folder go when it is freed.
  Unix: the file and its folder are removed as soon as dlopen has loaded it.
  For Delphi (2009 or later) and Free Pascal, on Windows (32- and 64-bit) and Unix. }
unit EmbeddedLibrary;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

uses
  SysUtils;

type
  {$IFNDEF FPC}
  TLibHandle = HMODULE;
  {$ENDIF}

  { ErrorCode is the system's code for the step that failed (GetLastError on Windows, errno
    on Unix), 0 where the system gives none (dlopen, dlclose), or the platform's code for
    an invalid argument (87 on Windows, 22 on Unix) for a refused name or empty data. }
  EEmbeddedLibrary = class(Exception)
  public
    ErrorCode: Cardinal;
  end;

  TEmbeddedLibrary = record
    Handle: TLibHandle;  // HMODULE on Windows, dlopen's handle on Unix; 0 when not loaded
    Path: string;        // the full path of the file written, for messages
    // The unit's own: what FreeEmbeddedLibrary removes (Windows only).
    FileW, FolderW: UnicodeString;
  end;

function LoadEmbeddedLibrary(const Data: array of Byte; const FileName: string): TEmbeddedLibrary;
function GetEmbeddedSymbol(const Lib: TEmbeddedLibrary; const Name: string): Pointer;  // nil when absent
procedure FreeEmbeddedLibrary(var Lib: TEmbeddedLibrary);

implementation

const
  FolderPrefix = 'embedded-';
  RandomBytes = 16;  // 128 bits: the folder's name cannot be guessed

{$IFDEF MSWINDOWS}
const
  Kernel32 = 'kernel32.dll';
  InvalidArgument = 87;  // ERROR_INVALID_PARAMETER
  GENERIC_WRITE = $40000000;
  CREATE_NEW = 1;
  FILE_ATTRIBUTE_NORMAL = $80;
  INVALID_HANDLE_VALUE = THandle(-1);
  LOAD_WITH_ALTERED_SEARCH_PATH = $8;
  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = $100;
  LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = $1000;
  MaxWrite = $40000000;  // WriteFile's count is 32 bits

function GetTempPathW(nBufferLength: Cardinal; lpBuffer: PWideChar): Cardinal; stdcall; external Kernel32;
function CreateDirectoryW(lpPathName: PWideChar; lpSecurityAttributes: Pointer): LongBool; stdcall; external Kernel32;
function RemoveDirectoryW(lpPathName: PWideChar): LongBool; stdcall; external Kernel32;
function CreateFileW(lpFileName: PWideChar; dwDesiredAccess, dwShareMode: Cardinal; lpSecurityAttributes: Pointer;
  dwCreationDisposition, dwFlagsAndAttributes: Cardinal; hTemplateFile: THandle): THandle; stdcall; external Kernel32;
function WriteFile(hFile: THandle; lpBuffer: Pointer; nNumberOfBytesToWrite: Cardinal;
  var lpNumberOfBytesWritten: Cardinal; lpOverlapped: Pointer): LongBool; stdcall; external Kernel32;
function CloseHandle(hObject: THandle): LongBool; stdcall; external Kernel32;
function DeleteFileW(lpFileName: PWideChar): LongBool; stdcall; external Kernel32;
function LoadLibraryExW(lpLibFileName: PWideChar; hFile: THandle; dwFlags: Cardinal): TLibHandle; stdcall; external Kernel32;
function FreeLibrary(hLibModule: TLibHandle): LongBool; stdcall; external Kernel32;
function GetProcAddress(hModule: TLibHandle; lpProcName: PAnsiChar): Pointer; stdcall; external Kernel32;
function GetLastError: Cardinal; stdcall; external Kernel32;
// RtlGenRandom, the system's random source since Windows XP (what rand_s reads).
function RtlGenRandom(RandomBuffer: Pointer; RandomBufferLength: Cardinal): ByteBool; stdcall;
  external 'advapi32.dll' name 'SystemFunction036';
{$ELSE}
const
  // dlopen and the rest are in libdl on Linux (glibc before 2.34), in the C library elsewhere.
  {$IF defined(FPC) and (defined(DARWIN) or defined(BSD))}
  LibC = 'c';
  LibDL = 'c';
  {$ELSEIF defined(FPC)}
  LibC = 'c';
  LibDL = 'dl';
  {$ELSEIF defined(MACOS)}
  LibC = '/usr/lib/libc.dylib';
  LibDL = '/usr/lib/libc.dylib';
  {$ELSE}
  LibC = 'libc.so.6';
  LibDL = 'libdl.so.2';
  {$IFEND}
  InvalidArgument = 22;  // EINVAL
  EINTR = 4;
  O_RDONLY = 0;
  O_WRONLY = 1;
  {$IF defined(DARWIN) or defined(MACOS) or defined(BSD) or defined(FREEBSD)}
  O_CREAT = $200;
  O_EXCL = $800;
  O_NOFOLLOW = $100;
  {$IF defined(FREEBSD)}
  O_CLOEXEC = $100000;
  {$ELSE}
  O_CLOEXEC = $1000000;
  {$IFEND}
  {$ELSE}
  // Linux
  O_CREAT = $40;
  O_EXCL = $80;
  {$IF defined(CPUARM) or defined(CPUAARCH64) or defined(CPUARM64) or defined(CPUPOWERPC)}
  O_NOFOLLOW = $8000;
  {$ELSE}
  O_NOFOLLOW = $20000;
  {$IFEND}
  O_CLOEXEC = $80000;
  {$IFEND}
  RTLD_NOW = 2;
  FolderMode = $1C0;  // 0700 (Delphi has no octal literals)
  FileMode = $1C0;
  MaxWrite = $40000000;

type
  TSSize = NativeInt;
  TSize = NativeUInt;

function c_open(Path: PAnsiChar; Flags: Integer): Integer; cdecl; varargs; external LibC name 'open';
function c_read(Fd: Integer; Buf: Pointer; Count: TSize): TSSize; cdecl; external LibC name 'read';
function c_write(Fd: Integer; Buf: Pointer; Count: TSize): TSSize; cdecl; external LibC name 'write';
function c_close(Fd: Integer): Integer; cdecl; external LibC name 'close';
function c_mkdir(Path: PAnsiChar; Mode: Cardinal): Integer; cdecl; external LibC name 'mkdir';
function c_rmdir(Path: PAnsiChar): Integer; cdecl; external LibC name 'rmdir';
function c_unlink(Path: PAnsiChar): Integer; cdecl; external LibC name 'unlink';
{$IF defined(DARWIN) or defined(MACOS) or defined(BSD) or defined(FREEBSD)}
function c_errno: PInteger; cdecl; external LibC name '__error';
{$ELSE}
function c_errno: PInteger; cdecl; external LibC name '__errno_location';
{$IFEND}
function c_dlopen(FileName: PAnsiChar; Flags: Integer): Pointer; cdecl; external LibDL name 'dlopen';
function c_dlsym(Handle: Pointer; Name: PAnsiChar): Pointer; cdecl; external LibDL name 'dlsym';
function c_dlclose(Handle: Pointer): Integer; cdecl; external LibDL name 'dlclose';
function c_dlerror: PAnsiChar; cdecl; external LibDL name 'dlerror';
{$ENDIF}

procedure Fail(const Step, Path: string; Code: Cardinal; const Detail: string);
var
  E: EEmbeddedLibrary;
  Text: string;
begin
  Text := 'EmbeddedLibrary: cannot ' + Step + ' ' + Path + ': ';
  if Detail <> '' then
    Text := Text + Detail
  else
    Text := Text + SysErrorMessage(Code);
  if Code <> 0 then
    Text := Text + ' (error ' + IntToStr(Code) + ')';
  E := EEmbeddedLibrary.Create(Text);
  E.ErrorCode := Code;
  raise E;
end;

function PlainName(const FileName: string): Boolean;
var
  I: Integer;
begin
  Result := (FileName <> '') and (FileName <> '.') and (FileName <> '..');
  for I := 1 to Length(FileName) do
    // A colon on Windows names a drive or an alternate data stream; #0 would end the name early.
    if (FileName[I] = '/') or (FileName[I] = '\') or (FileName[I] = #0)
       {$IFDEF MSWINDOWS} or (FileName[I] = ':'){$ENDIF} then
      Result := False;
end;

// Refuses, before anything is written, a name that is not a plain file name and empty data.
procedure CheckRequest(DataLength: NativeInt; const FileName: string);
begin
  if not PlainName(FileName) then
    Fail('use the name', '"' + StringReplace(FileName, #0, '#0', [rfReplaceAll]) + '"', InvalidArgument,
      'not a plain file name');
  if DataLength = 0 then
    Fail('write', FileName, InvalidArgument, 'no data');
end;

function Hex(const Bytes: array of Byte): string;
const
  Digits: array[0..15] of Char = '0123456789abcdef';
var
  I: Integer;
begin
  Result := '';
  for I := 0 to High(Bytes) do
    Result := Result + Digits[Bytes[I] shr 4] + Digits[Bytes[I] and 15];
end;

{$IFDEF MSWINDOWS}

// Removes the file and the folder after a failure. Where the file cannot be deleted (Wine
// keeps a library whose load failed mapped, and refuses to delete it until the process
// ends), both stay, and Left says so for the message; the failure's own code is kept.
procedure RemoveAfterFailure(const FileW, FolderW: UnicodeString; var Left: string);
var
  Code: Cardinal;
begin
  if (FileW <> '') and not DeleteFileW(PWideChar(FileW)) then
  begin
    Code := GetLastError;
    Left := '; the file could not be removed (error ' + IntToStr(Code) + ') and stays there';
    Exit;
  end;
  RemoveDirectoryW(PWideChar(FolderW));
end;

function LoadEmbeddedLibrary(const Data: array of Byte; const FileName: string): TEmbeddedLibrary;
var
  Buffer: array of WideChar;
  Length_: Cardinal;
  Random: array[0..RandomBytes - 1] of Byte;
  Temp, FolderW, FileW: UnicodeString;
  Handle: THandle;
  Written, Chunk: Cardinal;
  Done: NativeInt;
  Code: Cardinal;
  Left: string;
  Lib: TLibHandle;
begin
  CheckRequest(Length(Data), FileName);

  SetLength(Buffer, 261);
  repeat
    Length_ := GetTempPathW(Length(Buffer), @Buffer[0]);
    if Length_ = 0 then
      Fail('find', 'the temporary folder', GetLastError, '');
    if Length_ < Cardinal(Length(Buffer)) then
      Break;
    SetLength(Buffer, Length_ + 1);
  until False;
  SetString(Temp, PWideChar(@Buffer[0]), Length_);

  if not RtlGenRandom(@Random[0], SizeOf(Random)) then
    Fail('draw a random name in', string(Temp), GetLastError, '');
  FolderW := Temp + UnicodeString(FolderPrefix + Hex(Random));
  if not CreateDirectoryW(PWideChar(FolderW), nil) then
    Fail('create the folder', string(FolderW), GetLastError, '');

  FileW := FolderW + '\' + UnicodeString(FileName);
  Handle := CreateFileW(PWideChar(FileW), GENERIC_WRITE, 0, nil, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  if Handle = INVALID_HANDLE_VALUE then
  begin
    Code := GetLastError;
    RemoveDirectoryW(PWideChar(FolderW));
    Fail('create', string(FileW), Code, '');
  end;
  Done := 0;
  while Done < Length(Data) do
  begin
    Chunk := MaxWrite;
    if Length(Data) - Done < Chunk then
      Chunk := Length(Data) - Done;
    if not WriteFile(Handle, @Data[Done], Chunk, Written, nil) or (Written = 0) then
    begin
      Code := GetLastError;
      CloseHandle(Handle);
      Left := '';
      RemoveAfterFailure(FileW, FolderW, Left);
      Fail('write', string(FileW), Code, '');
    end;
    Inc(Done, Written);
  end;
  if not CloseHandle(Handle) then
  begin
    Code := GetLastError;
    Left := '';
    RemoveAfterFailure(FileW, FolderW, Left);
    Fail('close', string(FileW), Code, '');
  end;

  Lib := LoadLibraryExW(PWideChar(FileW), 0, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR or LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // Windows 7 without update KB2533623 knows neither flag and answers 87.
  if (Lib = 0) and (GetLastError = InvalidArgument) then
    Lib := LoadLibraryExW(PWideChar(FileW), 0, LOAD_WITH_ALTERED_SEARCH_PATH);
  if Lib = 0 then
  begin
    Code := GetLastError;
    Left := '';
    RemoveAfterFailure(FileW, FolderW, Left);
    Fail('load', string(FileW), Code, SysErrorMessage(Code) + Left);
  end;
  Result.Handle := Lib;
  Result.Path := string(FileW);
  Result.FileW := FileW;
  Result.FolderW := FolderW;
end;

function GetEmbeddedSymbol(const Lib: TEmbeddedLibrary; const Name: string): Pointer;
begin
  Result := GetProcAddress(Lib.Handle, PAnsiChar(AnsiString(Name)));
end;

procedure FreeEmbeddedLibrary(var Lib: TEmbeddedLibrary);
var
  Code: Cardinal;
  Step, Path: string;
begin
  if Lib.Handle = 0 then
    Exit;
  Code := 0;
  if not FreeLibrary(Lib.Handle) then
  begin
    Code := GetLastError;
    Step := 'free';
    Path := Lib.Path;
  end;
  Lib.Handle := 0;
  if (Code = 0) and not DeleteFileW(PWideChar(Lib.FileW)) then
  begin
    Code := GetLastError;
    Step := 'delete';
    Path := Lib.Path;
  end;
  if (Code = 0) and not RemoveDirectoryW(PWideChar(Lib.FolderW)) then
  begin
    Code := GetLastError;
    Step := 'remove the folder';
    Path := string(Lib.FolderW);
  end;
  Lib.FileW := '';
  Lib.FolderW := '';
  if Code <> 0 then
    Fail(Step, Path, Code, '');
end;

{$ELSE}

function Errno: Cardinal;
begin
  Result := Cardinal(c_errno^);
end;

// The bytes of a path as the system takes them: UTF-8 where string is UTF-16 (Delphi),
// the string's own bytes otherwise (Free Pascal).
function SysPath(const Path: string): RawByteString;
begin
  {$IFDEF UNICODE}
  Result := UTF8Encode(Path);
  {$ELSE}
  Result := Path;
  {$ENDIF}
end;

function DlText: string;
var
  Text: PAnsiChar;
begin
  Text := c_dlerror;
  if Text = nil then
    Result := 'unknown failure'
  else
    Result := string(UTF8String(Text));
end;

procedure DrawRandom(var Buf: array of Byte);
var
  Fd: Integer;
  Got: TSSize;
  Done: Integer;
  Code: Cardinal;
begin
  Fd := c_open('/dev/urandom', O_RDONLY or O_CLOEXEC);
  if Fd < 0 then
    Fail('open', '/dev/urandom', Errno, '');
  Done := 0;
  while Done < Length(Buf) do
  begin
    Got := c_read(Fd, @Buf[Done], Length(Buf) - Done);
    if Got <= 0 then
    begin
      Code := 0;
      if Got < 0 then
        Code := Errno;
      if Code = EINTR then
        Continue;
      c_close(Fd);
      Fail('read', '/dev/urandom', Code, '');
    end;
    Inc(Done, Got);
  end;
  c_close(Fd);
end;

function LoadEmbeddedLibrary(const Data: array of Byte; const FileName: string): TEmbeddedLibrary;
var
  Temp, Folder, FilePath: string;
  Random: array[0..RandomBytes - 1] of Byte;
  Fd: Integer;
  Done: NativeInt;
  Got: TSSize;
  Chunk: TSize;
  Code: Cardinal;
  Handle: Pointer;
  Detail: string;
begin
  CheckRequest(Length(Data), FileName);

  Temp := GetEnvironmentVariable('TMPDIR');
  if Temp = '' then
    Temp := '/tmp';
  if Temp[Length(Temp)] <> '/' then
    Temp := Temp + '/';
  DrawRandom(Random);
  Folder := Temp + FolderPrefix + Hex(Random);
  if c_mkdir(PAnsiChar(SysPath(Folder)), FolderMode) <> 0 then
    Fail('create the folder', Folder, Errno, '');

  FilePath := Folder + '/' + FileName;
  Fd := c_open(PAnsiChar(SysPath(FilePath)), O_WRONLY or O_CREAT or O_EXCL or O_NOFOLLOW or O_CLOEXEC, FileMode);
  if Fd < 0 then
  begin
    Code := Errno;
    c_rmdir(PAnsiChar(SysPath(Folder)));
    Fail('create', FilePath, Code, '');
  end;
  Done := 0;
  while Done < Length(Data) do
  begin
    Chunk := MaxWrite;
    if TSize(Length(Data) - Done) < Chunk then
      Chunk := Length(Data) - Done;
    Got := c_write(Fd, @Data[Done], Chunk);
    if Got <= 0 then
    begin
      Code := 0;
      if Got < 0 then
        Code := Errno;
      if Code = EINTR then
        Continue;
      c_close(Fd);
      c_unlink(PAnsiChar(SysPath(FilePath)));
      c_rmdir(PAnsiChar(SysPath(Folder)));
      Fail('write', FilePath, Code, '');
    end;
    Inc(Done, Got);
  end;
  if c_close(Fd) <> 0 then
  begin
    Code := Errno;
    c_unlink(PAnsiChar(SysPath(FilePath)));
    c_rmdir(PAnsiChar(SysPath(Folder)));
    Fail('close', FilePath, Code, '');
  end;

  Handle := c_dlopen(PAnsiChar(SysPath(FilePath)), RTLD_NOW);
  if Handle = nil then
  begin
    Detail := DlText;
    c_unlink(PAnsiChar(SysPath(FilePath)));
    c_rmdir(PAnsiChar(SysPath(Folder)));
    Fail('load', FilePath, 0, Detail);
  end;
  // Loaded: the file and its folder go now, so that nothing stays even if the program is killed.
  Code := 0;
  if c_unlink(PAnsiChar(SysPath(FilePath))) <> 0 then
  begin
    Code := Errno;
    Detail := 'delete';
  end
  else if c_rmdir(PAnsiChar(SysPath(Folder))) <> 0 then
  begin
    Code := Errno;
    Detail := 'remove the folder';
  end;
  if Code <> 0 then
  begin
    c_dlclose(Handle);
    c_unlink(PAnsiChar(SysPath(FilePath)));
    c_rmdir(PAnsiChar(SysPath(Folder)));
    Fail(Detail, FilePath, Code, '');
  end;
  Result.Handle := TLibHandle(Handle);
  Result.Path := FilePath;
  Result.FileW := '';
  Result.FolderW := '';
end;

function GetEmbeddedSymbol(const Lib: TEmbeddedLibrary; const Name: string): Pointer;
begin
  Result := c_dlsym(Pointer(Lib.Handle), PAnsiChar(SysPath(Name)));
end;

procedure FreeEmbeddedLibrary(var Lib: TEmbeddedLibrary);
var
  Handle: Pointer;
begin
  if Lib.Handle = 0 then
    Exit;
  Handle := Pointer(Lib.Handle);
  Lib.Handle := 0;
  if c_dlclose(Handle) <> 0 then
    Fail('free', Lib.Path, 0, DlText);
end;

{$ENDIF}

end.
