// Fault injection for a test build of the tool (tarnwick_faults), linked with
// -Wl,--wrap for each C library call the tool makes: every such call of the tool's own
// code comes here first. Set by the environment of the run:
//   TARNWICK_FAULT_SOURCE, TARNWICK_FAULT_DESTINATION  the two paths as the tool is given them,
//     so that calls can be told apart by the file they act on (standard output is fd 1);
//   TARNWICK_FAULT_LOG   a file that gets one line per call, "function target", in order;
//   TARNWICK_FAULT       "function target ordinal kind [errno]": the ordinal-th call of
//     function on target is disturbed. kind is "fail" (the call fails with errno, for
//     close after the descriptor is released, as on Linux), "eintr" (the call fails once
//     with EINTR and does nothing, but close, which Linux has released), "short" (a read
//     or write moves only half of what it was asked, at least one byte) or "endless" (this
//     read and every later one of the target answers that all it asked for arrived, and
//     moves nothing: a source that never ends, at no cost in memory or time).
// Targets: source, destination, stdout, memory (allocations), other. A stat of the folder
// that holds the source or the destination counts as one of that file.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_write(int fd, const void* data, size_t count);
int __real_fstat(int fd, struct stat* info);
int __real_stat(const char* path, struct stat* info);
int __real_ftruncate(int fd, off_t length);
int __real_close(int fd);
int __real_fcntl(int fd, int command, ...);
int __real_isatty(int fd);
void* __real_malloc(size_t size);
void* __real_realloc(void* pointer, size_t size);
}

namespace {

enum Target { kSource, kDestination, kStdout, kMemory, kOther, kTargets };
const char* const kTargetNames[kTargets] = {"source", "destination", "stdout", "memory", "other"};

enum Function {
  kOpen, kRead, kWrite, kFstat, kStat, kFtruncate, kClose, kFcntl, kIsatty, kMalloc, kRealloc, kFunctions
};
const char* const kFunctionNames[kFunctions] = {"open",  "read",  "write",  "fstat",  "stat",   "ftruncate",
                                                "close", "fcntl", "isatty", "malloc", "realloc"};

enum Kind { kNone, kFail, kEintr, kShort, kEndless };

struct Plan {
  bool loaded = false;
  const char* source = nullptr;
  const char* destination = nullptr;
  int log = -1;
  Function function = kFunctions;
  Target target = kTargets;
  long ordinal = 0;
  Kind kind = kNone;
  int error = 0;
  int source_fd = -1;
  int destination_fd = -1;
  long calls[kFunctions][kTargets] = {};
};
Plan plan;

int index_of(const char* const* names, int count, const char* word, size_t length) {
  for (int i = 0; i < count; ++i) {
    if (std::strlen(names[i]) == length && std::strncmp(names[i], word, length) == 0) return i;
  }
  return -1;
}

// "function target ordinal kind [errno]", words split by single blanks.
void parse_fault(const char* text) {
  const char* words[5] = {};
  size_t lengths[5] = {};
  int count = 0;
  for (const char* at = text; *at != '\0' && count < 5;) {
    const char* end = std::strchr(at, ' ');
    if (end == nullptr) end = at + std::strlen(at);
    words[count] = at;
    lengths[count] = static_cast<size_t>(end - at);
    ++count;
    at = *end == ' ' ? end + 1 : end;
  }
  if (count < 4) std::abort();
  int function = index_of(kFunctionNames, kFunctions, words[0], lengths[0]);
  int target = index_of(kTargetNames, kTargets, words[1], lengths[1]);
  static const char* const kKinds[] = {"none", "fail", "eintr", "short", "endless"};
  int kind = index_of(kKinds, 5, words[3], lengths[3]);
  if (function < 0 || target < 0 || kind < 0) std::abort();
  plan.function = static_cast<Function>(function);
  plan.target = static_cast<Target>(target);
  plan.ordinal = std::strtol(words[2], nullptr, 10);
  plan.kind = static_cast<Kind>(kind);
  if (plan.kind == kFail) {
    if (count < 5) std::abort();
    plan.error = static_cast<int>(std::strtol(words[4], nullptr, 10));
  }
}

void load() {
  if (plan.loaded) return;
  plan.loaded = true;
  plan.source = std::getenv("TARNWICK_FAULT_SOURCE");
  plan.destination = std::getenv("TARNWICK_FAULT_DESTINATION");
  if (const char* log = std::getenv("TARNWICK_FAULT_LOG")) {
    plan.log = __real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (const char* fault = std::getenv("TARNWICK_FAULT")) parse_fault(fault);
}

Target target_of_fd(int fd) {
  if (fd == STDOUT_FILENO) return kStdout;
  if (fd >= 0 && fd == plan.source_fd) return kSource;
  if (fd >= 0 && fd == plan.destination_fd) return kDestination;
  return kOther;
}

Target target_of_path(const char* path) {
  if (plan.source != nullptr && std::strcmp(path, plan.source) == 0) return kSource;
  if (plan.destination != nullptr && std::strcmp(path, plan.destination) == 0) return kDestination;
  return kOther;
}

// True when folder is the leading part of path, up to one of its slashes.
bool holds(const char* folder, const char* path) {
  if (path == nullptr) return false;
  size_t length = std::strlen(folder);
  return std::strncmp(folder, path, length) == 0 && path[length] == '/';
}

Target target_of_path_or_folder(const char* path) {
  Target target = target_of_path(path);
  if (target != kOther) return target;
  if (holds(path, plan.source)) return kSource;
  if (holds(path, plan.destination)) return kDestination;
  return kOther;
}

// Counts the call, logs it, and tells how it is to be disturbed.
Kind enter(Function function, Target target) {
  load();
  long ordinal = ++plan.calls[function][target];
  if (plan.log >= 0) {
    char line[64];
    size_t length = 0;
    for (const char* part : {kFunctionNames[function], " ", kTargetNames[target], "\n"}) {
      size_t size = std::strlen(part);
      std::memcpy(line + length, part, size);
      length += size;
    }
    ssize_t ignored = __real_write(plan.log, line, length);
    (void)ignored;
  }
  if (function != plan.function || target != plan.target) return kNone;
  if (ordinal == plan.ordinal || (plan.kind == kEndless && ordinal > plan.ordinal)) return plan.kind;
  return kNone;
}

int failed(int error) {
  errno = error;
  return -1;
}

size_t shortened(size_t count) { return count > 1 ? count / 2 : count; }

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  load();
  Target target = target_of_path(path);
  Kind kind = enter(kOpen, target);
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  int fd = __real_open(path, flags, mode);
  if (target == kSource && fd >= 0) plan.source_fd = fd;
  if (target == kDestination && fd >= 0) plan.destination_fd = fd;
  return fd;
}

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  Kind kind = enter(kRead, target_of_fd(fd));
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  if (kind == kEndless) return static_cast<ssize_t>(count);
  return __real_read(fd, buffer, kind == kShort ? shortened(count) : count);
}

