{ embed_units: a program that carries two files inside itself through two units, greeting
  and farewell, which make writes from greeting.bin and farewell.bin; each unit holds the
  include tarnwick wrote, so each has its own DumpData. Writes both files back out on
  request. Compiles in the fpc, objfpc and delphi modes of Free Pascal. }
program embed_units;

uses greeting, farewell;

procedure Save(const Name: String; const Data; Size: LongInt);
var
  OutputFile: File;
begin
  Assign(OutputFile, Name);
  Rewrite(OutputFile, 1);
  BlockWrite(OutputFile, Data, Size);
  Close(OutputFile);
end;

begin
  WriteLn('greeting=', SizeOf(greeting.DumpData), ' farewell=', SizeOf(farewell.DumpData));
  if ParamCount = 2 then
  begin
    Save(ParamStr(1), greeting.DumpData, SizeOf(greeting.DumpData));
    Save(ParamStr(2), farewell.DumpData, SizeOf(farewell.DumpData));
  end;
end.
