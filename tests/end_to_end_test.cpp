// The real binary on real files and real faults of this machine. Every case checks the
// exit status, standard output byte for byte, that nothing reached standard error,
// and what the source and destination hold afterwards.
// Under Wine, DestinationHeld holds the tool mid-run on a named pipe whose writer sends
// nothing yet, and has another Windows process (wine_file_probe.exe) read, write and
// delete the destination it holds: reading is let through, writing and deleting fail
// with 32. LongPaths tries destinations around the system's limit of 32,766 units for a
// path in its \\?\ form: up to it, Wine looks the path up; past it, by one unit or many,
// the run ends with 206.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

constexpr const char* kWineIgnoresPermissions =
    "the row needs an unprivileged user with a Wine prefix of its own (TARNWICK_WINE_NOBODY_ROOT); "
    "Wine lets root open any file";

// Rows that run as nobody need that user's own Wine prefix, home and temporary folder,
// under the folder this names: Wine refuses a prefix that another user owns.
const char* nobody_wine_root() { return std::getenv("TARNWICK_WINE_NOBODY_ROOT"); }
constexpr const char* kWineNeedsAddressSpace = "Wine itself needs more address space than the limit allows";
constexpr const char* kWineLooksUpLongNames =
    "Wine looks a name over 255 units up like any other and answers 2 (file not found); "
    "Windows refuses it with the file system's own code";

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

bool sysfs_mounted() {
  struct statfs info;
  return statfs("/sys", &info) == 0 && info.f_type == 0x62656572;  // SYSFS_MAGIC
}

// A sysfs file reports a size of a page whatever it holds: a read that comes up short.
bool shorter_than_its_size(const fs::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::optional<std::string> content = read_file(path);
  return content && !content->empty() && static_cast<off_t>(content->size()) < info.st_size;
}

std::optional<fs::path> short_sysfs_file() {
  for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                                "/sys/kernel/profiling", "/sys/devices/system/cpu/online"}) {
    if (shorter_than_its_size(candidate)) return fs::path(candidate);
  }
  // Any readable attribute serves; the processors' folder has some on every machine.
  std::error_code failed;
  fs::recursive_directory_iterator entries("/sys/devices/system/cpu", fs::directory_options::skip_permission_denied,
                                           failed);
  int looked_at = 0;
  for (; !failed && entries != fs::recursive_directory_iterator() && looked_at < 2000;
       entries.increment(failed), ++looked_at) {
    if (entries->is_regular_file(failed) && shorter_than_its_size(entries->path())) return entries->path();
  }
  return std::nullopt;
}

