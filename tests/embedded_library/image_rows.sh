# The rows of tests/image_verdict_test.sh, sourced by it once the libraries are built: each
# `row FIXTURE EDIT EXPECTED` is a library, what is done to its bytes, and the one line
# image_verdict must print. Offsets and counts come from each library's own headers, read
# with `number`.

# Data of no format: empty (refused by every way before anything else), text, and an ELF
# header whose class or byte order is unknown (dlopen says what it is).
row empty none 'refused: no data'
row text none 'unknown: neither ELF, Mach-O nor PE (14 bytes, shorter than a DOS header (64))'
row elf64 'set 4 1 3' 'unknown: an ELF object of a class or byte order the reader does not know'
row elf64 'set 5 1 0' 'unknown: an ELF object of a class or byte order the reader does not know'

# ELF, 64- and 32-bit: the object cut short at its header, inside its program header table,
# inside each PT_LOAD segment and in its section header table, and with fields that point
# past its end.
for fixture in elf64 elf32; do
  if [ $fixture = elf64 ]; then
    header=64 word=8 at_phoff=32 at_shoff=40 at_phentsize=54 filesz=32 offset=8
  else
    header=52 word=4 at_phoff=28 at_shoff=32 at_phentsize=42 filesz=16 offset=4
  fi
  f=$work/$fixture
  size=$(stat -c %s "$f")
  phoff=$(number "$f" $at_phoff $word)
  shoff=$(number "$f" $at_shoff $word)
  phentsize=$(number "$f" $at_phentsize 2)
  phnum=$(number "$f" $((at_phentsize + 2)) 2)
  shnum=$(number "$f" $((at_phentsize + 6)) 2)
  past="ends past the data's"
  row $fixture none accepted
  row $fixture 'cut 40' "refused: not a whole library: the ELF header ends after 40 of its $header bytes"
  cut=$((phoff + phnum * phentsize - 1))
  row $fixture "cut $cut" \
    "refused: not a whole library: the program header table ($phnum entries at $phoff) $past $cut bytes"
  loads=0
  for ((i = 0; i < phnum; i++)); do
    entry=$((phoff + i * phentsize))
    [ "$(number "$f" $entry 4)" = 1 ] || continue  # PT_LOAD
    loads=$((loads + 1))
    at=$(number "$f" $((entry + offset)) $word)
    bytes=$(number "$f" $((entry + filesz)) $word)
    row $fixture "cut $((at + bytes - 1))" \
      "refused: not a whole library: its segment $i (PT_LOAD, $bytes bytes at $at) $past $((at + bytes - 1)) bytes"
    row $fixture "set $((entry + filesz)) $word $((size - at + 1))" \
      "refused: not a whole library: its segment $i (PT_LOAD, $((size - at + 1)) bytes at $at) $past $size bytes"
  done
  [ $loads -ge 2 ] || { echo "$fixture has $loads PT_LOAD segments: the rows expect two or more"; exit 1; }
  row $fixture "cut $((size - 1))" \
    "refused: not a whole library: the section header table ($shnum entries at $shoff) $past $((size - 1)) bytes"
  row $fixture "set $at_shoff $word $size" \
    "refused: not a whole library: the section header table ($shnum entries at $size) $past $size bytes"
  row $fixture "set $at_phentsize 2 $((phentsize - 1))" \
    "refused: not a whole library: its program header entries are $((phentsize - 1)) bytes"
  row $fixture "set $((at_phentsize + 2)) 2 65535" \
    "refused: not a whole library: the program header table (65535 entries at $phoff) $past $size bytes"
  row $fixture "set $at_phoff $word $size" \
    "refused: not a whole library: the program header table ($phnum entries at $size) $past $size bytes"
done

# Search paths, and the libraries loaded with this one, through $ORIGIN: by path, one that
# leaves the library's own folder would reach the temporary folder, and is refused; the
# first such entry is named. Through a descriptor none of them is refused.
escape() { # escape TAG ENTRY: the by-path refusal of ENTRY
  echo "refused: by path: its $1 entry \"$2\" reaches out of its own folder through \$ORIGIN"
}
row runpath-up none "$(escape DT_RUNPATH '$ORIGIN/..')"
row rpath-up none "$(escape DT_RPATH '/usr/lib:${ORIGIN}/../lib')"
row runpath-sibling none "$(escape DT_RUNPATH '$ORIGIN-libs')"
row auxiliary-up none "$(escape DT_AUXILIARY '$ORIGIN/../libtarnwick_planted.so')"
row filter-up none "$(escape DT_FILTER '${ORIGIN}/../libtarnwick_planted.so')"
row needed-up none "$(escape DT_NEEDED '$ORIGIN/../libtarnwick_needed.so')"
row runpath-own none accepted
# Spellings, written into one library's DT_RUNPATH.
for spelling in '$ORIGIN/sub/../..' '$ORIGIN/./..' '$ORIGIN//..//' '${ORIGIN}/..' '${ORIGIN}x' '$ORIGIN.d' \
  '/lib:$ORIGIN/..' '$ORIGIN:$ORIGIN/..' '$ORIGINAL/..:$ORIGIN/..' '$ORIGIN/a/../../b'; do
  row runpath-slot "text $spelling" "$(escape DT_RUNPATH "$spelling")"
