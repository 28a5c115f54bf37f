{ What EmbeddedLibrary's checks of ELF data before a load cost against dlopen of the same
  file: the fastest of ROUNDS runs of the checks made on the bytes (whole, well formed, and
  the by-path $ORIGIN check), and of dlopen with dlclose by the file's path, in milliseconds.
    elf_check FILE ROUNDS }
program elf_check;

{$MODE DELPHI}

uses
  SysUtils, Classes, dl;

{$I embeddedlibrary_decimal.inc}
{$I embeddedlibrary_elf.inc}

{$I bench_common.inc}

var
  Data: TBytes;
  Round, Rounds: Integer;
  Started, Took, Check, Load: Double;
  Verdict: string;
  Handle: Pointer;
begin
  Data := FileBytes(ParamStr(1));
  Rounds := StrToInt(ParamStr(2));
  Check := 1e9;
  Load := 1e9;
  Verdict := '';
  for Round := 1 to Rounds do
  begin
    Started := Milliseconds;
    Verdict := ElfCutShort(Data) + ElfMalformed(Data) + ElfOriginEscape(Data);
    Took := Milliseconds - Started;
    if Took < Check then Check := Took;
    Started := Milliseconds;
    Handle := dlopen(PAnsiChar(AnsiString(ExpandFileName(ParamStr(1)))), RTLD_NOW);
    if Handle = nil then
    begin
      WriteLn('dlopen: ', dlerror);
      Halt(1);
    end;
    dlclose(Handle);
    Took := Milliseconds - Started;
    if Took < Load then Load := Took;
  end;
  if Verdict <> '' then
    WriteLn('refused: ', Copy(Verdict, 1, 200));
  WriteLn(Format('checks %.3f ms, dlopen %.3f ms', [Check, Load]));
end.
