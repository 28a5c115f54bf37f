// The 128-byte stream: what leaves, when, and what a refusing sink stops, for pieces
// put into it and for text stored in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dump/text_stream.h"
#include "tests/memory_sink.h"

namespace {

TEST(TextStream, HoldsTextUntilABlockIsFull) {
  MemorySink sink;
  TextStream out{sink.sink()};
  std::string piece(127, 'a');
  ASSERT_EQ(out.put(piece.data(), piece.size()), 0u);
  EXPECT_TRUE(sink.blocks.empty());
  ASSERT_EQ(out.put("b", 1), 0u);  // the 128th byte sends the block at once
  ASSERT_EQ(sink.blocks.size(), 1u);
  EXPECT_EQ(sink.blocks[0], piece + "b");
}

TEST(TextStream, SendsOnlyFullBlocksAndTheRestAtFlush) {
  MemorySink sink;
  TextStream out{sink.sink()};
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    std::string piece = std::to_string(i * 7919) + ", ";
    expected += piece;
    ASSERT_EQ(out.put(piece.data(), piece.size()), 0u);
  }
  for (const std::string& block : sink.blocks) EXPECT_EQ(block.size(), 128u);
  EXPECT_EQ(sink.blocks.size(), expected.size() / 128);
  ASSERT_EQ(out.flush(), 0u);
  EXPECT_EQ(sink.text(), expected);
  EXPECT_EQ(sink.blocks.back().size(), expected.size() % 128);
}

TEST(TextStream, APieceLongerThanTheBufferLeavesInBlocks) {
  MemorySink sink;
  TextStream out{sink.sink()};
  std::string big(300, 'x');
  ASSERT_EQ(out.put("12", 2), 0u);
  ASSERT_EQ(out.put(big.data(), big.size()), 0u);
  ASSERT_EQ(sink.blocks.size(), 2u);
  ASSERT_EQ(out.flush(), 0u);
  EXPECT_EQ(sink.blocks.back().size(), 302u - 256u);
  EXPECT_EQ(sink.text(), "12" + big);
}

TEST(TextStream, FlushOfNothingWritesNothing) {
  MemorySink sink;
  TextStream out{sink.sink()};
  EXPECT_EQ(out.flush(), 0u);
  EXPECT_TRUE(sink.blocks.empty());
}

TEST(TextStream, ARefusedBlockReturnsTheSinksCode) {
  MemorySink sink;
  sink.refuse_block = 0;
  sink.refusal = 29;
  TextStream out{sink.sink()};
  std::string piece(100, 'z');
  EXPECT_EQ(out.put(piece.data(), piece.size()), 0u);
  EXPECT_EQ(out.put(piece.data(), piece.size()), 29u);
  EXPECT_TRUE(sink.blocks.empty());
}

TEST(TextStream, ARefusedRestReturnsTheSinksCodeAtFlush) {
  MemorySink sink;
  sink.refuse_block = 0;
  TextStream out{sink.sink()};
  EXPECT_EQ(out.put("abc", 3), 0u);
  EXPECT_EQ(out.flush(), 112u);
}

// Stores text in place, as the include writer does, and settles after it.
Code store_in_place(TextStream& out, const std::string& text) {
  char* at = out.end();
  std::memcpy(at, text.data(), text.size());
  return out.settle(at + text.size());
}

// Text stored in place from end() leaves in the same blocks as the same text put in
// pieces: a full block at the settle that passes 128 bytes, the rest carried to the
// front of the buffer for the next one.
TEST(TextStream, TextStoredInPlaceLeavesInTheSameBlocksAsPutText) {
  struct Step {
    bool in_place;
    std::size_t length;
  };
  // Settles that end below, exactly at and past a block's end, after a put and after a
  // put that itself sent a block, and a stretch of the whole spare room.
  const std::vector<Step> steps = {{true, 100}, {true, 27}, {true, 1}, {false, 60}, {true, 100},
                                   {false, 200}, {true, 128}, {true, 127}, {true, 128}, {false, 3}};
  MemorySink put_only;
  MemorySink mixed;
  TextStream by_put{put_only.sink()};
  TextStream by_mix{mixed.sink()};
  std::string expected;
  char next = 'a';
  for (const Step& step : steps) {
    std::string text;
    for (std::size_t i = 0; i < step.length; ++i) text += static_cast<char>(next + i % 7);
    next = next == 'z' ? 'a' : static_cast<char>(next + 1);
    expected += text;
    ASSERT_EQ(by_put.put(text.data(), text.size()), 0u);
    ASSERT_EQ(step.in_place ? store_in_place(by_mix, text) : by_mix.put(text.data(), text.size()), 0u);
    ASSERT_EQ(mixed.blocks, put_only.blocks) << "after " << expected.size() << " bytes";
  }
  ASSERT_EQ(by_put.flush(), 0u);
  ASSERT_EQ(by_mix.flush(), 0u);
  EXPECT_EQ(mixed.blocks, put_only.blocks);
  EXPECT_EQ(mixed.text(), expected);
}

TEST(TextStream, ARefusedBlockAtSettleReturnsTheSinksCode) {
  MemorySink sink;
  sink.refuse_block = 1;
  sink.refusal = 39;
  TextStream out{sink.sink()};
  std::string text(130, 'q');
  ASSERT_EQ(store_in_place(out, text), 0u);
  EXPECT_EQ(store_in_place(out, text), 39u);
  ASSERT_EQ(sink.blocks.size(), 1u);
  EXPECT_EQ(sink.blocks[0], std::string(128, 'q'));
}

}  // namespace
