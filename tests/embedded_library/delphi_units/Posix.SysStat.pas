{ A stand-in for Delphi's Posix.SysStat on 64-bit Linux and macOS, for compiling the
  EmbeddedLibrary unit's Delphi branch with Free Pascal (FPC undefined): the _stat record and
  the stat and fstat calls as Delphi's documentation gives them (the record's layout is the
  system's struct stat). Only compiled, never run. }
unit Posix.SysStat;

interface

type
  {$IFDEF MACOS}
  dev_t = Int32;
  ino_t = UInt64;
  nlink_t = UInt16;
  mode_t = UInt16;
  {$ELSE}
  dev_t = UInt64;
  ino_t = UInt64;
  nlink_t = UInt64;
  mode_t = Cardinal;
  {$ENDIF}
  uid_t = Cardinal;
  gid_t = Cardinal;
  off_t = Int64;
  time_t = NativeInt;
  timespec = record
    tv_sec: time_t;
    tv_nsec: NativeInt;
  end;

  {$IFDEF MACOS}
  _stat = record
    st_dev: dev_t;
    st_mode: mode_t;
    st_nlink: nlink_t;
    st_ino: ino_t;
    st_uid: uid_t;
    st_gid: gid_t;
    st_rdev: dev_t;
    st_atimespec, st_mtimespec, st_ctimespec, st_birthtimespec: timespec;
    st_size: off_t;
    st_blocks: Int64;
    st_blksize: Int32;
    st_flags: UInt32;
    st_gen: UInt32;
    st_lspare: Int32;
    st_qspare: array[0..1] of Int64;
  end;
  {$ELSE}
  _stat = record
    st_dev: dev_t;
    st_ino: ino_t;
    st_nlink: nlink_t;
    st_mode: mode_t;
    st_uid: uid_t;
    st_gid: gid_t;
    __pad0: Integer;
    st_rdev: dev_t;
    st_size: off_t;
    st_blksize: NativeInt;
    st_blocks: Int64;
    st_atime, st_mtime, st_ctime: timespec;
    __unused: array[0..2] of NativeInt;
  end;
  {$ENDIF}

function stat(Path: MarshaledAString; var StatBuffer: _stat): Integer; cdecl;
function fstat(FileDes: Integer; var StatBuffer: _stat): Integer; cdecl;

implementation

function stat(Path: MarshaledAString; var StatBuffer: _stat): Integer; cdecl;
begin
  Result := -1;
end;

function fstat(FileDes: Integer; var StatBuffer: _stat): Integer; cdecl;
begin
  Result := -1;
end;

end.
