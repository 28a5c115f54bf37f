// The include text, byte for byte, for the worked examples and across many sizes, and
// the blocks it leaves in: always 128 bytes but the last, and only whole ones on a failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dump/include_writer.h"
#include "tests/include_check.h"
#include "tests/include_model.h"
#include "tests/memory_sink.h"

namespace {

// Two groups of tests drive write_include through a TextStream into a MemorySink. The text tests
// go through render, which flushes before it reads the sink because the last short block stays in
// the stream until then, and they compare the result with literal examples, a length formula or
// reference_include. The block tests hold the sink themselves, so that they can look at its
// separate blocks or have one refused. One test turns to check_include_text instead, with texts
// that it must accept or refuse.
std::string render(const std::string& bytes, Code* code = nullptr) {
  MemorySink sink;
  TextStream out{sink.sink()};
  Code result = write_include(out, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::int32_t>(bytes.size()));
  if (code != nullptr) *code = result;
  EXPECT_EQ(out.flush(), 0u);
  return sink.text();
}

// Byte i holds i modulo 256, so the expected text simply counts up from 0, and 256 bytes hold each
// value once.
std::string counting_bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i);
  return bytes;
}

struct Example {
  const char* name;
  std::string bytes;
  std::string text;
};

class IncludeExample : public testing::TestWithParam<Example> {};

TEST_P(IncludeExample, IsWrittenExactly) {
  // Starts at a failure value, so the check for 0 passes only if render really stored the writer's
  // result.
  Code code = 1;
  EXPECT_EQ(render(GetParam().bytes, &code), GetParam().text);
  EXPECT_EQ(code, 0u);
}

const std::string kHead = "const\r\n  DumpData : array[1..";

// Fifteen and Sixteen fix the order at a line's end. The separator ", " depends on another value
// following, and the line break on the count being a multiple of 15. So 15 values end with a bare
// line break and " );" on its own line, while with 16 the comma and space stand before the break.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, IncludeExample,
    testing::Values(
        Example{"Empty", "", kHead + "0] of Byte = (\r\n\r\n     );"},
        Example{"OneByteSeven", "\x07", kHead + "1] of Byte = (\r\n\r\n      7 );"},
        Example{"FourBytes", std::string("\xff\x00\x4d\x5a", 4),
                kHead + "4] of Byte = (\r\n\r\n    255,   0,  77,  90 );"},
        Example{"Fifteen", counting_bytes(15),
                kHead + "15] of Byte = (\r\n\r\n"
                        "      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14\r\n"
                        "     );"},
        Example{"Sixteen", counting_bytes(16),
                kHead + "16] of Byte = (\r\n\r\n"
                        "      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14, \r\n"
                        "     15 );"},
        Example{"Seventeen", counting_bytes(17),
                kHead + "17] of Byte = (\r\n\r\n"
                        "      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14, \r\n"
                        "     15,  16 );"}),
    [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

TEST(IncludeText, EmptySourceIs54Bytes) { EXPECT_EQ(render("").size(), 54u); }

TEST(IncludeText, SeventeenByteExampleIs144Bytes) { EXPECT_EQ(render(counting_bytes(17)).size(), 144u); }

// The fixed text is 50 bytes plus the digits of N, each value takes 3, each of the N - 1
// separators 2, each full line's break and indent 6, and the ending 3. For N = 17 that is 51 + 2 +
// 85 + 6 = 144. N = 0 is left out: it has no separator to subtract, so the formula would give 52
// instead of 54.
TEST(IncludeText, LengthFollowsTheFormula) {
  for (std::size_t n = 1; n <= 2000; ++n) {
    std::size_t digits = std::to_string(n).size();
    // The byte 0x80 is negative where char is signed, and must still be written as 128, three
    // digits wide.
    ASSERT_EQ(render(std::string(n, '\x80')).size(), 51 + digits + 5 * n + 6 * (n / 15)) << "N=" << n;
  }
}

TEST(IncludeText, MatchesTheReferenceForEveryValueAndRandomData) {
  std::string every_value = counting_bytes(256);
  EXPECT_EQ(render(every_value), reference_include(every_value));

  std::mt19937 random(20261222);
  for (std::size_t n : {29u, 30u, 31u, 127u, 128u, 129u, 1000u, 65537u}) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(random());
    ASSERT_EQ(render(bytes), reference_include(bytes)) << "N=" << n;
  }
}

