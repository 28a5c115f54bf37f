/* Writes a copy of a little-endian ELF shared library (32- or 64-bit) with one field of its
   dynamic section changed, for the rows that show what the EmbeddedLibrary unit reads there
   before a load, against what ld.so reads:
     elf_patch IN OUT dyn-filesz          PT_DYNAMIC's p_filesz cut to one entry; ld.so reads
                                          on to DT_NULL all the same
     elf_patch IN OUT dyn-copy            a copy of the dynamic array without its DT_RUNPATH
                                          and DT_RPATH appended to the file, and PT_DYNAMIC's
                                          p_offset pointed at it; ld.so reads at p_vaddr
     elf_patch IN OUT strtab-before       a DT_STRTAB outside every segment put before the real
                                          one, in DT_SONAME's place; ld.so takes the last
     elf_patch IN OUT set TAG VALUE       the first entry of TAG gets VALUE (numbers in C's
                                          notation), added in DT_SONAME's place if there is none
     elf_patch IN OUT long-runpath SIZE   SIZE bytes of the array Room (answer.c's ROOM, which
                                          must be larger) filled with "$ORIGINA" over and over,
                                          and DT_RUNPATH pointed at them
   Exits 1 with a message where the library lacks what the change needs. */
#define _GNU_SOURCE
#include <elf.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *data;
static size_t size;
static int wide;

static uint64_t get(size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | data[at + (size_t)i];
  return v;
}
static void put(size_t at, int bytes, uint64_t v) {
  for (int i = 0; i < bytes; i++, v >>= 8) data[at + (size_t)i] = (unsigned char)v;
}
static void die(const char *why) {
  fprintf(stderr, "elf_patch: %s\n", why);
  exit(1);
}

/* Program header entry i: the offset of each field. */
static size_t ph(int i) { return (size_t)get(wide ? 32 : 28, wide ? 8 : 4) + (size_t)i * get(wide ? 54 : 42, 2); }
static int phnum(void) { return (int)get(wide ? 56 : 44, 2); }
static size_t ph_offset(int i) { return ph(i) + (wide ? 8 : 4); }
static size_t ph_vaddr(int i) { return ph(i) + (wide ? 16 : 8); }
static size_t ph_filesz(int i) { return ph(i) + (wide ? 32 : 16); }
static int word(void) { return wide ? 8 : 4; }

static int dynamic_entry(void) {
  for (int i = 0; i < phnum(); i++)
    if (get(ph(i), 4) == PT_DYNAMIC) return i;
  die("no PT_DYNAMIC");
  return -1;
}
/* The file offset of an address in a PT_LOAD segment's file bytes. */
static size_t file_offset(uint64_t address) {
  for (int i = 0; i < phnum(); i++) {
    uint64_t vaddr = get(ph_vaddr(i), word()), filesz = get(ph_filesz(i), word());
    if (get(ph(i), 4) == PT_LOAD && address >= vaddr && address - vaddr < filesz)
      return (size_t)(get(ph_offset(i), word()) + address - vaddr);
  }
  die("an address outside every segment's file bytes");
  return 0;
}
static size_t dyn_start(void) { return file_offset(get(ph_vaddr(dynamic_entry()), word())); }
/* Entry n of the dynamic array: its tag's offset. */
static size_t dyn(int n) { return dyn_start() + (size_t)n * 2 * (size_t)word(); }
static int find_tag(uint64_t tag) {
  for (int n = 0; get(dyn(n), word()) != DT_NULL; n++)
    if (get(dyn(n), word()) == tag) return n;
  return -1;
}
/* Frees the place just before entry `before` by moving the entries between it and entry
   `hole` (which is given up) one place towards the hole: the index of the place freed. */
static int free_before(int hole, int before) {
  size_t entry = 2 * (size_t)word();
  if (hole >= before) {
    memmove(data + dyn(before + 1), data + dyn(before), (size_t)(hole - before) * entry);
    return before;
  }
  memmove(data + dyn(hole), data + dyn(hole + 1), (size_t)(before - 1 - hole) * entry);
  return before - 1;
}

