// Every kernel32 call of the Windows build under injected faults, run under Wine: the
// Windows test build tarnwick_faults.exe routes each call its Win32 layer makes on the
// source, the destination and standard output through tests/faults/win32_fault_shim.cpp,
// which fails the one call a case names with a Win32 code, makes it move fewer bytes or
// none, or answers another file type (tests/fault_harness.h runs the cases). Each code is
// tried at each call: the tool passes on Win32's code, save where a code has a meaning of
// its own (the end of a pipe) and where the run's rules say otherwise (standard output,
// the destination's type). TARNWICK_WIN32_FAULTS_EXE, when set, names another
// tarnwick_faults.exe to hold to the table, such as a copy with a fault seeded into it.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/fault_harness.h"

namespace fs = std::filesystem;

const char* const kOpensTheDestination = "CreateFileW destination";

namespace {

std::string faults_exe() {
  const char* other = std::getenv("TARNWICK_WIN32_FAULTS_EXE");
  return other != nullptr && *other != '\0' ? other : TARNWICK_WIN32_FAULTS_EXE_BUILT;
}

}  // namespace

RunOptions fault_run(const Case& c, const fs::path& dir, const std::string&, const fs::path& log,
                     const std::string& fault) {
  RunOptions run;
  run.program = TARNWICK_WINE_LOADER;
  run.under_wine = true;
  run.cwd = dir.string();
  std::string source = c.source == SourceKind::missing ? "sub\\missing.bin" : "src.bin";
  std::string destination = c.source == SourceKind::same_file ? ".\\src.bin" : "dst.inc";
  run.args = {faults_exe(), source, destination};
  if (c.source == SourceKind::one_argument) run.args = {faults_exe(), source};
  run.environment = {"TARNWICK_FAULT_SOURCE=" + source, "TARNWICK_FAULT_DESTINATION=" + destination};
  // A pipe whose writer sends the file in pieces and then closes its end.
  if (c.source == SourceKind::pipe) run.environment.push_back("TARNWICK_FAULT_PIPE=" + std::to_string(kPipePiece));
  // Standard output as a console, which takes each line at once.
  if (c.output == Output::terminal) run.environment.push_back("TARNWICK_FAULT_CONSOLE=1");
  // The log beside the workspace, named from it as a Windows program sees it.
  if (!log.empty()) run.environment.push_back("TARNWICK_FAULT_LOG=..\\" + log.filename().string());
  if (!fault.empty()) run.environment.push_back("TARNWICK_FAULT=" + fault);
  return run;
}

std::string fault_words(const std::string& fault) { return fault; }

