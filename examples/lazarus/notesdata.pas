{ NotesData: carries notes.txt, dumped by tarnwick into notesdata.inc before each build. }
unit NotesData;
interface
{$I notesdata.inc}
implementation
end.
