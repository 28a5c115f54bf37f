// The console run-time's argument splitting, as plain code so it is tested on every platform.
#include "platform/command_line.h"

namespace {

bool separates(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

}  // namespace

std::vector<std::string> split_command_line(const char* line) {
  std::vector<std::string> arguments;
  const char* at = line;
  for (;;) {
    for (;;) {
      while (separates(*at)) ++at;
      if (at[0] == '"' && at[1] == '"') {
        at += 2;
        continue;
      }
      break;
    }
    if (*at == '\0') break;

    std::string argument;
    while (*at != '\0' && !separates(*at)) {
      if (*at != '"') {
        argument += *at++;
        continue;
      }
      ++at;
      while (*at != '\0' && *at != '"') argument += *at++;
      if (*at == '"') ++at;
    }
    arguments.push_back(argument);
  }
  return arguments;
}
