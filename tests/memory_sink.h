// A sink that keeps every block it is handed, and can be told to refuse one.
#pragma once

#include <string>
#include <vector>

#include "dump/text_stream.h"

struct MemorySink {
  std::vector<std::string> blocks;
  int refuse_block = -1;  // index of the block to refuse, or -1
  Code refusal = 112;

  static Code write(void* context, const char* data, std::size_t count) {
    MemorySink& self = *static_cast<MemorySink*>(context);
    if (static_cast<int>(self.blocks.size()) == self.refuse_block) return self.refusal;
    self.blocks.emplace_back(data, count);
    return 0;
  }

  Sink sink() { return Sink{write, this}; }

  std::string text() const {
    std::string all;
    for (const std::string& block : blocks) all += block;
    return all;
  }
};
