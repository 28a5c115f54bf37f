{ What the EmbeddedLibrary unit's Mach-O reader (pascal/embeddedlibrary_macho.inc, compiled
  here on its own) says of a file's bytes, without loading them: one line,
    accepted                 a Mach-O image or fat file the load by path takes,
    refused: REASON          the refusal that the load by path raises with 22,
    unknown: REASON          bytes of no format the reader knows.
  Exit 2 when the file cannot be read. tests/macho_reader_test.sh drives it with a table.
    macho_verdict FILE }
program macho_verdict;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils;

{$I embeddedlibrary_macho.inc}

var
  Input: File;
  Data: array of Byte;
  Why: string;
begin
  Data := nil;
  AssignFile(Input, ParamStr(1));
  {$I-}
  Reset(Input, 1);
  {$I+}
  if IOResult <> 0 then
  begin
    WriteLn(ErrOutput, 'macho_verdict: cannot open ', ParamStr(1));
    Halt(2);
  end;
  SetLength(Data, FileSize(Input));
  if Length(Data) > 0 then
    BlockRead(Input, Data[0], Length(Data));
  CloseFile(Input);
  if not MachOImage(Data) then
    WriteLn('unknown: no Mach-O header nor fat header')
  else
  begin
    Why := MachOLoaderPathEscape(Data);
    if Why = '' then
      WriteLn('accepted')
    else
      WriteLn('refused: ', Why);
  end;
end.
