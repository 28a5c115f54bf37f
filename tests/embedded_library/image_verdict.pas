{ image_verdict FILE...: what the EmbeddedLibrary unit would say of each FILE's bytes as a
  library to load, without writing or loading anything. It runs the unit's own image readers
  (pascal/embeddedlibrary_elf.inc, embeddedlibrary_macho.inc, embeddedlibrary_pe.inc) and
  prints one line a file:
    accepted
    refused: REASON  the first check of the data that refuses it, of those the unit makes
                     before it writes anything: "no data", "not a whole library: ..." (every
                     way of loading), "by path: ..." (a search path that leaves the library's
                     folder through $ORIGIN, @loader_path or @rpath, and a Mach-O image's
                     load commands cut short or inconsistent, checked where the load goes by
                     path, as it always does on macOS)
    unknown: REASON  data of no format the readers know, and why the PE reader takes it
                     for none (dlopen would say what it is; the Windows half refuses it
                     with those words)
  Exit status 0 with a verdict for each, 2 when a FILE cannot be read (its line is then on
  standard error). }
program image_verdict;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils;

{$I embeddedlibrary_decimal.inc}
{$I embeddedlibrary_elf.inc}
{$I embeddedlibrary_macho.inc}
{$I embeddedlibrary_pe.inc}

function ReadAll(const Path: string; out Data: TBytes): Boolean;
var
  F: THandle;
  Size: Int64;
  Got, At: Integer;
begin
  Result := False;
  Data := nil;
  F := FileOpen(Path, fmOpenRead or fmShareDenyNone);
  if F = THandle(-1) then
    Exit;
  Size := FileSeek(F, Int64(0), 2);
  if (Size >= 0) and (Size <= High(Integer)) and (FileSeek(F, Int64(0), 0) = 0) then
  begin
    SetLength(Data, Size);
    At := 0;
    Got := 1;
    while (At < Size) and (Got > 0) do
    begin
      Got := FileRead(F, Data[At], Integer(Size) - At);
      if Got > 0 then
        Inc(At, Got);
    end;
    Result := At = Size;
  end;
  FileClose(F);
end;

// The verdict of the checks made where the load goes by path: Why, their refusal, or none.
function ByPath(const Why: string): string;
begin
  if Why <> '' then
    Result := 'refused: by path: ' + Why
  else
    Result := 'accepted';
end;

function Verdict(const Data: array of Byte): string;
var
  Image: TElfImage;
  Layout: TPELayout;
  Why: string;
begin
  if Length(Data) = 0 then
    Result := 'refused: no data'
  // ElfHeader says why only of data it takes for an ELF object.
  else if ElfHeader(Data, Image, Why) or (Why <> '') then
  begin
    Why := ElfCutShort(Data);
    if Why <> '' then
      Result := 'refused: not a whole library: ' + Why
    else
    begin
      Why := ElfMalformed(Data);
      if Why <> '' then
        Result := 'refused: a malformed library: ' + Why
      else
        Result := ByPath(ElfOriginEscape(Data));
    end;
  end
  else if (Length(Data) >= 4) and (Data[0] = $7F) and (Data[1] = Ord('E')) and (Data[2] = Ord('L')) and
     (Data[3] = Ord('F')) then
    Result := 'unknown: an ELF object of a class or byte order the reader does not know'
  else if MachOImage(Data) then
    Result := ByPath(MachOLoaderPathEscape(Data))
  else
  begin
    // The PE reader judges the rest, as the Windows half does: without MZ, no format it knows.
    Why := PEImageProblem(Data, Layout);
    if Why = '' then
      Result := 'accepted'
    else if (Length(Data) >= 2) and (Data[0] = Ord('M')) and (Data[1] = Ord('Z')) then
      Result := 'refused: not a whole library: ' + Why
    else
      Result := 'unknown: neither ELF, Mach-O nor PE (' + Why + ')';
  end;
end;

var
  Data: TBytes;
  I: Integer;
begin
  if ParamCount = 0 then
  begin
    WriteLn(ErrOutput, 'usage: image_verdict FILE...');
    Halt(2);
  end;
  for I := 1 to ParamCount do
    if ReadAll(ParamStr(I), Data) then
      WriteLn(Verdict(Data))
    else
    begin
      WriteLn(ErrOutput, 'image_verdict: cannot read ', ParamStr(I));
      ExitCode := 2;
    end;
end.
