{ Carries test_dll (dumped into dumpdata.inc by tarnwick) inside itself, loads it through the
  EmbeddedLibrary unit, calls its Answer and checks it: prints "Answer: 42" and exits 0, or
  says what failed and exits 1. }
program load_test_dll;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, EmbeddedLibrary;

{$I dumpdata.inc}

type
  TAnswer = function: LongInt; cdecl;

var
  Lib: TEmbeddedLibrary;
  Answer: TAnswer;
begin
  try
    Lib := LoadEmbeddedLibrary(DumpData, 'test_dll.dll');
    try
      Answer := TAnswer(GetEmbeddedSymbol(Lib, 'Answer'));
      if not Assigned(Answer) then
        raise Exception.Create('test_dll has no function Answer');
      WriteLn('Answer: ', Answer());
      if Answer() <> 42 then
        raise Exception.Create('test_dll gave the wrong answer');
    finally
      FreeEmbeddedLibrary(Lib);
    end;
  except
    on E: Exception do
    begin
      WriteLn(E.Message);
      ExitCode := 1;
    end;
  end;
end.
