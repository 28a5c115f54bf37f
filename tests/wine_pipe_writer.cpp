// A helper of the end-to-end table under Wine, built with the same compiler as
// tarnwick.exe: it serves a file's bytes through a Win32 named pipe, so that the tool reads
// a source of unknown size to its end as Windows shows it, the writer's close arriving as
// ERROR_BROKEN_PIPE.
//   wine_pipe_writer.exe PIPE-NAME FILE PIECE [hold]
// It creates the pipe, says "ready" on standard output, waits for its one reader, writes
// FILE's bytes PIECE at a time, waits until the reader has taken them all, and closes its
// end. The exit status is 0 when every byte was taken, otherwise the step that failed.
// With hold, it writes nothing until its standard input ends: the reader waits mid-run,
// holding whatever it has opened, for as long as the test needs.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Status { kServed, kUsage, kFile, kPipe, kReady, kConnect, kWrite, kFlush };

bool read_whole(const char* path, std::vector<char>* bytes) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[65536];
  DWORD got = 0;
  bool read = true;
  while ((read = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  CloseHandle(file);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  bool hold = argc == 5 && std::strcmp(argv[4], "hold") == 0;
  if (argc != 4 && !hold) return kUsage;
  std::vector<char> bytes;
  if (!read_whole(argv[2], &bytes)) return kFile;
  std::size_t piece = std::strtoul(argv[3], nullptr, 10);
  if (piece == 0) return kUsage;

  HANDLE pipe = CreateNamedPipeA(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 static_cast<DWORD>(piece), 0, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return kPipe;
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, nullptr) || written != 6) return kReady;
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return kConnect;
  if (hold) {
    // Its end, or a failure to read it: either way the wait is over.
    char ignored[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &got, nullptr) && got > 0) {
    }
  }

  for (std::size_t done = 0; done < bytes.size(); done += written) {
    std::size_t left = bytes.size() - done;
    DWORD count = static_cast<DWORD>(left < piece ? left : piece);
    if (!WriteFile(pipe, bytes.data() + done, count, &written, nullptr) || written == 0) return kWrite;
  }
  // Closing at once could drop what the reader has not taken yet.
  if (!FlushFileBuffers(pipe)) return kFlush;
  CloseHandle(pipe);
  return kServed;
}
