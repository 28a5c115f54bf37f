// The run-time error report line for short and long codes and locations.
#include <gtest/gtest.h>

#include <string>

#include "cli/report_line.h"

namespace {

// Each row gives a code, a location and the whole line that format_report must put into a buffer
// of kReportLength characters. The code is decimal and ends at a fixed column, and the location is
// eight upper-case hex digits.
struct Report {
  std::uint32_t code;
  std::uint32_t location;
  const char* line;
};

class ReportLine : public testing::TestWithParam<Report> {};

TEST_P(ReportLine, PutsTheDigitsInPlace) {
  char line[kReportLength];
  format_report(GetParam().code, GetParam().location, line);
  // The length is given, so the buffer needs no ending 0.
  EXPECT_EQ(std::string(line, kReportLength), GetParam().line);
}

// Codes longer than three digits grow to the left over the fixed text: 1234 takes the space after
// "error", and 4294967295 covers " error" as well.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReportLine,
    testing::Values(Report{2, 0x4, "Runtime error   2 at 00000004"},
                    Report{32, 0x5, "Runtime error  32 at 00000005"},
                    Report{103, 0xD, "Runtime error 103 at 0000000D"},
                    Report{1234, 0xA, "Runtime error1234 at 0000000A"},
                    Report{4294967295u, 0xFFFFFFFFu, "Runtime4294967295 at FFFFFFFF"},
                    Report{0, 0, "Runtime error   0 at 00000000"},
                    Report{5, 0x1A2B3C, "Runtime error   5 at 001A2B3C"},
                    Report{223, 0xABCDEF01u, "Runtime error 223 at ABCDEF01"}),
    [](const testing::TestParamInfo<Report>& info) {
      // The location is in decimal here, so 103 at 0xD is named Code103At13.
      return "Code" + std::to_string(info.param.code) + "At" + std::to_string(info.param.location);
    });

}  // namespace
