// Picking sports fixtures out of Markdown made from a web page: a line that
// names a home and an away team becomes a row, and the lines just above it
// supply the competition, kick-off time, tip and comparison link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"

namespace vc::tools {

struct MatchRow {
  std::string competition;
  std::string time;
  std::string tip;
  std::string home;
  std::string away;
  std::string link;
};

// Rows in the order of their fixture lines; the first row of each
// (time, home, away) wins.
std::vector<MatchRow> extract_rows(std::string_view markdown);

// The line tests behind extract_rows, each a single left-to-right scan (the
// line is the subject as a whole; "\s" is pattern white space, see
// is_pattern_space, and invalid UTF-8 matches nothing). Each gives what
// the pattern in its comment gives with leftmost-first backtracking.

// \[(?<home>[^\]]+)\]\([^)]*\)\s*-\s*\[(?<away>[^\]]+)\]\([^)]*\), anywhere.
bool find_linked_teams(std::string_view line, std::string_view &home, std::string_view &away);
// ^(?<home>[^-]{2,}?)\s+-\s+(?<away>[^-]{2,}?)$
bool match_plain_teams(std::string_view line, std::string_view &home, std::string_view &away);
// ^[A-Z][-A-Z0-9 .+/()]+\s-\s[-A-Z0-9 .+/()]+$
bool is_competition_line(std::string_view line);
// (?i)https?://[^)\s]+/compare/teams/[^)\s]+, anywhere (caseless as in
// Unicode: "s" also matches U+017F).
bool find_compare_teams_link(std::string_view line, std::string_view &link);

// [{competition, time, tip, home, away, link}, ...]
OrderedJson match_rows_json(const std::vector<MatchRow> &rows);
// One row as the streaming writer puts it: the same members in the same order.
void write_json(JsonOut &out, const MatchRow &row);

}  // namespace vc::tools