done
for spelling in '$ORIGIN' '$ORIGIN/' '$ORIGIN/lib' '${ORIGIN}/lib/..' '$ORIGIN/..x' '$ORIGIN/a/../b' \
  '$ORIGINAL/..' '$ORIGIN_/..' '$ORIGIN/lib:/usr/../..' '$ORIGIN:../lib' '/usr/lib/..' '$ORIGIN/sub:/tmp'; do
  row runpath-slot "text $spelling" accepted
done

# The dynamic section as ld.so reads it: at p_vaddr through the segment that maps it, up to
# DT_NULL, with one DT_STRTAB; and every address it follows from there inside a segment.
dynamic() { # dynamic FILE TAG: the value of TAG's first entry, as readelf shows it
  readelf -dW "$1" | awk -v tag="($2)" '$2 == tag { print $3; exit }'
}
for fixture in elf64-plugin elf32-plugin; do
  f=$work/$fixture
  entry=16 size=$(stat -c %s "$f")
  [ $fixture = elf64-plugin ] || entry=8
  read -r dyn_offset dyn_size < <(readelf -lW "$f" | awk '$1 == "DYNAMIC" { print $2, $5 }')
  dyn_offset=$((dyn_offset)) dyn_size=$((dyn_size))
  row $fixture none "$(escape DT_RUNPATH '$ORIGIN/..')"
  row $fixture 'elf dyn-filesz' "refused: a malformed library: its dynamic section has no DT_NULL within the $entry bytes PT_DYNAMIC gives it, where ld.so reads on"
  row $fixture 'elf dyn-copy' "refused: a malformed library: its dynamic section lies at file offset $(((size + 15) / 16 * 16)) ($dyn_size bytes), where the segment that maps its address puts it at $dyn_offset"
  row $fixture 'elf strtab-before' 'refused: a malformed library: it has more than one DT_STRTAB, of which ld.so takes the last'
  for tag in STRTAB:STRSZ SYMTAB HASH GNU_HASH INIT FINI INIT_ARRAY:INIT_ARRAYSZ FINI_ARRAY:FINI_ARRAYSZ JMPREL:PLTRELSZ \
    RELA:RELASZ REL:RELSZ VERSYM VERNEED PLTGOT; do
    name=${tag%%:*} bytes=1
    value=$(dynamic "$f" "$name")
    [ -n "$value" ] || continue
    [ "$tag" = "$name" ] || bytes=$(dynamic "$f" "${tag#*:}")
    number=$(($(readelf -dW "$f" | awk -v tag="($name)" '$2 == tag { print $1; exit }')))
    row $fixture "elf set $number 0x40000000" \
      "refused: a malformed library: its DT_$name (0x40000000, $bytes bytes) lies outside every loaded segment"
  done
  row $fixture 'elf set 1 0x40000000' \
    "refused: a malformed library: its DT_NEEDED entry's string (at offset 1073741824) lies outside every loaded segment"
  # A hash table whose head gives more buckets than its segment holds.
  for table in HASH GNU_HASH; do
    address=$(dynamic "$f" $table)
    [ -n "$address" ] || continue
    at=$(($(readelf -SW "$f" | awk -v type=$table '{ for (i = 1; i < NF; i++) if ($i == type) { print "0x" $(i + 2); exit } }')))
    row $fixture "set $at 4 268435456" \
      "refused: a malformed library: its DT_$table table ($(printf '0x%X' $((address)))) runs out of its segment"
  done
  # The program header table: a second PT_DYNAMIC (PT_GNU_STACK's type changed), and the
  # second PT_LOAD moved to the first one's address.
  phoff=$(number "$f" $((entry == 16 ? 32 : 28)) $((entry / 2)))
  phentsize=$(number "$f" $((entry == 16 ? 54 : 42)) 2)
  phnum=$(number "$f" $((entry == 16 ? 56 : 44)) 2)
  loads=()
  for ((i = 0; i < phnum; i++)); do
    type=$(number "$f" $((phoff + i * phentsize)) 4)
    [ "$type" != 1 ] || loads+=($i)
    [ "$type" != 1685382481 ] || row $fixture "set $((phoff + i * phentsize)) 4 2" \
      'refused: a malformed library: it has more than one dynamic section (PT_DYNAMIC)'
  done
  second=${loads[1]}
  row $fixture "set $((phoff + second * phentsize + (entry == 16 ? 16 : 8))) $((entry / 2)) 0" \
    "refused: a malformed library: its segment $second (PT_LOAD at address 0x0) overlaps another, comes out of order or holds more file bytes than memory"
done

