// Reading a source whose size is not known in advance (a pipe, a device, a /proc file):
// the buffer grows as the bytes arrive.
#pragma once

#include <cstdint>

#include "platform/os.h"

// The largest source the tool dumps: its count must fit a signed 32-bit number.
constexpr std::int64_t kLargestSource = INT32_MAX;

// On success *bytes holds *count bytes (no buffer when *count is 0), to be freed with std::free.
// Fails with 203 when the buffer cannot grow, 223 past kLargestSource bytes, or the read's code.
os::Code read_to_end(os::File source, std::uint8_t** bytes, std::int32_t* count);
