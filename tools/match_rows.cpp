#include "tools/match_rows.h"

#include <unordered_set>

#include "base/regex.h"
#include "tools/commands.h"
#include "tools/markdown_text.h"

namespace vc::tools {
namespace {

// A fixed pattern and the numbers of its named team groups.
struct TeamPattern {
  Regex re;
  int home;
  int away;
  explicit TeamPattern(std::string_view pattern)
      : re(Regex::fixed(pattern)), home(re.group_index("home")), away(re.group_index("away")) {}
};

const TeamPattern &linked_home_away_re() {
  static const TeamPattern p(R"(\[(?P<home>[^\]]+)\]\([^)]*\)\s*-\s*\[(?P<away>[^\]]+)\]\([^)]*\))");
  return p;
}
const TeamPattern &home_away_re() {
  static const TeamPattern p(R"(^(?P<home>[^-]{2,}?)\s+-\s+(?P<away>[^-]{2,}?)$)");
  return p;
}
const Regex &uppercase_fixture_re() {
  static const Regex re = Regex::fixed(R"(^[A-Z][-A-Z0-9 .+/()]+\s-\s[-A-Z0-9 .+/()]+$)");
  return re;
}
const Regex &kickoff_time_re() {
  static const Regex re = Regex::fixed(R"(^\d{2}:\d{2}$)");
  return re;
}
const Regex &tip_outcome_re() {
  static const Regex re = Regex::fixed(R"(^(?:1X|X2|12|1|X|2)$)");
  return re;
}
const Regex &compare_teams_link_re() {
  static const Regex re = Regex::fixed(R"((?i)(https?://[^)\s]+/compare/teams/[^)\s]+))");
  return re;
}

// Look-back reach of each member, in lines above the fixture line.
constexpr std::size_t kCompetitionReach = 80;
constexpr std::size_t kTimeReach = 20;
constexpr std::size_t kTipReach = 20;
constexpr std::size_t kLinkReach = 30;

// The nearest line so far that fits one member's pattern. Scanning the
// lines in order and keeping the last fit gives, for every fixture line,
// the first fit of a backward search.
struct Nearest {
  bool seen = false;
  std::size_t line = 0;
  std::string_view value;

  void note(std::size_t i, std::string_view v) {
    seen = true;
    line = i;
    value = v;
  }
  std::string within(std::size_t i, std::size_t reach) const {
    return seen && i - line <= reach ? std::string(value) : std::string();
  }
};

}  // namespace

std::vector<MatchRow> extract_rows(std::string_view markdown) {
  const std::string normalised = markdown.find("\r\n") == std::string_view::npos
                                     ? std::string()
                                     : normalize_line_endings(markdown);
  const std::string_view text = normalised.empty() ? markdown : std::string_view(normalised);

  const TeamPattern &linked = linked_home_away_re();
  const TeamPattern &plain = home_away_re();
  RegexMatch linked_match(linked.re);
  RegexMatch plain_match(plain.re);
  RegexMatch scratch(compare_teams_link_re());
  RegexMatch competition_match(uppercase_fixture_re());
  RegexMatch time_match(kickoff_time_re());
  RegexMatch tip_match(tip_outcome_re());

  Nearest competition, time, tip, link;
  std::vector<MatchRow> rows;
  std::unordered_set<std::string> keys;
  std::size_t i = 0;
  for_each_line(text, [&](std::string_view line) {
    const std::size_t index = i++;
    const std::string_view t = trim_fast(line);
    if (t.empty()) return;

    // The fixture line itself is the first line each look-back examines.
    const unsigned char first = static_cast<unsigned char>(t.front());
    if (first >= 'A' && first <= 'Z' && found(uppercase_fixture_re().find(t, competition_match))) {
      competition.note(index, t);
    }
    if (t.size() >= 5 && t.size() <= 17 && t.find(':') != std::string_view::npos &&
        found(kickoff_time_re().find(t, time_match))) {
      time.note(index, t);
    }
    if (t.size() <= 2 && found(tip_outcome_re().find(t, tip_match))) tip.note(index, t);
    if (t.find("://") != std::string_view::npos && found(compare_teams_link_re().find(t, scratch))) {
      link.note(index, scratch[1]);
    }

    std::string_view home, away;
    if (t.find("](") != std::string_view::npos && found(linked.re.find(t, linked_match))) {
      home = trim_unicode(linked_match[linked.home]);
      away = trim_unicode(linked_match[linked.away]);
    } else if (t.find('-') != std::string_view::npos && found(plain.re.find(t, plain_match))) {
      home = trim_unicode(plain_match[plain.home]);
      away = trim_unicode(plain_match[plain.away]);
    }
    if (home.empty() || away.empty()) return;

    MatchRow row{competition.within(index, kCompetitionReach), time.within(index, kTimeReach),
                 tip.within(index, kTipReach), std::string(home), std::string(away),
                 link.within(index, kLinkReach)};
    std::string key = row.time + "::" + row.home + "::" + row.away;
    if (!keys.insert(std::move(key)).second) return;
    rows.push_back(std::move(row));
  });
  return rows;
}

OrderedJson match_rows_json(const std::vector<MatchRow> &rows) {
  OrderedJson out = OrderedJson::array();
  for (const MatchRow &r : rows) {
    out.push_back(OrderedJson{{"competition", r.competition}, {"time", r.time}, {"tip", r.tip},
                              {"home", r.home}, {"away", r.away}, {"link", r.link}});
  }
  return out;
}

Result<OrderedJson> extract_match_rows(const std::string &markdown) {
  return match_rows_json(extract_rows(markdown));
}

}  // namespace vc::tools
