// libFuzzer target: arbitrary bytes through the include writer and its 128-byte stream,
// held to the independent reader of the include text. Any disagreement aborts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump/include_writer.h"
#include "tests/include_check.h"

namespace {

struct Collected {
  std::string text;
  bool short_block_seen = false;
  bool block_after_short = false;
};

Code collect(void* context, const char* data, std::size_t count) {
  Collected& collected = *static_cast<Collected*>(context);
  if (collected.short_block_seen) collected.block_after_short = true;
  if (count != TextStream::kCapacity) collected.short_block_seen = true;
  collected.text.append(data, count);
  return 0;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "include writer: %s\n", why.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Collected collected;
  TextStream out{Sink{collect, &collected}};
  if (write_include(out, data, static_cast<std::int32_t>(size)) != 0) fail("a write failed");
  if (out.flush() != 0) fail("the flush failed");
  if (collected.block_after_short) fail("a block shorter than 128 bytes left before the last one");
  std::string problem = check_include_text(collected.text, data, size);
  if (!problem.empty()) fail(problem);
  return 0;
}