# PE32+ and PE32: the image cut short at each of its headers and inside each section's raw
# data, and with the fields a loader trusts patched to point past its end (their sums past
# 32 bits too).
for fixture in pe32+.dll pe32.dll; do
  f=$work/$fixture
  size=$(stat -c %s "$f")
  pe=$(number "$f" 60 4)
  sections=$(number "$f" $((pe + 6)) 2)
  table=$((pe + 24 + $(number "$f" $((pe + 20)) 2)))
  table_end=$((table + 40 * sections))
  headers=$(number "$f" $((pe + 24 + 60)) 4)
  past="past the end of the"
  row $fixture none accepted
  row $fixture 'cut 63' 'refused: not a whole library: 63 bytes, shorter than a DOS header (64)'
  row $fixture 'cut 2' 'refused: not a whole library: 2 bytes, shorter than a DOS header (64)'
  for cut in $((pe + 2)) $((pe + 23)); do
    row $fixture "cut $cut" "refused: not a whole library: the PE header at $pe (e_lfanew) ends $past $cut bytes"
  done
  cut=$((pe + 24 + 60))
  row $fixture "cut $cut" "refused: not a whole library: the optional header ends at $table, $past $cut bytes"
  for cut in $((table + 39)) $((table_end - 1)); do
    row $fixture "cut $cut" \
      "refused: not a whole library: the section table ($sections sections) ends at $table_end, $past $cut bytes"
  done
  [ "$headers" -gt "$table_end" ] || { echo "$fixture: SizeOfHeaders $headers ends within the section table"; exit 1; }
  row $fixture "cut $((headers - 1))" \
    "refused: not a whole library: SizeOfHeaders ($headers) is $past $((headers - 1)) bytes"
  for ((i = 0; i < sections; i++)); do
    entry=$((table + 40 * i))
    raw_size=$(number "$f" $((entry + 16)) 4)
    [ "$raw_size" != 0 ] || continue
    raw=$(number "$f" $((entry + 20)) 4)
    name=$(dd if="$f" bs=1 skip=$entry count=8 status=none | tr -d '\0')
    row $fixture "cut $((raw + raw_size - 1))" \
      "refused: not a whole library: section $((i + 1)) (\"$name\") ends at $((raw + raw_size)), $past $((raw + raw_size - 1)) bytes"
  done
  first_raw_size=$(number "$f" $((table + 16)) 4)
  first_raw=$(number "$f" $((table + 20)) 4)
  first_name=$(dd if="$f" bs=1 skip=$table count=8 status=none | tr -d '\0')
  for at in 0 1; do
    row $fixture "byte $at X" 'unknown: neither ELF, Mach-O nor PE (no MZ signature at its start)'
  done
  row $fixture 'set 60 4 4294967280' \
    "refused: not a whole library: the PE header at 4294967280 (e_lfanew) ends $past $size bytes"
  row $fixture "byte $((pe + 1)) X" "refused: not a whole library: no PE signature at $pe (e_lfanew)"
  row $fixture "set $((pe + 6)) 2 65535" \
    "refused: not a whole library: the section table (65535 sections) ends at $((table + 40 * 65535)), $past $size bytes"
  row $fixture "set $((pe + 20)) 2 16" \
    'refused: not a whole library: an optional header of 16 bytes, too short for SizeOfImage'
  row $fixture "set $((pe + 24 + 60)) 4 2147483647" \
    "refused: not a whole library: SizeOfHeaders (2147483647) is $past $size bytes"
  row $fixture "set $((table + 16)) 4 4294967295" \
    "refused: not a whole library: section 1 (\"$first_name\") ends at $((first_raw + 4294967295)), $past $size bytes"
  row $fixture "set $((table + 20)) 4 4294967280" \
    "refused: not a whole library: section 1 (\"$first_name\") ends at $((4294967280 + first_raw_size)), $past $size bytes"
done

# The data directories, which the loader follows into the image it maps, must lie within
# SizeOfImage; the certificate table's address is a file offset instead, past the image in a
# signed library, and is left alone.
for fixture in pe32+.dll pe32.dll; do
  f=$work/$fixture
  optional=$(($(number "$f" 60 4) + 24))
  directories=$((optional + 96))
  [ "$(number "$f" $optional 2)" != 523 ] || directories=$((optional + 112))  # PE32+ (0x20b)
  image=$(number "$f" $((optional + 56)) 4)
  import_size=$(number "$f" $((directories + 12)) 4)
  row $fixture "set $((directories + 8)) 4 268435456" \
    "refused: not a whole library: the import table (data directory 1) at 268435456, $import_size bytes, ends past SizeOfImage ($image)"
  row $fixture "set $((directories + 12)) 4 4294967295" \
    "refused: not a whole library: the import table (data directory 1) at $(number "$f" $((directories + 8)) 4), 4294967295 bytes, ends past SizeOfImage ($image)"
  row $fixture "set $((directories + 32)) 4 268435456" accepted
done
