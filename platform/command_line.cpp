// The console run-time's argument splitting, as plain code so it is tested on every platform.
#include "platform/command_line.h"

namespace {

// Compared without a sign, so that a byte above 127 is no control character.
bool separates(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool separates(char16_t c) { return c <= u' '; }
bool separates(wchar_t c) { return static_cast<unsigned long>(c) <= ' '; }

}  // namespace

template <typename Char>
std::size_t split_command_line(const Char* line, std::size_t length, Char* text, Char** starts) {
  const Char* at = line;
  const Char* end = line + length;
  std::size_t count = 0;
  for (;;) {
    for (;;) {
      while (at != end && separates(*at)) ++at;
      if (end - at >= 2 && at[0] == Char('"') && at[1] == Char('"')) {
        at += 2;
        continue;
      }
      break;
    }
    if (at == end) break;

    starts[count++] = text;
    while (at != end && !separates(*at)) {
      if (*at != Char('"')) {
        *text++ = *at++;
        continue;
      }
      ++at;
      while (at != end && *at != Char('"')) *text++ = *at++;
      if (at != end) ++at;
    }
    *text++ = Char(0);
  }
  return count;
}

template std::size_t split_command_line<char>(const char*, std::size_t, char*, char**);
template std::size_t split_command_line<char16_t>(const char16_t*, std::size_t, char16_t*, char16_t**);
template std::size_t split_command_line<wchar_t>(const wchar_t*, std::size_t, wchar_t*, wchar_t**);
