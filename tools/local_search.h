// Searching the Markdown files under a folder line by line, for the
// assistant's local-search tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "tools/line_pattern.h"

namespace vc::tools {

struct SearchLineMatch {
  std::uint64_t line_number = 0;  // from 1
  std::string line_text;          // trimmed of white space
};

struct SearchFileResult {
  std::string path;   // relative to the searched folder
  std::string title;  // the last "# " or "## " heading in lines 1 to 20, else the file name
  std::vector<SearchLineMatch> matches;
  // Lines the pattern could not be tried on within its work limit; written
  // as "skippedLines" only when there are any. A file with skipped lines is
  // listed even without a match.
  std::uint64_t skipped_lines = 0;
};

void write_json(JsonOut &out, const SearchLineMatch &match);
void write_json(JsonOut &out, const SearchFileResult &result);

// What a line must contain: a compiled pattern, used from every worker at
// once. A literal query keeps its text too, for the exact-text search that
// gives the same lines as the pattern.
struct LineMatcher {
  LinePattern pattern;
  std::optional<std::string> literal;
};

// A user's pattern (is_regex) or literal text (escaped), compiled with the
// engine's defaults. Failures: "Invalid regex: " or "Invalid query: " and
// the engine's text.
Result<LineMatcher> build_line_matcher(std::string_view query, bool is_regex);

// The matching lines of one file's text and its title rule, as the search
// applies them to each file. `title` comes in as the file name and is
// replaced by a heading that sets one. Lines the pattern could not be tried
// on within its work limit are counted in `skipped_lines`.
void search_text(std::string_view text, const LineMatcher &matcher, LinePattern::Scratch &scratch, std::string &title,
                 std::vector<SearchLineMatch> &matches, std::uint64_t &skipped_lines);

// The candidate files under `root`, in walk order: regular files named
// "*.md" (case-sensitive), ignore rules honoured, links not followed.
std::vector<std::string> collect_markdown_files(const std::string &root);

// Reads and searches the files on the shared data-parallel pool; results in
// list order. A file that cannot be read or is not UTF-8 is left out.
std::vector<SearchFileResult> search_files_parallel(const std::vector<std::string> &files, const LineMatcher &matcher,
                                                    const std::string &root);

// The command body. Failures, all before the walk: "Invalid workspace path",
// "Invalid regex: ", "Invalid query: ".
Result<std::vector<SearchFileResult>> search_workspace_local(const std::string &root_path, std::string_view query,
                                                             bool is_regex);

}  // namespace vc::tools
