// The include text, piece by piece: header, values with their separators and line
// continuations, closing. Only the header is assembled before it goes to the stream.
#include "dump/include_writer.h"

#include <array>

namespace {

constexpr int kValuesPerLine = 15;

// Every byte's value text, right-aligned in three characters and followed by the
// separator, made at compile time. The last value takes only its first three characters.
constexpr std::size_t kValueWidth = 3;
constexpr std::size_t kSeparatedWidth = 5;

constexpr std::array<std::array<char, 8>, 256> make_value_texts() {
  std::array<std::array<char, 8>, 256> texts{};
  for (int value = 0; value < 256; ++value) {
    texts[value][0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    texts[value][1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    texts[value][2] = static_cast<char>('0' + value % 10);
    texts[value][3] = ',';
    texts[value][4] = ' ';
  }
  return texts;
}

constexpr std::array<std::array<char, 8>, 256> kValueTexts = make_value_texts();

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
  code = out.put("\r\n", 2);
  if (code != 0) return code;
  code = out.put("    ", 4);
  if (code != 0) return code;

  // Every value but the last goes out with its separator; every fifteenth is followed by
  // the line continuation, the last one included.
  int on_line = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    code = out.put(kValueTexts[bytes[i - 1]].data(), kSeparatedWidth);
    if (code != 0) return code;
    if (++on_line == kValuesPerLine) {
      on_line = 0;
      code = out.put("\r\n    ", 6);
      if (code != 0) return code;
    }
  }
  if (count > 0) {
    code = out.put(kValueTexts[bytes[count - 1]].data(), kValueWidth);
    if (code != 0) return code;
    if (++on_line == kValuesPerLine) {
      code = out.put("\r\n    ", 6);
      if (code != 0) return code;
    }
  }
  return out.put(" );", 3);
}
