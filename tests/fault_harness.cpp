// The fault-injection tables' one test: find the case's call in an undisturbed run,
// disturb it in a second run, and compare what that run leaves with what the case says.
#include "tests/fault_harness.h"

#include <cstdio>
#include <fstream>
#include <optional>

#include "tests/include_model.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs each table case twice in a fresh temporary folder. SetUp lays out the source, a destination
// with known text and a subfolder; find_call runs the tool with a call log and turns the case's
// site into an ordinal, also keeping that run's output in clean_out_. The test body puts the
// ordinal into a fault string, runs again, and derives the expected output and destination from
// the same ordinal, so find_call must come first. Ordinal 0 means no such call and fails the test.
const std::string kBanner = "\r\nSimple Quillanstrove dumper by Morvaneth...\r\n";
const std::string kDoneLine = "All Done...\r\n\r\n";
const std::string kKept = "the user's own text, which must survive\n";
// The block arithmetic below holds only while the tool writes the include in pieces of this size.
constexpr std::size_t kBlock = 128;

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  // A log that cannot be opened gives no lines, so find_call then returns 0.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string report_line(int code, unsigned location) {
  // The code is padded to three columns and the location to eight hex digits: 5 and 0x05 give
  // "Runtime error   5 at 00000005".
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %3d at %08X\r\n", code, location);
  return line;
}

// How the run ends undisturbed.
int undisturbed_status(const Case& c) {
  switch (c.source) {
    case SourceKind::missing: return 2;
    case SourceKind::one_argument: return 1;
    case SourceKind::same_file: return 32;
    case SourceKind::file:
    case SourceKind::pipe: break;
  }
  return 0;
}

// The number, from 1, of the first block whose last byte belongs to a line continuation.
long block_completed_by_continuation(const std::string& include) {
  static const std::string kContinuation = ", \r\n    ";  // a separator, then the continuation
  for (std::size_t at = include.find(kContinuation); at != std::string::npos;
       at = include.find(kContinuation, at + 1)) {
    std::size_t first = at + 2, end = at + kContinuation.size();
    // With a match at 120 the continuation covers bytes 122 to 127; the block's last byte is 127,
    // below end 128, so block 1 is returned. With a match at 119, end is 127 and the search goes
    // on.
    std::size_t last_of_block = (first / kBlock + 1) * kBlock - 1;
    if (last_of_block < end) return static_cast<long>(first / kBlock) + 1;
  }
  return 0;
}

}  // namespace

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

void FaultInjection::SetUp() {
  dir_ = make_temp_folder("tarnwick-faults");
  ASSERT_FALSE(dir_.empty());
  source_bytes_ = random_bytes(kFaultSourceSize, 12);
  write_file(dir_ / "src.bin", source_bytes_);
  write_file(dir_ / "dst.inc", kKept);
  // Must exist so that sub/missing.bin lacks the file, not its folder.
  fs::create_directory(dir_ / "sub");
}

void FaultInjection::TearDown() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// The ordinal of the call the site names, from an undisturbed run's log of calls.
long FaultInjection::find_call(const Case& c) {
  // The log sits beside the workspace, not in it, so TearDown does not remove it; find_call does.
  fs::path log = dir_.parent_path() / (dir_.filename().string() + ".log");
  RunResult clean = run_tool(fault_run(c, dir_, source_bytes_, log, ""));
  clean_out_ = clean.out;
  EXPECT_EQ(clean.status, undisturbed_status(c)) << "the undisturbed run ends as such a run does";
  // The undisturbed run may have replaced this text, and Left::kept compares against it after the
  // second run.
  write_file(dir_ / "dst.inc", kKept);
  std::vector<std::string> calls = read_lines(log);
  fs::remove(log);
  std::string wanted = std::string(c.site.function) + " " + c.site.target;
  std::vector<long> ordinals;  // of the matching calls, and where each one stood
  std::vector<std::size_t> positions;
  // The size serves as "never opened": no position exceeds it, so after_destination_opens then
  // finds nothing.
  std::size_t destination_opened = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == kOpensTheDestination && destination_opened == calls.size()) destination_opened = i;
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
      // Of five calls this picks the third, and of four also the third.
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
      // Block numbers serve as write ordinals, which needs one write per block.
      return block <= static_cast<long>(ordinals.size()) ? block : 0;
    }
  }
  return 0;
}

TEST_P(FaultInjection, EndsAsTheTableSays) {
  const Case& c = GetParam();
#if defined(TARNWICK_SANITIZED)
  if (c.address_space != 0) GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  long ordinal = find_call(c);
  ASSERT_GT(ordinal, 0) << "the undisturbed run makes no such call: " << c.site.function << " " << c.site.target;
  // A complete fault reads like "write destination 3 fail 5".
  std::string fault = std::string(c.site.function) + " " + c.site.target + " " + std::to_string(ordinal) + " " +
                      fault_words(c.fault);
  RunResult result = run_tool(fault_run(c, dir_, source_bytes_, "", fault));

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
    // If write 3 is disturbed, two blocks remain, 256 bytes; if write 1, none.
    case Left::blocks: expected_left = include.substr(0, (static_cast<std::size_t>(ordinal) - 1) * kBlock); break;
    // Integer division drops the partial block: 300 bytes would give 256.
    case Left::full_blocks: expected_left = include.substr(0, include.size() / kBlock * kBlock); break;
    case Left::whole: expected_left = include; break;
    case Left::pieces:
      // If read 3 fails, the include is built afresh from the first 2000 source bytes rather than
      // cut from the full text.
      expected_left = reference_include(source_bytes_.substr(0, (static_cast<std::size_t>(ordinal) - 1) * kPipePiece));
      break;
  }
  std::optional<std::string> left = read_file(dir_ / "dst.inc");
  ASSERT_TRUE(left.has_value()) << "the destination exists";
  EXPECT_EQ(left->size(), expected_left.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both texts; the size check above
  // gives the numbers.
  EXPECT_TRUE(*left == expected_left) << "the destination holds what the case expects";
  EXPECT_EQ(read_file(dir_ / "src.bin"), source_bytes_) << "the source is unchanged";
}
