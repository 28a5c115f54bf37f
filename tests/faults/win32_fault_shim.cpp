// Fault injection for the Windows test build of the tool (tarnwick_faults.exe). The Win32
// layer is compiled there with WINBASEAPI defined empty, so that its kernel32 calls are
// plain references to the import library's stubs, and the program is linked with
// -Wl,--wrap for each of them (on i686 under its stdcall name, such as WriteFile@20): every
// such call of the tool comes here first. This file is compiled as usual, so its own
// kernel32 calls go straight to the system. It uses no C or C++ library, since the program
// is linked without the C++ one. Set by the environment of the run:
//   TARNWICK_FAULT_SOURCE, TARNWICK_FAULT_DESTINATION  the two paths as the tool is given them,
//     so that calls can be told apart by the file they act on;
//   TARNWICK_FAULT_LOG   a file, made anew, that gets one line per call, "function target", in order;
//   TARNWICK_FAULT       "function target ordinal kind [code]": the ordinal-th call of
//     function on target is disturbed. kind is
//       fail CODE  the call fails with that Win32 code (0: a failure that sets none; a
//                  handle is still closed, as Windows does);
//       short      a read or write moves only half of what it was asked, at least one byte;
//       none       a read or write succeeds and moves nothing;
//       unknown, character  GetFileType answers FILE_TYPE_UNKNOWN (with no error), or
//                  FILE_TYPE_CHAR;
//       invalid, null  GetStdHandle answers INVALID_HANDLE_VALUE, or NULL, and sets no code;
//   TARNWICK_FAULT_CONSOLE  when set, standard output answers as a console (FILE_TYPE_CHAR);
//   TARNWICK_FAULT_PIPE     a number of bytes: the source answers as a pipe, each read moves
//     at most that many bytes, and the end comes as ERROR_BROKEN_PIPE, as when the
//     writer of a pipe has closed its end.
// Targets: source, destination, stdout, memory (allocations, once the source is open), other.
#include <windows.h>

#include <cstddef>
#include <initializer_list>

extern "C" {
DWORD WINAPI __real_GetFullPathNameW(LPCWSTR path, DWORD room, LPWSTR buffer, LPWSTR* part);
HANDLE WINAPI __real_CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD creation, DWORD flags, HANDLE model);
DWORD WINAPI __real_GetFileType(HANDLE handle);
BOOL WINAPI __real_GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info);
BOOL WINAPI __real_SetEndOfFile(HANDLE handle);
BOOL WINAPI __real_GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size);
BOOL WINAPI __real_ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped);
BOOL WINAPI __real_WriteFile(HANDLE handle, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI __real_CloseHandle(HANDLE handle);
HANDLE WINAPI __real_GetStdHandle(DWORD which);
void* __real_malloc(size_t size);
void* __real_realloc(void* pointer, size_t size);
}

