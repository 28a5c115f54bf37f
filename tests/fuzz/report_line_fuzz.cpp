// libFuzzer target: any 32-bit code and location through the report line, checked
// character by character against where the digits belong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/report_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t code = 0, location = 0;
  unsigned char bytes[8] = {};
  std::memcpy(bytes, data, size < 8 ? size : 8);
  for (int i = 0; i < 4; ++i) code = code << 8 | bytes[i];
  for (int i = 4; i < 8; ++i) location = location << 8 | bytes[i];

  char line[kReportLength + 1] = {};
  std::memset(line, '#', sizeof line);
  format_report(code, location, line);
  if (line[kReportLength] != '#') std::abort();  // wrote past its 29 characters

  const std::string templ = "Runtime error     at 00000000";
  const std::string digits = std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", location);
  std::string expected = templ;
  expected.replace(17 - digits.size(), digits.size(), digits);
  expected.replace(29 - std::strlen(hex), std::strlen(hex), hex);
  if (std::string(line, kReportLength) != expected) {
    std::fprintf(stderr, "report line for %u at %X: '%.29s', expected '%s'\n", code, location, line, expected.c_str());
    std::abort();
  }
  return 0;
}
