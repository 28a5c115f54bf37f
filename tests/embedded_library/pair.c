/* Two libraries where one needs the other, as libssl needs libcrypto. Built with NEEDED it
   is the needed one (the Base it exports answers BASE; its look-alike answers another value);
   without, the one that needs it, linked against it: Answer is Base() + 2. */
#ifdef _WIN32
#define EXPORT __declspec(dllexport)
#define IMPORT __declspec(dllimport)
#else
#define EXPORT __attribute__((visibility("default")))
#define IMPORT
#endif
#ifdef NEEDED
EXPORT int Base(void) { return BASE; }
#else
IMPORT int Base(void);
EXPORT int Answer(void) { return Base() + 2; }
#endif
