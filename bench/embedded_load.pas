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
  TAnswer = function: Integer; cdecl;

function floor_load(Data: Pointer; Size: NativeUInt): Pointer; cdecl; external name 'floor_load';
procedure floor_free(Handle: Pointer); cdecl; external name 'floor_free';
function dlsym(Handle: Pointer; Name: PAnsiChar): Pointer; cdecl; external 'dl';

{$I bench_common.inc}

var
  Data: TBytes;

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
  I, Rounds: Integer;
  WithFloor: Boolean;
  UnitBest, FloorBest, T: Double;
begin
  Data := FileBytes(ParamStr(1));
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
