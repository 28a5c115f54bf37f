/* helper.dll, planted in the current folder: it must never be loaded. */
__declspec(dllexport) int Helper(void) { return 666; }
