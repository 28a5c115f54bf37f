/* An embedded library that needs helper.dll, which is not beside it once embedded: its load
   must fail rather than take a helper.dll planted in the current folder. */
__declspec(dllimport) int Helper(void);
__declspec(dllexport) int Answer(void) { return Helper(); }
