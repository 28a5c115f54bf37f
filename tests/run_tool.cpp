// fork and exec with pipes for standard output and error; the child sets up its
// faults between fork and exec, using only calls that are safe there.
#include "tests/run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Reads what is available without waiting; false once the pipe is at its end.
bool read_available(int fd, std::string* text) {
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text->append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// Collects both pipes until the child has exited and its output is drained. A grandchild
// that kept the pipes' write ends (Wine's helper processes do) cannot hold the run up.
int collect(pid_t pid, int out_fd, int err_fd, std::string* out, std::string* err) {
  int fds[2] = {out_fd, err_fd};
  std::string* texts[2] = {out, err};
  bool open[2] = {out_fd >= 0, err_fd >= 0};
  for (int fd : fds) {
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  int status = 0;
  bool exited = false;
  for (;;) {
    pollfd polled[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (open[i]) polled[count++] = pollfd{fds[i], POLLIN, 0};
    }
    if (count > 0) poll(polled, count, 20);
    for (int i = 0; i < 2; ++i) {
      if (open[i]) open[i] = read_available(fds[i], texts[i]);
    }
    if (exited) break;  // the last drain after the exit has been done
    pid_t done = waitpid(pid, &status, count > 0 ? WNOHANG : 0);
    if (done == pid) exited = true;
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  return status;
}

[[noreturn]] void child_fail(const char* what) {
  (void)!write(STDERR_FILENO, what, std::strlen(what));
  _exit(127);
}

}  // namespace

bool running_as_root() { return geteuid() == 0; }

namespace {

RunResult run_once(const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  if (options.pipe_stdin && pipe(in_pipe) != 0) std::abort();
  int terminal = -1;
  if (options.stdout_mode == Stdout::terminal) {
    // The child's standard output is the terminal's far side; its text comes out of the
    // near side byte for byte, since raw mode turns no LF into CR LF.
    close(out_pipe[0]);
    close(out_pipe[1]);
    out_pipe[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (out_pipe[0] < 0 || grantpt(out_pipe[0]) != 0 || unlockpt(out_pipe[0]) != 0) std::abort();
    terminal = open(ptsname(out_pipe[0]), O_RDWR | O_NOCTTY);
    if (terminal < 0) std::abort();
    termios mode;
    if (tcgetattr(terminal, &mode) != 0) std::abort();
    cfmakeraw(&mode);
    if (tcsetattr(terminal, TCSANOW, &mode) != 0) std::abort();
    out_pipe[1] = terminal;
  }
  if (options.stdout_mode == Stdout::broken_pipe) {
    close(out_pipe[0]);  // nobody will ever read what the child writes
    out_pipe[0] = -1;
  }

  std::vector<std::string> words{options.program};
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  uid_t uid = 0;
  gid_t gid = 0;
  bool drop = options.unprivileged && running_as_root();
  if (drop) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) std::abort();
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }

  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) child_fail("chdir\n");
    if (options.pipe_stdin) {
      dup2(in_pipe[0], STDIN_FILENO);
      close(in_pipe[0]);
      close(in_pipe[1]);
    }
    switch (options.stdout_mode) {
      case Stdout::captured:
      case Stdout::terminal:
      case Stdout::broken_pipe:
        dup2(out_pipe[1], STDOUT_FILENO);
        break;
      case Stdout::closed:
        close(STDOUT_FILENO);
        break;
      case Stdout::read_only: {
        // Any regular file serves; the program's own is always there.
        int file = open(options.program.c_str(), O_RDONLY);
        if (file < 0) child_fail("open read-only output\n");
        dup2(file, STDOUT_FILENO);
        close(file);
        break;
      }
      case Stdout::full_device: {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0) child_fail("open /dev/full\n");
        dup2(full, STDOUT_FILENO);
        close(full);
        break;
      }
    }
    dup2(err_pipe[1], STDERR_FILENO);
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    signal(SIGXFSZ, SIG_DFL);
    if (options.address_space != 0) {
      rlimit limit{options.address_space, options.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) child_fail("setrlimit AS\n");
    }
    if (options.file_size != 0) {
      rlimit limit{options.file_size, options.file_size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fail("setrlimit FSIZE\n");
    }
    if (drop) {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) child_fail("drop\n");
    }
    for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
    execv(argv[0], argv.data());
    child_fail("exec\n");
  }

  close(out_pipe[1]);
  close(err_pipe[1]);
  pid_t writer = -1;
  if (options.pipe_stdin && options.stdin_piece == 0) {
    close(in_pipe[0]);
    // Small enough for the pipe's buffer, so the write cannot wait on the child.
    if (write(in_pipe[1], options.stdin_data.data(), options.stdin_data.size()) !=
        static_cast<ssize_t>(options.stdin_data.size()))
      std::abort();
    close(in_pipe[1]);
  } else if (options.pipe_stdin) {
    close(in_pipe[0]);
    // The writer runs while the tool reads, so the tool meets the pipe empty, part full
    // and full, and its end only once the writer has closed it.
    writer = fork();
    if (writer < 0) std::abort();
    if (writer == 0) {
      signal(SIGPIPE, SIG_IGN);
      close(out_pipe[0]);
      close(err_pipe[0]);
      std::size_t done = 0;
      while (done < options.stdin_data.size()) {
        std::size_t piece = std::min(options.stdin_piece, options.stdin_data.size() - done);
        ssize_t written = write(in_pipe[1], options.stdin_data.data() + done, piece);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) _exit(1);
        done += static_cast<std::size_t>(written);
      }
      _exit(0);
    }
    close(in_pipe[1]);
  }
  RunResult result;
  int status = collect(pid, out_pipe[0], err_pipe[0], &result.out, &result.err);
  if (writer > 0) {
    int writer_status = 0;
    while (waitpid(writer, &writer_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Now and then Wine itself fails, in ways no program it runs could cause: it cannot start
// a process, for it finds the address of the shared user data taken ("failed to map the
// shared user data"), and ends with 1 before the program has run; or the Linux loader
// trips on its own assertion as the process exits, and the status becomes 127. Each
// happened about once in 8,000 starts here. The tool ends with 1 only after the usage text, and never writes to
// standard error, so neither is its doing, and the run is made again.
bool wine_failed(const RunResult& result) {
  if (result.signal != 0) return false;
  if (result.status == 1 && result.out.empty()) return true;
  return result.status == 127 && result.err.find("Inconsistency detected by ld.so") != std::string::npos;
}

}  // namespace

RunResult run_tool(const RunOptions& options) {
  RunResult result = run_once(options);
  for (int attempt = 1; options.under_wine && attempt < 5 && wine_failed(result); ++attempt) {
    result = run_once(options);
  }
  return result;
}
