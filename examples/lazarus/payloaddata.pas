{ PayloadData: carries payload.txt, dumped by tarnwick into payloaddata.inc before each build. }
unit PayloadData;
interface
{$I payloaddata.inc}
implementation
end.
