// The Win32 console run-time's argument splitting, case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

struct Split {
  const char* name;
  const char* line;
  std::vector<std::string> arguments;
  friend void PrintTo(const Split& split, std::ostream* out) { *out << split.name; }
};

class CommandLine : public testing::TestWithParam<Split> {};

TEST_P(CommandLine, SplitsAsTheConsoleRunTimeDoes) {
  EXPECT_EQ(split_command_line(GetParam().line), GetParam().arguments);
}

using Words = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(
        Split{"ProgramOnly", "tarnwick.exe", Words{"tarnwick.exe"}},
        Split{"Empty", "", Words{}},
        Split{"TwoArguments", "tarnwick.exe test_dll.dll dumpdata.inc",
              Words{"tarnwick.exe", "test_dll.dll", "dumpdata.inc"}},
        Split{"RunsOfBlanksAndTabs", "  t.exe \t a  \r\n b  ", Words{"t.exe", "a", "b"}},
        Split{"ControlCharactersSeparate", "t.exe a\x01" "b", Words{"t.exe", "a", "b"}},
        Split{"QuotedProgramPath", "\"C:\\Program Files\\t.exe\" a", Words{"C:\\Program Files\\t.exe", "a"}},
        Split{"QuotedStretchInsideAnArgument", "t.exe C:\\My\" \"Files\\x.dll",
              Words{"t.exe", "C:\\My Files\\x.dll"}},
        Split{"QuotesDropped", "t.exe \"a b\" \"c\"d", Words{"t.exe", "a b", "cd"}},
        Split{"EmptyQuotedArgumentSkipped", "t.exe \"\" a \"\"", Words{"t.exe", "a"}},
        Split{"SeveralEmptyQuotesSkipped", "t.exe \"\"\"\" a", Words{"t.exe", "a"}},
        Split{"EmptyQuotesInsideAnArgumentVanish", "t.exe a\"\"b", Words{"t.exe", "ab"}},
        Split{"UnclosedQuoteRunsToTheEnd", "t.exe \"a b", Words{"t.exe", "a b"}},
        Split{"BackslashIsPlain", "t.exe a\\\"b c\"", Words{"t.exe", "a\\b c"}},
        Split{"HighCharactersArePartOfArguments", "t.exe \xe4\xf6 \xff", Words{"t.exe", "\xe4\xf6", "\xff"}}),
    [](const testing::TestParamInfo<Split>& info) { return std::string(info.param.name); });

}  // namespace
