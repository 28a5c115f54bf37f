{ EmbeddedLibrary: loads a library that a program carries as data (for instance DumpData from
  an include that tarnwick wrote). On Linux the bytes go into a sealed memory file, and
  nothing is ever on disk. Elsewhere they go into a new file in a new folder of the
  program's own inside the user's temporary folder, named from the system's random source and
  created so that an existing name makes it fail; the library is then loaded through its
  descriptor or by that full path, never by a bare name, and nothing is left on disk once it
  is freed, nor after a failure.
    Lib := LoadEmbeddedLibrary(DumpData, 'test_dll.dll');
    try
      Answer := GetEmbeddedSymbol(Lib, 'Answer');
      ...
    finally
      FreeEmbeddedLibrary(Lib);
    end;
  Windows: Unicode (W) calls throughout; the library's own dependencies are looked up in its
  own folder (which holds nothing else), the program's folder and the system's, never in the
  current folder or on PATH. Windows cannot delete a loaded library, so the file and its
  folder go when it is freed (one still loaded then, pinned, leaves them for a later load to
  remove).
  Unix: the file and its folder are removed before the load where it goes through
  the thread's own /proc/<pid>/task/<tid>/fd, else as soon as dlopen has loaded it.
  For Delphi (2009 or later) and Free Pascal, on Windows (32- and 64-bit) and Unix. This
  file holds the public functions, written once over four routines that each platform's
  half implements (below); the rest are include files beside it, to be shipped with it:
    embeddedlibrary_windows.inc   the Windows half
    embeddedlibrary_kernel32.inc  its kernel32 and advapi32 declarations
    embeddedlibrary_unix.inc      the Unix half: the folder and by-path ways
    embeddedlibrary_libc.inc      its C library declarations and flag values
    embeddedlibrary_procfd.inc    Linux: the load through /proc's descriptor folder
    embeddedlibrary_memfd.inc     Linux: the memory file way
    embeddedlibrary_elf.inc       the Unix half's reader of the ELF headers
    embeddedlibrary_macho.inc     its reader of a Mach-O image's load commands, for the load by path
    embeddedlibrary_pe.inc        the Windows half's reader of the PE headers
    embeddedlibrary_decimal.inc   Decimal, which the unit and the ELF reader share }
unit EmbeddedLibrary;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

// Delphi XE2 (CompilerVersion 23) and later name the unit with its scope, which a build
// outside the IDE does not add unless told (-NSSystem).
uses
  {$IFDEF FPC}SysUtils{$ELSE}{$IF CompilerVersion >= 23}System.SysUtils{$ELSE}SysUtils{$IFEND}{$ENDIF};

type
  {$IFNDEF FPC}
  TLibHandle = HMODULE;
  {$ENDIF}

  { ErrorCode is the system's code for the call that failed (GetLastError on Windows, errno
    on Unix); 0 where the system gives none (dlopen, dlclose, whose dlerror text is in the
    message) and where the unit finds something wrong that has no code (bytes read back that
    differ, a link in its folder's place, another file loaded); else the system's code that
    the unit gives its own refusals:
      87 on Windows, 22 on Unix (an invalid argument): a refused name, empty data, data that
        is not a whole library; on Windows a module handed back that is not the file written,
        or one that erased its own headers as it started;
        on Unix, by path, a '$' in the path or a $ORIGIN that leads out of the folder
      13 (EACCES, Unix): a temporary folder that others may change, or the unit's own folder
        replaced by another user's
      24 (EMFILE, Unix): every descriptor number names a library loaded before
      5 (EIO, Unix) and 29 (ERROR_WRITE_FAULT, Windows): a write that makes no progress }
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

{$IFNDEF MSWINDOWS}
uses
  {$IFDEF FPC}BaseUnix{$IFDEF LINUX}, Unix{$ENDIF}{$ELSE}Posix.SysStat{$ENDIF};
{$ENDIF}

const
  FolderPrefix = 'embedded-';
  RandomBytes = 16;  // 128 bits: the folder's name cannot be guessed

{$IFDEF MSWINDOWS}
  InvalidArgument = 87;  // ERROR_INVALID_PARAMETER
{$ELSE}
  InvalidArgument = 22;  // EINVAL
{$ENDIF}

// After, when given, follows the code: what a failure's clean-up could not undo, with its own.
procedure Fail(const Step, Path: string; Code: Cardinal; const Detail: string; const After: string = '');
var
  E: EEmbeddedLibrary;
  Text: string;
begin
  Text := 'EmbeddedLibrary: cannot ' + Step + ' ' + Path + ': ';
  if Detail <> '' then
    Text := Text + Detail
  else
    // SysErrorMessage takes an Integer, and GetLastError's codes go past High(Integer) (an
    // HRESULT, say): passed as they are, range checks would raise ERangeError here.
    Text := Text + SysErrorMessage(Integer(Code));
  if Code <> 0 then
    Text := Text + ' (error ' + IntToStr(Code) + ')';
  E := EEmbeddedLibrary.Create(Text + After);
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

{$I embeddedlibrary_decimal.inc}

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

{ Each platform's half implements the same four routines, over which the public functions
  below are written once:
    CheckData(Data, FileName, out Image)  refuses, before anything is written, data that the
      system's loader would read past the end of, and names the platform cannot create;
      Image keeps what the load needs to know of the data afterwards
    LoadData(Data, FileName, Image, var Lib)  writes the data and loads it; on failure it
      raises EEmbeddedLibrary with nothing left behind
    SymbolIn(Handle, Name)  the symbol's address, nil when absent
    Unload(var Lib)  frees a library loaded (Lib.Handle is not 0) and removes what is left }
{$IFDEF MSWINDOWS}
  {$I embeddedlibrary_windows.inc}
{$ELSE}
  {$I embeddedlibrary_unix.inc}
{$ENDIF}

function LoadEmbeddedLibrary(const Data: array of Byte; const FileName: string): TEmbeddedLibrary;
var
  Image: TImageFacts;
begin
  CheckRequest(Length(Data), FileName);
  CheckData(Data, FileName, Image);
  Result.Handle := 0;
  Result.Path := '';
  Result.FileW := '';
  Result.FolderW := '';
  LoadData(Data, FileName, Image, Result);
end;

function GetEmbeddedSymbol(const Lib: TEmbeddedLibrary; const Name: string): Pointer;
begin
  // The system takes a handle of 0 for the program itself: dlsym(NULL, ...) searches every
  // library the program has, GetProcAddress(0, ...) the program's own exports.
  if Lib.Handle = 0 then
    Result := nil
  else
    Result := SymbolIn(Lib.Handle, Name);
end;

procedure FreeEmbeddedLibrary(var Lib: TEmbeddedLibrary);
begin
  if Lib.Handle = 0 then
    Exit;
  Unload(Lib);
end;

end.
