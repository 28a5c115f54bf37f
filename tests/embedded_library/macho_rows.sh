# The Mach-O rows of tests/image_verdict_test.sh, sourced by it after image_rows.sh: each
# `row FIXTURE none EXPECTED` is a file in $work and the one line image_verdict must print.
# The files are dylibs for macOS on Intel and Apple silicon and for arm64_32 (32-bit
# Mach-O), built here into $work/macho by clang and ld64.lld-14 with no Apple SDK (their
# symbols looked up at load), fat files of them by llvm-lipo-14 (the 64-bit fat table
# rewritten from the 32-bit one, which llvm-lipo 14 does not write), and what lld does not
# emit (LC_REEXPORT_DYLIB alone, LC_LOAD_UPWARD_DYLIB) or would never write (load commands
# cut short or inconsistent) patched into the bytes. Every refusal is the load by path's:
# macOS always loads so. macho_fixtures builds the files (the driver runs it beside its own
# builds), then macho_rows gives the rows.
macho_poke() { # macho_poke FILE OFFSET PACK-FORMAT VALUE...: the values written at OFFSET
  perl -e 'open(my $f, "+<:raw", shift) or die; seek($f, shift, 0); my $format = shift;
    print $f pack($format, map { /^0x/ ? hex : $_ } @ARGV)' "$@"
}
macho_number() { # macho_number FILE OFFSET: the little-endian 4-byte number there
  perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; seek($f, $ARGV[1], 0); read($f, my $b, 4); print unpack("V", $b)' "$@"
}
macho_command() { # macho_command FILE CMD: the offset and number of the first load command CMD (64-bit image)
  perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; local $/; my $d = <$f>; my $at = 32;
    for my $i (1 .. unpack("V", substr($d, 16, 4))) { my ($cmd, $size) = unpack("VV", substr($d, $at, 8));
      if ($cmd == hex($ARGV[1])) { print "$at $i\n"; exit } $at += $size } die "no command $ARGV[1]\n"' "$@"
}
macho_fixtures() (
  mkdir -p "$work/macho"
  cd "$work/macho" || exit
  declare -A platform=([x86_64]="macos 11.0 11.0" [arm64]="macos 11.0 11.0" [arm64_32]="watchos 7.0 7.0")
  declare -A triple=([x86_64]=x86_64-apple-macos11 [arm64]=arm64-apple-macos11 [arm64_32]=arm64_32-apple-watchos7)
  # The links, some 30 of them, run at once: each is short, and started one after the
  # other they would take most of the table's time.
  pids=()
  all_done() { # waits for the links started, and fails if one did
    local pid
    for pid in "${pids[@]}"; do wait "$pid"; done
    pids=()
  }
  for arch in x86_64 arm64 arm64_32; do
    echo 'int answer(void) { return 42; }' | clang --target="${triple[$arch]}" -c -x c - -o "$arch.o" &
    pids+=($!)
  done
  all_done
  dylib() { # dylib ARCH FILE LD-ARGUMENTS...: in the background
    local arch=$1 file=$2
    shift 2
    # shellcheck disable=SC2086  # the platform's three words
    ld64.lld-14 -dylib -arch "$arch" -platform_version ${platform[$arch]} -undefined dynamic_lookup \
      -install_name "@rpath/$file" -o "$file" "$arch.o" "$@" &
    pids+=($!)
  }
  stub() { # stub FILE INSTALL-NAME: a dependency to link against, known by its install name
    ld64.lld-14 -dylib -arch x86_64 -platform_version macos 11.0 11.0 -install_name "$2" -o "$1" x86_64.o &
    pids+=($!)
  }
  stub z @rpath/libz.1.dylib
  stub z_above @rpath/../libz.1.dylib
  stub z_beside @loader_path/libz.1.dylib
  stub z_parent @loader_path/../libz.1.dylib
  stub z_sibling @loader_path-libs/libz.1.dylib
  stub z_program @executable_path/../libz.1.dylib
  stub z_system /usr/lib/libz.1.dylib
  all_done
  dylib x86_64 rpath_parent.dylib -rpath @loader_path/.. z
  dylib x86_64 rpath_folder.dylib -rpath @loader_path z
  dylib x86_64 rpath_sub.dylib -rpath @loader_path/sub z
  dylib x86_64 rpath_program.dylib -rpath @executable_path/.. z
  dylib x86_64 rpath_absolute.dylib -rpath /usr/local/lib z
  dylib x86_64 rpath_folder_above.dylib -rpath @loader_path z_above
  dylib x86_64 rpath_sub_above.dylib -rpath @loader_path/sub z_above
  dylib x86_64 rpath_both.dylib -rpath @executable_path/.. -rpath @loader_path/sub -rpath @loader_path z_above
  dylib x86_64 system.dylib z_system
  dylib x86_64 beside.dylib z_beside
  dylib x86_64 program.dylib z_program
  dylib x86_64 sibling.dylib z_sibling
  dylib x86_64 load.dylib z_parent
  dylib x86_64 weak.dylib -weak_library z_parent
  dylib arm64 arm64_folder.dylib -rpath @loader_path
  dylib arm64 arm64_parent.dylib -rpath @loader_path/..
  dylib arm64_32 image32_folder.dylib -rpath @loader_path/sub/..
  dylib arm64_32 image32_parent.dylib -rpath @loader_path/sub/../..
  all_done
  # LC_REEXPORT_DYLIB and LC_LOAD_UPWARD_DYLIB in place of load.dylib's LC_LOAD_DYLIB.
  local load
  read -r load _ < <(macho_command load.dylib 0xc)
  cp load.dylib reexport.dylib
  macho_poke reexport.dylib "$load" V 0x8000001f
  cp load.dylib upward.dylib
  macho_poke upward.dylib "$load" V 0x80000023
  llvm-lipo-14 -create rpath_folder.dylib arm64_folder.dylib -output fat_good.dylib
  llvm-lipo-14 -create rpath_folder.dylib arm64_parent.dylib -output fat_bad.dylib
  # The 64-bit fat table: offsets and sizes in 64 bits, entries of 32 bytes.
  perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; local $/; my $d = <$f>; my $n = unpack("N", substr($d, 4, 4));
    my $h = pack("NN", 0xcafebabf, $n);
    for my $i (0 .. $n - 1) { $h .= pack("NNQ>Q>NN", unpack("N5", substr($d, 8 + 20 * $i, 20)), 0) }
    substr($d, 0, length $h) = $h; print $d' fat_bad.dylib >fat64_bad.dylib
  cp fat_bad.dylib fat_past.dylib
  macho_poke fat_past.dylib 36 N 0x7fff0000  # the second slice's offset
  cp fat_good.dylib fat_nested.dylib
  macho_poke fat_nested.dylib 16 N 0  # the first slice's offset: the fat header itself
  head -c 30 fat_good.dylib >fat_cut.dylib
  # Load commands cut short or inconsistent, in rpath_folder.dylib.
  local rpath
  read -r rpath _ < <(macho_command rpath_folder.dylib 0x8000001c)
  head -c 20 rpath_folder.dylib >cut_header.dylib
  head -c 200 rpath_folder.dylib >cut_commands.dylib
  patched() { # patched FILE OFFSET PACK-FORMAT VALUE: rpath_folder.dylib so patched
    cp rpath_folder.dylib "$1"
    macho_poke "$@"
  }
  patched sizeofcmds.dylib 20 V 0x100000
  patched ncmds.dylib 16 V 0xffffffff
  patched cmdsize_0.dylib 36 V 0
  patched cmdsize_12.dylib $((rpath + 4)) V 12
  patched cmdsize_past.dylib $((rpath + 4)) V 0x10000
  patched offset_past.dylib $((rpath + 8)) V 32  # its cmdsize: the path starts where the command ends
  patched offset_inside.dylib $((rpath + 8)) V 4  # inside the command's own fields
  patched no_nul.dylib $((rpath + 12)) A20 @loader_path/xxxxxxxx  # the path over its NUL and padding
  rpath_image() { # rpath_image FILE PERL-STRING: a 64-bit image of one LC_RPATH, the string as perl reads it
    perl -e 'my $path = eval($ARGV[0]) . "\0"; $path .= "\0" x ((8 - (12 + length $path) % 8) % 8);
      my $command = pack("VVV", 0x8000001c, 12 + length $path, 12) . $path;
      print pack("V8", 0xfeedfacf, 0x01000007, 3, 6, 1, length $command, 0, 0), $command' "$2" >"$1"
  }
  # Paths of 2 MB that go down and up 400,000 times, the second climbing at its end: each is
  # read in one pass, and the refusal's message made in another.
  rpath_image long_path.dylib '"\@loader_path" . ("/a/.." x 400000)'
  rpath_image long_path_up.dylib '"\@loader_path" . ("/a/.." x 400000) . "/.."'
  rpath_image not_ascii.dylib '"\@loader_path/\xe9/../.."'
)