ssize_t __wrap_write(int fd, const void* data, size_t count) {
  Kind kind = enter(kWrite, target_of_fd(fd));
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  return __real_write(fd, data, kind == kShort ? shortened(count) : count);
}

int __wrap_fstat(int fd, struct stat* info) {
  Kind kind = enter(kFstat, target_of_fd(fd));
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  return __real_fstat(fd, info);
}

int __wrap_stat(const char* path, struct stat* info) {
  load();
  Kind kind = enter(kStat, target_of_path_or_folder(path));
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  return __real_stat(path, info);
}

int __wrap_ftruncate(int fd, off_t length) {
  Kind kind = enter(kFtruncate, target_of_fd(fd));
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  return __real_ftruncate(fd, length);
}

int __wrap_close(int fd) {
  Kind kind = enter(kClose, target_of_fd(fd));
  if (fd == plan.source_fd) plan.source_fd = -1;
  if (fd == plan.destination_fd) plan.destination_fd = -1;
  int result = __real_close(fd);  // Linux releases the descriptor whatever close() answers
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  return result;
}

int __wrap_fcntl(int fd, int command, ...) {
  Kind kind = enter(kFcntl, target_of_fd(fd));
  if (kind == kFail) return failed(plan.error);
  if (kind == kEintr) return failed(EINTR);
  if (command == F_GETFL || command == F_GETFD) return __real_fcntl(fd, command);
  va_list arguments;
  va_start(arguments, command);
  long argument = va_arg(arguments, long);
  va_end(arguments);
  return __real_fcntl(fd, command, argument);
}

int __wrap_isatty(int fd) {
  Kind kind = enter(kIsatty, target_of_fd(fd));
  if (kind == kFail) {
    errno = plan.error;
    return 0;
  }
  return __real_isatty(fd);
}

void* __wrap_malloc(size_t size) {
  if (enter(kMalloc, kMemory) == kFail) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_malloc(size);
}

void* __wrap_realloc(void* pointer, size_t size) {
  if (enter(kRealloc, kMemory) == kFail) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_realloc(pointer, size);
}

}  // extern "C"
