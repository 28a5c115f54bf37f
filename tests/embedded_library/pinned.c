/* An embedded library that pins itself in DllMain, as hooks and COM servers do: it stays
   loaded, its file mapped, until the process ends, whatever FreeLibrary is called. */
#include <windows.h>

__declspec(dllexport) int Answer(void) { return 42; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  HMODULE pinned;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH &&
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCWSTR)(void *)self,
                          &pinned))
    return FALSE;
  return TRUE;
}
