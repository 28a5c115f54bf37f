// The Win32 console run-time's argument splitting, case by case: every row on 8-bit text
// and again on UTF-16, in both of the forms the splitter takes it (char16_t and wchar_t),
// then the cases only UTF-16 text can show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

template <typename Char>
std::vector<std::basic_string<Char>> split(const std::basic_string<Char>& line) {
  // Exactly the room the splitter asks for, so that writing past it shows under the sanitizers.
  std::vector<Char> text(line.size() + 1);
  std::vector<Char*> starts(line.size() / 2 + 1);
  std::size_t count = split_command_line(line.data(), line.size(), text.data(), starts.data());
  std::vector<std::basic_string<Char>> arguments;
  for (std::size_t i = 0; i < count; ++i) arguments.emplace_back(starts[i]);
  return arguments;
}

// Each byte as the UTF-16 unit of the same value, as Latin-1 text reads in UTF-16.
template <typename Char>
std::basic_string<Char> widened(const std::string& text) {
  std::basic_string<Char> wide;
  for (char c : text) wide += static_cast<Char>(static_cast<unsigned char>(c));
  return wide;
}

template <typename Char>
std::vector<std::basic_string<Char>> widened(const std::vector<std::string>& words) {
  std::vector<std::basic_string<Char>> wide;
  for (const std::string& word : words) wide.push_back(widened<Char>(word));
  return wide;
}

template <typename Char>
std::basic_string<Char> units_of(const std::u16string& text) {
  return std::basic_string<Char>(text.begin(), text.end());
}

template <typename Char>
std::vector<std::basic_string<Char>> units_of(const std::vector<std::u16string>& words) {
  std::vector<std::basic_string<Char>> wide;
  for (const std::u16string& word : words) wide.push_back(units_of<Char>(word));
  return wide;
}

struct Split {
  const char* name;
  std::string line;
  std::vector<std::string> arguments;
  friend void PrintTo(const Split& split, std::ostream* out) { *out << split.name; }
};

class CommandLine : public testing::TestWithParam<Split> {};

TEST_P(CommandLine, SplitsAsTheConsoleRunTimeDoes) {
  EXPECT_EQ(split(GetParam().line), GetParam().arguments);
}

TEST_P(CommandLine, SplitsTheSameLineInUtf16AsTheConsoleRunTimeDoes) {
  EXPECT_EQ(split(widened<char16_t>(GetParam().line)), widened<char16_t>(GetParam().arguments));
  EXPECT_EQ(split(widened<wchar_t>(GetParam().line)), widened<wchar_t>(GetParam().arguments));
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
        // Not a pair, so it opens a quoted stretch that runs to the end, empty.
        Split{"LoneQuoteAtTheEndIsAnEmptyArgument", "t.exe a \"", Words{"t.exe", "a", ""}},
        Split{"BackslashIsPlain", "t.exe a\\\"b c\"", Words{"t.exe", "a\\b c"}},
        Split{"OneCharacterArguments", "t a b c", Words{"t", "a", "b", "c"}},
        Split{"HighCharactersArePartOfArguments", "t.exe \xe4\xf6 \xff", Words{"t.exe", "\xe4\xf6", "\xff"}}),
    [](const testing::TestParamInfo<Split>& info) { return std::string(info.param.name); });

// --- what only UTF-16 text can show -------------------------------------------------------

struct WideSplit {
  const char* name;
  std::u16string line;
  std::vector<std::u16string> arguments;
  friend void PrintTo(const WideSplit& split, std::ostream* out) { *out << split.name; }
};

class Utf16CommandLine : public testing::TestWithParam<WideSplit> {};

TEST_P(Utf16CommandLine, KeepsEveryUnitAsItIs) {
  EXPECT_EQ(split(GetParam().line), GetParam().arguments);
  EXPECT_EQ(split(units_of<wchar_t>(GetParam().line)), units_of<wchar_t>(GetParam().arguments));
}

using WideWords = std::vector<std::u16string>;

INSTANTIATE_TEST_SUITE_P(
    Lines, Utf16CommandLine,
    testing::Values(
        WideSplit{"NamesOutsideTheCodePage", u"t.exe \u0142\u00f3d\u017a.bin \u03a9mega.inc",
                  WideWords{u"t.exe", u"\u0142\u00f3d\u017a.bin", u"\u03a9mega.inc"}},
        WideSplit{"QuotedNamesWithBlanks", u"t.exe \"\u30c7\u30fc\u30bf 1.bin\" \"\u0444\u0430\u0439\u043b\".inc",
                  WideWords{u"t.exe", u"\u30c7\u30fc\u30bf 1.bin", u"\u0444\u0430\u0439\u043b.inc"}},
        WideSplit{"SurrogatePairStaysWhole", u"t.exe \U0001F98A.bin \"a\U0001F98A\"",
                  WideWords{u"t.exe", u"\U0001F98A.bin", u"a\U0001F98A"}},
        // Units whose low byte is a blank, a tab or a quote: only the whole unit counts.
        WideSplit{"UnitsWithTheLowByteOfABlankOrQuote", u"t.exe a\u0120b \u0109\u0122c",
                  WideWords{u"t.exe", u"a\u0120b", u"\u0109\u0122c"}},
        WideSplit{"OtherBlanksAndQuotesArePlain", u"t.exe a\u3000b\u00a0c \uff02d\uff02",
                  WideWords{u"t.exe", u"a\u3000b\u00a0c", u"\uff02d\uff02"}},
        WideSplit{"LoneSurrogatesArePassedOn", u"t.exe \xd800x \xdc00", WideWords{u"t.exe", u"\xd800x", u"\xdc00"}}),
    [](const testing::TestParamInfo<WideSplit>& info) { return std::string(info.param.name); });

}  // namespace
