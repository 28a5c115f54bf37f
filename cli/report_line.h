// The run-time error report line: "Runtime error     at 00000000" with the code's
// decimal digits ending at its 17th character and the location's hexadecimal digits
// ending at its 29th.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kReportLength = 29;

void format_report(std::uint32_t code, std::uint32_t location, char line[kReportLength]);