// The tool the table runs: TARNWICK_BINARY_UNDER_TEST, when set, names another build of it,
// such as a copy with a fault seeded into it (tests/faults/seeded_faults_test.sh).
std::string tool_under_test() {
  const char* other = std::getenv("TARNWICK_BINARY_UNDER_TEST");
  return other != nullptr && *other != '\0' ? other : TARNWICK_BINARY;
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
    fs::copy_file(tool_under_test(), tool_);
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
    run.under_wine = true;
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
  if (std::string(failure.name) == "NameTooLong") SKIP_UNDER_WINE(kWineLooksUpLongNames);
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
        // The folder is there, only the file is missing.
        EarlyFailure{"MissingInExistingFolder", [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
                     "sub/missing.bin", false, 2, "Runtime error   2 at 00000004"},
        EarlyFailure{"MissingInRoot", [](const fs::path&) { ASSERT_FALSE(fs::exists("/tarnwick-missing.bin")); },
                     "/tarnwick-missing.bin", false, 2, "Runtime error   2 at 00000004"},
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
  if (std::string(failure.name) == "NameTooLong") SKIP_UNDER_WINE(kWineLooksUpLongNames);
  if (std::string(failure.name) == "RunningProgram") {
    SKIP_UNDER_QEMU("qemu-user reads the tool as data, so the system does not hold its file as a running program");
  }
  write_file(at("src.bin"), "data");
  std::string destination = failure.destination(dir_);
  std::error_code no_such_file;
  std::optional<std::string> before;
  if (fs::is_regular_file(at(destination), no_such_file)) before = read_file(at(destination));
  RunOptions run_options =
      failure.unprivileged ? unprivileged_options({"src.bin", destination}) : options({"src.bin", destination});
  RunResult result = run(run_options);
  EXPECT_EQ(result.status, failure.status);
  EXPECT_EQ(result.out, report(failure.line));
  EXPECT_EQ(read_file(at("src.bin")), "data");
  if (before) {
    EXPECT_EQ(read_file(at(destination)), before) << "the destination is unchanged";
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
        // The tool's own file, running as this very run: a program in use (ETXTBSY).
        CreateFailure{"RunningProgram", [](const fs::path&) { return std::string("../") + kToolName; }, false, 32,
                      "Runtime error  32 at 00000005"},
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
  // A one-byte destination is emptied like a longer one.
  for (const std::string& before : {kKept, std::string("x")}) {
    write_file(at("dst.inc"), before);
    RunOptions run_options = options({source, "dst.inc"});
    run_options.address_space = failure.address_space;
    RunResult result = run(run_options);
    EXPECT_EQ(result.status, failure.status) << "destination of " << before.size() << " bytes";
    EXPECT_EQ(result.out, report(failure.line)) << "destination of " << before.size() << " bytes";
    EXPECT_EQ(read_file(at("dst.inc")), "") << "destination of " << before.size() << " bytes";
  }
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
        // The largest size the tool takes: not refused as too large, so it fails only at the
        // allocation that the address-space limit denies.
        LoadFailure{"LargestSizeIsNotTooLarge",
                    [](const fs::path& dir) {
                      make_sparse(dir / "big.bin", (off_t(1) << 31) - 1);
                      return std::string("big.bin");
                    },
                    256ul << 20, 203, "Runtime error 203 at 00000007"},
        // A sysfs file shows fewer bytes than the size it reports, like a file that shrinks.
        LoadFailure{"ShortRead",
                    [](const fs::path&) {
                      std::optional<fs::path> file = short_sysfs_file();
                      if (!file && sysfs_mounted()) ADD_FAILURE() << "/sys is mounted, yet no file under it reads short";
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
                    // `1<file`: open, but not for writing. Wine's WriteFile finds out only at the end.
                    ConsoleFault{"ReadOnly", Stdout::read_only, true, false, true},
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

// --- a source whose size is known only at its end: a pipe ---------------------------

struct PipeFeed {
  const char* name;
  friend void PrintTo(const PipeFeed& value, std::ostream* out) { *out << value.name; }
  std::size_t size;
  std::size_t piece;  // what the writer beside the tool writes at a time; 0: all before the run
};

class PipeSource : public Workspace, public testing::WithParamInterface<PipeFeed> {
 protected:
  // A megabyte's include is too long for a readable difference: the sizes tell first.
  void expect_whole_dump(const RunOptions& run_options, const std::string& content) {
    RunResult result = run(run_options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kDone);
    std::optional<std::string> written = read_file(at("dst.inc"));
    ASSERT_TRUE(written.has_value());
    std::string expected = reference_include(content);
    EXPECT_EQ(written->size(), expected.size());
    EXPECT_TRUE(*written == expected) << "the include holds every byte of the pipe";
  }
};

TEST_P(PipeSource, IsReadToItsEnd) {
  SKIP_UNDER_WINE("/dev/stdin is a Linux name; Wine opens it as an empty file");
  std::string content = random_bytes(GetParam().size, 6);
  RunOptions run_options = options({"/dev/stdin", "dst.inc"});
  run_options.pipe_stdin = true;
  run_options.stdin_data = content;
  run_options.stdin_piece = GetParam().piece;
  expect_whole_dump(run_options, content);
}

// The tool's buffer for such a source starts at 64 KiB and doubles.
INSTANTIATE_TEST_SUITE_P(Feeds, PipeSource,
                         testing::Values(PipeFeed{"InOneWrite", 5000, 0}, PipeFeed{"Exactly64KiB", 65536, 1000},
                                         PipeFeed{"Over64KiB", 70000, 1000}, PipeFeed{"OneMiB", 1 << 20, 4096}),
                         [](const testing::TestParamInfo<PipeFeed>& info) { return std::string(info.param.name); });

#if defined(TARNWICK_WINE_LOADER)
// Under Wine the pipe is a Win32 named pipe, served by wine_pipe_writer.exe from src.bin.
// Held, the writer sends nothing until release(): the tool then waits in its first read,
// with both its files open.
class PipeWriter {
 public:
  PipeWriter(const fs::path& cwd, const std::string& pipe_name, std::size_t piece, bool hold = false) {
    std::vector<std::string> words{TARNWICK_WINE_LOADER, TARNWICK_PIPE_WRITER, pipe_name, "src.bin",
                                   std::to_string(piece)};
    if (hold) words.push_back("hold");
    // Made again when Wine itself failed to start it (status 1 before a word), as
    // run_tool does for the tool.
    for (int attempt = 0; attempt < 5; ++attempt) {
      start(cwd, words);
      if (ready_ || finish() != 1) break;
    }
  }
  ~PipeWriter() {
    release();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool ready() const { return ready_; }

  // Lets a held writer go on.
  void release() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // The writer's exit status once it has served the pipe, or -1 when it is still waiting.
  int finish() {
    for (int waited = 0; pid_ > 0 && waited < 3000; ++waited) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  void start(const fs::path& cwd, std::vector<std::string> words) {
    release();
    // Both ends stay out of every other child: the writer sees its input end on release().
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    if (pid_ > 0) ready_ = wait_for_ready(out[0]);
    close(out[0]);
  }

  // Wine may take a while to start the writer when many tests run at once.
  static bool wait_for_ready(int fd) {
    std::string said;
    for (;;) {
      pollfd polled{fd, POLLIN, 0};
      if (poll(&polled, 1, 60000) <= 0) return false;
      char chunk[64];
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      said.append(chunk, static_cast<std::size_t>(got));
      if (said.find("ready\n") != std::string::npos) return true;
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
};

class NamedPipeSource : public PipeSource {};

TEST_P(NamedPipeSource, IsReadToItsEnd) {
  std::string content = random_bytes(GetParam().size, 11);
  write_file(at("src.bin"), content);
  std::string pipe_name = "\\\\.\\pipe\\tarnwick-" + std::to_string(getpid()) + "-" + GetParam().name;
  PipeWriter writer(dir_, pipe_name, GetParam().piece);
  ASSERT_TRUE(writer.ready()) << "wine_pipe_writer.exe made the pipe " << pipe_name;
  expect_whole_dump(options({pipe_name, "dst.inc"}), content);
  EXPECT_EQ(writer.finish(), 0) << "the tool took every byte the writer wrote";
}

INSTANTIATE_TEST_SUITE_P(Feeds, NamedPipeSource,
                         testing::Values(PipeFeed{"Empty", 0, 4096}, PipeFeed{"Exactly64KiB", 65536, 65536},
                                         PipeFeed{"About200KBIn4KBPieces", 200000, 4096}),
                         [](const testing::TestParamInfo<PipeFeed>& info) { return std::string(info.param.name); });

// --- while the tool writes the destination, others may read it, but not write or delete it

// What another process tries on the destination, and the Win32 code it must get.
struct OtherAccess {
  const char* name;
  friend void PrintTo(const OtherAccess& value, std::ostream* out) { *out << value.name; }
  const char* action;  // wine_file_probe.exe's word
  std::string code;
};

class DestinationHeld : public Workspace, public testing::WithParamInterface<OtherAccess> {};

// The tool is held mid-run by a pipe source whose writer sends nothing yet: by then it has
// created the destination, and waits in its first read. The dump then ends as usual.
TEST_P(DestinationHeld, SharesItForReadingOnly) {
  std::string content = random_bytes(5000, 16);
  write_file(at("src.bin"), content);
  std::string pipe_name = "\\\\.\\pipe\\tarnwick-" + std::to_string(getpid()) + "-held-" + GetParam().name;
  PipeWriter writer(dir_, pipe_name, 4096, true);
  ASSERT_TRUE(writer.ready()) << "wine_pipe_writer.exe made the pipe " << pipe_name;
  RunResult tool_result;
  std::atomic<bool> tool_done{false};
  std::thread tool([&] {
    tool_result = run_tool(options({pipe_name, "dst.inc"}));
    tool_done = true;
  });
  // The file appears in the same request of Wine's server that registers the tool's handle.
  for (int waited = 0; waited < 6000 && !tool_done && !fs::exists(at("dst.inc")); ++waited) usleep(10000);
  bool held = !tool_done && fs::exists(at("dst.inc"));
  RunResult probe;
  if (held) {
    RunOptions probe_options;
    probe_options.program = TARNWICK_WINE_LOADER;
    probe_options.args = {TARNWICK_FILE_PROBE, GetParam().action, "dst.inc"};
    probe_options.cwd = dir_.string();
    probe_options.under_wine = true;
    probe = run_tool(probe_options);
  }
  writer.release();
  tool.join();
  ASSERT_TRUE(held) << "the tool ended before it held the destination: " << tool_result.status << " "
                    << tool_result.out;
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, GetParam().code) << "the code of " << GetParam().action << " on the held destination";
  EXPECT_EQ(tool_result.status, 0);
  EXPECT_EQ(tool_result.out, kDone);
  EXPECT_EQ(tool_result.err, "");
  EXPECT_TRUE(read_file(at("dst.inc")) == reference_include(content)) << "the include holds every byte";
  EXPECT_EQ(writer.finish(), 0) << "the tool took every byte the writer wrote";
}

INSTANTIATE_TEST_SUITE_P(Accesses, DestinationHeld,
                         testing::Values(OtherAccess{"Read", "read", "0"}, OtherAccess{"Write", "write", "32"},
                                         OtherAccess{"Delete", "delete", "32"}),
                         [](const testing::TestParamInfo<OtherAccess>& info) { return std::string(info.param.name); });
#endif

TEST_F(Workspace, WritesToALongDestinationPathWhole) {
  fs::path deep = dir_;
  for (int i = 0; i < 5; ++i) deep /= std::string(60, static_cast<char>('k' + i));
  fs::create_directories(deep);
  fs::path destination = deep / "dst.inc";
  ASSERT_GT(destination.string().size(), 300u);
  write_file(at("src.bin"), "abc");
  RunResult result = run(options({"src.bin", destination.string()}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(destination), reference_include("abc"));
}

// A fresh tmpfs mount, unmounted again when the test ends.
struct TmpfsMount {
  explicit TmpfsMount(const fs::path& at) : path(at) {
    fs::create_directory(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0777") == 0;
    if (!mounted) error = errno;
  }
  ~TmpfsMount() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  fs::path path;
  bool mounted = false;
  int error = 0;
};

// Two files on two file systems may carry the same inode number: they are still two files.
TEST_F(Workspace, TheSameInodeNumberOnAnotherFileSystemIsAnotherFile) {
  SKIP_UNDER_WINE("Wine gives every file of its drive Z: one volume serial number and the inode number as the "
                  "file index, so two mounts' files with one number look like one file; Windows numbers each "
                  "volume apart");
  TmpfsMount one(at("one")), two(at("two"));
  if (!one.mounted || !two.mounted) {
    GTEST_SKIP() << "cannot mount tmpfs here (" << std::strerror(one.mounted ? two.error : one.error)
                 << "): that needs root outside a restricted container";
  }
  std::string content = random_bytes(700, 9);
  write_file(at("one/src.bin"), content);
  struct stat source;
  ASSERT_EQ(stat(at("one/src.bin").c_str(), &source), 0);
  // Each tmpfs mount numbers its files from the same start: create files on the second
  // until one gets the source's number.
  std::string destination;
  for (int i = 0; i < 64 && destination.empty(); ++i) {
    std::string name = "two/dst" + std::to_string(i) + ".inc";
    write_file(at(name), kKept);
    struct stat info;
    ASSERT_EQ(stat(at(name).c_str(), &info), 0);
    ASSERT_NE(info.st_dev, source.st_dev);
    if (info.st_ino == source.st_ino) destination = name;
    if (info.st_ino >= source.st_ino) break;
  }
  if (destination.empty()) GTEST_SKIP() << "this kernel does not number tmpfs files per mount";
  RunResult result = run(options({"one/src.bin", destination}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kDone);
  EXPECT_EQ(read_file(at(destination)), reference_include(content));
  EXPECT_EQ(read_file(at("one/src.bin")), content);
}

TEST_F(Workspace, TheSameSourceGivesTheSameTextEveryRun) {
  write_file(at("src.bin"), random_bytes(4096, 8));
  ASSERT_EQ(run(options({"src.bin", "one.inc"})).status, 0);
  ASSERT_EQ(run(options({"src.bin", "two.inc"})).status, 0);
  EXPECT_EQ(read_file(at("one.inc")), read_file(at("two.inc")));
}

// --- names outside the ANSI code page: the file named is the file used -------------------

// A name, and the spellings that a lossy conversion to the ANSI code page (1252) makes of
// it: best-fit look-alikes, and a question mark for each unit that has none. A tool that
// passed names through the code page would open these twins instead.
struct ForeignName {
  const char* name;
  friend void PrintTo(const ForeignName& value, std::ostream* out) { *out << value.name; }
  std::string stem;
  std::vector<std::string> twins;
};

class ForeignNames : public Workspace, public testing::WithParamInterface<ForeignName> {
 protected:
  // Gives every twin of the name the file named(twin), with text of its own; returns them
  // with what they hold.
  std::vector<std::pair<fs::path, std::string>> make_twins(const std::function<std::string(const std::string&)>& named,
                                                           const std::string& text) {
    std::vector<std::pair<fs::path, std::string>> twins;
    for (const std::string& twin : GetParam().twins) {
      fs::path path = at(named(twin));
      fs::create_directories(path.parent_path());
      write_file(path, text + twin);
      twins.emplace_back(path, text + twin);
    }
    return twins;
  }

  void expect_unchanged(const std::vector<std::pair<fs::path, std::string>>& twins) {
    for (const auto& twin : twins) EXPECT_EQ(read_file(twin.first), twin.second) << twin.first;
  }

  // Dumps the name's own source to its own destination, with the twins of each beside them.
  void dump_beside_twins(const std::function<std::string(const std::string&)>& source,
                         const std::function<std::string(const std::string&)>& destination) {
    const std::string& stem = GetParam().stem;
    std::string content = random_bytes(200, 11);
    fs::create_directories(at(source(stem)).parent_path());
    write_file(at(source(stem)), content);
    auto sources = make_twins(source, "a twin source: ");
    auto destinations = make_twins(destination, kKept);
    RunResult result = run(options({source(stem), destination(stem)}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kDone);
    EXPECT_EQ(read_file(at(destination(stem))), reference_include(content));
    EXPECT_EQ(read_file(at(source(stem))), content);
    expect_unchanged(sources);
    expect_unchanged(destinations);
  }
};

TEST_P(ForeignNames, AreUsedAsSourceAndDestination) {
  dump_beside_twins([](const std::string& name) { return name + ".bin"; },
                    [](const std::string& name) { return name + ".inc"; });
  EXPECT_EQ(listing().size(), 2 + 2 * GetParam().twins.size()) << "no file under another name";
}

TEST_P(ForeignNames, AreUsedAsFolders) {
  dump_beside_twins([](const std::string& name) { return name + "/src.bin"; },
                    [](const std::string& name) { return name + "/dst.inc"; });
}

TEST_P(ForeignNames, AMissingSourceIsNotFoundThoughItsTwinExists) {
  auto sources = make_twins([](const std::string& name) { return name + "-gone.bin"; }, "a twin source: ");
  write_file(at("dst.inc"), kKept);
  RunResult result = run(options({GetParam().stem + "-gone.bin", "dst.inc"}));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, report("Runtime error   2 at 00000004"));
  EXPECT_EQ(read_file(at("dst.inc")), kKept);
  expect_unchanged(sources);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ForeignNames,
    testing::Values(ForeignName{"Polish", "\u0142\u00f3d\u017a", {"l\u00f3dz", "lodz", "?\u00f3d?"}},
                    ForeignName{"Greek", "\u03a9mega", {"Omega", "?mega"}},
                    ForeignName{"Japanese", "\u30c7\u30fc\u30bf", {"???"}},
                    ForeignName{"Cyrillic", "\u0444\u0430\u0439\u043b", {"????"}},
                    ForeignName{"EmojiOutsideTheBasicPlane", "fox\U0001F98A", {"fox??", "fox?"}}),
    [](const testing::TestParamInfo<ForeignName>& info) { return std::string(info.param.name); });

// Windows names ignore letter case in every script, so another case of the source's name
// is the source's own file; Linux names tell case apart, so there it is another file.
struct OtherCase {
  const char* name;
  friend void PrintTo(const OtherCase& value, std::ostream* out) { *out << value.name; }
  std::string source;
  std::string destination;
};

class ForeignLetterCase : public Workspace, public testing::WithParamInterface<OtherCase> {};

TEST_P(ForeignLetterCase, NamesTheSourceOnlyWhereCaseIsIgnored) {
  std::string content = random_bytes(300, 13);
  write_file(at(GetParam().source), content);
  RunResult result = run(options({GetParam().source, GetParam().destination}));
  EXPECT_EQ(read_file(at(GetParam().source)), content);
  if (kUnderWine) {
    EXPECT_EQ(result.status, 32);
    EXPECT_EQ(result.out, report("Runtime error  32 at 00000005"));
    EXPECT_EQ(listing(), std::vector<std::string>{GetParam().source});
  } else {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(at(GetParam().destination)), reference_include(content));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ForeignLetterCase,
    testing::Values(OtherCase{"Polish", "\u0142\u00f3d\u017a.bin", "\u0141\u00d3D\u0179.BIN"},
                    OtherCase{"Greek", "\u03a9mega.bin", "\u03c9MEGA.bin"},
                    OtherCase{"Cyrillic", "\u0444\u0430\u0439\u043b.bin", "\u0424\u0410\u0419\u041b.bin"}),
    [](const testing::TestParamInfo<OtherCase>& info) { return std::string(info.param.name); });

// --- long paths: used whole, up to the system's own limit ----------------------------------

// Makes a chain of folders under dir and returns its path relative to dir: at least length
// bytes, each folder named by its number and whole copies of piece.
std::string make_deep_folder(const fs::path& dir, std::size_t length, const std::string& piece) {
  std::string path;
  for (int index = 0; path.size() < length; ++index) {
    std::string name = std::to_string(index);
    while (name.size() + piece.size() <= 60) name += piece;
    path += (path.empty() ? "" : "/") + name;
  }
  fs::create_directories(dir / path);
  return path;
}

// A relative path of exactly length bytes that names a file of dir through a folder
// entered and left again, so that the file itself stays within reach of the tests.
std::string make_path_of(const fs::path& dir, std::size_t length) {
  fs::create_directory(dir / "sub");
  std::string path;
  while (length - path.size() > 16) path += "sub/../";
  return path + std::string(length - path.size(), 'f');
}

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// What a run on the command line names, made under the workspace's folder.
struct LongRun {
  std::string source, destination;  // as given on the command line
  fs::path source_file;            // the file the source names, when it exists
  fs::path destination_file;       // the file the destination names, when it is not the source
  std::string cwd = "";            // the working folder, under the workspace's folder
};

struct Outcome {
  int status;
  const char* line;  // the report, or nullptr for a run that succeeds
};

struct LongPath {
  const char* name;
  friend void PrintTo(const LongPath& value, std::ostream* out) { *out << value.name; }
  std::function<LongRun(const fs::path& dir, const std::string& content)> make;
  Outcome on_linux;
  Outcome under_wine;
  const char* wine_cannot_show = nullptr;
};

class LongPaths : public Workspace, public testing::WithParamInterface<LongPath> {};

TEST_P(LongPaths, AreUsedWhole) {
  const LongPath& row = GetParam();
  if (row.wine_cannot_show != nullptr) SKIP_UNDER_WINE(row.wine_cannot_show);
  std::string content = random_bytes(400, 14);
  LongRun paths = row.make(dir_, content);
  RunOptions run_options = options({paths.source, paths.destination});
  run_options.cwd = (dir_ / paths.cwd).string();
  RunResult result = run(run_options);
  const Outcome& expected = kUnderWine ? row.under_wine : row.on_linux;
  EXPECT_EQ(result.status, expected.status);
  if (!paths.source_file.empty()) {
    EXPECT_EQ(read_file(paths.source_file), content);
  }
  if (expected.line == nullptr) {
    EXPECT_EQ(result.out, kDone);
    EXPECT_EQ(read_file(paths.destination_file), reference_include(content));
  } else {
    EXPECT_EQ(result.out, report(expected.line));
    if (!paths.destination_file.empty()) {
      EXPECT_FALSE(fs::exists(paths.destination_file));
    }
  }
}

// A source in a folder chain of at least length bytes, named there as src.bin.
LongRun deep_source(const fs::path& dir, const std::string& content, std::size_t length,
                    const std::string& piece = "folder") {
  std::string deep = make_deep_folder(dir, length, piece);
  write_file(dir / deep / "src.bin", content);
  return LongRun{deep + "/src.bin", deep + "/dst.inc", dir / deep / "src.bin", dir / deep / "dst.inc"};
}

constexpr Outcome kSucceeds{0, nullptr};

// The system's limit of a path in its \\?\ form: 32,767 units with the terminating 0.
constexpr std::size_t kLongestLongForm = 32766;

// A destination whose \\?\ form under Wine is exactly prefixed units long, named from a
// working folder long enough for the command line to hold it: Wine names that folder
// Z: and its Unix path, so the form is \\?\Z: + the folder + \ + the path as given. The
// path's folders do not exist, so one the system takes ends with 3 (path not found).
LongRun destination_of_long_form(const fs::path& dir, const std::string& content, std::size_t prefixed) {
  std::string cwd = make_deep_folder(dir, 150, "folder");
  write_file(dir / cwd / "src.bin", content);
  std::size_t before = std::string("\\\\?\\Z:").size() + fs::canonical(dir / cwd).string().size() + 1;
  std::string path;
  while (prefixed - before - path.size() > 200) path += std::string(199, 'e') + "/";
  path += std::string(prefixed - before - path.size(), 'd');
  return LongRun{"src.bin", path, dir / cwd / "src.bin", {}, cwd};
}

// Under Wine, past the limit: one code at every length, whichever check meets it first.
LongPath past_the_long_form_limit(const char* name, std::size_t prefixed) {
  return LongPath{name,
                  [=](const fs::path& dir, const std::string& content) {
                    return destination_of_long_form(dir, content, prefixed);
                  },
                  Outcome{206, "Runtime error 206 at 00000005"}, Outcome{206, "Runtime error 206 at 00000005"}};
}

LongPath within_the_long_form_limit(const char* name, std::size_t prefixed) {
  LongPath row = past_the_long_form_limit(name, prefixed);
  row.under_wine = Outcome{3, "Runtime error   3 at 00000005"};
  return row;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LongPaths,
    testing::Values(
        // Far past the plain form's 259 units, and short enough that Wine, which hands Linux the
        // whole Unix path, stays within Linux's 4,095 bytes.
        LongPath{"Relative", [](const fs::path& dir, const std::string& content) { return deep_source(dir, content, 3800); },
                 kSucceeds, kSucceeds},
        LongPath{"Absolute",
                 [](const fs::path& dir, const std::string& content) {
                   LongRun run = deep_source(dir, content, 3800);
                   run.source = (dir / run.source).string();
                   run.destination = (dir / run.destination).string();
                   return run;
                 },
                 kSucceeds, kSucceeds},
        LongPath{"AbsoluteWithDotsAndParents",
                 [](const fs::path& dir, const std::string& content) {
                   LongRun run = deep_source(dir, content, 400);
                   std::string last = run.source_file.parent_path().filename().string();
                   run.source = (dir / run.source).parent_path().string() + "/./../" + last + "/src.bin";
                   run.destination = dir.string() + "/./" + run.destination;
                   return run;
                 },
                 kSucceeds, kSucceeds},
        LongPath{"RelativeWithDotsAndParents",
                 [](const fs::path& dir, const std::string& content) {
                   LongRun run = deep_source(dir, content, 400);
                   std::string last = run.source_file.parent_path().filename().string();
                   run.source = fs::path(run.source).parent_path().string() + "/../" + last + "/./src.bin";
                   return run;
                 },
                 kSucceeds, kSucceeds},
        LongPath{"ThroughForeignNames",
                 [](const fs::path& dir, const std::string& content) {
                   return deep_source(dir, content, 400, "\u0142\u00f3d\u017a\u30c7\U0001F98A");
                 },
                 kSucceeds, kSucceeds},
        // Win32 drops trailing dots and blanks of a name; the \\?\ form would keep them.
        LongPath{"TrailingDotsAndBlanks",
                 [](const fs::path& dir, const std::string& content) {
                   LongRun run = deep_source(dir, content, 400);
                   run.source += ". .";
                   run.destination += "..";
                   return run;
                 },
                 Outcome{2, "Runtime error   2 at 00000004"}, kSucceeds},
        LongPath{"SourceThroughAMissingFolder",
                 [](const fs::path& dir, const std::string&) {
                   std::string deep = make_deep_folder(dir, 400, "folder");
                   return LongRun{deep + "/nowhere/src.bin", deep + "/dst.inc", {}, dir / deep / "dst.inc"};
                 },
                 Outcome{3, "Runtime error   3 at 00000004"}, Outcome{3, "Runtime error   3 at 00000004"}},
        LongPath{"DestinationThroughAMissingFolder",
                 [](const fs::path& dir, const std::string& content) {
                   LongRun run = deep_source(dir, content, 400);
                   run.destination = fs::path(run.source).parent_path().string() + "/nowhere/dst.inc";
                   run.destination_file = dir / run.destination;
                   return run;
                 },
                 Outcome{3, "Runtime error   3 at 00000005"}, Outcome{3, "Runtime error   3 at 00000005"}},
        LongPath{"SameLongFileAbsoluteThroughParents",
                 [](const fs::path& dir, const std::string& content) {
                   LongRun run = deep_source(dir, content, 400);
                   std::string last = run.source_file.parent_path().filename().string();
                   run.destination = run.source_file.parent_path().string() + "/../" + last + "/./src.bin";
                   run.destination_file.clear();
                   return run;
                 },
                 Outcome{32, "Runtime error  32 at 00000005"}, Outcome{32, "Runtime error  32 at 00000005"}},
        LongPath{"SameFileShortAndLong",
                 [](const fs::path& dir, const std::string& content) {
                   std::string deep = make_deep_folder(dir, 400, "folder");
                   write_file(dir / "src.bin", content);
                   std::string up;  // one ../ for each folder of the chain, back to dir
                   for (std::size_t n = std::count(deep.begin(), deep.end(), '/') + 1; n > 0; --n) up += "../";
                   return LongRun{"src.bin", deep + "/" + up + "src.bin", dir / "src.bin", {}};
                 },
                 Outcome{32, "Runtime error  32 at 00000005"}, Outcome{32, "Runtime error  32 at 00000005"}},
        // Linux tells the folders in upper case apart: they do not exist there.
        LongPath{"SameLongFileInOtherLetterCase",
                 [](const fs::path& dir, const std::string& content) {
                   LongRun run = deep_source(dir, content, 400);
                   run.destination = upper_case(run.source);
                   run.destination_file.clear();
                   return run;
                 },
                 Outcome{3, "Runtime error   3 at 00000005"}, Outcome{32, "Runtime error  32 at 00000005"}},
        LongPath{"NameOf255Bytes",
                 [](const fs::path& dir, const std::string& content) {
                   std::string name(255, 'n');
                   write_file(dir / name, content);
                   return LongRun{name, std::string(255, 'd'), dir / name, dir / std::string(255, 'd')};
                 },
                 kSucceeds, kSucceeds},
        LongPath{"NameOf256Bytes",
                 [](const fs::path& dir, const std::string& content) {
                   write_file(dir / "src.bin", content);
                   return LongRun{std::string(256, 'n'), "dst.inc", dir / "src.bin", dir / "dst.inc"};
                 },
                 Outcome{206, "Runtime error 206 at 00000004"}, kSucceeds, kWineLooksUpLongNames},
        LongPath{"PathOf4095Bytes",
                 [](const fs::path& dir, const std::string& content) {
                   std::string path = make_path_of(dir, 4095);
                   fs::path file = dir / fs::path(path).filename();
                   write_file(file, content);
                   return LongRun{path, "dst.inc", file, dir / "dst.inc"};
                 },
                 kSucceeds, kSucceeds},
        LongPath{"PathOf4096Bytes",
                 [](const fs::path& dir, const std::string& content) {
                   write_file(dir / "src.bin", content);
                   std::string path = make_path_of(dir, 4096);
                   return LongRun{"src.bin", path, dir / "src.bin", dir / fs::path(path).filename()};
                 },
                 Outcome{206, "Runtime error 206 at 00000005"}, kSucceeds},
        // Around the limit of the \\?\ form. On Linux each path is far past 4,095 bytes.
        within_the_long_form_limit("LongFormOneUnderTheLimit", kLongestLongForm - 1),
        within_the_long_form_limit("LongFormAtTheLimit", kLongestLongForm),
        past_the_long_form_limit("LongFormOneOverTheLimit", kLongestLongForm + 1),
        past_the_long_form_limit("LongFormTwoOverTheLimit", kLongestLongForm + 2),
        // The full form, before its prefix, of 32,767 units, and of 32,768, one past the
        // room the system fills with it.
        past_the_long_form_limit("FullFormOf32767Units", 32767 + 4),
        past_the_long_form_limit("FullFormOf32768Units", 32768 + 4),
        // Far past Windows' limit once made absolute, from a working folder long enough for
        // that and still short enough for Wine to start in.
        LongPath{"PastTheWindowsLimit",
                 [](const fs::path& dir, const std::string& content) {
                   std::string cwd = make_deep_folder(dir, 150, "folder");
                   write_file(dir / cwd / "src.bin", content);
                   std::string path;
                   while (path.size() < 32600) path += std::string(199, 'e') + "/";
                   return LongRun{"src.bin", path + "dst.inc", dir / cwd / "src.bin", {}, cwd};
                 },
                 Outcome{206, "Runtime error 206 at 00000005"}, Outcome{206, "Runtime error 206 at 00000005"}}),
    [](const testing::TestParamInfo<LongPath>& info) { return std::string(info.param.name); });

}  // namespace
