{ The library the example embeds: one function, Answer, which gives 42. fpc makes it
  test_dll.dll for Windows, libtest_dll.so for Linux. }
library test_dll;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

function Answer: LongInt; cdecl;
begin
  Result := 42;
end;

exports
  Answer;

end.
