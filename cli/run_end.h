// The two ways a run ends: finish() after the run has gone its way, and fail(), the
// run-time error report, which every failed check leads to.
#pragma once

#include <cstdint>

#include "cli/location.h"

// Writes out what standard output still holds and exits with status; 103 if that write fails.
[[noreturn]] void finish(std::uint32_t status);

// Reports "Runtime error ... at ..." on standard output and exits with the code.
// When standard output cannot take the report, the run ends silently with 103.
[[noreturn]] void fail(std::uint32_t code, Location where);

inline void check(std::uint32_t code, Location where) {
  if (code != 0) fail(code, where);
}
