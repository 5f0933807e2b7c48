#include "tools/markdown_sections.h"

#include <cstring>

#include "tools/commands.h"
#include "tools/markdown_text.h"

namespace vc::tools {
namespace {

// One section of the reply, its text a view into the document.
struct SectionView {
  std::size_t index;
  std::size_t start;
  std::size_t end;
  std::string_view markdown;
};

void write_json(JsonOut &out, const SectionView &s) {
  JsonObj(out).field("index", s.index).field("start", s.start).field("end", s.end).field("markdown", s.markdown).end();
}

// Whether the line, trimmed at both ends, is a run of three or more of one
// of "-", "*", "_". `lead` is the line without its leading white space.
bool is_separator(std::string_view lead) {
  const char c = lead.front();
  std::size_t n = 0;
  while (n < lead.size() && lead[n] == c) ++n;
  if (n < 3) return false;
  if (n == lead.size()) return true;
  // Only white space may follow the run.
  return trim_end_fast(lead).size() == n;
}

// The fence marker that a line (without its leading white space) opens, or
// an empty view.
inline std::string_view opened_marker(std::string_view lead) {
  switch (lead.front()) {
    case '`': return starts_with(lead, "```") ? std::string_view("```") : std::string_view();
    case '~': return starts_with(lead, "~~~") ? std::string_view("~~~") : std::string_view();
    case '&': return starts_with(lead, "&&&&") ? std::string_view("&&&&") : std::string_view();
    case '$': return starts_with(lead, "$$$$") ? std::string_view("$$$$") : std::string_view();
    default: return {};
  }
}

// Byte range of one line: [start, end), `next` is where the following line
// starts (past the line feed), or text.size() + 1 after the last line.
struct Line {
  std::size_t start;
  std::size_t end;
  std::size_t next;
};

inline Line line_at(std::string_view text, std::size_t start) {
  if (start >= text.size()) return {text.size(), text.size(), text.size() + 1};
  const void *lf = std::memchr(text.data() + start, '\n', text.size() - start);
  if (lf == nullptr) return {start, text.size(), text.size() + 1};
  const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(lf) - text.data());
  return {start, end, end + 1};
}

// The offset just past the front-matter block, or 0 when there is none.
std::size_t front_matter_end(std::string_view text) {
  if (!starts_with(text, "---\n")) return 0;
  for (std::size_t pos = 4; pos <= text.size();) {
    const Line line = line_at(text, pos);
    if (trim_fast(text.substr(line.start, line.end - line.start)) == "---") return line.next;
    pos = line.next;
  }
  return 0;
}

// The sections of normalised text as [start, end) ranges.
std::vector<std::pair<std::size_t, std::size_t>> section_ranges(std::string_view text) {
  const std::size_t n = text.size();
  // Separator lines as [start, next) ranges.
  std::vector<std::pair<std::size_t, std::size_t>> separators;
  std::string_view open_marker;
  for (std::size_t pos = front_matter_end(text); pos <= n;) {
    const Line line = line_at(text, pos);
    pos = line.next;
    if (line.end == line.start) continue;
    const std::string_view lead = trim_start_fast(text.substr(line.start, line.end - line.start));
    if (lead.empty()) continue;
    if (!open_marker.empty()) {
      if (starts_with(lead, open_marker)) open_marker = {};
      continue;
    }
    const std::string_view marker = opened_marker(lead);
    if (!marker.empty()) {
      open_marker = marker;
      continue;
    }
    const char c = lead.front();
    if ((c == '-' || c == '*' || c == '_') && is_separator(lead)) separators.emplace_back(line.start, line.next);
  }

  // The separators' list becomes the sections' list in place.
  std::size_t cursor = 0;
  for (auto &range : separators) {
    const std::size_t next = range.second;
    range = {cursor, range.first};
    cursor = next < n ? next : n;
  }
  separators.emplace_back(cursor, n);
  return separators;
}

// Calls f(normalised text) with the text, normalising line endings only
// where needed.
template <class F>
auto with_normalised(std::string_view markdown, F &&f) {
  if (markdown.find("\r\n") == std::string_view::npos) return f(markdown);
  const std::string normalised = normalize_line_endings(markdown);
  return f(std::string_view(normalised));
}

}  // namespace

std::vector<MarkdownSection> split_markdown_sections(std::string_view markdown) {
  return with_normalised(markdown, [](std::string_view text) {
    std::vector<MarkdownSection> sections;
    const auto ranges = section_ranges(text);
    sections.reserve(ranges.size());
    for (const auto &[start, end] : ranges) {
      sections.push_back({sections.size(), start, end, std::string(text.substr(start, end - start))});
    }
    return sections;
  });
}

OrderedJson markdown_sections_json(const std::vector<MarkdownSection> &sections) {
  OrderedJson out = OrderedJson::array();
  for (const MarkdownSection &s : sections) {
    out.push_back(OrderedJson{{"index", s.index}, {"start", s.start}, {"end", s.end}, {"markdown", s.markdown}});
  }
  return out;
}

void write_markdown_sections(JsonOut &out, std::string_view markdown) {
  with_normalised(markdown, [&out](std::string_view text) {
    const auto ranges = section_ranges(text);
    JsonArr array(out);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const auto [start, end] = ranges[i];
      array.item(SectionView{i, start, end, text.substr(start, end - start)});
    }
    array.end();
  });
}

void split_markdown_into_sections(std::string_view markdown, JsonOut &out) { write_markdown_sections(out, markdown); }

}  // namespace vc::tools
