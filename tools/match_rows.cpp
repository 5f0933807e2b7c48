#include "tools/match_rows.h"

#include <cstddef>
#include <unordered_set>

#include "base/regex.h"
#include "tools/commands.h"
#include "tools/markdown_text.h"

namespace vc::tools {
namespace {

const Regex &kickoff_time_re() {
  static const Regex re = Regex::fixed(R"(^\d{2}:\d{2}$)");
  return re;
}
const Regex &tip_outcome_re() {
  static const Regex re = Regex::fixed(R"(^(?:1X|X2|12|1|X|2)$)");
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

constexpr std::size_t npos = std::string_view::npos;

// The first position at or after `from` that holds `stop` or invalid UTF-8
// (or the end of the text): where a run of [^<stop>] ends. It remembers its
// last answer, so a caller asking from ever later positions reads the text
// once.
class RunEnd {
 public:
  RunEnd(std::string_view text, char stop) : text_(text), stop_(stop) {}

  std::size_t operator()(std::size_t from) {
    if (known_ && from >= from_ && from <= end_) return end_;
    std::size_t i = from;
    while (i < text_.size() && text_[i] != stop_) {
      const std::size_t n = char_size_at(text_, i);
      if (n == 0) break;
      i += n;
    }
    known_ = true;
    from_ = from;
    end_ = i;
    return i;
  }
  // Whether the run from `from` ends at the stop character itself.
  bool closed(std::size_t end) const { return end < text_.size() && text_[end] == stop_; }

 private:
  std::string_view text_;
  char stop_;
  bool known_ = false;
  std::size_t from_ = 0;
  std::size_t end_ = 0;
};

std::size_t skip_pattern_space(std::string_view text, std::size_t i) {
  while (const std::size_t n = pattern_space_at(text, i)) i += n;
  return i;
}

inline char ascii_fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the caseless match of `lower` (lower-case ASCII) at
// text[pos], or 0. Under Unicode case folding "s" also matches U+017F;
// none of the other letters used here has a non-ASCII case variant but "k".
std::size_t match_folded(std::string_view text, std::size_t pos, std::string_view lower) {
  std::size_t i = pos;
  for (const char l : lower) {
    if (i >= text.size()) return 0;
    if (l == 's' && text.compare(i, 2, "\xC5\xBF") == 0) {
      i += 2;
      continue;
    }
    if (ascii_fold(text[i]) != l) return 0;
    ++i;
  }
  return i - pos;
}

inline bool is_fixture_byte(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == ' ' || b == '.' || b == '+' ||
         b == '/' || b == '(' || b == ')';
}

}  // namespace

bool find_linked_teams(std::string_view t, std::string_view &home, std::string_view &away) {
  // Every "[" between one "]" (or invalid byte) and the next "]" at q leads
  // to the same q, and what must follow q depends on q alone; so the first
  // q that works gives the match, starting at the first "[" of its run that
  // leaves a non-empty home. What follows the link's ")" at r likewise
  // depends on r alone and is remembered for the last r.
  RunEnd link_end(t, ')');
  RunEnd away_end(t, ']');
  RunEnd away_link_end(t, ')');
  std::size_t tail_r = npos;
  bool tail_ok = false;
  std::size_t away_open = 0, away_close = 0;
  const auto tail = [&](std::size_t r) {
    std::size_t i = skip_pattern_space(t, r + 1);
    if (i >= t.size() || t[i] != '-') return false;
    i = skip_pattern_space(t, i + 1);
    if (i >= t.size() || t[i] != '[') return false;
    const std::size_t q2 = away_end(i + 1);
    if (!away_end.closed(q2) || q2 == i + 1 || q2 + 1 >= t.size() || t[q2 + 1] != '(') return false;
    if (!away_link_end.closed(away_link_end(q2 + 2))) return false;
    away_open = i;
    away_close = q2;
    return true;
  };

  std::size_t open = npos;  // first "[" since the last "]" or invalid byte
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '[') {
      if (open == npos) open = i;
      ++i;
      continue;
    }
    if (c != ']') {
      const std::size_t n = char_size_at(t, i);
      if (n == 0) open = npos;
      i += n == 0 ? 1 : n;
      continue;
    }
    const std::size_t q = i++;
    const std::size_t p = open;
    open = npos;
    if (p == npos || p + 1 == q || q + 1 >= t.size() || t[q + 1] != '(') continue;
    const std::size_t r = link_end(q + 2);
    if (!link_end.closed(r)) continue;
    if (r != tail_r) {
      tail_r = r;
      tail_ok = tail(r);
    }
    if (!tail_ok) continue;
    home = t.substr(p + 1, q - p - 1);
    away = t.substr(away_open + 1, away_close - away_open - 1);
    return true;
  }
  return false;
}