int main(int argc, char **argv) {
  if (argc < 4) die("usage: elf_patch IN OUT dyn-filesz|dyn-copy|strtab-before|set TAG VALUE|long-runpath SIZE");
  FILE *in = fopen(argv[1], "rb");
  if (!in) die("cannot open the input");
  fseek(in, 0, SEEK_END);
  size = (size_t)ftell(in);
  fseek(in, 0, SEEK_SET);
  size_t room = size + 4096;
  data = calloc(1, room);
  if (!data || fread(data, 1, size, in) != size) die("cannot read the input");
  fclose(in);
  if (size < 64 || memcmp(data, ELFMAG, SELFMAG) || data[EI_DATA] != ELFDATA2LSB) die("not a little-endian ELF");
  wide = data[EI_CLASS] == ELFCLASS64;
  const char *change = argv[3];
  int d = dynamic_entry();
  if (!strcmp(change, "dyn-filesz")) {
    put(ph_filesz(d), word(), 2 * (uint64_t)word());
  } else if (!strcmp(change, "dyn-copy")) {
    size_t at = (size + 15) & ~(size_t)15, to = at;
    for (int n = 0;; n++) {
      uint64_t tag = get(dyn(n), word());
      if (tag == DT_RUNPATH || tag == DT_RPATH) continue;
      memcpy(data + to, data + dyn(n), 2 * (size_t)word());
      to += 2 * (size_t)word();
      if (tag == DT_NULL) break;
    }
    put(ph_offset(d), word(), at);
    size = to;
  } else if (!strcmp(change, "strtab-before") || !strcmp(change, "set")) {
    uint64_t tag = DT_STRTAB, value = 0x40000000;
    if (!strcmp(change, "set")) {
      if (argc < 6) die("set needs TAG and VALUE");
      tag = strtoull(argv[4], NULL, 0);
      value = strtoull(argv[5], NULL, 0);
    }
    int n = find_tag(tag);
    if (n < 0 || !strcmp(change, "strtab-before")) {
      int soname = find_tag(DT_SONAME);
      if (soname < 0) die("no DT_SONAME to give up");
      n = n >= 0 ? free_before(soname, n) : soname;
      put(dyn(n), word(), tag);
    }
    put(dyn(n) + (size_t)word(), word(), value);
  } else if (!strcmp(change, "long-runpath")) {
    static const char mark[] = "TARNWICK-ROOM";
    if (argc < 5) die("long-runpath needs SIZE");
    size_t length = (size_t)strtoull(argv[4], NULL, 0);
    unsigned char *found = memmem(data, size, mark, sizeof mark);
    if (!found || (size_t)(found - data) + length >= size) die("no Room of that size in the library");
    size_t start = (size_t)(found - data);
    for (size_t i = 0; i < length; i++) data[start + i] = (unsigned char)"$ORIGINA"[i % 8];
    data[start + length] = 0;
    int runpath = find_tag(DT_RUNPATH), strtab = find_tag(DT_STRTAB);
    if (runpath < 0 || strtab < 0) die("no DT_RUNPATH or DT_STRTAB");
    /* The room's address, from the segment whose file bytes hold it. */
    uint64_t address = 0;
    for (int i = 0; i < phnum(); i++) {
      uint64_t offset = get(ph_offset(i), word()), filesz = get(ph_filesz(i), word());
      if (get(ph(i), 4) == PT_LOAD && start >= offset && start - offset < filesz)
        address = get(ph_vaddr(i), word()) + start - offset;
    }
    if (!address) die("the room is outside every segment");
    put(dyn(runpath) + (size_t)word(), word(), address - get(dyn(strtab) + (size_t)word(), word()));
      } else {
    die("no such change");
  }
  FILE *out = fopen(argv[2], "wb");
  if (!out || fwrite(data, 1, size, out) != size || fclose(out)) die("cannot write the output");
  free(data);
  return 0;
}
