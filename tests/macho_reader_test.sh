#!/usr/bin/env bash
# The EmbeddedLibrary unit's Mach-O reader (pascal/embeddedlibrary_macho.inc), run natively
# with no Mac: dylibs for macOS on Intel and Apple silicon and for arm64_32 (32-bit Mach-O)
# are built here by clang and ld64.lld, fat files by llvm-lipo (the 64-bit fat table is
# rewritten from its 32-bit one, which llvm-lipo 14 does not write), and the commands lld
# does not emit (LC_REEXPORT_DYLIB alone, LC_LOAD_UPWARD_DYLIB) are patched into the bytes,
# as are the cut-short and inconsistent load commands. Each row is a file and what
# tests/embedded_library/macho_verdict says of it (a glob where the number depends on the
# linker), built under Lazarus's Debug flags, with nothing left unfreed by heaptrc.
#   macho_reader_test.sh SOURCE-DIR
set -euo pipefail
trap 'echo "macho_reader_test.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
source_dir=$1
for tool in fpc clang ld64.lld-14 llvm-lipo-14 perl; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/test.sh installs it): the Mach-O reader's table is skipped"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fpc -v0 -l- -Scaghi -Cg -CirotR -O1 -gw3 -gl -gh -Xg -gt -Fi"$source_dir/pascal" -FU"$work" -o"$work/verdict" \
  "$source_dir/tests/embedded_library/macho_verdict.pas" >fpc.log 2>&1 || { cat fpc.log; exit 1; }

# The objects: one function, no header, since there is no Apple SDK here.
declare -A platform=([x86_64]="macos 11.0 11.0" [arm64]="macos 11.0 11.0" [arm64_32]="watchos 7.0 7.0")
declare -A triple=([x86_64]=x86_64-apple-macos11 [arm64]=arm64-apple-macos11 [arm64_32]=arm64_32-apple-watchos7)
for arch in x86_64 arm64 arm64_32; do
  echo 'int answer(void) { return 42; }' | clang --target="${triple[$arch]}" -c -x c - -o "$arch.o"
done
dylib() { # dylib ARCH FILE LD-ARGUMENTS...: a library whose symbols are looked up when it loads
  local arch=$1 file=$2
  shift 2
  # shellcheck disable=SC2086  # the platform's three words
  ld64.lld-14 -dylib -arch "$arch" -platform_version ${platform[$arch]} -undefined dynamic_lookup \
    -install_name "@rpath/$file" -o "$file" "$arch.o" "$@"
}
stub() { # stub NAME INSTALL-NAME: a dependency to link against, known by its install name
  ld64.lld-14 -dylib -arch x86_64 -platform_version macos 11.0 11.0 -install_name "$2" -o "$1" x86_64.o
}
stub z @rpath/libz.1.dylib
stub z_above @rpath/../libz.1.dylib
stub z_beside @loader_path/libz.1.dylib
stub z_parent @loader_path/../libz.1.dylib
stub z_sibling @loader_path-libs/libz.1.dylib
stub z_program @executable_path/../libz.1.dylib
stub z_system /usr/lib/libz.1.dylib