macho_rows() {
  m=$work/macho
  by_path='refused: by path:'
  leaves='reaches out of its own folder through'
  # The paths: an @loader_path that climbs out of the folder or names a sibling of it, by
  # any of the five commands; an @rpath dependency that an @loader_path LC_RPATH of the
  # library's sends out; @executable_path and absolute paths, left to dyld.
  row macho/rpath_parent.dylib none "$by_path its LC_RPATH \"@loader_path/..\" $leaves @loader_path"
  row macho/rpath_folder.dylib none accepted
  row macho/rpath_sub.dylib none accepted
  row macho/rpath_program.dylib none accepted
  row macho/rpath_absolute.dylib none accepted
  row macho/rpath_folder_above.dylib none \
    "$by_path its LC_LOAD_DYLIB \"@rpath/../libz.1.dylib\" $leaves its LC_RPATH \"@loader_path\""
  row macho/rpath_sub_above.dylib none accepted
  row macho/rpath_both.dylib none \
    "$by_path its LC_LOAD_DYLIB \"@rpath/../libz.1.dylib\" $leaves its LC_RPATH \"@loader_path\""
  row macho/system.dylib none accepted
  row macho/beside.dylib none accepted
  row macho/program.dylib none accepted
  row macho/sibling.dylib none "$by_path its LC_LOAD_DYLIB \"@loader_path-libs/libz.1.dylib\" $leaves @loader_path"
  for command in load:LC_LOAD_DYLIB weak:LC_LOAD_WEAK_DYLIB reexport:LC_REEXPORT_DYLIB upward:LC_LOAD_UPWARD_DYLIB; do
    row "macho/${command%%:*}.dylib" none \
      "$by_path its ${command#*:} \"@loader_path/../libz.1.dylib\" $leaves @loader_path"
  done
  # Apple silicon, 32-bit, fat files of 32- and 64-bit tables, one slice refused.
  row macho/arm64_folder.dylib none accepted
  row macho/arm64_parent.dylib none "$by_path its LC_RPATH \"@loader_path/..\" $leaves @loader_path"
  row macho/image32_folder.dylib none accepted
  row macho/image32_parent.dylib none "$by_path its LC_RPATH \"@loader_path/sub/../..\" $leaves @loader_path"
  row macho/fat_good.dylib none accepted
  for fat in fat fat64; do
    row "macho/${fat}_bad.dylib" none "$by_path in its slice 2 of 2, its LC_RPATH \"@loader_path/..\" $leaves @loader_path"
  done
  # Paths of 2 MB, and bytes outside ASCII in a message.
  row macho/long_path.dylib none accepted
  row macho/long_path_up.dylib none \
    "$by_path its LC_RPATH \"@loader_path$(perl -e 'print "/a/.." x 400000')/..\" $leaves @loader_path"
  row macho/not_ascii.dylib none "$by_path its LC_RPATH \"@loader_path/\\xE9/../..\" $leaves @loader_path"
  # Cut short or inconsistent: the fat table and its slices, the header, sizeofcmds, ncmds,
  # each cmdsize, a path's offset and its NUL.
  whole="$by_path not a whole library:"
  row macho/fat_past.dylib none "$whole in its slice 2 of 2, the slice ends past the data's $(stat -c %s "$m/fat_past.dylib") bytes"
  row macho/fat_nested.dylib none "$whole in its slice 1 of 2, no Mach-O header"
  row macho/fat_cut.dylib none "$whole its fat header (2 slices) ends past the data's 30 bytes"
  f=$m/rpath_folder.dylib
  commands=$(macho_number "$f" 20)
  read -r rpath rpath_number < <(macho_command "$f" 0x8000001c)
  left=$((commands - (rpath - 32)))
  needed="bytes left of its load commands is needed"
  row macho/cut_header.dylib none "$whole the Mach-O header ends after 20 of its 32 bytes"
  row macho/cut_commands.dylib none "$whole its load commands ($commands bytes, sizeofcmds) end past its 200 bytes"
  row macho/sizeofcmds.dylib none \
    "$whole its load commands (1048576 bytes, sizeofcmds) end past its $(stat -c %s "$f") bytes"
  row macho/ncmds.dylib none "$whole its load command $(($(macho_number "$f" 16) + 1)) of 4294967295 starts past the end of its load commands (sizeofcmds)"
  row macho/cmdsize_0.dylib none "$whole its load command 1 ($(printf '0x%08X' "$(macho_number "$f" 32)")) has a cmdsize of 0, where a multiple of 8 from 8 up to the $commands $needed"
  row macho/cmdsize_12.dylib none "$whole its load command $rpath_number (0x8000001C) has a cmdsize of 12, where a multiple of 8 from 8 up to the $left $needed"
  row macho/cmdsize_past.dylib none "$whole its load command $rpath_number (0x8000001C) has a cmdsize of 65536, where a multiple of 8 from 8 up to the $left $needed"
  outside="(load command $rpath_number, cmdsize 32) puts its path at offset"
  row macho/offset_past.dylib none "$whole its LC_RPATH $outside 32, outside the command"
  row macho/offset_inside.dylib none "$whole its LC_RPATH $outside 4, outside the command"
  row macho/no_nul.dylib none "$whole the path of its LC_RPATH (load command $rpath_number) has no NUL inside the command"
}
