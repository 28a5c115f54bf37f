{ embed_lazarus: the Lazarus form of the embed example, carrying two files through two units,
  PayloadData and NotesData, each holding its own DumpData. The project's Execute-before
  command (Project Options, Compiler Commands) runs dump_payloads.sh, which has tarnwick
  dump payload.txt and notes.txt into the units' includes before every build; the program
  writes the embedded bytes back out. }
program embed_lazarus;

{$mode objfpc}{$H+}

uses PayloadData, NotesData;

procedure Save(const Name: String; const Data; Size: LongInt);
var
  OutputFile: File;
begin
  AssignFile(OutputFile, Name);
  Rewrite(OutputFile, 1);
  BlockWrite(OutputFile, Data, Size);
  CloseFile(OutputFile);
end;

begin
  WriteLn('payload=', SizeOf(PayloadData.DumpData), ' notes=', SizeOf(NotesData.DumpData));
  if ParamCount = 2 then
  begin
    Save(ParamStr(1), PayloadData.DumpData, SizeOf(PayloadData.DumpData));
    Save(ParamStr(2), NotesData.DumpData, SizeOf(NotesData.DumpData));
  end;
end.
