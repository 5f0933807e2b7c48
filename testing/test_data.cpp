/*
 * Resolves paths against the source folder and reads whole files from it, with the environment
 * taking precedence over the folder compiled in.
 */
#include "testing/test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#ifndef VC_CONFIGURED_SOURCE_DIR
#error "VC_CONFIGURED_SOURCE_DIR must name the source folder"
#endif

namespace vc::testing {

std::filesystem::path source_dir() {
  const char *dir = std::getenv("VC_SOURCE_DIR");
  // A variable that is set but empty counts as unset.
  return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path(VC_CONFIGURED_SOURCE_DIR);
}

std::filesystem::path test_data_path(std::string_view relative) { return source_dir() / relative; }

std::string read_test_data(std::string_view relative) {
  const std::filesystem::path path = test_data_path(relative);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // This records a failure without leaving the function, so the caller carries on with an empty
    // string.
    ADD_FAILURE() << "cannot read test data " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vc::testing
