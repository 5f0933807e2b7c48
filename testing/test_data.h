// Where tests find the files checked in beside them (testdata/ folders,
// golden files, the sources themselves).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vc::testing {

// The source folder: VC_SOURCE_DIR when it is set (CTest sets it), else the
// folder this build was configured from.
std::filesystem::path source_dir();

// A file of the source tree by its path below the source folder, e.g.
// "base/testdata/url_corpus.json".
std::filesystem::path test_data_path(std::string_view relative);

// The bytes of such a file. A missing or unreadable file fails the running
// test and gives "".
std::string read_test_data(std::string_view relative);

}  // namespace vc::testing
