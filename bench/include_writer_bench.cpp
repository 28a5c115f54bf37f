// Google Benchmark of the include writer alone: into an in-memory sink, and into the
// real 128-byte stream over a temporary file. Reports source bytes per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dump/include_writer.h"
#include "platform/os.h"

namespace {

// The fixed seed gives the same bytes for a given size in every run, so timings of separate runs
// compare like with like.
std::vector<std::uint8_t> random_source(std::size_t size) {
  std::mt19937 random(42);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Adds up the block sizes and never fails, so IncludeToMemory times formatting and block hand-over
// without file system cost.
Code count_block(void* context, const char*, std::size_t count) {
  *static_cast<std::size_t*>(context) += count;
  return 0;
}

Code write_block(void* file, const char* data, std::size_t count) {
  return os::write_full(*static_cast<os::File*>(file), data, count);
}

void IncludeToMemory(benchmark::State& state) {
  std::vector<std::uint8_t> source = random_source(static_cast<std::size_t>(state.range(0)));
  std::size_t written = 0;
  for (auto _ : state) {
    TextStream out{Sink{count_block, &written}};
    benchmark::DoNotOptimize(write_include(out, source.data(), static_cast<std::int32_t>(source.size())));
    // The writer hands over only full blocks; without this flush the last bytes, up to 127, would
    // stay in the stream.
    benchmark::DoNotOptimize(out.flush());
  }
  benchmark::DoNotOptimize(written);
  // Counts source bytes, not text: a 1024-byte source yields 5583 bytes of text but adds 1024 per
  // iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void IncludeToFile(benchmark::State& state) {
  std::vector<std::uint8_t> source = random_source(static_cast<std::size_t>(state.range(0)));
  std::string path = "tarnwick-bench-XXXXXX";
  // mkstemp replaces the X's in place, so path then names the real file, which unlink needs later.
  int fd = mkstemp(&path[0]);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file in the current folder");
    return;
  }
  os::File file{fd};
  for (auto _ : state) {
    // ftruncate leaves the file offset where it was; without the lseek, each later iteration would
    // write behind a gap of zeros.
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("cannot empty the file");
    TextStream out{Sink{write_block, &file}};
    benchmark::DoNotOptimize(write_include(out, source.data(), static_cast<std::int32_t>(source.size())));
    benchmark::DoNotOptimize(out.flush());
  }
  close(fd);
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

BENCHMARK(IncludeToMemory)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(IncludeToFile)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
