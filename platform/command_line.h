// Splits a whole command line into arguments the way the Win32 console run-time does,
// for the platforms that hand the process one line rather than an argument vector.
// Plain code over caller-given storage, with no C++ library, so that the Win32 build links
// none; one routine for every character width (8-bit, UTF-16 and the platform's wchar_t).
#pragma once

#include <cstddef>

// Splits the first length characters of line into arguments, the program name first, and
// returns how many there are. Each argument's characters go to text, ended by a 0, and
// starts receives a pointer to each; text needs room for length + 1 characters and starts
// for length / 2 + 1 pointers, enough for any line of that length.
// - Characters up to and including the blank (code 32 and below) separate arguments; a
//   UTF-16 unit is compared whole, so no character above 32 ever separates.
// - A double-quoted stretch inside an argument is taken literally, blanks included, and
//   its quotes are dropped; an unclosed one runs to the end of the line.
// - A pair of double quotes where an argument would begin is skipped, so an empty quoted
//   argument does not count.
// - Every other character is copied as it is: nothing is translated or checked.
template <typename Char>
std::size_t split_command_line(const Char* line, std::size_t length, Char* text, Char** starts);
