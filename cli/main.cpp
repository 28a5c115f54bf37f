// tarnwick SOURCE DESTINATION: writes DESTINATION as a Pascal include that declares
// SOURCE's bytes as the typed constant DumpData. The run goes straight through; the
// first failed check ends it with the run-time error report and the failure's code.
#include <cstdint>
#include <cstdlib>

#include "cli/console.h"
#include "cli/location.h"
#include "cli/read_to_end.h"
#include "cli/run_end.h"
#include "dump/include_writer.h"
#include "dump/text_stream.h"
#include "platform/codes.h"
#include "platform/os.h"

namespace {

// console_line adds its own line end, so the leading break here gives an empty line before the
// banner, and the trailing one in kDone an empty line after it.
constexpr char kBanner[] = "\r\nSimple Quillanstrove dumper by Morvaneth...";
constexpr char kUsage[] = "Usage   : tarnwick.exe <source_file.dll> <destination_file>";
constexpr char kExample[] = "Example : tarnwick.exe test_dll.dll dumpdata.inc";
constexpr char kDone[] = "All Done...\r\n";

Code write_block(void* file, const char* data, std::size_t count) {
  return os::write_full(*static_cast<os::File*>(file), data, count);
}

}  // namespace

int main(int argc, char** argv) {
  os::start_process();
  check(console_line(kBanner), Location::banner);

  os::Arguments args = os::arguments(argc, argv);
  if (args.count != 2) {
    check(console_line(kUsage), Location::usage_line);
    check(console_line(kExample), Location::example_line);
    finish(kWrongArguments);
  }
  const os::PathChar* source_path = args.values[0];
  const os::PathChar* destination_path = args.values[1];

  os::File source;
  check(os::open_source(source_path, &source), Location::open_source);
  os::File destination;
  check(os::create_destination(destination_path, source, &destination),
        Location::create_destination);

  std::int64_t size = 0;
  bool size_known = false;
  check(os::source_size(source, &size, &size_known), Location::size_source);

  std::uint8_t* bytes = nullptr;
  std::int32_t count = 0;
  if (size_known) {
    if (size > kLargestSource) fail(kFileTooLarge, Location::size_source);
    count = static_cast<std::int32_t>(size);
    bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(count)));
    if (bytes == nullptr) fail(kOutOfMemory, Location::allocate_buffer);
    std::size_t got = 0;
    check(os::read_full(source, bytes, static_cast<std::size_t>(count), &got),
          Location::read_source);
    if (got != static_cast<std::size_t>(count)) fail(kShortRead, Location::read_source);
  } else {
    check(read_to_end(source, &bytes, &count), Location::read_source_to_end);
  }

  TextStream out{Sink{write_block, &destination}};
  check(write_include(out, bytes, count), Location::write_include);

  std::free(bytes);
  check(os::close_source(source), Location::close_source);
  check(out.flush(), Location::close_destination);
  check(os::close_destination(destination), Location::close_destination);

  check(console_line(kDone), Location::completion_line);
  finish(kSuccess);
}
