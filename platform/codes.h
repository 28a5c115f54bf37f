// Every code a run of the tool can end with, which is also its exit status: Win32's
// error codes, which each platform's layer answers with whatever system lies beneath,
// and the run's own codes. The exit-status table in doc/exit-status.md lists the same
// values, and tests/documented_codes_test.sh holds the two together.
#pragma once

#include <cstdint>

constexpr std::uint32_t kSuccess = 0;

// The run's own, numbered as the Pascal run-time numbers its errors.
constexpr std::uint32_t kWrongArguments = 1;      // not exactly two arguments
constexpr std::uint32_t kShortRead = 100;         // the source delivered fewer bytes than its size
constexpr std::uint32_t kConsoleUnusable = 103;   // standard output cannot take the text
constexpr std::uint32_t kCannotTakeOutput = 105;  // the destination takes no output (a socket)
constexpr std::uint32_t kOutOfMemory = 203;       // no buffer for the source

// Win32's, with their names there.
constexpr std::uint32_t kFileNotFound = 2;        // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kPathNotFound = 3;        // ERROR_PATH_NOT_FOUND
constexpr std::uint32_t kTooManyOpenFiles = 4;    // ERROR_TOO_MANY_OPEN_FILES
constexpr std::uint32_t kAccessDenied = 5;        // ERROR_ACCESS_DENIED
constexpr std::uint32_t kNotEnoughMemory = 8;     // ERROR_NOT_ENOUGH_MEMORY: the system's, not the buffer's
constexpr std::uint32_t kWriteFault = 29;         // ERROR_WRITE_FAULT
constexpr std::uint32_t kReadFault = 30;          // ERROR_READ_FAULT
constexpr std::uint32_t kGeneralFailure = 31;     // ERROR_GEN_FAILURE
constexpr std::uint32_t kSharingViolation = 32;   // ERROR_SHARING_VIOLATION
constexpr std::uint32_t kDiskFull = 112;          // ERROR_DISK_FULL
constexpr std::uint32_t kNameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
constexpr std::uint32_t kFileTooLarge = 223;      // ERROR_FILE_TOO_LARGE: also a source of 2 GiB or more

// The largest exit status POSIX can report: a larger code ends with it, since a truncated
// one could read as success.
constexpr std::uint32_t kLargestPosixStatus = 255;
