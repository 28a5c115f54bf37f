// Lines on standard output. Standard output is taken into use at the first line;
// on a terminal each line shows at once, otherwise lines leave in 128-byte blocks
// and the rest at finish_console(). Any failure answers 103, and every later call too.
#pragma once

#include <cstddef>
#include <cstdint>

std::uint32_t console_line(const char* text, std::size_t count);

template <std::size_t N>
std::uint32_t console_line(const char (&text)[N]) {
  return console_line(text, N - 1);
}

std::uint32_t finish_console();
