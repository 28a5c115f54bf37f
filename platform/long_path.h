// The \\?\ form of a full Win32 path, which the system takes up to its own limit of
// 32,766 units (32,767 with the terminating 0) instead of the plain form's 259. Plain
// code over caller-given storage, with no C++ library, so that it is tested on every
// platform and the Win32 build links none.
#pragma once

#include <cstddef>

// Writes the \\?\ form of the full path (length units: a drive path, a UNC path or one
// already in a \\?\ or \\.\ form) to out, which needs room for length + 7 units, ends it
// with a 0 and returns its length.
// - C:\folder\name becomes \\?\C:\folder\name.
// - \\server\share\name becomes \\?\UNC\server\share\name.
// - \\?\... and \\.\... are the system's own forms, taken as they are.
// The prefix turns the system's normalisation off: the path must already be normalised.
template <typename Char>
std::size_t long_form(const Char* full, std::size_t length, Char* out);
