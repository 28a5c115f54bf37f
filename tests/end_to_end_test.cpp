// The real binary on real files and real faults of this machine. Every case checks the
// exit status, standard output byte for byte, that nothing reached standard error,
// and what the source and destination hold afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/include_model.h"
#include "tests/run_tool.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

// Built a second time with TARNWICK_WINE_LOADER, the table runs the Windows build's
// tarnwick.exe under Wine. Rows that cannot show their fault there skip with the reason.
#if defined(TARNWICK_WINE_LOADER)
constexpr bool kUnderWine = true;
constexpr const char* kToolName = "tarnwick.exe";
#else
constexpr bool kUnderWine = false;
constexpr const char* kToolName = "tarnwick";
#endif

constexpr std::size_t kWin32PathLimit = 259;
constexpr const char* kWineIgnoresPermissions =
    "the row needs an unprivileged user with a Wine prefix of its own (TARNWICK_WINE_NOBODY_ROOT); "
    "Wine lets root open any file";

// Rows that run as nobody need that user's own Wine prefix, home and temporary folder,
// under the folder this names: Wine refuses a prefix that another user owns.
const char* nobody_wine_root() { return std::getenv("TARNWICK_WINE_NOBODY_ROOT"); }
constexpr const char* kWineNeedsAddressSpace = "Wine itself needs more address space than the limit allows";

// Built with TARNWICK_QEMU_LOADER, the table runs a Linux cross build's tool under qemu-user.
#if defined(TARNWICK_QEMU_LOADER)
constexpr bool kUnderQemu = true;
#else
constexpr bool kUnderQemu = false;
#endif

#define SKIP_UNDER_QEMU(why)                                       \
  do {                                                              \
    if (kUnderQemu) GTEST_SKIP() << "under qemu-user: " << (why); \
  } while (false)

#define SKIP_UNDER_WINE(why)                  \
  do {                                         \
    if (kUnderWine) GTEST_SKIP() << "under Wine: " << (why); \
  } while (false)

const std::string kBanner = "\r\nSimple Quillanstrove dumper by Morvaneth...\r\n";
const std::string kUsage = kBanner +
                           "Usage   : tarnwick.exe <source_file.dll> <destination_file>\r\n"
                           "Example : tarnwick.exe test_dll.dll dumpdata.inc\r\n";
const std::string kDone = kBanner + "All Done...\r\n\r\n";
const std::string kKept = "the user's own text, which must survive\n";

std::string report(const std::string& line) { return kBanner + line + "\r\n"; }

void make_sparse(const fs::path& path, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// A sysfs file reports a size of a page whatever it holds: a read that comes up short.
std::optional<fs::path> short_sysfs_file() {
  for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                                "/sys/kernel/profiling", "/sys/devices/system/cpu/online"}) {
    struct stat info;
    if (stat(candidate, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::optional<std::string> content = read_file(candidate);
    if (content && !content->empty() && static_cast<off_t>(content->size()) < info.st_size) return fs::path(candidate);
  }
  return std::nullopt;
}

// One workspace per test: a folder anyone may write in, and a copy of the tool that
// anyone may run, since the build folder may sit where an unprivileged user cannot reach.
class Workspace : public testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_folder("tarnwick-test");
    ASSERT_FALSE(root_.empty());
    fs::permissions(root_, fs::perms(0755));
    tool_ = root_ / kToolName;
    fs::copy_file(TARNWICK_BINARY, tool_);
    fs::permissions(tool_, fs::perms(0755));
    dir_ = root_ / "work";
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms(0777));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::all, ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path at(const std::string& name) const { return dir_ / name; }

  RunOptions options(std::vector<std::string> args) const {
    RunOptions run;
    run.program = tool_.string();
    run.args = std::move(args);
#if defined(TARNWICK_WINE_LOADER)
    run.args.insert(run.args.begin(), tool_.string());
    run.program = TARNWICK_WINE_LOADER;
#elif defined(TARNWICK_QEMU_LOADER)
    run.args.insert(run.args.begin(), tool_.string());
    run.program = TARNWICK_QEMU_LOADER;
#endif
    run.cwd = dir_.string();
    return run;
  }

  RunOptions unprivileged_options(std::vector<std::string> args) const {
    RunOptions run = options(std::move(args));
    run.unprivileged = true;
    if (kUnderWine && running_as_root() && nobody_wine_root() != nullptr) {
      std::string root = nobody_wine_root();
      run.environment = {"WINEPREFIX=" + root + "/prefix", "HOME=" + root + "/home", "TMPDIR=" + root + "/tmp"};
    }
    return run;
  }

  RunResult run(const RunOptions& run_options) {
    RunResult result = run_tool(run_options);
    EXPECT_EQ(result.signal, 0) << "killed by a signal";
    EXPECT_EQ(result.err, "") << "nothing goes to standard error";
    return result;
  }

  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_, tool_, dir_;
};

