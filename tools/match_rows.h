// Picking sports fixtures out of Markdown made from a web page: a line that
// names a home and an away team becomes a row, and the lines just above it
// supply the competition, kick-off time, tip and comparison link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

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

// [{competition, time, tip, home, away, link}, ...]
OrderedJson match_rows_json(const std::vector<MatchRow> &rows);

}  // namespace vc::tools
