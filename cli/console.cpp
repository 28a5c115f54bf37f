// Standard output through the same 128-byte stream as the destination, so redirected
// output leaves in the same blocks whichever way the run ends.
#include "cli/console.h"

#include "dump/text_stream.h"
#include "platform/codes.h"
#include "platform/os.h"

namespace {

Code write_block(void*, const char* data, std::size_t count) {
  return os::write_console(data, count);
}

enum class State { unopened, open, broken };

State state = State::unopened;
bool interactive = false;
TextStream stream{Sink{write_block, nullptr}};

Code broken() {
  state = State::broken;
  return kConsoleUnusable;
}

}  // namespace

std::uint32_t console_line(const char* text, std::size_t count) {
  if (state == State::unopened) {
    if (os::open_console(&interactive) != 0) return broken();
    state = State::open;
  }
  if (state == State::broken) return kConsoleUnusable;
  if (stream.put(text, count) != 0 || stream.put("\r\n", 2) != 0) return broken();
  if (interactive && stream.flush() != 0) return broken();
  return 0;
}

std::uint32_t finish_console() {
  if (state == State::broken) return kConsoleUnusable;
  if (stream.flush() != 0) return broken();
  return 0;
}