namespace {

// The codes a failed call is given: those Windows gives for file and pipe calls, and 0 for
// a failure that sets no code, which the tool reports as 31.
constexpr unsigned kCodes[] = {4, 5, 6, 8, 29, 30, 32, 38, 109, 112, 232, 0};
constexpr unsigned kNoCode = 31;
constexpr unsigned kBrokenPipe = 109;

struct Outcome {
  int status;
  unsigned location;
  Left left;
  Shown shown;
};

// How a run ends when a call fails with code.
using Rule = std::function<Outcome(unsigned code)>;

Rule fails_with_the_code(unsigned location, Left left) {
  return [=](unsigned code) {
    return Outcome{static_cast<int>(code == 0 ? kNoCode : code), location, left, Shown::report};
  };
}

Rule always(Outcome outcome) {
  return [=](unsigned) { return outcome; };
}

const Outcome kDone{0, 0, Left::whole, Shown::done};
const Outcome kSilentBeforeTheFiles{103, 0, Left::kept, Shown::nothing};

std::vector<Case> each_code(const std::string& name, Site site, const Rule& rule,
                            SourceKind source = SourceKind::file, Output output = Output::pipe) {
  std::vector<Case> cases;
  for (unsigned code : kCodes) {
    Outcome outcome = rule(code);
    std::string suffix = code == 0 ? "NoCode" : "Code" + std::to_string(code);
    cases.push_back(Case{name + suffix, site, "fail " + std::to_string(code), outcome.status, outcome.location,
                         outcome.left, outcome.shown, source, output});
  }
  return cases;
}

Case one(const std::string& name, Site site, const std::string& fault, Outcome outcome,
         SourceKind source = SourceKind::file, Output output = Output::pipe) {
  return Case{name, site, fault, outcome.status, outcome.location, outcome.left, outcome.shown, source, output};
}

std::vector<Case> joined(std::initializer_list<std::vector<Case>> parts) {
  std::vector<Case> all;
  for (const std::vector<Case>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Site kFullPathOfSource{"GetFullPathNameW", "source", Pick::first};
const Site kOpenSourceCall{"CreateFileW", "source", Pick::first};
const Site kFullPathOfDestination{"GetFullPathNameW", "destination", Pick::first};
const Site kOpenDestinationCall{"CreateFileW", "destination", Pick::first};
const Site kDestinationType{"GetFileType", "destination", Pick::first};
const Site kSourceTypeForIdentity{"GetFileType", "source", Pick::first};
const Site kIdentityDestination{"GetFileInformationByHandle", "destination", Pick::first};
const Site kIdentitySource{"GetFileInformationByHandle", "source", Pick::first};
const Site kEmptying{"SetEndOfFile", "destination", Pick::first};
const Site kSourceTypeForSize{"GetFileType", "source", Pick::last};
const Site kSizeCall{"GetFileSizeEx", "source", Pick::first};
const Site kAllocation{"malloc", "memory", Pick::first};
const Site kGrowth{"realloc", "memory", Pick::first};
const Site kFirstRead{"ReadFile", "source", Pick::first};
const Site kMiddleRead{"ReadFile", "source", Pick::middle};
const Site kLastRead{"ReadFile", "source", Pick::last};
const Site kFirstBlock{"WriteFile", "destination", Pick::first};
const Site kMiddleBlock{"WriteFile", "destination", Pick::middle};
const Site kContinuationBlock{"WriteFile", "destination", Pick::completed_by_continuation};
const Site kLastPart{"WriteFile", "destination", Pick::last};
const Site kCloseSourceCall{"CloseHandle", "source", Pick::first};
const Site kCloseDestinationCall{"CloseHandle", "destination", Pick::first};
const Site kStandardHandle{"GetStdHandle", "stdout", Pick::first};
const Site kConsoleType{"GetFileType", "stdout", Pick::first};
const Site kFirstLine{"WriteFile", "stdout", Pick::first};
const Site kMiddleLine{"WriteFile", "stdout", Pick::middle};
const Site kLastLine{"WriteFile", "stdout", Pick::last};

// Nothing is touched before the source is open, nor emptied before the destination is
// known to be another file that can take output.
INSTANTIATE_TEST_SUITE_P(
    OpeningTheFiles, FaultInjection,
    testing::ValuesIn(joined({
        each_code("FullPathOfSource", kFullPathOfSource, fails_with_the_code(kOpenSource, Left::kept)),
        each_code("OpenSource", kOpenSourceCall, fails_with_the_code(kOpenSource, Left::kept)),
        each_code("FullPathOfDestination", kFullPathOfDestination,
                  fails_with_the_code(kCreateDestination, Left::kept)),
        each_code("OpenDestination", kOpenDestinationCall, fails_with_the_code(kCreateDestination, Left::kept)),
        // A destination of unknown type cannot take output, whatever the reason.
        each_code("DestinationType", kDestinationType,
                  always(Outcome{105, kCreateDestination, Left::kept, Shown::report})),
        {one("DestinationTypeUnknown", kDestinationType, "unknown",
             Outcome{105, kCreateDestination, Left::kept, Shown::report}),
         // A character device is written as it is: neither compared nor emptied.
         one("DestinationTypeCharacter", kDestinationType, "character", kDone)},
        each_code("EmptyDestination", kEmptying, fails_with_the_code(kCreateDestination, Left::kept)),
    })),
    case_name);

// The identity check: when it cannot tell, nothing is emptied. A GetFileType of the source
// that fails with no code answers a type that may still be the destination's own file, so
// the two are compared.
Rule source_type_for_identity(bool same_file) {
  return [=](unsigned code) {
    if (code != 0) return Outcome{static_cast<int>(code), kCreateDestination, Left::kept, Shown::report};
    return same_file ? Outcome{32, kCreateDestination, Left::kept, Shown::report} : kDone;
  };
}

INSTANTIATE_TEST_SUITE_P(
    CheckingTheDestination, FaultInjection,
    testing::ValuesIn(joined({
        each_code("SourceType", kSourceTypeForIdentity, source_type_for_identity(false)),
        {one("SourceTypeUnknown", kSourceTypeForIdentity, "unknown", kDone),
         one("SourceTypeCharacter", kSourceTypeForIdentity, "character", kDone)},
        each_code("DestinationInformation", kIdentityDestination,
                  fails_with_the_code(kCreateDestination, Left::kept)),
        each_code("SourceInformation", kIdentitySource, fails_with_the_code(kCreateDestination, Left::kept)),
    })),
    case_name);

// The same file under another name: every failure of the check fails closed.
INSTANTIATE_TEST_SUITE_P(
    CheckingTheSourceItself, FaultInjection,
    testing::ValuesIn(joined({
        each_code("SourceType", kSourceTypeForIdentity, source_type_for_identity(true), SourceKind::same_file),
        {one("SourceTypeUnknown", kSourceTypeForIdentity, "unknown",
             Outcome{32, kCreateDestination, Left::kept, Shown::report}, SourceKind::same_file)},
        each_code("DestinationType", kDestinationType,
                  always(Outcome{105, kCreateDestination, Left::kept, Shown::report}), SourceKind::same_file),
        each_code("DestinationInformation", kIdentityDestination,
                  fails_with_the_code(kCreateDestination, Left::kept), SourceKind::same_file),
        each_code("SourceInformation", kIdentitySource, fails_with_the_code(kCreateDestination, Left::kept),
                  SourceKind::same_file),
    })),
    case_name);

// A disk file read at once fails with its code; the end of a pipe (109) there means the
// file delivered fewer bytes than its size (100).
Outcome file_read(unsigned code) {
  if (code == kBrokenPipe) return Outcome{100, kRead, Left::empty, Shown::report};
  return fails_with_the_code(kRead, Left::empty)(code);
}

// A pipe ends only where its writer closed it (109) or a read moves nothing; any other
// failure is the read's.
Outcome pipe_read(unsigned code) {
  if (code == kBrokenPipe) return Outcome{0, 0, Left::pieces, Shown::done};
  return Outcome{static_cast<int>(code == 0 ? kNoCode : code), kReadToEnd, Left::empty, Shown::report};
}

INSTANTIATE_TEST_SUITE_P(
    Loading, FaultInjection,
    testing::ValuesIn(joined({
        // Failing with a code, the type of the source is the size query's failure; with none,
        // an unknown type is read to its end like a pipe.
        each_code("SourceTypeForSize", kSourceTypeForSize,
                  [](unsigned code) {
                    return code == 0 ? kDone : Outcome{static_cast<int>(code), kSize, Left::empty, Shown::report};
                  }),
        {one("SourceTypeForSizeUnknown", kSourceTypeForSize, "unknown", kDone),
         one("SourceTypeForSizeCharacter", kSourceTypeForSize, "character", kDone)},
        each_code("Size", kSizeCall, fails_with_the_code(kSize, Left::empty)),
        {one("NoMemory", kAllocation, "fail 8", Outcome{203, kAllocate, Left::empty, Shown::report})},
        each_code("Read", kFirstRead, file_read),
        {one("ReadShort", kFirstRead, "short", kDone),
         one("ReadNothing", kFirstRead, "none", Outcome{100, kRead, Left::empty, Shown::report})},
        each_code("PipeFirstRead", kFirstRead, pipe_read, SourceKind::pipe),
        each_code("PipeMiddleRead", kMiddleRead, pipe_read, SourceKind::pipe),
        each_code("PipeLastRead", kLastRead, pipe_read, SourceKind::pipe),
        {one("PipeMiddleReadShort", kMiddleRead, "short", kDone, SourceKind::pipe),
         one("PipeMiddleReadNothing", kMiddleRead, "none", Outcome{0, 0, Left::pieces, Shown::done}, SourceKind::pipe),
         one("PipeNoMemory", kGrowth, "fail 8", Outcome{203, kReadToEnd, Left::empty, Shown::report},
             SourceKind::pipe)},
    })),
    case_name);

// A write that moves nothing is a write fault (29); one that moves part goes on.
INSTANTIATE_TEST_SUITE_P(
    Writing, FaultInjection,
    testing::ValuesIn(joined({
        each_code("FirstBlock", kFirstBlock, fails_with_the_code(kWriteInclude, Left::blocks)),
        each_code("MiddleBlock", kMiddleBlock, fails_with_the_code(kWriteInclude, Left::blocks)),
        each_code("ContinuationBlock", kContinuationBlock, fails_with_the_code(kWriteInclude, Left::blocks)),
        // The last write is the part of a block left at closing.
        each_code("LastPart", kLastPart, fails_with_the_code(kCloseDestination, Left::full_blocks)),
        {one("FirstBlockNothing", kFirstBlock, "none", Outcome{29, kWriteInclude, Left::blocks, Shown::report}),
         one("FirstBlockShort", kFirstBlock, "short", kDone),
         one("MiddleBlockNothing", kMiddleBlock, "none", Outcome{29, kWriteInclude, Left::blocks, Shown::report}),
         one("MiddleBlockShort", kMiddleBlock, "short", kDone),
         one("LastPartNothing", kLastPart, "none", Outcome{29, kCloseDestination, Left::full_blocks, Shown::report}),
         one("LastPartShort", kLastPart, "short", kDone)},
    })),
    case_name);

// The source is closed before the last part is written.
INSTANTIATE_TEST_SUITE_P(
    Closing, FaultInjection,
    testing::ValuesIn(joined({
        each_code("Source", kCloseSourceCall, fails_with_the_code(kCloseSource, Left::full_blocks)),
        each_code("Destination", kCloseDestinationCall, fails_with_the_code(kCloseDestination, Left::whole)),
    })),
    case_name);

// Standard output cannot carry a report of its own failure: the run ends silently with 103.
// Redirected, everything leaves in one write at the end; on a console line by line, so a
// failed banner ends the run before any file is opened.
INSTANTIATE_TEST_SUITE_P(
    StandardOutput, FaultInjection,
    testing::ValuesIn(joined({
        each_code("Handle", kStandardHandle, always(kSilentBeforeTheFiles)),
        {one("HandleInvalid", kStandardHandle, "invalid", kSilentBeforeTheFiles),
         one("HandleNull", kStandardHandle, "null", kSilentBeforeTheFiles)},
        each_code("Type", kConsoleType, [](unsigned code) { return code == 0 ? kDone : kSilentBeforeTheFiles; }),
        {one("TypeUnknown", kConsoleType, "unknown", kDone),
         one("TypeCharacter", kConsoleType, "character", kDone)},
        each_code("PipeWrite", kFirstLine, always(Outcome{103, 0, Left::whole, Shown::nothing})),
        {one("PipeWriteNothing", kFirstLine, "none", Outcome{103, 0, Left::whole, Shown::nothing}),
         one("PipeWriteShort", kFirstLine, "short", kDone)},
        each_code("ConsoleBanner", kFirstLine, always(kSilentBeforeTheFiles), SourceKind::file, Output::terminal),
        each_code("ConsoleDoneLine", kLastLine, always(Outcome{103, 0, Left::whole, Shown::banner_only}),
                  SourceKind::file, Output::terminal),
        {one("ConsoleBannerNothing", kFirstLine, "none", kSilentBeforeTheFiles, SourceKind::file, Output::terminal),
         one("ConsoleDoneLineShort", kLastLine, "short", kDone, SourceKind::file, Output::terminal),
         // The usage text: redirected, its first block leaves with the example line and the
         // rest as the run ends; on a console, line by line.
         one("UsagePipeFirstBlock", kFirstLine, "fail 232", Outcome{103, 0, Left::kept, Shown::nothing},
             SourceKind::one_argument),
         one("UsagePipeLastPart", kLastLine, "fail 109", Outcome{103, 0, Left::kept, Shown::first_block},
             SourceKind::one_argument),
         one("UsageConsoleUsageLine", kMiddleLine, "fail 6", Outcome{103, 0, Left::kept, Shown::banner_only},
             SourceKind::one_argument, Output::terminal)},
    })),
    case_name);

}  // namespace
