// Every call site of the tool under injected faults: the test build tarnwick_faults routes
// each C library call through tests/faults/fault_shim.cpp, which fails, interrupts or
// shortens the one call a case names. The call is found by counting during an undisturbed
// run first, so the table holds when the order of calls changes. Every case checks the
// exit status, standard output byte for byte, what the destination holds, and that the
// source is unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/include_model.h"
#include "tests/run_tool.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "\r\nSimple Quillanstrove dumper by Morvaneth...\r\n";
const std::string kDoneLine = "All Done...\r\n\r\n";
const std::string kKept = "the user's own text, which must survive\n";
constexpr std::size_t kBlock = 128;
// 5000 bytes: an include of 211 full blocks and a part of one, so there are a first, a
// middle and a last block to fail.
constexpr std::size_t kSourceSize = 5000;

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
};
enum class Output { pipe, terminal };

// What the destination holds afterwards.
enum class Left {
  kept,         // the user's text, untouched
  empty,        // created, or emptied, and nothing written
  blocks,       // the full blocks before the one whose write failed
  full_blocks,  // every full block, without the last part
  whole,        // the whole include text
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
  const char* name;
  friend void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }
  Site site;
  const char* fault;  // "fail ERRNO", "eintr" or "short"
  int status;
  unsigned location;  // in the report line; 0 when none is shown
  Left left;
  Shown shown;
  SourceKind source = SourceKind::file;
  Output output = Output::pipe;
  unsigned long address_space = 0;  // a limit on the run's address space, 0 for none
};

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string report_line(int code, unsigned location) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %3d at %08X\r\n", code, location);
  return line;
}

