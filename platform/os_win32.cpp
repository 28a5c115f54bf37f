// The Win32 implementation of the operating-system services: the kernel calls the tool
// was made for, with their own error codes (GetLastError), so nothing needs mapping.
// Names are UTF-16 from the command line to CreateFileW: a name that passed through the
// ANSI code page could come out as another file's name. No C++ library here, so that the
// program links none.
#include "platform/os.h"

#include <windows.h>

#include <cwchar>

#include "platform/codes.h"
#include "platform/command_line.h"
#include "platform/long_path.h"

namespace os {
namespace {

// The Win32 codes of platform/codes.h are windows.h's own numbers, which the POSIX build
// answers with too.
static_assert(kFileNotFound == ERROR_FILE_NOT_FOUND && kPathNotFound == ERROR_PATH_NOT_FOUND &&
                  kTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES && kAccessDenied == ERROR_ACCESS_DENIED &&
                  kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY && kWriteFault == ERROR_WRITE_FAULT &&
                  kReadFault == ERROR_READ_FAULT && kGeneralFailure == ERROR_GEN_FAILURE &&
                  kSharingViolation == ERROR_SHARING_VIOLATION && kDiskFull == ERROR_DISK_FULL &&
                  kNameTooLong == ERROR_FILENAME_EXCED_RANGE && kFileTooLarge == ERROR_FILE_TOO_LARGE,
              "a code in platform/codes.h is not Win32's");

// The count of one ReadFile or WriteFile call is a DWORD. A call is kept to 1 GiB, well
// inside it: a source is below 2 GiB anyway, and a pipe, a console or a network share may
// refuse one huge transfer for want of system resources.
constexpr DWORD kLargestTransfer = 0x40000000u;

// The system's counted strings hold at most 32,767 UTF-16 units: the command line can be
// no longer.
constexpr std::size_t kLongestText = 32767;
// A path in its \\?\ form is such a string with its terminating 0, so it holds one unit
// fewer: one of 32,767 units is refused by the system itself (Wine: 161, a bad path name).
// A longer one is refused here, so that every length past the limit ends with 206.
constexpr std::size_t kLongestLongPath = kLongestText - 1;
// A plain path is taken only when its full form is shorter than MAX_PATH.
constexpr DWORD kLongestPlainPath = MAX_PATH - 1;

// A failed call's code; never 0, which would read as success.
Code last_error() {
  DWORD error = GetLastError();
  return error != 0 ? static_cast<Code>(error) : kGeneralFailure;
}

// FILE_TYPE_UNKNOWN is both a type and a failure: only the last error tells them apart,
// and GetFileType sets it only when it fails.
DWORD file_type(HANDLE handle) {
  SetLastError(NO_ERROR);
  return GetFileType(handle);
}

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file.handle); }

File file_of(HANDLE handle) { return File{reinterpret_cast<std::intptr_t>(handle)}; }

// 0 when the two handles are different files; 32 when they are one; the failed call's
// code when either cannot be looked at, since "cannot tell" must not empty the source.
Code compare_files(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return last_error();
  bool same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
              first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
  return same ? kSharingViolation : 0;
}

Code write_all_to(HANDLE handle, const void* data, std::size_t count) {
  // A nearly full disk may accept part of a write and fail only on the next call.
  const char* next = static_cast<const char*>(data);
  while (count > 0) {
    DWORD chunk = count > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(handle, next, chunk, &written, nullptr)) return last_error();
    if (written == 0) return kWriteFault;  // no progress
    next += written;
    count -= written;
  }
  return 0;
}

// Room for every argument of the longest command line, without a heap call that could fail
// before the run has even counted its arguments.
wchar_t argument_text[kLongestText + 1];
wchar_t* argument_values[kLongestText / 2 + 1];

// A path as typed, its full form, and the \\?\ form of that, which may be up to seven
// units longer: each buffer holds the longest a counted string can.
wchar_t full_name[kLongestText + 1];
wchar_t long_name[kLongestText + 8];

// \\?\ (taken as it is) or \\.\ (a device): the system's own forms, never rewritten.
bool in_system_form(const wchar_t* path) {
  return path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// The name to hand to CreateFileW. A path whose full form fits the plain form is used as
// typed, and Win32 normalises it as always. A longer one is made absolute by
// GetFullPathNameW, which applies that same normalisation (/ becomes \, . and .. are
// resolved, trailing dots and blanks are dropped), and given the \\?\ prefix, which
// takes it up to the system's limit with no normalisation of its own: so a long path
// names the file that its short spelling would.
Code name_to_open(const wchar_t* path, const wchar_t** name) {
  *name = path;
  if (in_system_form(path)) return 0;
  const DWORD room = kLongestText + 1;
  DWORD length = GetFullPathNameW(path, room, full_name, nullptr);
  if (length == 0) return last_error();
  if (length >= room) return kNameTooLong;
  if (length <= kLongestPlainPath) return 0;
  if (long_form(full_name, length, long_name) > kLongestLongPath) return kNameTooLong;
  *name = long_name;
  return 0;
}

}  // namespace