// --- the argument count -------------------------------------------------------------

class ArgumentCount : public Workspace, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ArgumentCount, PrintsUsageAndTouchesNoFile) {
  write_file(at("a"), kKept);
  RunResult result = run(options(GetParam()));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kUsage);
  EXPECT_EQ(listing(), std::vector<std::string>{"a"});
  EXPECT_EQ(read_file(at("a")), kKept);
}

INSTANTIATE_TEST_SUITE_P(Runs, ArgumentCount,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"a"},
                                         std::vector<std::string>{"a", "b", "c"},
                                         std::vector<std::string>{"a", "b", "c", "d"}));

// --- failures before the destination is created: it stays as it was ------------------

struct EarlyFailure {
  const char* name;
  friend void PrintTo(const EarlyFailure& value, std::ostream* out) { *out << value.name; }
  std::function<void(const fs::path& dir)> prepare;
  std::string source;  // as given on the command line
  bool unprivileged;
  int status;
  const char* line;
};

class BeforeDestination : public Workspace, public testing::WithParamInterface<EarlyFailure> {};

TEST_P(BeforeDestination, LeavesTheDestinationAsItWas) {
  const EarlyFailure& failure = GetParam();
  if (failure.unprivileged && running_as_root() && nobody_wine_root() == nullptr) SKIP_UNDER_WINE(kWineIgnoresPermissions);
  failure.prepare(dir_);
  RunOptions run_options =
      failure.unprivileged ? unprivileged_options({failure.source, "dst.inc"}) : options({failure.source, "dst.inc"});

  RunResult absent = run(run_options);
  EXPECT_EQ(absent.status, failure.status);
  EXPECT_EQ(absent.out, report(failure.line));
  EXPECT_FALSE(fs::exists(at("dst.inc"))) << "not created";

  write_file(at("dst.inc"), kKept);
  RunResult present = run(run_options);
  EXPECT_EQ(present.status, failure.status);
  EXPECT_EQ(present.out, report(failure.line));
  EXPECT_EQ(read_file(at("dst.inc")), kKept) << "not emptied";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BeforeDestination,
    testing::Values(
        EarlyFailure{"Missing", [](const fs::path&) {}, "src.bin", false, 2, "Runtime error   2 at 00000004"},
        EarlyFailure{"InMissingFolder", [](const fs::path&) {}, "nowhere/src.bin", false, 3,
                     "Runtime error   3 at 00000004"},
        EarlyFailure{"UnderAFile", [](const fs::path& dir) { write_file(dir / "file", "x"); }, "file/src.bin",
                     false, 3, "Runtime error   3 at 00000004"},
        EarlyFailure{"Directory", [](const fs::path& dir) { fs::create_directory(dir / "src.bin"); }, "src.bin",
                     false, 5, "Runtime error   5 at 00000004"},
        EarlyFailure{"Unreadable", [](const fs::path& dir) { write_file(dir / "src.bin", "secret", fs::perms::none); },
                     "src.bin", true, 5, "Runtime error   5 at 00000004"},
        EarlyFailure{"NameTooLong", [](const fs::path&) {}, std::string(300, 'n'), false, 206,
                     "Runtime error 206 at 00000004"}),
    [](const testing::TestParamInfo<EarlyFailure>& info) { return std::string(info.param.name); });

