/* A library that looks at itself while it is being loaded: its constructor writes to the
   file that TARNWICK_PROBE_REPORT names the path it was loaded from (dladdr), how many
   entries the temporary folder (TMPDIR) holds at that moment, and what happens when it
   writes its own bytes back through that path. With TARNWICK_PROBE_PLANT it leaves a file
   beside itself, so that its folder cannot be removed; with TARNWICK_PROBE_EXIT it ends the
   process there, as a library whose constructor calls exit() does; with TARNWICK_PROBE_KEEP it
   opens /dev/null and keeps it, as a library that holds a log or a socket from its start. */
#define _GNU_SOURCE
/* 64-bit directory offsets: under qemu-user a 32-bit program reads a 64-bit host's
   directories, whose ext4 offsets do not fit 32 bits (readdir would fail with EOVERFLOW). */
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int entries(const char *folder) {
  DIR *d = opendir(folder);
  if (!d) return -1;
  int n = 0;
  struct dirent *e;
  while ((e = readdir(d)))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) n++;
  closedir(d);
  return n;
}

__attribute__((constructor)) static void probe(void) {
  Dl_info info;
  const char *report = getenv("TARNWICK_PROBE_REPORT");
  if (!dladdr((void *)probe, &info) || !info.dli_fname) return;
  if (getenv("TARNWICK_PROBE_PLANT")) {
    char planted[4096];
    snprintf(planted, sizeof planted, "%s.planted", info.dli_fname);
    close(open(planted, O_WRONLY | O_CREAT, 0600));
  }
  if (getenv("TARNWICK_PROBE_EXIT")) exit(3);
  if (getenv("TARNWICK_PROBE_KEEP") && open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) exit(4);
  if (!report) return;
  FILE *out = fopen(report, "w");
  if (!out) return;
  const char *temp = getenv("TMPDIR");
  fprintf(out, "path=%s\n", info.dli_fname);
  fprintf(out, "temp-entries=%d\n", temp ? entries(temp) : -1);
  int fd = open(info.dli_fname, O_WRONLY);
  if (fd < 0) {
    fprintf(out, "write-back=open:%s\n", strerrorname_np(errno));
  } else {
    char byte = 0x7f;
    fprintf(out, "write-back=%s\n", write(fd, &byte, 1) < 0 ? strerrorname_np(errno) : "written");
    close(fd);
  }
  fclose(out);
}

__attribute__((visibility("default"))) int Answer(void) { return 42; }
