// The include text, piece by piece: header, values with their separators and line
// continuations, closing. Only the header is assembled before it goes to the stream;
// every later piece is stored straight into the stream's buffer, in order, one line at
// a time, and the stream hands over full blocks at the end of each line.
#include "dump/include_writer.h"

#include <array>
#include <cstring>

namespace {

constexpr int kValuesPerLine = 15;

// Every piece after the header is stored as one 8-byte word, which compilers make one
// move: the piece's characters, then filler that the next piece overwrites or that
// stays past the fill position, where the stream never hands it over.
constexpr std::size_t kWord = 8;
using Word = std::array<char, kWord>;

// Every byte's value text, right-aligned in three characters and followed by the
// separator, made at compile time. The last value takes only its first three characters.
constexpr std::size_t kValueWidth = 3;
constexpr std::size_t kSeparatedWidth = 5;

constexpr std::array<Word, 256> make_value_texts() {
  std::array<Word, 256> texts{};
  for (int value = 0; value < 256; ++value) {
    texts[value][0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    texts[value][1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    texts[value][2] = static_cast<char>('0' + value % 10);
    texts[value][3] = ',';
    texts[value][4] = ' ';
  }
  return texts;
}

constexpr std::array<Word, 256> kValueTexts = make_value_texts();

// The line continuation; the line break after the header and the first indent are the
// same six characters.
constexpr Word kContinuation = {'\r', '\n', ' ', ' ', ' ', ' '};
constexpr std::size_t kContinuationWidth = 6;
constexpr Word kClosing = {' ', ')', ';'};
constexpr std::size_t kClosingWidth = 3;

// The most the writer stores between two hand-overs, counted from the fill position it
// starts from: the first line break and indent, then either a line of separated values
// and the continuation's word, or a last line of fifteen values, the continuation and
// the closing's word.
constexpr std::size_t kFullLineReach = kContinuationWidth + kValuesPerLine * kSeparatedWidth + kWord;
constexpr std::size_t kLastLineReach = kContinuationWidth + (kValuesPerLine - 1) * kSeparatedWidth +
                                       kValueWidth + kContinuationWidth + kWord;
static_assert(kFullLineReach <= TextStream::kSpare && kLastLineReach <= TextStream::kSpare,
              "a line must fit in the stream's spare room");

char* store(char* at, const Word& piece, std::size_t width) {
  std::memcpy(at, piece.data(), kWord);
  return at + width;
}

// Appends text to the end of buffer, returning the new end.
char* append(char* end, const char* text, std::size_t count) {
  std::memcpy(end, text, count);
  return end + count;
}

char* append_decimal(char* end, std::uint32_t value) {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return append(end, digits + sizeof digits - count, count);
}

}  // namespace

Code write_include(TextStream& out, const std::uint8_t* bytes, std::int32_t count) {
  static constexpr char kHeadFirst[] = "const\r\n  DumpData : array[1..";
  static constexpr char kHeadLast[] = "] of Byte = (\r\n";
  char header[sizeof kHeadFirst + 10 + sizeof kHeadLast];
  char* end = append(header, kHeadFirst, sizeof kHeadFirst - 1);
  end = append_decimal(end, static_cast<std::uint32_t>(count));
  end = append(end, kHeadLast, sizeof kHeadLast - 1);
  Code code = out.put(header, static_cast<std::size_t>(end - header));
  if (code != 0) return code;

  // The fill position lives in this local between hand-overs, so that no store of a
  // piece makes the compiler read it back from the stream.
  char* at = store(out.end(), kContinuation, kContinuationWidth);

  // Every line but the last holds fifteen values, each with its separator, and ends
  // with the continuation. The last line holds 1 to 15 values, its last one without
  // a separator, and still ends with the continuation when it holds fifteen.
  std::size_t values = static_cast<std::size_t>(count);
  std::size_t full_lines = values == 0 ? 0 : (values - 1) / kValuesPerLine;
  const std::uint8_t* next = bytes;
  for (std::size_t line = 0; line < full_lines; ++line) {
    for (int i = 0; i < kValuesPerLine; ++i) at = store(at, kValueTexts[next[i]], kSeparatedWidth);
    next += kValuesPerLine;
    at = store(at, kContinuation, kContinuationWidth);
    code = out.settle(at);
    if (code != 0) return code;
    at = out.end();
  }
  if (values > 0) {
    const std::uint8_t* last = bytes + values - 1;
    for (; next != last; ++next) at = store(at, kValueTexts[*next], kSeparatedWidth);
    at = store(at, kValueTexts[*last], kValueWidth);
    if (values % kValuesPerLine == 0) at = store(at, kContinuation, kContinuationWidth);
  }
  at = store(at, kClosing, kClosingWidth);
  return out.settle(at);
}
