/* A preloaded shim for the EmbeddedLibrary fault table (tests/embedded_library/fault_rows.sh):
   it fails one call of the C library that the unit makes, the K-th of its name, with the
   error the real call would give there. The test program arms it around the unit's own calls
   (tarnwick_faults_arm, looked up with dlsym), so that its own calls are never failed nor
   counted. Names the unit looks up at run time (memfd_create, getrandom, dlinfo) are found
   here too: dlsym(RTLD_DEFAULT, ...) takes the first definition in load order, this one.
     TARNWICK_FAULT=NAME:K:ERRNO  the K-th armed call of NAME fails with ERRNO
     TARNWICK_FAULT_COUNTS=FILE   each disarm writes "NAME COUNT" lines: how many armed calls
                                  of each name were made, so the table knows how far K goes
     TARNWICK_FAULT_OTHER=FILE    dlopen loads FILE instead of what it was asked for, as a
                                  loader that hands back another library would
   A failed dlopen, dlclose or dlinfo leaves dlerror a text that says it was injected; a
   failed close closes all the same, as Linux's does, and so does a failed munmap. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { OPEN, OPENAT, MKDIRAT, UNLINKAT, FCHMOD, READ, WRITE, LSEEK, CLOSE, FCNTL, REALPATH, READLINK,
       GETENV, DLOPEN, DLSYM, DLCLOSE, MEMFD_CREATE, GETRANDOM, DLINFO, MMAP, MUNMAP, CALLS };
static const char *const names[CALLS] = {"open", "openat", "mkdirat", "unlinkat", "fchmod", "read", "write",
  "lseek", "close", "fcntl", "realpath", "readlink", "getenv", "dlopen", "dlsym", "dlclose", "memfd_create",
  "getrandom", "dlinfo", "mmap", "munmap"};

static int armed, parsed, fault_call = -1, fault_errno;
static long fault_k, counts[CALLS];
static void *(*real_dlsym)(void *, const char *);

/* The real dlsym, which this file replaces: by version, as dlsym itself cannot find it. */
static void *real(const char *name) {
  if (!real_dlsym) {
    static const char *const versions[] = {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.17", "GLIBC_2.4", "GLIBC_2.0"};
    for (size_t i = 0; i < sizeof versions / sizeof versions[0] && !real_dlsym; i++)
      real_dlsym = (void *(*)(void *, const char *))dlvsym(RTLD_NEXT, "dlsym", versions[i]);
    if (!real_dlsym) abort();
  }
  return real_dlsym(RTLD_NEXT, name);
}
#define REAL(name) \
  static __typeof__(name) *real_##name; \
  if (!real_##name) real_##name = (__typeof__(name) *)real(#name)

/* Counts the call when armed: true (with errno set) when it is the one to fail. */
static int fails(int call) {
  if (!armed) return 0;
  counts[call]++;
  if (call != fault_call || counts[call] != fault_k) return 0;
  errno = fault_errno;
  return 1;
}

/* dlerror's text after an injected failure: a real failed dlopen of a name that says so. */
static void injected_dlerror(void) {
  REAL(dlopen);
  real_dlopen("tarnwick-fault-injected", RTLD_NOW);
}

/* The environment, read past this file's own getenv, which counts. */
static const char *variable(const char *name) {
  REAL(getenv);
  return real_getenv(name);
}

static void write_counts(void) {
  const char *file = variable("TARNWICK_FAULT_COUNTS");
  if (!file) return;
  char text[CALLS * 40];
  size_t at = 0;
  for (int i = 0; i < CALLS; i++)
    at += (size_t)snprintf(text + at, sizeof text - at, "%s %ld\n", names[i], counts[i]);
  /* System calls of its own: this file's open and write would count themselves. */
  int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (syscall(SYS_write, fd, text, at) != (long)at) abort();
  syscall(SYS_close, fd);
}

void tarnwick_faults_arm(int on) {
  if (!parsed) {
    const char *fault = variable("TARNWICK_FAULT");
    char name[32];
    parsed = 1;
    if (fault && sscanf(fault, "%31[^:]:%ld:%d", name, &fault_k, &fault_errno) == 3)
      for (int i = 0; i < CALLS; i++)
        if (!strcmp(name, names[i])) fault_call = i;
  }
  armed = on;
  if (!on) write_counts();
}

int open(const char *path, int flags, ...) {
  REAL(open);
  va_list list;
  va_start(list, flags);
  mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(list, int) : 0;
  va_end(list);
  if (fails(OPEN)) return -1;
  return real_open(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  REAL(openat);
  va_list list;
  va_start(list, flags);
  mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(list, int) : 0;
  va_end(list);
  if (fails(OPENAT)) return -1;
  return real_openat(dir, path, flags, mode);
}

int mkdirat(int dir, const char *path, mode_t mode) {
  REAL(mkdirat);
  return fails(MKDIRAT) ? -1 : real_mkdirat(dir, path, mode);
}

int unlinkat(int dir, const char *path, int flags) {
  REAL(unlinkat);
  return fails(UNLINKAT) ? -1 : real_unlinkat(dir, path, flags);
}

int fchmod(int fd, mode_t mode) {
  REAL(fchmod);
  return fails(FCHMOD) ? -1 : real_fchmod(fd, mode);
}

ssize_t read(int fd, void *buf, size_t count) {
  REAL(read);
  return fails(READ) ? -1 : real_read(fd, buf, count);
}

ssize_t write(int fd, const void *buf, size_t count) {
  REAL(write);
  return fails(WRITE) ? -1 : real_write(fd, buf, count);
}

off_t lseek(int fd, off_t offset, int whence) {
  REAL(lseek);
  return fails(LSEEK) ? -1 : real_lseek(fd, offset, whence);
}

int close(int fd) {
  REAL(close);
  int failed = fails(CLOSE), result = real_close(fd);
  if (!failed) return result;
  errno = fault_errno;
  return -1;
}

int fcntl(int fd, int command, ...) {
  REAL(fcntl);
  va_list list;
  va_start(list, command);
  long argument = va_arg(list, long);
  va_end(list);
  return fails(FCNTL) ? -1 : real_fcntl(fd, command, argument);
}

char *realpath(const char *path, char *resolved) {
  REAL(realpath);
  return fails(REALPATH) ? NULL : real_realpath(path, resolved);
}

ssize_t readlink(const char *path, char *buf, size_t size) {
  REAL(readlink);
  return fails(READLINK) ? -1 : real_readlink(path, buf, size);
}

/* getenv has no error: failed, the variable reads as unset. */
char *getenv(const char *name) {
  REAL(getenv);
  return fails(GETENV) ? NULL : real_getenv(name);
}

void *dlopen(const char *file, int flags) {
  REAL(dlopen);
  if (fails(DLOPEN)) {
    injected_dlerror();
    return NULL;
  }
  const char *other = armed ? variable("TARNWICK_FAULT_OTHER") : NULL;
  if (other && !(flags & RTLD_NOLOAD)) return real_dlopen(other, flags);
  return real_dlopen(file, flags);
}

void *dlsym(void *handle, const char *name) {
  if (fails(DLSYM)) return NULL;
  real("dlsym");
  return real_dlsym(handle, name);
}

int dlclose(void *handle) {
  REAL(dlclose);
  if (fails(DLCLOSE)) {
    injected_dlerror();
    return -1;
  }
  return real_dlclose(handle);
}

int memfd_create(const char *name, unsigned flags) {
  REAL(memfd_create);
  if (fails(MEMFD_CREATE)) return -1;
  /* A C library without it: the unit sees ENOSYS, as a lookup that found nothing would not. */
  if (!real_memfd_create) {
    errno = ENOSYS;
    return -1;
  }
  return real_memfd_create(name, flags);
}

ssize_t getrandom(void *buf, size_t count, unsigned flags) {
  REAL(getrandom);
  if (fails(GETRANDOM)) return -1;
  if (!real_getrandom) {
    errno = ENOSYS;
    return -1;
  }
  return real_getrandom(buf, count, flags);
}

int dlinfo(void *handle, int request, void *info) {
  REAL(dlinfo);
  if (fails(DLINFO)) {
    injected_dlerror();
    return -1;
  }
  return real_dlinfo(handle, request, info);
}

void *mmap(void *address, size_t size, int protection, int flags, int fd, off_t offset) {
  REAL(mmap);
  return fails(MMAP) ? MAP_FAILED : real_mmap(address, size, protection, flags, fd, offset);
}

int munmap(void *address, size_t size) {
  REAL(munmap);
  int failed = fails(MUNMAP), saved = errno, result = real_munmap(address, size);
  if (!failed) return result;
  errno = saved;
  return -1;
}
