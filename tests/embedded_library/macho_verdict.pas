{ macho_verdict FILE...: what the EmbeddedLibrary unit's Mach-O reader
  (pascal/embeddedlibrary_macho.inc, compiled here on its own) says of each FILE's bytes,
  without loading them, one line a file, in image_verdict's words:
    accepted
    refused: by path: REASON  the refusal that the load by path (macOS's only way) raises
                              with 22, before anything is written
    unknown: REASON           bytes of no format the reader knows
  Exit status 0 with a verdict for each, 2 when a FILE cannot be read.
  tests/macho_reader_test.sh drives it with the rows of tests/embedded_library/macho_rows.sh. }
program macho_verdict;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils;

{$I embeddedlibrary_macho.inc}

function ReadAll(const Path: string; out Data: TBytes): Boolean;
var
  Input: File;
begin
  Data := nil;
  AssignFile(Input, Path);
  {$I-}
  Reset(Input, 1);
  {$I+}
  Result := IOResult = 0;
  if not Result then
    Exit;
  SetLength(Data, FileSize(Input));
  if Length(Data) > 0 then
    BlockRead(Input, Data[0], Length(Data));
  CloseFile(Input);
end;

var
  Data: TBytes;
  Why: string;
  I: Integer;
begin
  for I := 1 to ParamCount do
    if not ReadAll(ParamStr(I), Data) then
    begin
      WriteLn(ErrOutput, 'macho_verdict: cannot read ', ParamStr(I));
      ExitCode := 2;
    end
    else if not MachOImage(Data) then
      WriteLn('unknown: no Mach-O header nor fat header')
    else
    begin
      Why := MachOLoaderPathEscape(Data);
      if Why = '' then
        WriteLn('accepted')
      else
        WriteLn('refused: by path: ', Why);
    end;
end.
