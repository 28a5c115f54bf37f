/* The floor that bench/embedded_load.pas measures EmbeddedLibrary's load against on Linux:
   the least a loader of a library held in memory does, and no check at all. A memory file,
   one write, all four seals, dlopen through /proc/self/fd, and the descriptor closed;
   floor_free is the dlclose. Linked into the benchmark as an object, so that both loads run
   in one process, taking turns. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

void *floor_load(const void *data, size_t size) {
  int fd = memfd_create("floor.so", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (write(fd, data, size)) { /* unchecked on purpose: the floor pays for no check */ }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  void *handle = dlopen(path, RTLD_NOW);
  close(fd);
  return handle;
}

void floor_free(void *handle) { dlclose(handle); }
