{ Writes a PNG image of WIDTH x HEIGHT pixels, for the tests of the README's program that
  decodes an embedded PNG:  png_file WIDTH HEIGHT FILE }
program png_file;

{$MODE OBJFPC}

uses
  FPImage, FPWritePNG, SysUtils;

var
  Image: TFPMemoryImage;
  X, Y: Integer;
begin
  Image := TFPMemoryImage.Create(StrToInt(ParamStr(1)), StrToInt(ParamStr(2)));
  try
    for Y := 0 to Image.Height - 1 do
      for X := 0 to Image.Width - 1 do
        Image.Colors[X, Y] := FPColor(X * 1000, Y * 1000, 0);
    Image.SaveToFile(ParamStr(3));
  finally
    Image.Free;
  end;
end.
