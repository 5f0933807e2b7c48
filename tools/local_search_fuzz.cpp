// Fuzzes the local search's query handling and line scan. The input is a
// flag byte, the query up to the first NUL byte, and a file's text after
// it. A user pattern must compile or fail with a message; the lines the
// search finds must be the lines its engine accepts one at a time, and
// wherever both the linear engine and the backtracking one answer for a
// line, they must agree. A literal query must find exactly the lines the
// escaped pattern finds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "base/text.h"
#include "tools/local_search.h"

using vc::tools::LineMatcher;
using vc::tools::LinePattern;
using vc::tools::SearchLineMatch;

namespace {

bool same(const std::vector<SearchLineMatch> &a, const std::vector<SearchLineMatch> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].line_number != b[i].line_number || a[i].line_text != b[i].line_text) return false;
  }
  return true;
}

// Each line's verdict from the engine alone and from PCRE2 alone (with a
// work limit of its own): the first must be what the scan found.
void check_lines(std::string_view query, std::string_view text, const LinePattern &pattern,
                 const std::vector<SearchLineMatch> &found, std::uint64_t skipped) {
  vc::RegexOptions options;
  options.match_limit = 200'000;
  auto reference = vc::Regex::compile(query, options);
  if (!reference.ok()) __builtin_trap();  // the engine took it
  vc::RegexMatch reference_match(*reference);
  LinePattern::Scratch scratch(pattern);
  std::size_t next = 0;
  std::uint64_t own_skipped = 0;
  vc::tools::for_each_line(text, [&](std::uint64_t number, std::string_view line) {
    const std::optional<bool> verdict = pattern.matches_line(line, scratch);
    const bool listed = next < found.size() && found[next].line_number == number;
    next += listed;
    if (!verdict) {
      ++own_skipped;
      if (listed) __builtin_trap();
    } else if (*verdict != listed) {
      std::fprintf(stderr, "line %llu: the scan and the line disagree\n", static_cast<unsigned long long>(number));
      __builtin_trap();
    }
    const auto expected = reference->find(line, reference_match);
    if (verdict && expected.ok() && *expected != *verdict) {
      std::fprintf(stderr, "line %llu: the engines disagree\n", static_cast<unsigned long long>(number));
      __builtin_trap();
    }
  });
  if (next != found.size() || own_skipped != skipped) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const bool is_regex = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view query = rest.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  if (!vc::is_valid_utf8(text)) return 0;  // the search leaves such files out

  auto matcher = vc::tools::build_line_matcher(query, is_regex);
  if (!matcher.ok()) {
    if (matcher.error().rfind(is_regex ? "Invalid regex: " : "Invalid query: ", 0) != 0) __builtin_trap();
    return 0;
  }
  std::string title;
  std::vector<SearchLineMatch> found;
  std::uint64_t skipped = 0;
  LinePattern::Scratch scratch(matcher->pattern);
  vc::tools::search_text(text, *matcher, scratch, title, found, skipped);
  if (is_regex) {
    check_lines(query, text, matcher->pattern, found, skipped);
    return 0;
  }
  if (skipped != 0) __builtin_trap();  // an escaped literal never backtracks

  // The same query through the pattern alone.
  auto again = vc::tools::build_line_matcher(query, false);
  LineMatcher pattern_only{std::move(again->pattern), std::nullopt};
  std::string title2;
  std::vector<SearchLineMatch> expected;
  LinePattern::Scratch scratch2(pattern_only.pattern);
  vc::tools::search_text(text, pattern_only, scratch2, title2, expected, skipped);
  if (title != title2 || !same(found, expected) || skipped != 0) __builtin_trap();
  return 0;
}
