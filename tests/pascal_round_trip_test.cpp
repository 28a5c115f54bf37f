// The include is made to be compiled: each source goes through tarnwick, the example
// program is compiled with Free Pascal around the include in each of its language modes,
// run, and must write back exactly the source's bytes and see DumpData as array[1..N].
// Exits with 77 (reported as skipped) when fpc is not installed.
// Built a second time with TARNWICK_WINE_LOADER and TARNWICK_WINE_FPC, the same table runs
// on Windows: the Windows build's tarnwick.exe writes the includes under Wine, the
// fpc-win32 or fpc-win64 wrapper of scripts/fpc_windows.sh compiles the programs, and the
// same Wine loader runs them. Built with TARNWICK_CROSS_FPC, it runs for a Linux cross
// target: the cross build's static tool writes the includes and the programs that wrapper
// (fpc-linux-TARGET, from scripts/fpc_linux_cross.sh) compiles run, both under the
// qemu-user program TARNWICK_QEMU_LOADER (directly, where it is empty: i686 on x86-64).
// Those builds never skip: a missing compiler is a failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/run_tool.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSkipped = 77;

#if defined(TARNWICK_WINE_LOADER)
constexpr bool kOwnCompiler = true;
constexpr const char* kProgramName = "embed.exe";
constexpr const char* kLineEnd = "\r\n";  // what WriteLn ends a line with on Windows
const std::string& fpc() {
  static const std::string path = TARNWICK_WINE_FPC;
  return path;
}
#elif defined(TARNWICK_CROSS_FPC)
constexpr bool kOwnCompiler = true;
constexpr const char* kProgramName = "embed";
constexpr const char* kLineEnd = "\n";
const std::string& fpc() {
  static const std::string path = TARNWICK_CROSS_FPC;
  return path;
}
#else
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

constexpr bool kOwnCompiler = false;
constexpr const char* kProgramName = "embed";
constexpr const char* kLineEnd = "\n";
const std::string& fpc() {
  static const std::string path = find_on_path("fpc");
  return path;
}
#endif

struct Source {
  std::string name;
  std::string bytes;
  friend void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }
};

struct Case {
  Source source;
  const char* mode;
  friend void PrintTo(const Case& test_case, std::ostream* out) {
    *out << test_case.source.name << " in " << test_case.mode << " mode";
  }
};

class RoundTrip : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(fpc().c_str(), X_OK), 0) << fpc() << " cannot be run";
    dir_ = make_temp_folder("tarnwick-pascal");
    ASSERT_FALSE(dir_.empty());
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "examples/embed/embed.pas", dir_ / "embed.pas");
  }
  void TearDown() override { fs::remove_all(dir_); }

  RunResult run_in_dir(const std::string& program, std::vector<std::string> args) {
    RunOptions options;
    options.program = program;
    options.args = std::move(args);
    options.cwd = dir_.string();
    return run_tool(options);
  }

  // Runs a program of the target: a Windows one through Wine's loader, a cross target's
  // through qemu-user.
  RunResult run_target_program(const std::string& program, std::vector<std::string> args) {
#if defined(TARNWICK_WINE_LOADER)
    args.insert(args.begin(), program);
    RunOptions options;
    options.program = TARNWICK_WINE_LOADER;
    options.args = std::move(args);
    options.cwd = dir_.string();
    options.under_wine = true;
    return run_tool(options);
#elif defined(TARNWICK_QEMU_LOADER)
    args.insert(args.begin(), program);
    return run_in_dir(TARNWICK_QEMU_LOADER, std::move(args));
#else
    return run_in_dir(program, std::move(args));
#endif
  }

  // Dumps bytes to dumpdata.inc and compiles embed.pas around it.
  RunResult dump_and_compile(const std::string& bytes, const std::string& mode) {
    write_file(dir_ / "source.bin", bytes);
    RunResult dump = run_target_program(TARNWICK_BINARY, {"source.bin", "dumpdata.inc"});
    EXPECT_EQ(dump.status, 0) << dump.out;
    return run_in_dir(fpc(), {"-M" + mode, "-v0", "-l-", std::string("-o") + kProgramName, "embed.pas"});
  }

  fs::path dir_;
};

TEST_P(RoundTrip, CompiledProgramGivesBackEveryByte) {
  const Case& test_case = GetParam();
  const std::string& bytes = test_case.source.bytes;
  RunResult compile = dump_and_compile(bytes, test_case.mode);
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;

  RunResult program = run_target_program((dir_ / kProgramName).string(), {"written.bin"});
  ASSERT_EQ(program.status, 0) << program.out << program.err;
  EXPECT_EQ(program.out, "Low=1 High=" + std::to_string(bytes.size()) + kLineEnd);
  std::optional<std::string> written = read_file(dir_ / "written.bin");
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(*written == bytes) << "the program wrote back " << written->size() << " bytes, not the source's "
                                 << bytes.size();
}

std::string every_value() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

std::vector<Case> cases() {
  std::vector<Source> sources;
  for (std::size_t size : {1u, 14u, 15u, 16u, 30u, 31u, 127u, 128u, 129u}) {
    sources.push_back(Source{"Bytes" + std::to_string(size), random_bytes(size, static_cast<unsigned>(size))});
  }
  sources.push_back(Source{"EveryValue", every_value()});
  sources.push_back(Source{"Random64KiBAndOne", random_bytes(65537, 64)});
  sources.push_back(Source{"Random1MiB", random_bytes(1 << 20, 1024)});
  std::vector<Case> all;
  for (const char* mode : {"fpc", "objfpc", "delphi"}) {
    for (const Source& source : sources) all.push_back(Case{source, mode});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Sources, RoundTrip, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return info.param.source.name + "_" + info.param.mode + "Mode";
                         });

// The empty source's declaration, array[1..0], is the tool's output for an empty file;
// Pascal compilers refuse it, which is why users must special-case empty files.
class EmptySource : public RoundTrip {};

TEST_F(EmptySource, DeclarationIsRejectedByTheCompiler) {
  RunResult compile = dump_and_compile("", "fpc");
  EXPECT_NE(compile.status, 0);
  EXPECT_NE(compile.out.find("range"), std::string::npos) << compile.out;
  EXPECT_EQ(read_file(dir_ / "dumpdata.inc")->size(), 54u);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!kOwnCompiler && fpc().empty()) {
    std::printf("fpc is not installed: the Pascal round trip is skipped\n");
    return kSkipped;
  }
  return RUN_ALL_TESTS();
}