bool match_plain_teams(std::string_view t, std::string_view &home, std::string_view &away) {
  // Neither team holds a "-", so the line has exactly one.
  const std::size_t dash = t.find('-');
  if (dash == npos || t.find('-', dash + 1) != npos) return false;

  // Before the dash: the shortest home of at least two characters followed
  // by white space only.
  std::size_t count = 0;           // characters before the dash
  std::size_t third = dash;        // byte offset of the third character
  std::size_t run_count = 0;       // characters before the final white-space run
  std::size_t run_byte = npos;     // where that run starts
  for (std::size_t i = 0; i < dash;) {
    if (count == 2) third = i;
    const std::size_t n = char_size_at(t, i);
    if (n == 0) return false;
    if (pattern_space_at(t, i) != 0) {
      if (run_byte == npos) {
        run_byte = i;
        run_count = count;
      }
    } else {
      run_byte = npos;
    }
    i += n;
    ++count;
  }
  if (run_byte == npos) return false;
  const std::size_t home_count = run_count > 2 ? run_count : 2;
  if (home_count >= count) return false;
  const std::size_t home_end = home_count == run_count ? run_byte : third;

  // After the dash: as much white space as leaves an away of at least two
  // characters, and at least one.
  std::size_t after = 0;             // characters after the dash
  std::size_t spaces = 0;            // leading white-space characters among them
  std::size_t spaces_end = dash + 1;
  std::size_t last = npos, second_last = npos;
  bool leading = true;
  for (std::size_t i = dash + 1; i < t.size();) {
    const std::size_t n = char_size_at(t, i);
    if (n == 0) return false;
    if (leading && pattern_space_at(t, i) != 0) {
      ++spaces;
      spaces_end = i + n;
    } else {
      leading = false;
    }
    second_last = last;
    last = i;
    i += n;
    ++after;
  }
  if (spaces == 0 || after < 3) return false;
  const std::size_t away_start = spaces <= after - 2 ? spaces_end : second_last;

  home = t.substr(0, home_end);
  away = t.substr(away_start);
  return true;
}

bool is_competition_line(std::string_view t) {
  if (t.empty() || t[0] < 'A' || t[0] > 'Z') return false;
  // t[1, prefix_end) and t[suffix_start, end) are the longest runs of the
  // class after the first letter and at the end.
  std::size_t prefix_end = 1;
  while (prefix_end < t.size() && is_fixture_byte(static_cast<unsigned char>(t[prefix_end]))) ++prefix_end;
  std::size_t suffix_start = t.size();
  while (suffix_start > 1 && is_fixture_byte(static_cast<unsigned char>(t[suffix_start - 1]))) --suffix_start;
  // The separator "\s-\s" starts after at least one class character and
  // no later than the end of the prefix run.
  for (std::size_t i = 2; i <= prefix_end && i < t.size(); ++i) {
    const std::size_t first = pattern_space_at(t, i);
    if (first == 0) continue;
    std::size_t j = i + first;
    if (j >= t.size() || t[j] != '-') continue;
    const std::size_t second = pattern_space_at(t, j + 1);
    if (second == 0) continue;
    j += 1 + second;
    if (j >= suffix_start && j < t.size()) return true;
  }
  return false;
}

bool find_compare_teams_link(std::string_view t, std::string_view &link) {
  constexpr std::string_view kPath = "/compare/teams/";
  // The match lies within one run of characters other than ")" and white
  // space, and reaches its end; within a run only the first "http(s)://"
  // can start one, as later ones leave less room for the path.
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t run_start = i;
    std::size_t stop = 0;  // length of the character that ends the run
    while (i < t.size()) {
      if (t[i] == ')') {
        stop = 1;
        break;
      }
      const std::size_t n = char_size_at(t, i);
      if (n == 0) {
        stop = 1;
        break;
      }
      if ((stop = pattern_space_at(t, i)) != 0) break;
      i += n;
    }
    const std::size_t run_end = i;
    i += stop;

    std::size_t scheme_end = npos, start = run_start;
    for (; start + 7 <= run_end; ++start) {
      const std::size_t http = match_folded(t, start, "http");
      if (http == 0) continue;
      std::size_t n = match_folded(t, start + http, "s://");
      if (n == 0) n = match_folded(t, start + http, "://");
      if (n == 0) continue;
      scheme_end = start + http + n;
      break;
    }
    if (scheme_end == npos || scheme_end >= run_end) continue;
    for (std::size_t p = scheme_end + char_size_at(t, scheme_end); p < run_end; ++p) {
      const std::size_t n = match_folded(t, p, kPath);
      if (n != 0 && p + n < run_end) {
        link = t.substr(start, run_end - start);
        return true;
      }
    }
  }
  return false;
}

std::vector<MatchRow> extract_rows(std::string_view markdown) {
  const std::string normalised = markdown.find("\r\n") == std::string_view::npos
                                     ? std::string()
                                     : normalize_line_endings(markdown);
  const std::string_view text = normalised.empty() ? markdown : std::string_view(normalised);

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
    if (first >= 'A' && first <= 'Z' && is_competition_line(t)) {
      competition.note(index, t);
    }
    if (t.size() >= 5 && t.size() <= 17 && t.find(':') != std::string_view::npos &&
        found(kickoff_time_re().find(t, time_match))) {
      time.note(index, t);
    }
    if (t.size() <= 2 && found(tip_outcome_re().find(t, tip_match))) tip.note(index, t);
    std::string_view found_link;
    if (t.find("://") != std::string_view::npos && find_compare_teams_link(t, found_link)) link.note(index, found_link);

    std::string_view home, away;
    if ((t.find("](") != std::string_view::npos && find_linked_teams(t, home, away)) ||
        (t.find('-') != std::string_view::npos && match_plain_teams(t, home, away))) {
      home = trim_unicode(home);
      away = trim_unicode(away);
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

void write_json(JsonOut &out, const MatchRow &r) {
  JsonObj(out)
      .field("competition", r.competition)
      .field("time", r.time)
      .field("tip", r.tip)
      .field("home", r.home)
      .field("away", r.away)
      .field("link", r.link)
      .end();
}

void extract_match_rows(std::string_view markdown, JsonOut &out) { write_json(out, extract_rows(markdown)); }

}  // namespace vc::tools
