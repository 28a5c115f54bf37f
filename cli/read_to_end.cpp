// Doubling growth keeps the number of reallocations logarithmic in the size.
#include "cli/read_to_end.h"

#include <cstdlib>

#include "platform/codes.h"

namespace {
constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kLargest = static_cast<std::size_t>(kLargestSource);

os::Code give_up(std::uint8_t* buffer, os::Code code) {
  std::free(buffer);
  return code;
}
}  // namespace

os::Code read_to_end(os::File source, std::uint8_t** bytes, std::int32_t* count) {
  std::uint8_t* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  for (;;) {
    if (used == kLargest) {
      // Full to the limit: one more byte means the source is too large to dump.
      std::uint8_t probe;
      std::size_t got = 0;
      os::Code code = os::read_full(source, &probe, 1, &got);
      if (code != 0) return give_up(buffer, code);
      if (got != 0) return give_up(buffer, kFileTooLarge);
      break;
    }
    if (used == capacity) {
      std::size_t grown = capacity == 0 ? kFirstCapacity : capacity * 2;
      if (grown > kLargest) grown = kLargest;
      void* larger = std::realloc(buffer, grown);
      if (larger == nullptr) return give_up(buffer, kOutOfMemory);
      buffer = static_cast<std::uint8_t*>(larger);
      capacity = grown;
    }
    std::size_t wanted = capacity - used;
    std::size_t got = 0;
    os::Code code = os::read_full(source, buffer + used, wanted, &got);
    if (code != 0) return give_up(buffer, code);
    used += got;
    if (got < wanted) break;  // the end of the source
  }
  if (used == 0) {
    std::free(buffer);
    buffer = nullptr;
  }
  *bytes = buffer;
  *count = static_cast<std::int32_t>(used);
  return 0;
}
