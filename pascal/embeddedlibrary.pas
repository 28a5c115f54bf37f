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
  folder, the program's folder and the system's, never in the current folder or on PATH.
  Windows cannot delete a loaded library, so the file and its folder go when it is freed
  (one still loaded then, pinned, leaves them for a later load to remove).
  Unix: the file and its folder are removed before the load where it goes through
  the thread's own /proc/<pid>/task/<tid>/fd, else as soon as dlopen has loaded it.
  For Delphi (2009 or later) and Free Pascal, on Windows (32- and 64-bit) and Unix. Each
  platform's half is an include file beside this one (embeddedlibrary_windows.inc,
  embeddedlibrary_unix.inc), and each includes the reader of its own image format
  (embeddedlibrary_pe.inc; embeddedlibrary_elf.inc, and embeddedlibrary_macho.inc for the
  load by path); embeddedlibrary_decimal.inc holds a routine the unit and the ELF reader
  share: ship the seven together. }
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

procedure Fail(const Step, Path: string; Code: Cardinal; const Detail: string);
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

{$IFDEF MSWINDOWS}
  {$I embeddedlibrary_windows.inc}
{$ELSE}
  {$I embeddedlibrary_unix.inc}
{$ENDIF}

end.
