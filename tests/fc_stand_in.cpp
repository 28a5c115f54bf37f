// A stand-in for Windows's fc.exe in the Wine test of examples/lazarus/dump_payloads.cmd:
// Wine's own fc /b answers 0 ("no differences") for files that differ, so the script's
// replace-on-change path cannot be reached with it. This one keeps fc's documented statuses.
//   fc.exe /b FILE1 FILE2
// Exits 0 when the files hold the same bytes, 1 when they differ, 2 when one cannot be read
// or the arguments are not these.
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool read_whole(const char* path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "/b") return 2;
  std::string first;
  std::string second;
  if (!read_whole(argv[2], &first) || !read_whole(argv[3], &second)) return 2;
  return first == second ? 0 : 1;
}