# Byte surgery, little-endian as the images are (the fat table is big-endian).
poke() { # poke FILE OFFSET PACK-FORMAT VALUE...: writes the values at OFFSET
  perl -e 'open(my $f, "+<:raw", shift) or die; seek($f, shift, 0); my $format = shift;
    print $f pack($format, map { /^0x/ ? hex : $_ } @ARGV)' "$@"
}
command_at() { # command_at FILE CMD: the offset of the first load command CMD (64-bit image)
  perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; local $/; my $d = <$f>; my $at = 32;
    for (1 .. unpack("V", substr($d, 16, 4))) { my ($cmd, $size) = unpack("VV", substr($d, $at, 8));
      if ($cmd == hex($ARGV[1])) { print $at; exit } $at += $size } die "no command $ARGV[1]\n"' "$1" "$2"
}
variant() { # variant FROM TO: a copy to patch
  cp "$1" "$2"
}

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
# LC_REEXPORT_DYLIB and LC_LOAD_UPWARD_DYLIB in place of load.dylib's LC_LOAD_DYLIB.
variant load.dylib reexport.dylib
poke reexport.dylib "$(command_at load.dylib 0xc)" V 0x8000001f
variant load.dylib upward.dylib
poke upward.dylib "$(command_at load.dylib 0xc)" V 0x80000023
dylib arm64 arm64_folder.dylib -rpath @loader_path
dylib arm64 arm64_parent.dylib -rpath @loader_path/..
dylib arm64_32 image32_folder.dylib -rpath @loader_path/sub/..
dylib arm64_32 image32_parent.dylib -rpath @loader_path/sub/../..
llvm-lipo-14 -create rpath_folder.dylib arm64_folder.dylib -output fat_good.dylib
llvm-lipo-14 -create rpath_folder.dylib arm64_parent.dylib -output fat_bad.dylib
# The 64-bit fat table: offsets and sizes in 64 bits, entries of 32 bytes.
perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; local $/; my $d = <$f>; my $n = unpack("N", substr($d, 4, 4));
  my $h = pack("NN", 0xcafebabf, $n);
  for my $i (0 .. $n - 1) { $h .= pack("NNQ>Q>NN", unpack("N5", substr($d, 8 + 20 * $i, 20)), 0) }
  substr($d, 0, length $h) = $h; print $d' fat_bad.dylib >fat64_bad.dylib
variant fat_bad.dylib fat_past.dylib
poke fat_past.dylib 36 N 0x7fff0000  # the second slice's offset
head -c 30 fat_good.dylib >fat_cut.dylib

rpath=$(command_at rpath_folder.dylib 0x8000001c)
head -c 20 rpath_folder.dylib >cut_header.dylib
head -c 200 rpath_folder.dylib >cut_commands.dylib
variant rpath_folder.dylib sizeofcmds.dylib
poke sizeofcmds.dylib 20 V 0x100000
variant rpath_folder.dylib ncmds.dylib
poke ncmds.dylib 16 V 0xffffffff
variant rpath_folder.dylib cmdsize_0.dylib
poke cmdsize_0.dylib 36 V 0
variant rpath_folder.dylib cmdsize_12.dylib
poke cmdsize_12.dylib "$((rpath + 4))" V 12
variant rpath_folder.dylib cmdsize_past.dylib
poke cmdsize_past.dylib "$((rpath + 4))" V 0x10000
variant rpath_folder.dylib offset_past.dylib
poke offset_past.dylib "$((rpath + 8))" V 32  # its cmdsize: the path starts where the command ends
variant rpath_folder.dylib offset_inside.dylib
poke offset_inside.dylib "$((rpath + 8))" V 4  # inside the command's own fields
variant rpath_folder.dylib no_nul.dylib
poke no_nul.dylib "$((rpath + 12))" A20 @loader_path/xxxxxxxx  # the path over its NUL and padding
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
variant fat_good.dylib fat_nested.dylib
poke fat_nested.dylib 16 N 0  # the first slice's offset: the fat header itself
echo 'not a library' >text.dylib

