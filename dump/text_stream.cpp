// The stream's slow paths: a piece that fills the buffer, possibly several times, and
// a block filled in place.
#include "dump/text_stream.h"

Code TextStream::put_filling(const char* text, std::size_t count) {
  while (count > 0) {
    std::size_t room = kCapacity - used_;
    std::size_t take = count < room ? count : room;
    std::memcpy(buffer_ + used_, text, take);
    used_ += take;
    text += take;
    count -= take;
    if (used_ == kCapacity) {
      used_ = 0;
      Code code = sink_.write(sink_.context, buffer_, kCapacity);
      if (code != 0) return code;
    }
  }
  return 0;
}

Code TextStream::hand_over_block() {
  used_ -= kCapacity;
  Code code = sink_.write(sink_.context, buffer_, kCapacity);
  // What was stored past the block moves to the front. The whole spare room goes, in one
  // copy of fixed size: cheaper than measuring, and the two halves do not overlap.
  std::memcpy(buffer_, buffer_ + kCapacity, kSpare);
  return code;
}
