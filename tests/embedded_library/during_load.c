/* An embedded library that, while Windows loads it (in DllMain), tries to rename its own
   folder and to open its own file for delete. Moved and Opened give what each try got: 0
   when it worked (the folder is then moved back), else its GetLastError code; -1 when
   DllMain did not run. */
#include <windows.h>
#include <wchar.h>

static DWORD moved = (DWORD)-1, opened = (DWORD)-1;

__declspec(dllexport) int Answer(void) { return 42; }
__declspec(dllexport) int Moved(void) { return (int)moved; }
__declspec(dllexport) int Opened(void) { return (int)opened; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  WCHAR file[MAX_PATH], folder[MAX_PATH], away[MAX_PATH + 8];
  HANDLE handle;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH || !GetModuleFileNameW(self, file, MAX_PATH))
    return TRUE;
  wcscpy(folder, file);
  *wcsrchr(folder, L'\\') = 0;
  wcscpy(away, folder);
  wcscat(away, L"-moved");
  if (MoveFileW(folder, away)) {
    moved = 0;
    MoveFileW(away, folder);
  } else
    moved = GetLastError();
  handle = CreateFileW(file, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
  if (handle != INVALID_HANDLE_VALUE) {
    opened = 0;
    CloseHandle(handle);
  } else
    opened = GetLastError();
  return TRUE;
}
