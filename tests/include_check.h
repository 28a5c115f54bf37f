// A reader of the include text, written from its rules alone: it takes a text apart and
// says what is wrong with it, or "" when the text declares exactly the given bytes.
// The fuzz target holds the writer to it on arbitrary input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string check_include_text(const std::string& text, const std::uint8_t* bytes, std::size_t count) {
  std::string number = std::to_string(count);
  std::size_t expected_length = count == 0 ? 54 : 51 + number.size() + 5 * count + 6 * (count / 15);
  if (text.size() != expected_length) return "length " + std::to_string(text.size()) + ", expected " + std::to_string(expected_length);

  for (std::size_t i = 0; i < text.size(); ++i) {
    bool lone_cr = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
    bool lone_lf = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    if (lone_cr || lone_lf) return "a line break that is not CR LF at " + std::to_string(i);
  }

  std::size_t at = 0;
  auto expect = [&](const std::string& piece) {
    if (text.compare(at, piece.size(), piece) != 0) return false;
    at += piece.size();
    return true;
  };
  if (!expect("const\r\n  DumpData : array[1.." + number + "] of Byte = (\r\n\r\n")) return "header";

  for (std::size_t i = 1; i <= count; ++i) {
    if ((i - 1) % 15 == 0 && !expect("    ")) return "indent before value " + std::to_string(i);
    if (at + 3 > text.size()) return "text ends inside value " + std::to_string(i);
    std::string field = text.substr(at, 3);
    at += 3;
    std::size_t digits = field.find_first_not_of(' ');
    if (digits == std::string::npos || field.find_first_not_of("0123456789", digits) != std::string::npos)
      return "value " + std::to_string(i) + " is not a right-aligned number: '" + field + "'";
    if (field[digits] == '0' && digits != 2) return "value " + std::to_string(i) + " has a leading zero";
    if (std::stoul(field.substr(digits)) != bytes[i - 1]) return "value " + std::to_string(i) + " differs from its byte";
    if (i < count && !expect(", ")) return "separator after value " + std::to_string(i);
    if (i % 15 == 0 && !expect("\r\n")) return "line break after value " + std::to_string(i);
  }
  if (count % 15 == 0 && !expect("    ")) return "indent before the closing";
  if (!expect(" );")) return "closing";
  if (at != text.size()) return "text after the closing";
  return "";
}
