// Runs the real tarnwick binary in a child process with the faults a test asks for:
// standard output closed, full or broken, an unprivileged user, resource limits.
#pragma once

#include <string>
#include <vector>

// captured: a pipe; terminal: a pseudo-terminal in raw mode, read the same way;
// read_only: a regular file opened for reading only, as `1<file` gives.
enum class Stdout { captured, terminal, closed, full_device, broken_pipe, read_only };

struct RunOptions {
  std::string program;           // the binary to run
  std::vector<std::string> args;  // after the program name
  std::string cwd;
  Stdout stdout_mode = Stdout::captured;
  bool pipe_stdin = false;       // feed stdin_data through a pipe
  std::string stdin_data;
  // 0: stdin_data is written in one go before the run, so it must fit the pipe's buffer;
  // otherwise a writer process beside the tool writes it this many bytes at a time.
  std::size_t stdin_piece = 0;
  bool unprivileged = false;     // as root, run as nobody
  std::vector<std::string> environment;  // NAME=VALUE entries set for the child alone
  unsigned long address_space = 0;  // RLIMIT_AS in bytes, 0 for none
  unsigned long file_size = 0;      // RLIMIT_FSIZE in bytes, 0 for none
  bool under_wine = false;          // program is Wine's loader, running the Windows build
};

struct RunResult {
  int status = -1;        // exit status, or -1 when killed
  int signal = 0;
  std::string out;
  std::string err;
};

RunResult run_tool(const RunOptions& options);

bool running_as_root();