namespace {

enum Target { kSource, kDestination, kStdout, kMemory, kOther, kTargets };
const char* const kTargetNames[kTargets] = {"source", "destination", "stdout", "memory", "other"};

enum Function {
  kGetFullPathNameW,
  kCreateFileW,
  kGetFileType,
  kGetFileInformationByHandle,
  kSetEndOfFile,
  kGetFileSizeEx,
  kReadFile,
  kWriteFile,
  kCloseHandle,
  kGetStdHandle,
  kMalloc,
  kRealloc,
  kFunctions
};
const char* const kFunctionNames[kFunctions] = {
    "GetFullPathNameW", "CreateFileW", "GetFileType", "GetFileInformationByHandle", "SetEndOfFile",
    "GetFileSizeEx",    "ReadFile",    "WriteFile",   "CloseHandle",                "GetStdHandle",
    "malloc",           "realloc"};

enum Kind { kNone, kFail, kShort, kNothing, kUnknown, kCharacter, kInvalid, kNull, kKinds };
const char* const kKindNames[kKinds] = {"", "fail", "short", "none", "unknown", "character", "invalid", "null"};

// Room for a path as the tool may be given it.
constexpr DWORD kPathRoom = 32768;

// Zero-initialised only, so that it holds before any constructor runs: the C run-time
// allocates before the program's own static objects are made. A handle of 0 is none.
struct Plan {
  bool loaded;
  wchar_t source[kPathRoom];
  wchar_t destination[kPathRoom];
  bool has_source;
  bool has_destination;
  HANDLE log;
  bool planned;
  Function function;
  Target target;
  unsigned long ordinal;
  Kind kind;
  DWORD code;
  bool console;
  DWORD pipe_piece;  // 0: the source answers as what it is
  HANDLE source_handle;
  HANDLE destination_handle;
  HANDLE stdout_handle;
  bool source_opened;
  unsigned long calls[kFunctions][kTargets];
};
Plan plan;

std::size_t length_of(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

bool same_word(const char* name, const char* word, std::size_t length) {
  return length_of(name) == length && CompareStringA(LOCALE_INVARIANT, 0, name, static_cast<int>(length), word,
                                                     static_cast<int>(length)) == CSTR_EQUAL;
}

int index_of(const char* const* names, int count, const char* word, std::size_t length) {
  for (int i = 0; i < count; ++i) {
    if (same_word(names[i], word, length)) return i;
  }
  return -1;
}

unsigned long number_of(const char* word, std::size_t length) {
  unsigned long value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (word[i] < '0' || word[i] > '9') ExitProcess(250);
    value = value * 10 + static_cast<unsigned long>(word[i] - '0');
  }
  return value;
}

// A plan that cannot be read ends the run with 250, which no table row expects.
void parse_fault(const char* text) {
  const char* words[5] = {};
  std::size_t lengths[5] = {};
  int count = 0;
  for (const char* at = text; *at != '\0' && count < 5;) {
    const char* end = at;
    while (*end != '\0' && *end != ' ') ++end;
    words[count] = at;
    lengths[count] = static_cast<std::size_t>(end - at);
    ++count;
    at = *end == ' ' ? end + 1 : end;
  }
  if (count < 4) ExitProcess(250);
  int function = index_of(kFunctionNames, kFunctions, words[0], lengths[0]);
  int target = index_of(kTargetNames, kTargets, words[1], lengths[1]);
  int kind = index_of(kKindNames, kKinds, words[3], lengths[3]);
  if (function < 0 || target < 0 || kind <= 0) ExitProcess(250);
  plan.planned = true;
  plan.function = static_cast<Function>(function);
  plan.target = static_cast<Target>(target);
  plan.ordinal = number_of(words[2], lengths[2]);
  plan.kind = static_cast<Kind>(kind);
  if (plan.kind == kFail) {
    if (count < 5) ExitProcess(250);
    plan.code = number_of(words[4], lengths[4]);
  }
}

// True when the variable is set and fits the room.
bool variable(const wchar_t* name, wchar_t* value, DWORD room) {
  DWORD length = GetEnvironmentVariableW(name, value, room);
  return length > 0 && length < room;
}

unsigned long number_variable(const wchar_t* name) {
  wchar_t value[32];
  if (!variable(name, value, 32)) return 0;
  char digits[32];
  std::size_t length = 0;
  for (; value[length] != L'\0'; ++length) digits[length] = static_cast<char>(value[length]);
  return number_of(digits, length);
}

void load() {
  if (plan.loaded) return;
  plan.loaded = true;
  DWORD error = GetLastError();  // the tool's own calls must still see their own codes
  plan.has_source = variable(L"TARNWICK_FAULT_SOURCE", plan.source, kPathRoom);
  plan.has_destination = variable(L"TARNWICK_FAULT_DESTINATION", plan.destination, kPathRoom);
  wchar_t log[kPathRoom];
  if (variable(L"TARNWICK_FAULT_LOG", log, kPathRoom)) {
    // Made anew by each run, so that a run made again logs its calls once.
    plan.log = CreateFileW(log, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (plan.log == INVALID_HANDLE_VALUE) ExitProcess(250);
  }
  char fault[256];
  DWORD length = GetEnvironmentVariableA("TARNWICK_FAULT", fault, sizeof fault);
  if (length >= sizeof fault) ExitProcess(250);
  if (length > 0) parse_fault(fault);
  wchar_t ignored[8];
  plan.console = variable(L"TARNWICK_FAULT_CONSOLE", ignored, 8);
  plan.pipe_piece = static_cast<DWORD>(number_variable(L"TARNWICK_FAULT_PIPE"));
  SetLastError(error);
}

bool same_path(const wchar_t* a, const wchar_t* b) {
  std::size_t i = 0;
  for (; a[i] != L'\0' && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

Target target_of_path(const wchar_t* path) {
  if (path == nullptr) return kOther;
  if (plan.has_source && same_path(path, plan.source)) return kSource;
  if (plan.has_destination && same_path(path, plan.destination)) return kDestination;
  return kOther;
}

Target target_of_handle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kOther;
  if (handle == plan.source_handle) return kSource;
  if (handle == plan.destination_handle) return kDestination;
  if (handle == plan.stdout_handle) return kStdout;
  return kOther;
}

// Counts the call, logs it, and tells how it is to be disturbed.
Kind enter(Function function, Target target) {
  load();
  unsigned long ordinal = ++plan.calls[function][target];
  if (plan.log != nullptr) {
    DWORD error = GetLastError();
    char line[64];
    std::size_t length = 0;
    for (const char* part : {kFunctionNames[function], " ", kTargetNames[target], "\n"}) {
      for (std::size_t i = 0; part[i] != '\0'; ++i) line[length++] = part[i];
    }
    DWORD ignored = 0;
    WriteFile(plan.log, line, static_cast<DWORD>(length), &ignored, nullptr);
    SetLastError(error);
  }
  if (!plan.planned || function != plan.function || target != plan.target || ordinal != plan.ordinal) return kNone;
  return plan.kind;
}

bool is_pipe_source(HANDLE handle) {
  return plan.pipe_piece != 0 && handle != nullptr && handle == plan.source_handle;
}

// True when this call is the one to fail, with its code set.
bool fails_here(Function function, Target target) {
  if (enter(function, target) != kFail) return false;
  SetLastError(plan.code);
  return true;
}

DWORD shortened(DWORD count) { return count > 1 ? count / 2 : count; }

// A read or write that fails, or moves nothing, is answered here, without the system.
bool answered_here(Kind kind, LPDWORD moved, BOOL* answer) {
  if (kind != kFail && kind != kNothing) return false;
  if (moved != nullptr) *moved = 0;
  if (kind == kFail) SetLastError(plan.code);
  *answer = kind == kFail ? FALSE : TRUE;
  return true;
}

}  // namespace

extern "C" {

DWORD WINAPI __wrap_GetFullPathNameW(LPCWSTR path, DWORD room, LPWSTR buffer, LPWSTR* part) {
  load();
  if (fails_here(kGetFullPathNameW, target_of_path(path))) return 0;
  return __real_GetFullPathNameW(path, room, buffer, part);
}

HANDLE WINAPI __wrap_CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD creation, DWORD flags, HANDLE model) {
  load();
  Target target = target_of_path(path);
  Kind kind = enter(kCreateFileW, target);
  if (kind == kFail) {
    SetLastError(plan.code);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = __real_CreateFileW(path, access, share, security, creation, flags, model);
  if (handle != INVALID_HANDLE_VALUE && target == kSource) {
    plan.source_handle = handle;
    plan.source_opened = true;
  }
  if (handle != INVALID_HANDLE_VALUE && target == kDestination) plan.destination_handle = handle;
  return handle;
}

DWORD WINAPI __wrap_GetFileType(HANDLE handle) {
  Kind kind = enter(kGetFileType, target_of_handle(handle));
  if (kind == kFail) {
    SetLastError(plan.code);
    return FILE_TYPE_UNKNOWN;
  }
  if (kind == kUnknown) {
    SetLastError(NO_ERROR);
    return FILE_TYPE_UNKNOWN;
  }
  if (kind == kCharacter) return FILE_TYPE_CHAR;
  if (plan.console && handle != nullptr && handle == plan.stdout_handle) return FILE_TYPE_CHAR;
  if (is_pipe_source(handle)) return FILE_TYPE_PIPE;
  return __real_GetFileType(handle);
}

BOOL WINAPI __wrap_GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
  if (fails_here(kGetFileInformationByHandle, target_of_handle(handle))) return FALSE;
  return __real_GetFileInformationByHandle(handle, info);
}

BOOL WINAPI __wrap_SetEndOfFile(HANDLE handle) {
  if (fails_here(kSetEndOfFile, target_of_handle(handle))) return FALSE;
  return __real_SetEndOfFile(handle);
}

BOOL WINAPI __wrap_GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  if (fails_here(kGetFileSizeEx, target_of_handle(handle))) return FALSE;
  return __real_GetFileSizeEx(handle, size);
}

BOOL WINAPI __wrap_ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped) {
  Kind kind = enter(kReadFile, target_of_handle(handle));
  BOOL answer = FALSE;
  if (answered_here(kind, got, &answer)) return answer;
  if (kind == kShort) count = shortened(count);
  if (!is_pipe_source(handle)) return __real_ReadFile(handle, buffer, count, got, overlapped);
  if (count > plan.pipe_piece) count = plan.pipe_piece;
  if (!__real_ReadFile(handle, buffer, count, got, overlapped)) return FALSE;
  if (count > 0 && *got == 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI __wrap_WriteFile(HANDLE handle, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  Kind kind = enter(kWriteFile, target_of_handle(handle));
  BOOL answer = FALSE;
  if (answered_here(kind, written, &answer)) return answer;
  return __real_WriteFile(handle, data, kind == kShort ? shortened(count) : count, written, overlapped);
}

BOOL WINAPI __wrap_CloseHandle(HANDLE handle) {
  Kind kind = enter(kCloseHandle, target_of_handle(handle));
  if (handle == plan.source_handle) plan.source_handle = nullptr;
  if (handle == plan.destination_handle) plan.destination_handle = nullptr;
  BOOL closed = __real_CloseHandle(handle);
  if (kind == kFail) {
    SetLastError(plan.code);
    return FALSE;
  }
  return closed;
}

HANDLE WINAPI __wrap_GetStdHandle(DWORD which) {
  Target target = which == STD_OUTPUT_HANDLE ? kStdout : kOther;
  Kind kind = enter(kGetStdHandle, target);
  if (kind == kFail) {
    SetLastError(plan.code);
    return INVALID_HANDLE_VALUE;
  }
  if (kind == kInvalid) return INVALID_HANDLE_VALUE;
  if (kind == kNull) return nullptr;
  HANDLE handle = __real_GetStdHandle(which);
  if (target == kStdout) plan.stdout_handle = handle;
  return handle;
}

void* __wrap_malloc(size_t size) {
  if (enter(kMalloc, plan.source_opened ? kMemory : kOther) == kFail) return nullptr;
  return __real_malloc(size);
}

void* __wrap_realloc(void* pointer, size_t size) {
  if (enter(kRealloc, plan.source_opened ? kMemory : kOther) == kFail) return nullptr;
  return __real_realloc(pointer, size);
}

}  // extern "C"
