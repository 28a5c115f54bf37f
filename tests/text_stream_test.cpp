// The 128-byte stream: what leaves, when, and what a refusing sink stops.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
