// What the fault-injection tables share: a case names one call of the tool's, by
// function, target and place among such calls, and what the run must do when that call
// is disturbed. The call is found by counting during an undisturbed run first, so a table
// holds when the order of calls changes. Every case checks the exit status, standard
// output byte for byte, what the destination holds, and that the source is unchanged.
// Each platform's table (the Linux build's C library calls, the Windows build's kernel32
// calls under Wine) supplies the few functions declared at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/run_tool.h"

// Which of the calls of one function on one target a case disturbs.
enum class Pick {
  first,
  middle,
  last,
  after_destination_opens,  // the first such call once the destination is open
  // the write of the first 128-byte block that a line continuation fills: the piece that
  // completes it is the continuation, not a value
  completed_by_continuation,
};

struct Site {
  const char* function;  // as the shim names it
  const char* target;    // source, destination, stdout or memory
  Pick pick;
};

enum class SourceKind {
  file,
  pipe,          // read to its end: its size is unknown
  missing,       // sub/missing.bin, in a folder that exists
  one_argument,  // the source alone: the wrong argument count, and the usage text
  same_file,     // the destination is the source under another spelling: refused with 32
};
enum class Output { pipe, terminal };

// What the destination holds afterwards.
enum class Left {
  kept,         // the user's text, untouched
  empty,        // created, or emptied, and nothing written
  blocks,       // the full blocks before the one whose write failed
  full_blocks,  // every full block, without the last part
  whole,        // the whole include text
  pieces,       // the include of the pipe's pieces that arrived before the disturbed read
};

// What standard output shows afterwards.
enum class Shown {
  done,         // the banner and the completion line
  report,       // the banner and the report line
  nothing,      // standard output failed before anything reached it
  banner_only,  // standard output failed after the banner reached the terminal
  first_block,  // the first 128 bytes of what the undisturbed run shows
};

struct Case {
  std::string name;
  friend void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }
  Site site;
  std::string fault;  // in the table's own words, as fault_words() takes them
  int status;
  unsigned location;  // in the report line; 0 when none is shown
  Left left;
  Shown shown;
  SourceKind source = SourceKind::file;
  Output output = Output::pipe;
  unsigned long address_space = 0;  // a limit on the run's address space, 0 for none
};

std::string case_name(const testing::TestParamInfo<Case>& info);

// The failure locations of the report line, the same on every platform.
constexpr unsigned kOpenSource = 0x04, kCreateDestination = 0x05, kSize = 0x06, kAllocate = 0x07,
                   kRead = 0x08, kReadToEnd = 0x09, kWriteInclude = 0x0A, kCloseSource = 0x0B,
                   kCloseDestination = 0x0C;

constexpr std::size_t kFaultSourceSize = 5000;
// The pieces in which a pipe source arrives, where the platform's table serves one so.
constexpr std::size_t kPipePiece = 1000;

class FaultInjection : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override;
  void TearDown() override;
  long find_call(const Case& c);

  std::filesystem::path dir_;
  std::string source_bytes_;
  std::string clean_out_;  // what the undisturbed run showed
};

// Supplied by each platform's table.
// The run of a case in the workspace dir, with the call log written to log and the shim
// given fault, each when not empty.
RunOptions fault_run(const Case& c, const std::filesystem::path& dir, const std::string& source_bytes,
                     const std::filesystem::path& log, const std::string& fault);
// A fault in the table's words ("fail EIO") in the shim's ("fail 5").
std::string fault_words(const std::string& fault);
// The log line of the call that opens the destination.
extern const char* const kOpensTheDestination;