Arguments arguments(int, char**) {
  // The C run-time's argv follows other quoting rules, and its narrow form passes through the
  // ANSI code page; the tool's are the console run-time's, on the UTF-16 line itself.
  const wchar_t* line = GetCommandLineW();
  std::size_t length = std::wcslen(line);
  if (length > kLongestText) length = kLongestText;  // a counted string holds no more
  std::size_t count = split_command_line(line, length, argument_text, argument_values);
  if (count == 0) return Arguments{0, argument_values};
  return Arguments{static_cast<int>(count) - 1, argument_values + 1};
}

void start_process() {
  // Failures are the tool's to report: no system dialog box may wait for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

Code open_source(const PathChar* path, File* source) {
  const wchar_t* name = nullptr;
  Code named = name_to_open(path, &name);
  if (named != 0) return named;
  HANDLE handle = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  *source = file_of(handle);
  return 0;
}

Code create_destination(const PathChar* path, File source, File* destination) {
  const wchar_t* name = nullptr;
  Code named = name_to_open(path, &name);
  if (named != 0) return named;
  // OPEN_ALWAYS rather than CREATE_ALWAYS: the file is emptied only once it is known not
  // to be the source.
  HANDLE handle = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN) {
    CloseHandle(handle);
    return kCannotTakeOutput;
  }
  // Only a disk file is emptied, and only a disk file can be the source's own: a device
  // such as NUL has no file information to compare, and needs none. A source of unknown
  // kind may still be this very file: it is compared too, and a failure to tell refuses.
  Code compared = 0;
  if (type == FILE_TYPE_DISK) {
    DWORD source_type = file_type(handle_of(source));
    if (source_type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      compared = last_error();
    } else if (source_type == FILE_TYPE_DISK || source_type == FILE_TYPE_UNKNOWN) {
      compared = compare_files(handle, handle_of(source));
    }
  }
  if (compared != 0) {
    CloseHandle(handle);
    return compared;
  }
  if (type == FILE_TYPE_DISK && !SetEndOfFile(handle)) {  // the position is still 0
    Code code = last_error();
    CloseHandle(handle);
    return code;
  }
  *destination = file_of(handle);
  return 0;
}

Code source_size(File source, std::int64_t* size, bool* known) {
  *size = 0;
  *known = false;
  DWORD type = file_type(handle_of(source));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return last_error();
  if (type != FILE_TYPE_DISK) return 0;  // a pipe or a device
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(handle_of(source), &bytes)) return last_error();
  *known = bytes.QuadPart > 0;
  *size = bytes.QuadPart;
  return 0;
}

Code read_full(File file, void* buffer, std::size_t count, std::size_t* got) {
  // A disk file answers the whole request in one ReadFile; a pipe answers in pieces.
  char* next = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    std::size_t left = count - total;
    DWORD chunk = left > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(left);
    DWORD received = 0;
    if (!ReadFile(handle_of(file), next + total, chunk, &received, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer closed its end: the end of the source
      return last_error();
    }
    if (received == 0) break;
    total += received;
  }
  *got = total;
  return 0;
}

Code write_full(File file, const void* data, std::size_t count) { return write_all_to(handle_of(file), data, count); }

Code close_source(File source) { return CloseHandle(handle_of(source)) ? 0 : last_error(); }

Code close_destination(File destination) { return CloseHandle(handle_of(destination)) ? 0 : last_error(); }

namespace {
HANDLE console = INVALID_HANDLE_VALUE;
}

Code open_console(bool* interactive) {
  console = GetStdHandle(STD_OUTPUT_HANDLE);
  if (console == INVALID_HANDLE_VALUE || console == nullptr) return kConsoleUnusable;
  DWORD type = file_type(console);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return kConsoleUnusable;  // not a usable handle
  *interactive = type == FILE_TYPE_CHAR;
  return 0;
}

Code write_console(const void* data, std::size_t count) {
  return write_all_to(console, data, count) == 0 ? 0 : kConsoleUnusable;
}

void exit_process(Code status) { ExitProcess(status); }

}  // namespace os
