{ A stand-in for Delphi's System.SysUtils, for compiling the EmbeddedLibrary unit's Delphi
  branches with Free Pascal (FPC undefined): what the unit takes from it (and the few
  routines its messages are likely to take), declared as Delphi's documentation gives them,
  with the plainest bodies. Only compiled, never run: a routine missing here fails the
  compile, as one that Delphi's SysUtils lacks would. }
unit System.SysUtils;

interface

type
  Exception = class(TObject)
  private
    FMessage: string;
  public
    constructor Create(const Msg: string);
    property Message: string read FMessage write FMessage;
  end;

  TReplaceFlags = set of (rfReplaceAll, rfIgnoreCase);

function IntToStr(Value: Integer): string; overload;
function IntToStr(Value: Int64): string; overload;
function IntToHex(Value: Integer; Digits: Integer): string; overload;
function IntToHex(Value: Int64; Digits: Integer): string; overload;
function Format(const Format: string; const Args: array of const): string;
function SysErrorMessage(ErrorCode: Cardinal; AModuleHandle: NativeUInt = 0): string;
function StringReplace(const Source, OldPattern, NewPattern: string; Flags: TReplaceFlags): string;
function CompareMem(P1, P2: Pointer; Length: Integer): Boolean;

implementation

constructor Exception.Create(const Msg: string);
begin
  FMessage := Msg;
end;

function IntToStr(Value: Integer): string;
begin
  Result := IntToStr(Int64(Value));
end;

function IntToStr(Value: Int64): string;
begin
  Str(Value, Result);
end;

function IntToHex(Value: Integer; Digits: Integer): string;
begin
  Result := IntToHex(Int64(Value), Digits);
end;

function IntToHex(Value: Int64; Digits: Integer): string;
begin
  Result := IntToStr(Value);
end;

function Format(const Format: string; const Args: array of const): string;
begin
  Result := Format;
end;

function SysErrorMessage(ErrorCode: Cardinal; AModuleHandle: NativeUInt): string;
begin
  Result := 'error ' + IntToStr(Int64(ErrorCode));
end;

function StringReplace(const Source, OldPattern, NewPattern: string; Flags: TReplaceFlags): string;
begin
  Result := Source;
end;

function CompareMem(P1, P2: Pointer; Length: Integer): Boolean;
begin
  Result := Length = 0;
end;

end.