// --- the destination is the source's own file: refused, the file unchanged -----------

struct SameFile {
  const char* name;
  bool windows_only;  // a name that means the same file only where names ignore letter case
  friend void PrintTo(const SameFile& value, std::ostream* out) { *out << value.name; }
  std::function<std::string(const fs::path& dir)> destination;  // another name for src.bin
};

class SourceAsDestination : public Workspace, public testing::WithParamInterface<SameFile> {};

TEST_P(SourceAsDestination, IsRefusedWithTheFileUnchanged) {
  if (GetParam().windows_only && !kUnderWine) GTEST_SKIP() << "Linux file names tell letter case apart";
  std::string content = random_bytes(3000, 7);
  write_file(at("src.bin"), content);
  std::string destination = GetParam().destination(dir_);
  RunResult result = run(options({"src.bin", destination}));
  EXPECT_EQ(result.status, 32);
  EXPECT_EQ(result.out, report("Runtime error  32 at 00000005"));
  EXPECT_EQ(read_file(at("src.bin")), content);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SourceAsDestination,
    testing::Values(SameFile{"SamePath", false, [](const fs::path&) { return std::string("src.bin"); }},
                    SameFile{"DotSlash", false, [](const fs::path&) { return std::string("./src.bin"); }},
                    SameFile{"AbsolutePath", false, [](const fs::path& dir) { return (dir / "src.bin").string(); }},
                    SameFile{"ThroughParent", false,
                             [](const fs::path& dir) {
                               fs::create_directory(dir / "sub");
                               return std::string("sub/../src.bin");
                             }},
                    SameFile{"SymbolicLink", false,
                             [](const fs::path& dir) {
                               fs::create_symlink("src.bin", dir / "link.inc");
                               return std::string("link.inc");
                             }},
                    SameFile{"HardLink", false,
                             [](const fs::path& dir) {
                               fs::create_hard_link(dir / "src.bin", dir / "hard.inc");
                               return std::string("hard.inc");
                             }},
                    SameFile{"OtherLetterCase", true, [](const fs::path&) { return std::string("SRC.BIN"); }}),
    [](const testing::TestParamInfo<SameFile>& info) { return std::string(info.param.name); });

// --- the destination cannot be created ------------------------------------------------

struct CreateFailure {
  const char* name;
  friend void PrintTo(const CreateFailure& value, std::ostream* out) { *out << value.name; }
  std::function<std::string(const fs::path& dir)> destination;
  bool unprivileged;
  int status;
  const char* line;
};

class DestinationRefused : public Workspace, public testing::WithParamInterface<CreateFailure> {};

