// The \\?\ form that takes a long path past the plain form's limit, for each kind of full
// path, in both of the forms the Win32 layer's text takes (char16_t and wchar_t).
#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"

namespace {

struct Form {
  const char* name;
  std::u16string full;
  std::u16string expected;
  friend void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }
};

template <typename Char>
std::basic_string<Char> long_form_of(const std::u16string& full) {
  std::basic_string<Char> text(full.begin(), full.end());
  // Exactly the room the function asks for, so that writing past it shows under the sanitizers.
  std::basic_string<Char> out(text.size() + 7, Char('#'));
  std::size_t length = long_form(text.data(), text.size(), &out[0]);
  EXPECT_EQ(out[length], Char(0)) << "ended with a 0";
  return out.substr(0, length);
}

class LongForm : public testing::TestWithParam<Form> {};

TEST_P(LongForm, PrefixesTheFullPath) {
  const Form& form = GetParam();
  EXPECT_EQ(long_form_of<char16_t>(form.full), form.expected);
  EXPECT_EQ(long_form_of<wchar_t>(form.full), std::wstring(form.expected.begin(), form.expected.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LongForm,
    testing::Values(
        Form{"Drive", u"C:\\folder\\src.bin", u"\\\\?\\C:\\folder\\src.bin"},
        Form{"Unc", u"\\\\server\\share\\folder\\src.bin", u"\\\\?\\UNC\\server\\share\\folder\\src.bin"},
        Form{"AlreadyLong", u"\\\\?\\C:\\folder\\src.bin", u"\\\\?\\C:\\folder\\src.bin"},
        Form{"AlreadyLongUnc", u"\\\\?\\UNC\\server\\share\\x", u"\\\\?\\UNC\\server\\share\\x"},
        Form{"Device", u"\\\\.\\pipe\\name", u"\\\\.\\pipe\\name"},
        // Nothing is translated: every unit, a surrogate pair included, is copied as it is.
        Form{"ForeignNames", u"Z:\\\u0142\u00f3d\u017a\\\U0001F98A.bin", u"\\\\?\\Z:\\\u0142\u00f3d\u017a\\\U0001F98A.bin"},
        // A unit whose low byte is a backslash is no backslash.
        Form{"UnitsWithTheLowByteOfABackslash", u"\u015c\u015cserver\\x", u"\\\\?\\\u015c\u015cserver\\x"}),
    [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
