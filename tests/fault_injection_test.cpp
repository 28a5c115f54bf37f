// Every call site of the Linux build under injected faults: the test build tarnwick_faults
// routes each C library call through tests/faults/fault_shim.cpp, which fails, interrupts
// or shortens the one call a case names (tests/fault_harness.h runs the cases).
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "tests/fault_harness.h"

namespace fs = std::filesystem;

const char* const kOpensTheDestination = "open destination";

RunOptions fault_run(const Case& c, const fs::path& dir, const std::string& source_bytes, const fs::path& log,
                     const std::string& fault) {
  RunOptions run;
  run.program = TARNWICK_FAULTS_BINARY;
  run.cwd = dir.string();
  const char* source = c.source == SourceKind::pipe      ? "/dev/stdin"
                       : c.source == SourceKind::missing ? "sub/missing.bin"
                                                         : "src.bin";
  run.args = {source, "dst.inc"};
  if (c.source == SourceKind::one_argument) run.args = {source};
  if (c.source == SourceKind::pipe) {
    run.pipe_stdin = true;
    run.stdin_data = source_bytes;
  }
  run.stdout_mode = c.output == Output::terminal ? Stdout::terminal : Stdout::captured;
  run.environment = {std::string("TARNWICK_FAULT_SOURCE=") + source, "TARNWICK_FAULT_DESTINATION=dst.inc"};
  if (!log.empty()) run.environment.push_back("TARNWICK_FAULT_LOG=" + log.string());
  if (!fault.empty()) run.environment.push_back("TARNWICK_FAULT=" + fault);
  run.address_space = c.address_space;
  // Should the limit fail to stop a source that never ends, its dump stops here.
  if (c.address_space != 0) run.file_size = 1 << 20;
  return run;
}

std::string fault_words(const std::string& fault) {
  // The shim takes errno numbers; the table names them.
  static const std::pair<const char*, int> kNames[] = {
      {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EROFS", EROFS},     {"EMFILE", EMFILE},
      {"ENOMEM", ENOMEM}, {"EIO", EIO},       {"ENOSPC", ENOSPC},   {"EDQUOT", EDQUOT},
      {"EFBIG", EFBIG},   {"EPIPE", EPIPE},   {"ENXIO", ENXIO},     {"EPERM", EPERM},
      {"EBADF", EBADF},   {"EOVERFLOW", EOVERFLOW}, {"ENAMETOOLONG", ENAMETOOLONG}};
  for (const auto& [name, number] : kNames) {
    std::string word = std::string(" ") + name;
    std::size_t at = fault.find(word);
    if (at != std::string::npos && at + word.size() == fault.size()) {
      return fault.substr(0, at) + " " + std::to_string(number);
    }
  }
  return fault;
}

namespace {

// Where a call site fails, it fails at its own location; where it is interrupted or moves
// fewer bytes, the run goes on and ends as an undisturbed run does.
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
    case_name);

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
    case_name);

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
    case_name);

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
    case_name);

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
    case_name);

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
    case_name);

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
    case_name);

}  // namespace
