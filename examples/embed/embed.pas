{ embed: a program that carries a file inside itself as the typed constant DumpData,
  written by tarnwick into dumpdata.inc, and writes that file back out on request.
  Compiles in the fpc, objfpc and delphi modes of Free Pascal. }
program embed;

{$I dumpdata.inc}

var
  OutputFile: File;
begin
  WriteLn('Low=', Low(DumpData), ' High=', High(DumpData));
  if ParamCount = 1 then
  begin
    Assign(OutputFile, ParamStr(1));
    Rewrite(OutputFile, 1);
    BlockWrite(OutputFile, DumpData, SizeOf(DumpData));
    Close(OutputFile);
  end;
end.
