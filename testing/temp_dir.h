// Temporary folders for tests, and writing and reading whole files in them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vc::testing {

// A fresh private folder below the system's temporary folder, removed with
// everything in it when the object goes. With a `leaf` name, path() is a
// folder of that name inside the private one, for tests in which the
// folder's own name shows.
class TempDir {
 public:
  explicit TempDir(std::string_view leaf = "");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // The path of `relative` below the folder.
  std::string operator/(std::string_view relative) const;
  // Writes a file below the folder, creating its parent folders.
  void write(std::string_view relative, std::string_view content = "text\n") const;

 private:
  std::string base_;  // what mkdtemp made; removed whole
  std::string path_;
};

// Writes `content` to `path` byte for byte, creating its parent folders.
void write_file(const std::filesystem::path &path, std::string_view content = "text\n");

// The bytes of a file; "" when it cannot be read.
std::string read_file(const std::filesystem::path &path);

}  // namespace vc::testing
