// An independent rendering of the include text, written from its rules rather than
// from the writer's code, for the tests to compare the tool's output against.
#pragma once

#include <cstdio>
#include <string>

inline std::string reference_include(const std::string& bytes) {
  std::string text = "const\r\n  DumpData : array[1.." + std::to_string(bytes.size()) +
                     "] of Byte = (\r\n\r\n    ";
  for (std::size_t i = 1; i <= bytes.size(); ++i) {
    char value[8];
    std::snprintf(value, sizeof value, "%3u", static_cast<unsigned char>(bytes[i - 1]));
    text += value;
    if (i < bytes.size()) text += ", ";
    if (i % 15 == 0) text += "\r\n    ";
  }
  return text + " );";
}
