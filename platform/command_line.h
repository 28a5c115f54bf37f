// Splits a whole command line into arguments the way the Win32 console run-time does,
// for the platforms that hand the process one line rather than an argument vector.
#pragma once

#include <string>
#include <vector>

// Every argument in order, the program name first.
// - Characters up to and including the blank (code 32 and below) separate arguments.
// - A double-quoted stretch inside an argument is taken literally, blanks included, and
//   its quotes are dropped; an unclosed one runs to the end of the line.
// - A pair of double quotes where an argument would begin is skipped, so an empty quoted
//   argument does not count.
std::vector<std::string> split_command_line(const char* line);
