/* An embedded library that erases its own header page as it starts (in DllMain), as
   anti-dump protections do: once loaded, its headers in memory are zeros. */
#include <windows.h>
#include <string.h>

__declspec(dllexport) int Answer(void) { return 42; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  DWORD old;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH && VirtualProtect(self, 4096, PAGE_READWRITE, &old)) {
    memset(self, 0, 4096);
    VirtualProtect(self, 4096, old, &old);
  }
  return TRUE;
}
