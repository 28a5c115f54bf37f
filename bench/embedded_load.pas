{ The time EmbeddedLibrary takes to load a library: reads FILE into memory once, then loads
  and frees it ROUNDS times, and prints the median time of one load in milliseconds
  (Linux: the clock is clock_gettime's monotonic one).
    embedded_load FILE ROUNDS }
program embedded_load;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils, Classes, EmbeddedLibrary;

type
  TTimeSpec = record
    Seconds, Nanoseconds: NativeInt;
  end;

function clock_gettime(Clock: Integer; var Time: TTimeSpec): Integer; cdecl; external 'c';

function Milliseconds: Double;
var
  T: TTimeSpec;
begin
  clock_gettime(1, T);  // CLOCK_MONOTONIC
  Result := T.Seconds * 1000.0 + T.Nanoseconds / 1000000.0;
end;

var
  Stream: TFileStream;
  Data: array of Byte;
  Lib: TEmbeddedLibrary;
  Times: array of Double;
  I, J, Rounds: Integer;
  Start: Double;
  T: Double;
begin
  Stream := TFileStream.Create(ParamStr(1), fmOpenRead);
  SetLength(Data, Stream.Size);
  Stream.ReadBuffer(Data[0], Length(Data));
  Stream.Free;
  Rounds := StrToInt(ParamStr(2));
  SetLength(Times, Rounds);
  for I := 0 to Rounds - 1 do
  begin
    Start := Milliseconds;
    Lib := LoadEmbeddedLibrary(Data, 'bench.so');
    FreeEmbeddedLibrary(Lib);
    Times[I] := Milliseconds - Start;
  end;
  for I := 1 to Rounds - 1 do
    for J := I downto 1 do
      if Times[J] < Times[J - 1] then
      begin
        T := Times[J];
        Times[J] := Times[J - 1];
        Times[J - 1] := T;
      end;
  WriteLn(Format('%.2f', [Times[Rounds div 2]]));
end.