loader_path='reaches out of its own folder through @loader_path'
rows=(
  "rpath_parent.dylib|refused: its LC_RPATH \"@loader_path/..\" $loader_path"
  "rpath_folder.dylib|accepted"
  "rpath_sub.dylib|accepted"
  "rpath_program.dylib|accepted"
  "rpath_absolute.dylib|accepted"
  "rpath_folder_above.dylib|refused: its LC_LOAD_DYLIB \"@rpath/../libz.1.dylib\" reaches out of its own folder through its LC_RPATH \"@loader_path\""
  "rpath_sub_above.dylib|accepted"
  "rpath_both.dylib|refused: its LC_LOAD_DYLIB \"@rpath/../libz.1.dylib\" reaches out of its own folder through its LC_RPATH \"@loader_path\""
  "system.dylib|accepted"
  "beside.dylib|accepted"
  "program.dylib|accepted"
  "sibling.dylib|refused: its LC_LOAD_DYLIB \"@loader_path-libs/libz.1.dylib\" $loader_path"
  "load.dylib|refused: its LC_LOAD_DYLIB \"@loader_path/../libz.1.dylib\" $loader_path"
  "weak.dylib|refused: its LC_LOAD_WEAK_DYLIB \"@loader_path/../libz.1.dylib\" $loader_path"
  "reexport.dylib|refused: its LC_REEXPORT_DYLIB \"@loader_path/../libz.1.dylib\" $loader_path"
  "upward.dylib|refused: its LC_LOAD_UPWARD_DYLIB \"@loader_path/../libz.1.dylib\" $loader_path"
  "arm64_folder.dylib|accepted"
  "arm64_parent.dylib|refused: its LC_RPATH \"@loader_path/..\" $loader_path"
  "image32_folder.dylib|accepted"
  "image32_parent.dylib|refused: its LC_RPATH \"@loader_path/sub/../..\" $loader_path"
  "fat_good.dylib|accepted"
  "fat_bad.dylib|refused: in its slice 2 of 2, its LC_RPATH \"@loader_path/..\" $loader_path"
  "fat64_bad.dylib|refused: in its slice 2 of 2, its LC_RPATH \"@loader_path/..\" $loader_path"
  "fat_past.dylib|refused: not a whole library: in its slice 2 of 2, the slice ends past the data's * bytes"
  "fat_cut.dylib|refused: not a whole library: its fat header (2 slices) ends past the data's 30 bytes"
  "cut_header.dylib|refused: not a whole library: the Mach-O header ends after 20 of its 32 bytes"
  "cut_commands.dylib|refused: not a whole library: its load commands (* bytes, sizeofcmds) end past its 200 bytes"
  "sizeofcmds.dylib|refused: not a whole library: its load commands (1048576 bytes, sizeofcmds) end past its * bytes"
  "ncmds.dylib|refused: not a whole library: its load command * of 4294967295 starts past the end of its load commands (sizeofcmds)"
  "cmdsize_0.dylib|refused: not a whole library: its load command 1 (0x00000019) has a cmdsize of 0, where a multiple of 8 from 8 up to the * bytes left of its load commands is needed"
  "cmdsize_12.dylib|refused: not a whole library: its load command * (0x8000001C) has a cmdsize of 12, where a multiple of 8 *"
  "cmdsize_past.dylib|refused: not a whole library: its load command * (0x8000001C) has a cmdsize of 65536, where a multiple of 8 from 8 up to the * bytes left of its load commands is needed"
  "offset_past.dylib|refused: not a whole library: its LC_RPATH (load command *, cmdsize 32) puts its path at offset 32, outside the command"
  "offset_inside.dylib|refused: not a whole library: its LC_RPATH (load command *, cmdsize 32) puts its path at offset 4, outside the command"
  "no_nul.dylib|refused: not a whole library: the path of its LC_RPATH (load command *) has no NUL inside the command"
  "long_path.dylib|accepted"
  "long_path_up.dylib|refused: its LC_RPATH \"@loader_path/a/../a/../*/a/../..\" $loader_path"
  "not_ascii.dylib|refused: its LC_RPATH \"@loader_path/\\\\xE9/../..\" $loader_path"  # a glob: \\ is one backslash
  "fat_nested.dylib|refused: not a whole library: in its slice 1 of 2, no Mach-O header"
  "text.dylib|unknown: no Mach-O header nor fat header"
)
failed=0
for row in "${rows[@]}"; do
  file=${row%%|*}
  expected=${row#*|}
  rm -f heap.log
  # A range check or an access violation is that row's failure, and the others still run.
  said=$(HEAPTRC=log=$work/heap.log ./verdict "$file" 2>err) || said="exit $?: $(cat err)"
  # shellcheck disable=SC2053  # the expected line is a glob
  if [[ $said != $expected ]]; then
    printf 'FAILED: %s\n  said:     %s\n  expected: %s\n' "$file" "$said" "$expected" >&2
    failed=1
  elif ! grep -qx '0 unfreed memory blocks : 0' heap.log; then
    echo "FAILED: $file: heaptrc's report:" >&2
    cat heap.log >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "the Mach-O reader gives each of ${#rows[@]} files its verdict, with nothing unfreed"
