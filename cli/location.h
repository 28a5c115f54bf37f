// Where a run can fail: one fixed value for each checked operation, shown in the
// run-time error report so that a failure tells which step it came from.
// The table of failure locations in doc/exit-status.md lists the same values, in this order
// (tests/documented_codes_test.sh holds the two together).
#pragma once

#include <cstdint>

enum class Location : std::uint32_t {
  banner = 0x01,
  usage_line = 0x02,
  example_line = 0x03,
  open_source = 0x04,
  create_destination = 0x05,
  size_source = 0x06,
  allocate_buffer = 0x07,
  read_source = 0x08,
  read_source_to_end = 0x09,
  write_include = 0x0A,
  close_source = 0x0B,
  close_destination = 0x0C,
  completion_line = 0x0D,
};
