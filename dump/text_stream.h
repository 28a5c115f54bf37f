// A text stream that holds what it is given in a 128-byte buffer and hands each
// full buffer to its sink at once; flush() hands over what is left. The destination
// file and standard output both go through it, so both leave in the same blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using Code = std::uint32_t;

// Where full blocks go. A plain function pointer: it is called once per block, never per piece.
struct Sink {
  Code (*write)(void* context, const char* data, std::size_t count);
  void* context;
};

class TextStream {
 public:
  static constexpr std::size_t kCapacity = 128;

  // constexpr, so that a stream at namespace scope needs no code to run before main.
  constexpr explicit TextStream(Sink sink) : sink_(sink) {}

  // Returns the sink's code when a block that filled up could not be written.
  Code put(const char* text, std::size_t count) {
    if (count < kCapacity - used_) {
      std::memcpy(buffer_ + used_, text, count);
      used_ += count;
      return 0;
    }
    return put_filling(text, count);
  }

  Code flush() {
    std::size_t count = used_;
    used_ = 0;
    return count == 0 ? 0 : sink_.write(sink_.context, buffer_, count);
  }

 private:
  Code put_filling(const char* text, std::size_t count);

  Sink sink_;
  std::size_t used_ = 0;
  char buffer_[kCapacity] = {};
};
