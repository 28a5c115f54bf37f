// The \\?\ prefix for a long path, as plain code so it is tested on every platform.
#include "platform/long_path.h"

namespace {

template <typename Char>
bool starts_with(const Char* text, std::size_t length, const char* start) {
  std::size_t i = 0;
  for (; start[i] != '\0'; ++i) {
    if (i == length || text[i] != static_cast<Char>(start[i])) return false;
  }
  return true;
}

template <typename Char>
Char* append(Char* out, const char* text) {
  while (*text != '\0') *out++ = static_cast<Char>(*text++);
  return out;
}

}  // namespace

template <typename Char>
std::size_t long_form(const Char* full, std::size_t length, Char* out) {
  Char* end = out;
  std::size_t kept = 0;  // the units of full that the prefix stands for
  if (starts_with(full, length, "\\\\?\\") || starts_with(full, length, "\\\\.\\")) {
    // Already the system's own form.
  } else if (starts_with(full, length, "\\\\")) {
    end = append(end, "\\\\?\\UNC");
    kept = 1;  // the second backslash of \\server stays, after UNC
  } else {
    end = append(end, "\\\\?\\");
  }
  for (std::size_t i = kept; i < length; ++i) *end++ = full[i];
  *end = Char(0);
  return static_cast<std::size_t>(end - out);
}

template std::size_t long_form<char>(const char*, std::size_t, char*);
template std::size_t long_form<char16_t>(const char16_t*, std::size_t, char16_t*);
template std::size_t long_form<wchar_t>(const wchar_t*, std::size_t, wchar_t*);
