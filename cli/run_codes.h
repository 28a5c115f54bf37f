// The codes the run itself ends with, beside the system's own error codes.
#pragma once

#include <cstdint>

constexpr std::uint32_t kWrongArguments = 1;     // not exactly two arguments
constexpr std::uint32_t kShortRead = 100;        // the source delivered fewer bytes than its size
constexpr std::uint32_t kConsoleUnusable = 103;  // standard output cannot take the text
constexpr std::uint32_t kOutOfMemory = 203;      // no buffer for the source
constexpr std::uint32_t kTooLarge = 223;         // a source of 2 GiB or more
