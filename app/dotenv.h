// Loading ".env" files into the process environment at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace vc::app {

// Loads the nearest ".env" at or above `start`, then the nearest ".env"
// above `start` (the "../.env" search). Every failure is ignored; a variable
// that is already set is never overwritten.
void load_env_files(const std::filesystem::path &start);

// The first ".env" found by walking up from `dir` (each candidate is
// `<d>/.env` for d = dir, parent, ...). Directories named ".env" are passed
// over; an error other than "does not exist" ends the search with that error.
Result<std::optional<std::filesystem::path>> find_env_file(const std::filesystem::path &dir);

// Loads one file: entries are set unless already set; a line that cannot be
// parsed ends the file (the entries before it stay set). A file owned by
// another user than the current one or root, or writable by group or others,
// is refused and loads nothing.
Status load_env_file(const std::filesystem::path &file);

}  // namespace vc::app
