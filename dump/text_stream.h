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
  // Room behind the block, so that a writer can store a whole line of pieces, and whole
  // 8-byte words past its last piece, before it asks for a full block to be handed over.
  static constexpr std::size_t kSpare = 128;
  // What is stored past a block is less than kSpare, so it fits in front of the next.
  static_assert(kSpare <= kCapacity, "the spare room must fit in one block");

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

  // Filling in place: the writer stores its pieces from end() on, keeping the position
  // in a local of its own, and gives it back with settle(). In between it may store up
  // to kSpare bytes from end(), and calls nothing else of the stream.
  char* end() { return buffer_ + used_; }

  // Takes the fill position back and hands a full block to the sink when there is one,
  // so blocks leave in the same sizes and order as through put().
  Code settle(const char* position) {
    used_ = static_cast<std::size_t>(position - buffer_);
    return used_ < kCapacity ? 0 : hand_over_block();
  }

  Code flush() {
    std::size_t count = used_;
    used_ = 0;
    return count == 0 ? 0 : sink_.write(sink_.context, buffer_, count);
  }

 private:
  Code put_filling(const char* text, std::size_t count);
  Code hand_over_block();

  Sink sink_;
  std::size_t used_ = 0;  // below kCapacity between calls
  char buffer_[kCapacity + kSpare] = {};
};
