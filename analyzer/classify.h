// File classification of the folder analyser: the built-in tables, the
// secret-looking and candidate names, extensions and display paths.
// Every comparison is made on lower-cased text; names that are not valid
// UTF-8 are shown with U+FFFD in place of the bad bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vc::analyzer {

inline constexpr std::array<std::string_view, 19> kDefaultIgnoredDirs = {
    ".git",   "node_modules", ".pnpm-store", ".yarn", ".pnp",  ".next",       ".nuxt", ".output", "dist", "build",
    "out",    "coverage",     ".turbo",      ".cache", ".vite", "__pycache__", ".venv", "venv",    "target"};

// Unicode lower case (full mappings, no locale), after replacing invalid
// UTF-8 with U+FFFD.
std::string lower_text(std::string_view text);

// Trimmed, every backslash turned into "/", lower-cased.
std::string normalize_path_separators(std::string_view text);
// `path` without the `root` prefix (the whole path when it does not start
// with the root), as text, backslashes turned into "/", no leading "/".
std::string relative_display_path(std::string_view path, std::string_view root);
// The last component of a path.
std::string_view file_name(std::string_view path);
// Lower-cased text after the last "." of the name; "" when there is none,
// when the name only begins with a dot, or when it is not valid UTF-8.
std::string extension_lowercase(std::string_view path);
// The lower-cased name, "" when it is not valid UTF-8.
std::string name_lowercase(std::string_view path);

bool is_image_extension(std::string_view lower_extension);
bool is_text_source_extension(std::string_view path);
bool is_well_known_file_name(std::string_view lower_name);
bool is_sensitive_file(std::string_view lower_name);
bool is_candidate_file(std::string_view path);
bool matches_ignored_extension(std::string_view lower_extension, const std::vector<std::string> &ignore_extensions);
std::vector<std::string> build_ignored_dirs(const std::optional<std::vector<std::string>> &ignore_dirs);

// The "selectedPaths" option as a set of normalised paths.
using SelectedPathSet = std::unordered_set<std::string>;
SelectedPathSet build_selected_paths(const std::vector<std::string> &paths);

// The language label of a path ("" when none).
std::string language_for_path(std::string_view path);

}  // namespace vc::analyzer
