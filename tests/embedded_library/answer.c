/* The library the tests embed (ANSWER 42), its look-alike planted beside the program and in
   the current folder, or written in by an attacker (ANSWER 666), and others that answer
   their own value. Count shows whether two loads share one copy. On Unix, a constructor
   notes "ANSWER" in the file that TARNWICK_TEST_MARK names, so that a look-alike whose code
   ran at all is seen, even when its Answer is never called. PAD makes it that many bytes
   larger, for the attacks that need time to win a race; UNDEFINED makes it call a function
   that no library defines; ROOM gives it an array of that many bytes that starts with a
   marker, which tests/embedded_library/elf_patch.c fills with a string of its own. */
#ifdef _WIN32
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void mark(void) {
  const char *file = getenv("TARNWICK_TEST_MARK");
  if (!file) return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return;
  char line[32];
  int n = snprintf(line, sizeof line, "%d\n", ANSWER);
  if (write(fd, line, (size_t)n) < 0) { /* nothing to do: the mark is only a witness */ }
  close(fd);
}
#endif
EXPORT int Answer(void) { return ANSWER; }
EXPORT int Count(void) { static int calls; return ++calls; }
#ifdef UNDEFINED
/* Defined nowhere: with RTLD_NOW the library does not load. */
extern int tarnwick_defined_nowhere(void);
EXPORT int Missing(void) { return tarnwick_defined_nowhere(); }
#endif
#ifdef ROOM
EXPORT char Room[ROOM] = "TARNWICK-ROOM";
#endif
#ifdef PAD
static const char padding[PAD] = {1};
EXPORT const char *Padding(void) { return padding; }
#endif
