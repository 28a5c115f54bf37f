// Writes a byte buffer as the Pascal include text that declares it as the typed
// constant DumpData: array[1..N] of Byte, fifteen decimal values to a line.
#pragma once

#include <cstdint>

#include "dump/text_stream.h"

// Stops at the first write the stream cannot complete and returns its code.
Code write_include(TextStream& out, const std::uint8_t* bytes, std::int32_t count);