// The fuzz target's oracle must be able to fail: it accepts the rules' text and
// refuses each way of breaking them.
TEST(IncludeChecker, AcceptsTheRulesTextAndRefusesBrokenOnes) {
  std::string bytes = counting_bytes(30);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::string good = reference_include(bytes);
  EXPECT_EQ(check_include_text(good, data, 30), "");
  EXPECT_EQ(check_include_text(reference_include(""), nullptr, 0), "");

  std::string wrong_value = good;
  // Turns " 17" into "217", which keeps the width and length, so only a check of the value itself
  // can notice.
  wrong_value[wrong_value.find(" 17,")] = '2';
  std::string lf_only = good;
  lf_only.erase(lf_only.find("\r\n     15"), 1);
  lf_only += " ";  // keep the length
  std::string lines_of_sixteen = reference_include(counting_bytes(16));
  for (const std::string& broken :
       {wrong_value, lf_only, good + "\r\n", good.substr(0, good.size() - 1) + ",",
        reference_include(counting_bytes(31))}) {
    EXPECT_NE(check_include_text(broken, data, 30), "") << broken;
  }
  // The text is well formed for 16 values but is checked against a count of 15, so the count must
  // be compared with the source's.
  EXPECT_NE(check_include_text(lines_of_sixteen, data, 15), "");
}

TEST(IncludeText, StopsAtTheFirstRefusedBlock) {
  MemorySink sink;
  // The index counts from 0: blocks 0 and 1 are kept, which gives the 256 bytes compared below,
  // and the third gets the sink's default refusal, 112.
  sink.refuse_block = 2;
  TextStream out{sink.sink()};
  std::string bytes(1000, '\x2a');
  Code code = write_include(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), 1000);
  EXPECT_EQ(code, 112u);
  ASSERT_EQ(sink.blocks.size(), 2u);
  EXPECT_EQ(sink.text(), reference_include(bytes).substr(0, 256));
}

std::string random_bytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(random());
  return bytes;
}

// Sources around the line ends (15 values) and the block ends: text of 123, 128 + 6,
// 128 + 56 and 5 * 128 + 97 bytes and so on, and a large one.
const std::size_t kBlockCaseSizes[] = {0, 1, 14, 15, 16, 17, 25, 26, 127, 128, 129, 1000000};

TEST(IncludeBlocks, AreAll128BytesButOneShorterLast) {
  for (std::size_t n : kBlockCaseSizes) {
    std::string bytes = random_bytes(n, static_cast<std::uint32_t>(n));
    MemorySink sink;
    TextStream out{sink.sink()};
    ASSERT_EQ(write_include(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(n)), 0u);
    ASSERT_EQ(out.flush(), 0u);
    std::string expected = reference_include(bytes);
    // A text of an exact multiple of 128 bytes would make the list below expect a last block of
    // size 0, so a size added to the table must leave a remainder.
    ASSERT_NE(expected.size() % 128, 0u) << "N=" << n << " has no shorter last block to see";
    std::vector<std::size_t> expected_sizes(expected.size() / 128, 128);
    expected_sizes.push_back(expected.size() % 128);
    std::vector<std::size_t> sizes;
    for (const std::string& block : sink.blocks) sizes.push_back(block.size());
    EXPECT_EQ(sizes, expected_sizes) << "N=" << n;
    EXPECT_EQ(sink.text(), expected) << "N=" << n;
  }
}

// The Nth block refused: the sink holds exactly the N - 1 full blocks before it and the
// writer (or, for the short last block, the flush) returns the sink's code.
TEST(IncludeBlocks, ARefusedNthBlockLeavesTheFullBlocksBeforeIt) {
  const std::string bytes = random_bytes(1000000, 7);
  const std::string text = reference_include(bytes);
  // For 1,000,000 bytes the text is 5,400,054 long: 42,187 full blocks and a rest of 118, so last
  // is 42,188. The division alone counts the full blocks, and the 1 is right only because there is
  // a rest.
  const std::size_t last = text.size() / 128 + 1;  // the short one, handed over at flush
  for (std::size_t nth : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4), std::size_t(5),
                          std::size_t(6), std::size_t(7), std::size_t(1000), last / 2, last - 1, last}) {
    MemorySink sink;
    // nth counts from 1 and refuse_block from 0.
    sink.refuse_block = static_cast<int>(nth - 1);
    // A different code for each block, none of them the default 112, shows that the sink's own
    // code is passed on.
    sink.refusal = 1000 + static_cast<Code>(nth);
    TextStream out{sink.sink()};
    Code code = write_include(out, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::int32_t>(bytes.size()));
    // Here the writer has handed over its full blocks without a refusal and returns 0; the refusal
    // can only come out of the flush.
    if (nth == last) {
      ASSERT_EQ(code, 0u);
      code = out.flush();
    }
    EXPECT_EQ(code, sink.refusal) << "block " << nth;
    ASSERT_EQ(sink.blocks.size(), nth - 1) << "block " << nth;
    for (const std::string& block : sink.blocks) ASSERT_EQ(block.size(), 128u) << "block " << nth;
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(sink.text() == text.substr(0, (nth - 1) * 128)) << "block " << nth;
  }
}

}  // namespace
