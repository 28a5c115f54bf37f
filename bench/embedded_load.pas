{ The time EmbeddedLibrary takes to load and free a library on Linux: reads FILE (a library
  whose Answer gives 42) into memory once, then loads and frees it ROUNDS times and prints
  the fastest round in milliseconds. With "floor", each round also loads and frees the same
  bytes through bench/embedded_floor.c, a bare memory-file loader linked in as an object,
  the two taking turns (which goes first alternates), and the line is the unit's fastest,
  the floor's fastest and their ratio: both see the same moments of the machine's load,
  which separate runs would not. The clock is clock_gettime's monotonic one.
    embedded_load FILE ROUNDS [floor] }
program embedded_load;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$L embedded_floor.o}

uses
  SysUtils, Classes, EmbeddedLibrary;

type
  TTimeSpec = record
    Seconds, Nanoseconds: NativeInt;
  end;
  TAnswer = function: Integer; cdecl;

function clock_gettime(Clock: Integer; var Time: TTimeSpec): Integer; cdecl; external 'c';
function floor_load(Data: Pointer; Size: NativeUInt): Pointer; cdecl; external name 'floor_load';
procedure floor_free(Handle: Pointer); cdecl; external name 'floor_free';
function dlsym(Handle: Pointer; Name: PAnsiChar): Pointer; cdecl; external 'dl';

// Whole nanoseconds, then one division by a Double: fpc would take a bare 1000.0 as a
// Single, whose 24 bits leave steps of 1/16 ms once the machine has been up a while.
function Milliseconds: Double;
const
  NanosecondsPerMillisecond: Double = 1000000;
var
  T: TTimeSpec;
begin
  clock_gettime(1, T);  // CLOCK_MONOTONIC
  Result := (Int64(T.Seconds) * 1000000000 + T.Nanoseconds) / NanosecondsPerMillisecond;
end;

var
  Data: array of Byte;

// One load and free by the unit; the first also makes sure that the library loaded is it.
function UnitRound(First: Boolean): Double;
var
  Lib: TEmbeddedLibrary;
  Start: Double;
begin
  Start := Milliseconds;
  Lib := LoadEmbeddedLibrary(Data, 'bench.so');
  if First and (TAnswer(GetEmbeddedSymbol(Lib, 'Answer'))() <> 42) then
    raise Exception.Create('the unit loaded a library whose Answer is not 42');
  FreeEmbeddedLibrary(Lib);
  Result := Milliseconds - Start;
end;

function FloorRound(First: Boolean): Double;
var
  Handle: Pointer;
  Start: Double;
begin
  Start := Milliseconds;
  Handle := floor_load(@Data[0], Length(Data));
  // Checked only after the clock has stopped, so that the floor stays bare.
  Result := Milliseconds - Start;
  if Handle = nil then
    raise Exception.Create('the floor did not load the library');
  if First and (TAnswer(dlsym(Handle, 'Answer'))() <> 42) then
    raise Exception.Create('the floor loaded a library whose Answer is not 42');
  Start := Milliseconds;
  floor_free(Handle);
  Result := Result + Milliseconds - Start;
end;

var
  Stream: TFileStream;
  I, Rounds: Integer;
  WithFloor: Boolean;
  UnitBest, FloorBest, T: Double;
begin
  Stream := TFileStream.Create(ParamStr(1), fmOpenRead);
  SetLength(Data, Stream.Size);
  Stream.ReadBuffer(Data[0], Length(Data));
  Stream.Free;
  Rounds := StrToInt(ParamStr(2));
  WithFloor := ParamStr(3) = 'floor';
  UnitBest := 1e300;
  FloorBest := 1e300;
  for I := 0 to Rounds - 1 do
  begin
    if WithFloor and Odd(I) then
    begin
      T := FloorRound(I = 0);
      if T < FloorBest then
        FloorBest := T;
    end;
    T := UnitRound(I = 0);
    if T < UnitBest then
      UnitBest := T;
    if WithFloor and not Odd(I) then
    begin
      T := FloorRound(I = 0);
      if T < FloorBest then
        FloorBest := T;
    end;
  end;
  if WithFloor then
    WriteLn(Format('%.3f %.3f %.2f', [UnitBest, FloorBest, UnitBest / FloorBest]))
  else
    WriteLn(Format('%.3f', [UnitBest]));
end.