std::string fault_text(const char* fault) {
  std::string text = fault;
  // The shim takes errno numbers; the table names them.
  static const std::pair<const char*, int> kNames[] = {
      {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EROFS", EROFS},     {"EMFILE", EMFILE},
      {"ENOMEM", ENOMEM}, {"EIO", EIO},       {"ENOSPC", ENOSPC},   {"EDQUOT", EDQUOT},
      {"EFBIG", EFBIG},   {"EPIPE", EPIPE},   {"ENXIO", ENXIO},     {"EPERM", EPERM},
      {"EBADF", EBADF},   {"EOVERFLOW", EOVERFLOW}, {"ENAMETOOLONG", ENAMETOOLONG}};
  for (const auto& [name, number] : kNames) {
    std::string word = std::string(" ") + name;
    std::size_t at = text.find(word);
    if (at != std::string::npos && at + word.size() == text.size()) {
      return text.substr(0, at) + " " + std::to_string(number);
    }
  }
  return text;
}

class FaultInjection : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = make_temp_folder("tarnwick-faults");
    ASSERT_FALSE(dir_.empty());
    source_bytes_ = random_bytes(kSourceSize, 12);
    write_file(dir_ / "src.bin", source_bytes_);
    write_file(dir_ / "dst.inc", kKept);
    fs::create_directory(dir_ / "sub");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  RunOptions options(const Case& c, const std::vector<std::string>& extra) const {
    RunOptions run;
    run.program = TARNWICK_FAULTS_BINARY;
    run.cwd = dir_.string();
    const char* source = c.source == SourceKind::pipe      ? "/dev/stdin"
                         : c.source == SourceKind::missing ? "sub/missing.bin"
                                                           : "src.bin";
    run.args = {source, "dst.inc"};
    if (c.source == SourceKind::one_argument) run.args = {source};
    if (c.source == SourceKind::pipe) {
      run.pipe_stdin = true;
      run.stdin_data = source_bytes_;
    }
    run.stdout_mode = c.output == Output::terminal ? Stdout::terminal : Stdout::captured;
    run.environment = {std::string("TARNWICK_FAULT_SOURCE=") + source, "TARNWICK_FAULT_DESTINATION=dst.inc"};
    run.environment.insert(run.environment.end(), extra.begin(), extra.end());
    run.address_space = c.address_space;
    // Should the limit fail to stop a source that never ends, its dump stops here.
    if (c.address_space != 0) run.file_size = 1 << 20;
    return run;
  }

  // How the run ends undisturbed.
  static int undisturbed_status(const Case& c) {
    if (c.source == SourceKind::missing) return 2;
    if (c.source == SourceKind::one_argument) return 1;
    return 0;
  }

  // The ordinal of the call the site names, from an undisturbed run's log of calls.
  long find_call(const Case& c) {
    fs::path log = dir_.parent_path() / (dir_.filename().string() + ".log");
    RunResult clean = run_tool(options(c, {"TARNWICK_FAULT_LOG=" + log.string()}));
    clean_out_ = clean.out;
    EXPECT_EQ(clean.status, undisturbed_status(c)) << "the undisturbed run ends as such a run does";
    write_file(dir_ / "dst.inc", kKept);
    std::vector<std::string> calls = read_lines(log);
    fs::remove(log);
    std::string wanted = std::string(c.site.function) + " " + c.site.target;
    std::vector<long> ordinals;  // of the matching calls, and where each one stood
    std::vector<std::size_t> positions;
    std::size_t destination_opened = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == "open destination" && destination_opened == calls.size()) destination_opened = i;
      if (calls[i] == wanted) {
        ordinals.push_back(static_cast<long>(ordinals.size()) + 1);
        positions.push_back(i);
      }
    }
    if (ordinals.empty()) return 0;
    switch (c.site.pick) {
      case Pick::first:
        return ordinals.front();
      case Pick::middle:
        return ordinals[ordinals.size() / 2];
      case Pick::last:
        return ordinals.back();
      case Pick::after_destination_opens:
        for (std::size_t i = 0; i < positions.size(); ++i) {
          if (positions[i] > destination_opened) return ordinals[i];
        }
        return 0;
      case Pick::completed_by_continuation: {
        long block = block_completed_by_continuation(reference_include(source_bytes_));
        return block <= static_cast<long>(ordinals.size()) ? block : 0;
      }
    }
    return 0;
  }

  // The number, from 1, of the first block whose last byte belongs to a line continuation.
  static long block_completed_by_continuation(const std::string& include) {
    static const std::string kContinuation = ", \r\n    ";  // a separator, then the continuation
    for (std::size_t at = include.find(kContinuation); at != std::string::npos;
         at = include.find(kContinuation, at + 1)) {
      std::size_t first = at + 2, end = at + kContinuation.size();
      std::size_t last_of_block = (first / kBlock + 1) * kBlock - 1;
      if (last_of_block < end) return static_cast<long>(first / kBlock) + 1;
    }
    return 0;
  }

  fs::path dir_;
  std::string source_bytes_;
  std::string clean_out_;  // what the undisturbed run showed
};

TEST_P(FaultInjection, EndsAsTheTableSays) {
  const Case& c = GetParam();
#if defined(TARNWICK_SANITIZED)
  if (c.address_space != 0) GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  long ordinal = find_call(c);
  ASSERT_GT(ordinal, 0) << "the undisturbed run makes no such call: " << c.site.function << " " << c.site.target;
  std::string fault = std::string(c.site.function) + " " + c.site.target + " " + std::to_string(ordinal) + " " +
                      fault_text(c.fault);
  RunResult result = run_tool(options(c, {"TARNWICK_FAULT=" + fault}));

  EXPECT_EQ(result.signal, 0) << "killed by a signal";
  EXPECT_EQ(result.err, "") << "nothing goes to standard error";
  EXPECT_EQ(result.status, c.status);

  std::string expected_out;
  switch (c.shown) {
    case Shown::done: expected_out = kBanner + kDoneLine; break;
    case Shown::report: expected_out = kBanner + report_line(c.status, c.location); break;
    case Shown::nothing: break;
    case Shown::banner_only: expected_out = kBanner; break;
    case Shown::first_block: expected_out = clean_out_.substr(0, kBlock); break;
  }
  EXPECT_EQ(result.out, expected_out);

  std::string include = reference_include(source_bytes_);
  std::string expected_left;
  switch (c.left) {
    case Left::kept: expected_left = kKept; break;
    case Left::empty: break;
    case Left::blocks: expected_left = include.substr(0, (static_cast<std::size_t>(ordinal) - 1) * kBlock); break;
    case Left::full_blocks: expected_left = include.substr(0, include.size() / kBlock * kBlock); break;
    case Left::whole: expected_left = include; break;
  }
  std::optional<std::string> left = read_file(dir_ / "dst.inc");
  ASSERT_TRUE(left.has_value()) << "the destination exists";
  EXPECT_EQ(left->size(), expected_left.size());
  EXPECT_TRUE(*left == expected_left) << "the destination holds what the case expects";
  EXPECT_EQ(read_file(dir_ / "src.bin"), source_bytes_) << "the source is unchanged";
}

