{ embed_lazarus: the Lazarus form of the embed example. The project's Execute-before
  command (Project Options, Compiler Commands) runs tarnwick, which writes payload.txt
  into dumpdata.inc before every build; the program writes the embedded bytes back out. }
program embed_lazarus;

{$mode objfpc}{$H+}

{$I dumpdata.inc}

var
  OutputFile: File;
begin
  WriteLn('Low=', Low(DumpData), ' High=', High(DumpData));
  if ParamCount = 1 then
  begin
    AssignFile(OutputFile, ParamStr(1));
    Rewrite(OutputFile, 1);
    BlockWrite(OutputFile, DumpData, SizeOf(DumpData));
    CloseFile(OutputFile);
  end;
end.
