/* The library the tests embed (ANSWER 42) and its look-alike planted beside the program and in
   the current folder (ANSWER 666). Count shows whether two loads share one copy. */
#ifdef _WIN32
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif
EXPORT int Answer(void) { return ANSWER; }
EXPORT int Count(void) { static int calls; return ++calls; }
