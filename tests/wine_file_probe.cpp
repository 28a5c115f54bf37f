// A helper of the end-to-end table under Wine, built with the same compiler as
// tarnwick.exe: another Windows process that tries one thing on a file the tool holds open,
// so that the sharing mode the tool gave it shows as Windows enforces it.
//   wine_file_probe.exe read|write|delete FILE
// read and write open FILE for that access alone, letting others read, write and delete it
// (so that only the holder's own mode can refuse), and close it again; delete deletes it.
// It prints the Win32 code of the attempt, 0 when it succeeded, alone, and ends with
// 0; 2 is a wrong command line. The code goes to standard output, never into the exit
// status, so a run that Wine itself failed to start (status 1, no output) cannot pass
// for one.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* action = argv[1];
  const char* path = argv[2];
  DWORD code = 0;
  if (std::strcmp(action, "delete") == 0) {
    if (!DeleteFileA(path)) code = GetLastError();
  } else if (std::strcmp(action, "read") == 0 || std::strcmp(action, "write") == 0) {
    DWORD access = action[0] == 'r' ? GENERIC_READ : GENERIC_WRITE;
    HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      code = GetLastError();
    } else {
      CloseHandle(file);
    }
  } else {
    return 2;
  }
  std::printf("%lu", static_cast<unsigned long>(code));
  return std::fflush(stdout) == 0 ? 0 : 3;
}
