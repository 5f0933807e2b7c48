// Golden files: expected output checked in below the source folder and
// compared byte for byte. Run the tests with VC_UPDATE_GOLDEN=1 to write the
// output into the files instead, after a change that is meant to alter it;
// then review the difference before committing it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vc::testing {

// Whether this run rewrites golden files (VC_UPDATE_GOLDEN set, not "0").
bool updating_golden();

// Success when the file at `relative_path` below the source folder holds
// exactly `actual`. A failure names the first differing byte with the text
// around it on both sides, never the whole file. While updating, writes
// `actual` into the file first.
//   EXPECT_TRUE(matches_golden("game/testdata/world_seed0.json", text));
::testing::AssertionResult matches_golden(std::string_view relative_path, std::string_view actual);

// One line of a digest file, for outputs too large to check in whole:
// "<name> <length> <64-bit FNV-1a of the bytes, 16 hex digits>\n".
std::string digest_line(std::string_view name, std::string_view output);

}  // namespace vc::testing
