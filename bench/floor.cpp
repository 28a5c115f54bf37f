// The cost floor of the tool's output contract: writes COUNT bytes to DESTINATION in
// 128-byte write calls and does nothing else. The comparison script measures against it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  unsigned long long count = std::strtoull(argv[1], nullptr, 10);
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  char block[128];
  std::memset(block, ' ', sizeof block);
  while (count > 0) {
    std::size_t size = count < sizeof block ? static_cast<std::size_t>(count) : sizeof block;
    if (write(fd, block, size) != static_cast<ssize_t>(size)) return 1;
    count -= size;
  }
  return close(fd) == 0 ? 0 : 1;
}