// Where a call site fails, it fails at its own location; where it is interrupted or moves
// fewer bytes, the run goes on and ends as an undisturbed run does.
constexpr unsigned kOpenSource = 0x04, kCreateDestination = 0x05, kSize = 0x06, kAllocate = 0x07,
                   kRead = 0x08, kReadToEnd = 0x09, kWriteInclude = 0x0A, kCloseSource = 0x0B,
                   kCloseDestination = 0x0C;

const Site kOpenSourceCall{"open", "source", Pick::first};
const Site kSourceIsAFolderCheck{"fstat", "source", Pick::first};
const Site kOpenDestinationCall{"open", "destination", Pick::first};
const Site kIdentitySource{"fstat", "source", Pick::after_destination_opens};
const Site kIdentityDestination{"fstat", "destination", Pick::first};
const Site kEmptying{"ftruncate", "destination", Pick::first};
const Site kSizeCall{"fstat", "source", Pick::last};
const Site kAllocation{"malloc", "memory", Pick::first};
const Site kGrowth{"realloc", "memory", Pick::first};
const Site kReadCall{"read", "source", Pick::first};
const Site kFirstBlock{"write", "destination", Pick::first};
const Site kMiddleBlock{"write", "destination", Pick::middle};
const Site kLastBlock{"write", "destination", Pick::last};
const Site kContinuationBlock{"write", "destination", Pick::completed_by_continuation};
const Site kFolderCheck{"stat", "source", Pick::first};
const Site kCloseSourceCall{"close", "source", Pick::first};
const Site kCloseDestinationCall{"close", "destination", Pick::first};
const Site kConsoleCheck{"fcntl", "stdout", Pick::first};
const Site kFirstLine{"write", "stdout", Pick::first};
const Site kMiddleLine{"write", "stdout", Pick::middle};
const Site kLastLine{"write", "stdout", Pick::last};