TEST_P(DestinationRefused, ReportsTheCodeAndWritesNothing) {
  const CreateFailure& failure = GetParam();
  if (failure.unprivileged && running_as_root() && nobody_wine_root() == nullptr) SKIP_UNDER_WINE(kWineIgnoresPermissions);
  if (std::string(failure.name) == "Socket") {
    SKIP_UNDER_WINE("Wine opens no Unix socket as a file and answers with its own 433; Windows has no such file");
  }
  write_file(at("src.bin"), "data");
  std::string destination = failure.destination(dir_);
  RunOptions run_options =
      failure.unprivileged ? unprivileged_options({"src.bin", destination}) : options({"src.bin", destination});
  RunResult result = run(run_options);
  EXPECT_EQ(result.status, failure.status);
  EXPECT_EQ(result.out, report(failure.line));
  EXPECT_EQ(read_file(at("src.bin")), "data");
  std::error_code no_such_file;
  if (fs::is_regular_file(at(destination), no_such_file)) {
    EXPECT_EQ(read_file(at(destination)), kKept);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, DestinationRefused,
    testing::Values(
        CreateFailure{"Directory",
                      [](const fs::path& dir) {
                        fs::create_directory(dir / "dst.inc");
                        return std::string("dst.inc");
                      },
                      false, 5, "Runtime error   5 at 00000005"},
        CreateFailure{"ReadOnly",
                      [](const fs::path& dir) {
                        write_file(dir / "dst.inc", kKept, fs::perms(0444));
                        return std::string("dst.inc");
                      },
                      true, 5, "Runtime error   5 at 00000005"},
        CreateFailure{"InReadOnlyFolder",
                      [](const fs::path& dir) {
                        fs::create_directory(dir / "locked");
                        fs::permissions(dir / "locked", fs::perms(0555));
                        return std::string("locked/dst.inc");
                      },
                      true, 5, "Runtime error   5 at 00000005"},
        CreateFailure{"InMissingFolder", [](const fs::path&) { return std::string("nowhere/dst.inc"); }, false, 3,
                      "Runtime error   3 at 00000005"},
        CreateFailure{"Socket",
                      [](const fs::path& dir) {
                        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                        sockaddr_un address{};
                        address.sun_family = AF_UNIX;
                        std::string path = (dir / "dst.sock").string();
                        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                        close(fd);
                        return std::string("dst.sock");
                      },
                      false, 105, "Runtime error 105 at 00000005"},
        CreateFailure{"NameTooLong", [](const fs::path&) { return std::string(300, 'd'); }, false, 206,
                      "Runtime error 206 at 00000005"}),
    [](const testing::TestParamInfo<CreateFailure>& info) { return std::string(info.param.name); });

// --- failures after the destination is created: it is left empty ----------------------

struct LoadFailure {
  const char* name;
  friend void PrintTo(const LoadFailure& value, std::ostream* out) { *out << value.name; }
  // Makes the source and returns its path, or "" when this machine cannot show the fault.
  std::function<std::string(const fs::path& dir)> source;
  unsigned long address_space;
  int status;
  const char* line;
};

class LoadingFails : public Workspace, public testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadingFails, LeavesTheDestinationCreatedAndEmpty) {
  const LoadFailure& failure = GetParam();
#if defined(TARNWICK_SANITIZED)
  if (failure.address_space != 0) GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  if (failure.address_space != 0) SKIP_UNDER_WINE(kWineNeedsAddressSpace);
  if (failure.address_space != 0) SKIP_UNDER_QEMU("qemu itself needs more address space than the limit allows");
  std::string source = failure.source(dir_);
  if (source.empty()) GTEST_SKIP() << "this machine has no file that shows the fault";
  write_file(at("dst.inc"), kKept);
  RunOptions run_options = options({source, "dst.inc"});
  run_options.address_space = failure.address_space;
  RunResult result = run(run_options);
  EXPECT_EQ(result.status, failure.status);
  EXPECT_EQ(result.out, report(failure.line));
  EXPECT_EQ(read_file(at("dst.inc")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LoadingFails,
    testing::Values(
        LoadFailure{"TwoGiB",
                    [](const fs::path& dir) {
                      make_sparse(dir / "big.bin", off_t(1) << 31);
                      return std::string("big.bin");
                    },
                    0, 223, "Runtime error 223 at 00000006"},
        LoadFailure{"FourGiBAnd17Bytes",
                    [](const fs::path& dir) {
                      make_sparse(dir / "big.bin", (off_t(1) << 32) + 17);
                      return std::string("big.bin");
                    },
                    0, 223, "Runtime error 223 at 00000006"},
        LoadFailure{"NoMemoryForTheBuffer",
                    [](const fs::path& dir) {
                      make_sparse(dir / "big.bin", off_t(1) << 30);
                      return std::string("big.bin");
                    },
                    256ul << 20, 203, "Runtime error 203 at 00000007"},
        LoadFailure{"ShortRead",
                    [](const fs::path&) {
                      std::optional<fs::path> file = short_sysfs_file();
                      return file ? file->string() : std::string();
                    },
                    0, 100, "Runtime error 100 at 00000008"}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

// --- failures while writing: only whole blocks already written stay -------------------

TEST_F(Workspace, AFullDeviceFailsAtTheFirstBlock) {
  write_file(at("src.bin"), random_bytes(100, 1));
  RunResult result = run(options({"src.bin", "/dev/full"}));
  EXPECT_EQ(result.status, 112);
  EXPECT_EQ(result.out, report("Runtime error 112 at 0000000A"));
}

TEST_F(Workspace, AFullDeviceFailsAtCloseWhenTheTextIsLessThanABlock) {
  write_file(at("src.bin"), "\x07");
  RunResult result = run(options({"src.bin", "/dev/full"}));
  EXPECT_EQ(result.status, 112);
  EXPECT_EQ(result.out, report("Runtime error 112 at 0000000C"));
}

TEST_F(Workspace, AFileSizeLimitKeepsOnlyTheBlocksWrittenBeforeIt) {
  SKIP_UNDER_WINE("Wine does not ignore SIGXFSZ, so the limit kills the process instead of failing the write");
  std::string content = random_bytes(1000, 2);
  write_file(at("src.bin"), content);
  RunOptions run_options = options({"src.bin", "dst.inc"});
  run_options.file_size = 2 * 128;
  RunResult result = run(run_options);
  EXPECT_EQ(result.status, 223);
  EXPECT_EQ(result.out, report("Runtime error 223 at 0000000A"));
  EXPECT_EQ(read_file(at("dst.inc")), reference_include(content).substr(0, 256));
  EXPECT_EQ(read_file(at("src.bin")), content);
}

// --- standard output that cannot take the messages: silent, status 103 ----------------

struct ConsoleFault {
  const char* name;
  friend void PrintTo(const ConsoleFault& value, std::ostream* out) { *out << value.name; }
  Stdout mode;
  bool source_exists;
  bool destination_written;  // the run itself got through before the output failed
  // Under Wine a closed output still takes the buffered lines until the final write, while
  // /dev/full is a character device, written line by line like a console.
  bool destination_written_under_wine;
};

class ConsoleUnusable : public Workspace, public testing::WithParamInterface<ConsoleFault> {};

TEST_P(ConsoleUnusable, EndsWith103) {
  const ConsoleFault& fault = GetParam();
  std::string content = random_bytes(500, 3);
  if (fault.source_exists) write_file(at("src.bin"), content);
  RunOptions run_options = options({"src.bin", "dst.inc"});
  run_options.stdout_mode = fault.mode;
  RunResult result = run(run_options);
  EXPECT_EQ(result.status, 103);
  if (kUnderWine ? fault.destination_written_under_wine : fault.destination_written) {
    EXPECT_EQ(read_file(at("dst.inc")), reference_include(content));
  } else {
    EXPECT_FALSE(fs::exists(at("dst.inc")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConsoleUnusable,
    testing::Values(ConsoleFault{"Closed", Stdout::closed, true, false, true},
                    ConsoleFault{"FullDevice", Stdout::full_device, true, true, false},
                    ConsoleFault{"BrokenPipe", Stdout::broken_pipe, true, true, true},
                    ConsoleFault{"FullDeviceWithMissingSource", Stdout::full_device, false, false, false},
                    ConsoleFault{"ClosedWithMissingSource", Stdout::closed, false, false, false}),
    [](const testing::TestParamInfo<ConsoleFault>& info) { return std::string(info.param.name); });

TEST_F(Workspace, UsageToAClosedOutputEndsWith103) {
  RunOptions run_options = options({"only-one"});
  run_options.stdout_mode = Stdout::closed;
  EXPECT_EQ(run(run_options).status, 103);
}

// --- successful runs -------------------------------------------------------------------

struct GoodSource {
  const char* name;
  friend void PrintTo(const GoodSource& value, std::ostream* out) { *out << value.name; }
  // Makes the source and returns its path and the bytes the dump must hold.
  std::function<std::pair<std::string, std::string>(const fs::path& dir)> make;
  bool unprivileged;
};

class Dumps : public Workspace, public testing::WithParamInterface<GoodSource> {};

TEST_P(Dumps, WritesTheIncludeAndReportsDone) {
  if (GetParam().unprivileged && running_as_root() && nobody_wine_root() == nullptr) SKIP_UNDER_WINE(kWineIgnoresPermissions);
  std::pair<std::string, std::string> source = GetParam().make(dir_);
  // Longer than most dumps here, and writable by whoever runs the tool: emptied first.
  write_file(at("dst.inc"), std::string(1000, 'x'), fs::perms(0666));
  RunOptions run_options =
      GetParam().unprivileged ? unprivileged_options({source.first, "dst.inc"}) : options({source.first, "dst.inc"});
  RunResult result = run(run_options);
  if (kUnderWine && source.first.size() > kWin32PathLimit) {
    // The ANSI calls of Win32 refuse longer paths: the path is refused, never cut.
    EXPECT_EQ(result.status, 206);
    EXPECT_EQ(result.out, report("Runtime error 206 at 00000004"));
    return;
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kDone);
  EXPECT_EQ(read_file(at("dst.inc")), reference_include(source.second));
}

std::pair<std::string, std::string> file_source(const fs::path& dir, const std::string& name, std::string content,
                                                fs::perms mode = fs::perms(0644)) {
  write_file(dir / name, content, mode);
  return {name, content};
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Dumps,
    testing::Values(
        GoodSource{"RandomData", [](const fs::path& dir) { return file_source(dir, "src.bin", random_bytes(70001, 4)); },
                   false},
        GoodSource{"Empty", [](const fs::path& dir) { return file_source(dir, "src.bin", ""); }, false},
        GoodSource{"NameWithBlanks",
                   [](const fs::path& dir) { return file_source(dir, "my source.dll", random_bytes(40, 5)); }, false},
        GoodSource{"ReadOnly",
                   [](const fs::path& dir) { return file_source(dir, "src.bin", "read only", fs::perms(0444)); },
                   true},
        GoodSource{"OthersFileReadableOnly",
                   [](const fs::path& dir) { return file_source(dir, "src.bin", "not mine", fs::perms(0644)); },
                   true},
        GoodSource{"DevNull", [](const fs::path&) { return std::make_pair(std::string("/dev/null"), std::string()); },
                   false},
        GoodSource{"ProcFileReportingSizeZero",
                   [](const fs::path&) {
                     return std::make_pair(std::string("/proc/version"), *read_file("/proc/version"));
                   },
                   false},
        GoodSource{"PathLongerThan259",
                   [](const fs::path& dir) {
                     fs::path deep = dir;
                     for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
                     fs::create_directories(deep);
                     write_file(deep / "src.bin", "deep");
                     return std::make_pair((deep / "src.bin").string(), std::string("deep"));
                   },
                   false}),
    [](const testing::TestParamInfo<GoodSource>& info) { return std::string(info.param.name); });

TEST_F(Workspace, DumpsAPipeReadToItsEnd) {
  SKIP_UNDER_WINE("/dev/stdin is a Linux name; Wine opens it as an empty file");
  std::string content = random_bytes(5000, 6);
  RunOptions run_options = options({"/dev/stdin", "dst.inc"});
  run_options.pipe_stdin = true;
  run_options.stdin_data = content;
  RunResult result = run(run_options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kDone);
  EXPECT_EQ(read_file(at("dst.inc")), reference_include(content));
}

TEST_F(Workspace, WritesToALongDestinationPathWhole) {
  fs::path deep = dir_;
  for (int i = 0; i < 5; ++i) deep /= std::string(60, static_cast<char>('k' + i));
  fs::create_directories(deep);
  fs::path destination = deep / "dst.inc";
  ASSERT_GT(destination.string().size(), 300u);
  write_file(at("src.bin"), "abc");
  RunResult result = run(options({"src.bin", destination.string()}));
  if (kUnderWine) {
    // The ANSI calls of Win32 refuse longer paths: the path is refused, never cut.
    EXPECT_EQ(result.status, 206);
    EXPECT_EQ(result.out, report("Runtime error 206 at 00000005"));
    EXPECT_FALSE(fs::exists(destination));
    return;
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(destination), reference_include("abc"));
}

TEST_F(Workspace, TheSameSourceGivesTheSameTextEveryRun) {
  write_file(at("src.bin"), random_bytes(4096, 8));
  ASSERT_EQ(run(options({"src.bin", "one.inc"})).status, 0);
  ASSERT_EQ(run(options({"src.bin", "two.inc"})).status, 0);
  EXPECT_EQ(read_file(at("one.inc")), read_file(at("two.inc")));
}

}  // namespace
