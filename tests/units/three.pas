{ three: embeds three files through three units made by tarnwick_add_unit(), and writes each
  back out into the folder it is given. Compiles in the fpc, objfpc and delphi modes. }
program three;

uses BigData, SmallData, Tiny_1;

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
  Save(ParamStr(1) + '/big.bin', BigData.DumpData, SizeOf(BigData.DumpData));
  Save(ParamStr(1) + '/small.bin', SmallData.DumpData, SizeOf(SmallData.DumpData));
  Save(ParamStr(1) + '/one.bin', Tiny_1.DumpData, SizeOf(Tiny_1.DumpData));
end.
