// Fills in the report line. A code longer than three digits runs on leftwards over
// the text before it, as the report has always done; the line keeps its length.
#include "cli/report_line.h"

#include <cstring>

void format_report(std::uint32_t code, std::uint32_t location, char line[kReportLength]) {
  static constexpr char kTemplate[] = "Runtime error     at 00000000";
  static_assert(sizeof kTemplate - 1 == kReportLength, "the report line is 29 characters");
  std::memcpy(line, kTemplate, kReportLength);

  std::size_t at = 16;  // the 17th character
  do {
    line[at--] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code != 0);

  static constexpr char kHex[] = "0123456789ABCDEF";
  at = kReportLength - 1;
  do {
    line[at--] = kHex[location & 0xF];
    location >>= 4;
  } while (location != 0);
}
