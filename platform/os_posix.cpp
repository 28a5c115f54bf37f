// The POSIX implementation of the operating-system services: plain system calls,
// with every errno turned into the Win32 code of the same meaning in one table.
#include "platform/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codes.h"

namespace os {
namespace {

enum class Op { open, read, write, other };

struct ErrnoCode {
  int error;
  Code code;
};

// Win32's codes for what POSIX reports in errno.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOTDIR, kPathNotFound},
    {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},
    {EROFS, kAccessDenied},
    {EISDIR, kAccessDenied},
    {EBUSY, kSharingViolation},
    {ETXTBSY, kSharingViolation},
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {ENAMETOOLONG, kNameTooLong},
    {EFBIG, kFileTooLarge},
    {EMFILE, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles},
    {ENOMEM, kNotEnoughMemory},
};

int stat_retrying(const char* path, struct stat* info) {
  int result;
  do result = stat(path, info);
  while (result != 0 && errno == EINTR);
  return result;
}

// Win32 tells a missing file (2) from a missing folder (3); POSIX says ENOENT for both.
bool folder_exists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return true;  // the current folder
  if (slash == path) return true;     // the root
  std::size_t length = static_cast<std::size_t>(slash - path);
  char* folder = static_cast<char*>(std::malloc(length + 1));
  if (folder == nullptr) return true;  // only the code's detail is at stake: say "file not found"
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  struct stat info;
  bool exists = stat_retrying(folder, &info) == 0 && S_ISDIR(info.st_mode);
  std::free(folder);
  return exists;
}

Code code_for_errno(int error, Op op, const char* path = nullptr) {
  if (error == ENOENT) {
    return path != nullptr && !folder_exists(path) ? kPathNotFound : kFileNotFound;
  }
  if (error == EIO) {
    if (op == Op::write) return kWriteFault;
    if (op == Op::read) return kReadFault;
    return kGeneralFailure;
  }
  for (const ErrnoCode& entry : kErrnoCodes) {
    if (entry.error == error) return entry.code;
  }
  return kGeneralFailure;
}

int fd_of(File file) { return static_cast<int>(file.handle); }

// Interrupted only on FUSE and network file systems, but an interruption is no answer.
int fstat_retrying(int fd, struct stat* info) {
  int result;
  do result = fstat(fd, info);
  while (result != 0 && errno == EINTR);
  return result;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

Code write_all_to(int fd, const void* data, std::size_t count) {
  const char* next = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t written = write(fd, next, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return code_for_errno(errno, Op::write);
    }
    if (written == 0) return kWriteFault;
    next += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

Arguments arguments(int argc, char** argv) {
  if (argc < 1) return Arguments{0, argv};
  return Arguments{argc - 1, argv + 1};
}

void start_process() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

Code open_source(const char* path, File* source) {
  int fd = open_retrying(path, O_RDONLY);
  if (fd < 0) return code_for_errno(errno, Op::open, path);
  struct stat info;
  if (fstat_retrying(fd, &info) != 0) {
    Code code = code_for_errno(errno, Op::other);
    close(fd);
    return code;
  }
  if (S_ISDIR(info.st_mode)) {  // Win32 refuses to open a folder as a file
    close(fd);
    return kAccessDenied;
  }
  source->handle = fd;
  return 0;
}

Code create_destination(const char* path, File source, File* destination) {
  // Opened without O_TRUNC: the file is emptied only once it is known not to be the source.
  int fd = open_retrying(path, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return errno == ENXIO ? kCannotTakeOutput : code_for_errno(errno, Op::open, path);
  // The identity check guards the source: when either file cannot be looked at, the run
  // stops rather than take the two for different files and empty the source.
  struct stat source_info, info;
  if (fstat_retrying(fd_of(source), &source_info) != 0 || fstat_retrying(fd, &info) != 0) {
    Code code = code_for_errno(errno, Op::other);
    close(fd);
    return code;
  }
  if (source_info.st_dev == info.st_dev && source_info.st_ino == info.st_ino) {
    close(fd);
    return kSharingViolation;
  }
  if (S_ISREG(info.st_mode) && info.st_size != 0) {
    int result;
    do result = ftruncate(fd, 0);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
      Code code = code_for_errno(errno, Op::write);
      close(fd);
      return code;
    }
  }
  destination->handle = fd;
  return 0;
}

Code source_size(File source, std::int64_t* size, bool* known) {
  struct stat info;
  if (fstat_retrying(fd_of(source), &info) != 0) return code_for_errno(errno, Op::other);
  // Pipes and devices have no size, and /proc or sysfs files may report 0 whatever they hold.
  *known = S_ISREG(info.st_mode) && info.st_size > 0;
  *size = *known ? static_cast<std::int64_t>(info.st_size) : 0;
  return 0;
}

Code read_full(File file, void* buffer, std::size_t count, std::size_t* got) {
  // read() may hand over less than asked at any time (Linux caps one call near 2 GiB),
  // so only an answer of 0 means the end of the file.
  char* next = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    ssize_t received = read(fd_of(file), next + total, count - total);
    if (received < 0) {
      if (errno == EINTR) continue;
      return code_for_errno(errno, Op::read);
    }
    if (received == 0) break;
    total += static_cast<std::size_t>(received);
  }
  *got = total;
  return 0;
}

Code write_full(File file, const void* data, std::size_t count) {
  return write_all_to(fd_of(file), data, count);
}

namespace {
Code close_as(File file, Op op) {
  // On Linux the descriptor is gone even when close() is interrupted; retrying could close
  // another. EINTR there means only that the wait for the device was cut short.
  if (close(fd_of(file)) != 0 && errno != EINTR) return code_for_errno(errno, op);
  return 0;
}
}  // namespace

Code close_source(File source) { return close_as(source, Op::read); }

Code close_destination(File destination) { return close_as(destination, Op::write); }

Code open_console(bool* interactive) {
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return kConsoleUnusable;
  *interactive = isatty(STDOUT_FILENO) != 0;
  return 0;
}

Code write_console(const void* data, std::size_t count) {
  return write_all_to(STDOUT_FILENO, data, count) == 0 ? 0 : kConsoleUnusable;
}

void exit_process(Code status) {
  std::_Exit(status > kLargestPosixStatus ? static_cast<int>(kLargestPosixStatus) : static_cast<int>(status));
}

}  // namespace os
