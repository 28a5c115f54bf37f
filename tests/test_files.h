// Small file helpers shared by the tests that run real programs on real files.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content,
                       std::filesystem::perms mode = std::filesystem::perms(0644)) {
  std::ofstream(path, std::ios::binary) << content;
  std::filesystem::permissions(path, mode);
}

// The same bytes for the same seed on every run.
inline std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(random());
  return bytes;
}

// A fresh folder under the system's temporary folder.
inline std::filesystem::path make_temp_folder(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(&pattern[0]) == nullptr) return {};
  return pattern;
}
