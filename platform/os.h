// The operating-system services the tool runs on, behind one small interface.
// Every call answers with a Code: 0 on success, otherwise the Win32 error code of the
// same meaning, whatever system lies beneath, so scripts see the same codes everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

using Code = std::uint32_t;

// An open file. The handle is the platform's own value, opaque to everyone else.
struct File {
  std::intptr_t handle;
};

// A path's characters as the system takes them: bytes on POSIX, UTF-16 on Win32, so
// that every name reaches the system exactly as it was typed.
#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// The arguments after the program name. POSIX hands them over as argv; Win32 hands
// over one command line, split here by the console run-time's rules.
struct Arguments {
  int count;
  PathChar** values;
};
Arguments arguments(int argc, char** argv);

// Turns signals that would kill the process where an error code belongs
// (a reader that went away, a file-size limit) into plain failed calls.
void start_process();

// Opens an existing file for reading. A directory fails with 5.
Code open_source(const PathChar* path, File* source);

// Opens the destination for writing and empties it. When it is the source's own file,
// under whatever name, it fails with 32 before anything is emptied; when the two files
// cannot be compared, it fails with that call's code, and nothing is emptied either.
// A path that cannot take output (a socket) fails with 105.
Code create_destination(const PathChar* path, File source, File* destination);

// The source's size when the system knows it in advance (a regular file with content);
// *known is false when the size can only be learnt by reading to the end.
Code source_size(File source, std::int64_t* size, bool* known);

// Reads count bytes, or fewer only when the end of the file comes first.
Code read_full(File file, void* buffer, std::size_t count, std::size_t* got);

// Writes all count bytes or fails.
Code write_full(File file, const void* data, std::size_t count);

// An I/O error on closing counts as the file's own kind of fault: reading for the
// source (30), writing for the destination (29).
Code close_source(File source);
Code close_destination(File destination);

// Standard output, checked at its first use: 103 when it cannot take output.
// *interactive tells whether it is a terminal, where each line must show at once.
Code open_console(bool* interactive);
Code write_console(const void* data, std::size_t count);

// Ends the process at once. A status wider than the platform can report ends with
// the largest one it can (never a truncated value, which could read as success).
[[noreturn]] void exit_process(Code status);

}  // namespace os
