/*
 * Creates a uniquely named folder under the system's temporary folder, hands out paths below it
 * and deletes the whole of it on destruction. Writing through the object joins the relative path
 * to the folder and passes it to the free function, which makes missing parents first.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vc::testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view leaf) {
  std::string pattern = (fs::temp_directory_path() / "vc-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards the pattern holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder from " + pattern + ": " + std::strerror(errno));
  }
  base_ = pattern;
  path_ = leaf.empty() ? base_ : base_ + "/" + std::string(leaf);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void TempDir::write(std::string_view relative, std::string_view content) const {
  write_file(*this / relative, content);
}

void write_file(const fs::path &path, std::string_view content) {
  // A bare file name has no parent, and an empty path is nothing to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vc::testing
