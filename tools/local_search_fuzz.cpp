// Fuzzes the local search's query handling and line scan. The input is a
// flag byte, the query up to the first NUL byte, and a file's text after
// it. A user pattern must compile or fail with a message, and either match
// or stop at a work limit; a literal query must find exactly the lines the
// escaped pattern finds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/local_search.h"

using vc::tools::LineMatcher;
using vc::tools::SearchLineMatch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const bool is_regex = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view query = rest.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

  auto matcher = vc::tools::build_line_matcher(query, is_regex);
  if (!matcher.ok()) {
    if (matcher.error().rfind(is_regex ? "Invalid regex: " : "Invalid query: ", 0) != 0) __builtin_trap();
    return 0;
  }
  std::string title;
  std::vector<SearchLineMatch> found;
  std::uint64_t failed_line = 0;
  vc::RegexMatch scratch(matcher->regex);
  const auto searched = vc::tools::search_text(text, *matcher, scratch, title, found, failed_line);
  if (is_regex) return 0;
  if (!searched.ok()) __builtin_trap();  // an escaped literal never backtracks

  // The same query through the pattern alone.
  auto again = vc::tools::build_line_matcher(query, false);
  LineMatcher pattern_only{std::move(again->regex), std::nullopt};
  std::string title2;
  std::vector<SearchLineMatch> expected;
  vc::RegexMatch scratch2(pattern_only.regex);
  if (!vc::tools::search_text(text, pattern_only, scratch2, title2, expected, failed_line).ok()) __builtin_trap();
  if (title != title2 || found.size() != expected.size()) __builtin_trap();
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].line_number != expected[i].line_number || found[i].line_text != expected[i].line_text) {
      __builtin_trap();
    }
  }
  return 0;
}
