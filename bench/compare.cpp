// Whole-process comparison of tarnwick with its peers and with the floor program, on one
// machine in one run. For each source size, each pair runs tarnwick and then the other
// program (A B A B ...) after a warm-up of both; the median of the per-pair time ratios
// is printed. Also prints tarnwick's peak resident memory and, under callgrind, the
// instructions per source byte that tarnwick and the floor execute on a 1 MB source, and
// the instructions that tarnwick and data2inc execute on a 1 KiB source. Standard error
// shows which size and pair the run is on.
//
//   compare TARNWICK FLOOR WORKDIR [PAIRS]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Measured {
  double seconds;
  long peak_kib;
};

// Runs argv with standard output to /dev/null and standard error to err_path (or /dev/null).
Measured run(const std::vector<std::string>& words, const std::string& err_path = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // Each run starts with no dirty pages left by the one before, so that neither pays for
  // the other's writeback.
  sync();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", words[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void make_source(const std::string& path, std::size_t size) {
  std::mt19937_64 random(size);
  std::vector<char> bytes(size);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t word = random();
    std::copy(reinterpret_cast<char*>(&word), reinterpret_cast<char*>(&word) + 8, bytes.begin() + i);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

std::size_t include_size(std::size_t n) {
  return n == 0 ? 54 : 51 + std::to_string(n).size() + 5 * n + 6 * (n / 15);
}

long callgrind_instructions(const std::vector<std::string>& words, const std::string& work) {
  std::vector<std::string> command{"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
  command.insert(command.end(), words.begin(), words.end());
  std::string log = work + "/callgrind.log";
  run(command, log);
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find("Collected : ");
    if (at != std::string::npos) return std::atol(line.c_str() + at + 12);
  }
  std::fprintf(stderr, "no instruction count from callgrind for %s\n", words[0].c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: compare TARNWICK FLOOR WORKDIR [PAIRS]\n");
    return 2;
  }
  std::string tarnwick = argv[1], floor = argv[2], work = argv[3];
  int pairs = argc > 4 ? std::atoi(argv[4]) : 5;

  std::printf("| source | tarnwick / floor | tarnwick / data2inc -b -a | tarnwick / xxd -i | peak RSS | N + 5 MiB |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::vector<double> floor_ratio_per_size;
  for (std::size_t size : {std::size_t(1000000), std::size_t(10000000), std::size_t(100000000)}) {
    std::string source = work + "/source-" + std::to_string(size) + ".bin";
    make_source(source, size);
    std::vector<std::string> tool{tarnwick, source, work + "/out.inc"};
    std::vector<std::vector<std::string>> peers{
        {floor, std::to_string(include_size(size)), work + "/out.floor"},
        {"data2inc", "-b", "-a", source, work + "/out.pas", "DumpData"},
        {"xxd", "-i", source, work + "/out.h"}};
    long peak_kib = 0;
    std::vector<double> ratios;
    const char* peer_names[] = {"floor", "data2inc -b -a", "xxd -i"};
    for (std::size_t p = 0; p < peers.size(); ++p) {
      const std::vector<std::string>& peer = peers[p];
      run(tool);
      run(peer);
      std::vector<double> pair_ratios;
      for (int i = 0; i < pairs; ++i) {
        std::fprintf(stderr, "compare: %zu MB, tarnwick / %s, pair %d of %d\n", size / 1000000, peer_names[p], i + 1,
                     pairs);
        Measured mine = run(tool);
        Measured theirs = run(peer);
        peak_kib = std::max(peak_kib, mine.peak_kib);
        pair_ratios.push_back(mine.seconds / theirs.seconds);
      }
      ratios.push_back(median(pair_ratios));
    }
    floor_ratio_per_size.push_back(ratios[0]);
    std::printf("| %zu MB | %.3f | %.3f | %.3f | %.1f MiB | %.1f MiB |\n", size / 1000000, ratios[0], ratios[1],
                ratios[2], peak_kib / 1024.0, size / 1048576.0 + 5);
    std::fflush(stdout);
    std::remove(source.c_str());
  }
  std::printf("\nCost per byte relative to the floor, 100 MB against 10 MB: %.3f\n",
              floor_ratio_per_size[2] / floor_ratio_per_size[1]);

  std::fprintf(stderr, "compare: callgrind\n");
  std::size_t per_byte_size = 1000000;
  std::string per_byte_source = work + "/source-1MB.bin";
  make_source(per_byte_source, per_byte_size);
  long tool_total = callgrind_instructions({tarnwick, per_byte_source, work + "/out.inc"}, work);
  long floor_total =
      callgrind_instructions({floor, std::to_string(include_size(per_byte_size)), work + "/out.floor"}, work);
  std::printf("Instructions per source byte on 1 MB, whole process (callgrind): tarnwick %.2f, floor %.2f\n",
              static_cast<double>(tool_total) / per_byte_size, static_cast<double>(floor_total) / per_byte_size);

  std::string small = work + "/source-1KiB.bin";
  make_source(small, 1024);
  long mine = callgrind_instructions({tarnwick, small, work + "/out.inc"}, work);
  long theirs = callgrind_instructions({"data2inc", "-b", "-a", small, work + "/out.pas", "DumpData"}, work);
  std::printf("Start-up on 1 KiB, instructions (callgrind): tarnwick %ld, data2inc -b -a %ld, ratio %.3f\n", mine,
              theirs, static_cast<double>(mine) / static_cast<double>(theirs));
  for (const char* name : {"/out.inc", "/out.floor", "/out.pas", "/out.h", "/callgrind.log", "/source-1KiB.bin",
                           "/source-1MB.bin"})
    std::remove((work + name).c_str());
  return 0;
}