INSTANTIATE_TEST_SUITE_P(
    OpeningTheSource, FaultInjection,
    testing::Values(
        Case{"NotFound", kOpenSourceCall, "fail ENOENT", 2, kOpenSource, Left::kept, Shown::report},
        Case{"AccessDenied", kOpenSourceCall, "fail EACCES", 5, kOpenSource, Left::kept, Shown::report},
        Case{"TooManyFiles", kOpenSourceCall, "fail EMFILE", 4, kOpenSource, Left::kept, Shown::report},
        Case{"NameTooLong", kOpenSourceCall, "fail ENAMETOOLONG", 206, kOpenSource, Left::kept, Shown::report},
        Case{"DeviceError", kOpenSourceCall, "fail EIO", 31, kOpenSource, Left::kept, Shown::report},
        Case{"Interrupted", kOpenSourceCall, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"KindUnknown", kSourceIsAFolderCheck, "fail EIO", 31, kOpenSource, Left::kept, Shown::report},
        Case{"KindInterrupted", kSourceIsAFolderCheck, "eintr", 0, 0, Left::whole, Shown::done},
        // A missing file is told from a missing folder by looking at the folder; an
        // interruption there is asked again, not taken for a missing folder (3).
        Case{"FolderCheckInterrupted", kFolderCheck, "eintr", 2, kOpenSource, Left::kept, Shown::report,
             SourceKind::missing}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    CreatingTheDestination, FaultInjection,
    testing::Values(
        Case{"AccessDenied", kOpenDestinationCall, "fail EACCES", 5, kCreateDestination, Left::kept, Shown::report},
        Case{"ReadOnlyFileSystem", kOpenDestinationCall, "fail EROFS", 5, kCreateDestination, Left::kept,
             Shown::report},
        Case{"DiskFull", kOpenDestinationCall, "fail ENOSPC", 112, kCreateDestination, Left::kept, Shown::report},
        Case{"CannotTakeOutput", kOpenDestinationCall, "fail ENXIO", 105, kCreateDestination, Left::kept,
             Shown::report},
        Case{"Interrupted", kOpenDestinationCall, "eintr", 0, 0, Left::whole, Shown::done}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The identity check guards the source: when it cannot tell, nothing is emptied.
INSTANTIATE_TEST_SUITE_P(
    CheckingTheDestination, FaultInjection,
    testing::Values(
        Case{"SourceUnknown", kIdentitySource, "fail EIO", 31, kCreateDestination, Left::kept, Shown::report},
        Case{"SourceNoMemory", kIdentitySource, "fail ENOMEM", 8, kCreateDestination, Left::kept, Shown::report},
        Case{"SourceInterrupted", kIdentitySource, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"DestinationUnknown", kIdentityDestination, "fail EIO", 31, kCreateDestination, Left::kept,
             Shown::report},
        Case{"DestinationInterrupted", kIdentityDestination, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"EmptyingDeviceError", kEmptying, "fail EIO", 29, kCreateDestination, Left::kept, Shown::report},
        Case{"EmptyingDenied", kEmptying, "fail EPERM", 5, kCreateDestination, Left::kept, Shown::report},
        Case{"EmptyingInterrupted", kEmptying, "eintr", 0, 0, Left::whole, Shown::done}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Loading, FaultInjection,
    testing::Values(
        Case{"SizeUnknown", kSizeCall, "fail EIO", 31, kSize, Left::empty, Shown::report},
        Case{"SizeOverflow", kSizeCall, "fail EOVERFLOW", 31, kSize, Left::empty, Shown::report},
        Case{"SizeInterrupted", kSizeCall, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"NoMemory", kAllocation, "fail ENOMEM", 203, kAllocate, Left::empty, Shown::report},
        Case{"ReadDeviceError", kReadCall, "fail EIO", 30, kRead, Left::empty, Shown::report},
        Case{"ReadInterrupted", kReadCall, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"ReadShort", kReadCall, "short", 0, 0, Left::whole, Shown::done},
        Case{"PipeDeviceError", kReadCall, "fail EIO", 30, kReadToEnd, Left::empty, Shown::report,
             SourceKind::pipe},
        Case{"PipeInterrupted", kReadCall, "eintr", 0, 0, Left::whole, Shown::done, SourceKind::pipe},
        Case{"PipeShort", kReadCall, "short", 0, 0, Left::whole, Shown::done, SourceKind::pipe},
        Case{"PipeNoMemory", kGrowth, "fail ENOMEM", 203, kReadToEnd, Left::empty, Shown::report,
             SourceKind::pipe},
        // A pipe that never ends: the buffer grows to 2 GiB - 1 and no further, which the
        // address-space limit allows, and the next byte makes the source too large.
        Case{"PipeEndlessTooLarge", kReadCall, "endless", 223, kReadToEnd, Left::empty, Shown::report,
             SourceKind::pipe, Output::pipe, 3ul << 30}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Writing, FaultInjection,
    testing::Values(
        Case{"FirstBlockDiskFull", kFirstBlock, "fail ENOSPC", 112, kWriteInclude, Left::blocks, Shown::report},
        Case{"FirstBlockQuota", kFirstBlock, "fail EDQUOT", 112, kWriteInclude, Left::blocks, Shown::report},
        Case{"FirstBlockDeviceError", kFirstBlock, "fail EIO", 29, kWriteInclude, Left::blocks, Shown::report},
        Case{"FirstBlockInterrupted", kFirstBlock, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"FirstBlockShort", kFirstBlock, "short", 0, 0, Left::whole, Shown::done},
        Case{"MiddleBlockDiskFull", kMiddleBlock, "fail ENOSPC", 112, kWriteInclude, Left::blocks, Shown::report},
        Case{"MiddleBlockTooLarge", kMiddleBlock, "fail EFBIG", 223, kWriteInclude, Left::blocks, Shown::report},
        Case{"MiddleBlockInterrupted", kMiddleBlock, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"MiddleBlockShort", kMiddleBlock, "short", 0, 0, Left::whole, Shown::done},
        Case{"ContinuationBlockDiskFull", kContinuationBlock, "fail ENOSPC", 112, kWriteInclude, Left::blocks,
             Shown::report},
        // The last write is the part of a block left at closing.
        Case{"LastPartDiskFull", kLastBlock, "fail ENOSPC", 112, kCloseDestination, Left::full_blocks,
             Shown::report},
        Case{"LastPartDeviceError", kLastBlock, "fail EIO", 29, kCloseDestination, Left::full_blocks,
             Shown::report},
        Case{"LastPartInterrupted", kLastBlock, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"LastPartShort", kLastBlock, "short", 0, 0, Left::whole, Shown::done}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The source is closed before the last part is written; an interrupted close has still
// closed the file on Linux, and is no failure.
INSTANTIATE_TEST_SUITE_P(
    Closing, FaultInjection,
    testing::Values(
        Case{"SourceDeviceError", kCloseSourceCall, "fail EIO", 30, kCloseSource, Left::full_blocks, Shown::report},
        Case{"SourceInterrupted", kCloseSourceCall, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"DestinationDeviceError", kCloseDestinationCall, "fail EIO", 29, kCloseDestination, Left::whole,
             Shown::report},
        Case{"DestinationDiskFull", kCloseDestinationCall, "fail ENOSPC", 112, kCloseDestination, Left::whole,
             Shown::report},
        Case{"DestinationQuota", kCloseDestinationCall, "fail EDQUOT", 112, kCloseDestination, Left::whole,
             Shown::report},
        Case{"DestinationInterrupted", kCloseDestinationCall, "eintr", 0, 0, Left::whole, Shown::done}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Standard output cannot carry a report of its own failure: the run ends silently with 103.
// Through a pipe everything leaves in one write at the end; on a terminal line by line.
INSTANTIATE_TEST_SUITE_P(
    StandardOutput, FaultInjection,
    testing::Values(
        Case{"PipeUnusable", kConsoleCheck, "fail EBADF", 103, 0, Left::kept, Shown::nothing},
        Case{"PipeReaderGone", kFirstLine, "fail EPIPE", 103, 0, Left::whole, Shown::nothing},
        Case{"PipeDeviceError", kFirstLine, "fail EIO", 103, 0, Left::whole, Shown::nothing},
        Case{"PipeInterrupted", kFirstLine, "eintr", 0, 0, Left::whole, Shown::done},
        Case{"PipeShort", kFirstLine, "short", 0, 0, Left::whole, Shown::done},
        Case{"TerminalBannerFails", kFirstLine, "fail EIO", 103, 0, Left::kept, Shown::nothing, SourceKind::file,
             Output::terminal},
        Case{"TerminalDoneLineFails", kLastLine, "fail EIO", 103, 0, Left::whole, Shown::banner_only,
             SourceKind::file, Output::terminal},
        Case{"TerminalInterrupted", kFirstLine, "eintr", 0, 0, Left::whole, Shown::done, SourceKind::file,
             Output::terminal},
        Case{"TerminalShort", kLastLine, "short", 0, 0, Left::whole, Shown::done, SourceKind::file,
             Output::terminal},
        // The usage text, after a wrong argument count, goes the same way: its first block
        // leaves with the example line, the rest as the run ends.
        Case{"UsagePipeReaderGone", kFirstLine, "fail EPIPE", 103, 0, Left::kept, Shown::nothing,
             SourceKind::one_argument},
        Case{"UsagePipeLastPartFails", kLastLine, "fail EIO", 103, 0, Left::kept, Shown::first_block,
             SourceKind::one_argument},
        Case{"UsageTerminalUsageLineFails", kMiddleLine, "fail EIO", 103, 0, Left::kept, Shown::banner_only,
             SourceKind::one_argument, Output::terminal}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
