#include "tools/preview_rewrite.h"

#include <unicode/uchar.h>

#include "base/base64.h"
#include "base/regex.h"
#include "base/text.h"
#include "tools/commands.h"
#include "tools/markdown_text.h"

namespace vc::tools {
namespace {

constexpr std::string_view kMissingAssetUrl =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";
constexpr std::string_view kInvalidVideo = "\n<span class=\"text-xs text-muted\">Invalid YouTube embed.</span>\n";

const Regex &asset_link_re() {
  static const Regex re = Regex::fixed(R"(asset://([a-zA-Z0-9-]+))");
  return re;
}
const Regex &table_meta_comment_re() {
  static const Regex re = Regex::fixed(R"((?i)^<!--\s*+qel:table\b([\s\S]*?)-->\s*+$)");
  return re;
}
const Regex &table_meta_body_re() {
  static const Regex re = Regex::fixed(R"((?i)^table\b((?>[\s\S]*=).*+)$)");
  return re;
}

std::size_t ampersand_run(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == '&') ++n;
  return n;
}

// Whether a trimmed line closes an ampersand fence opened by a run of
// `run` ampersands: nothing but "&", at least as many.
bool closes_ampersand_fence(std::string_view trimmed, std::size_t run) {
  return !trimmed.empty() && ampersand_run(trimmed) == trimmed.size() && trimmed.size() >= run;
}

inline bool is_word_byte(unsigned char c) {
  return is_ascii_alnum(c) || c == '-' || c == '_';
}

// Whether the first word of `rest` (up to the first white space) consists
// only of ASCII letters, digits, "-" and "_". `rest` starts with no white
// space; an empty `rest` qualifies.
bool first_word_is_plain(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    const auto b = static_cast<unsigned char>(rest[i]);
    if (is_word_byte(b)) {
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t j = i;
    return next_code_point(rest, j, c) && is_unicode_white_space(c);
  }
  return true;
}

enum class Fence { None, Backtick, Tilde, Ampersand };

// Pass 1: asset links outside fences become their URLs.
std::string rewrite_assets(std::string_view text, const AssetMap &asset_map) {
  const Regex &re = asset_link_re();
  RegexMatch match(re);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  Fence fence = Fence::None;
  std::size_t run = 0;
  bool first = true;
  for_each_line(text, [&](std::string_view line) {
    if (!first) out.push_back('\n');
    first = false;
    const std::string_view lead = trim_start_fast(line);
    switch (fence) {
      case Fence::Backtick:
        if (starts_with(lead, "```")) fence = Fence::None;
        out.append(line);
        return;
      case Fence::Tilde:
        if (starts_with(lead, "~~~")) fence = Fence::None;
        out.append(line);
        return;
      case Fence::Ampersand:
        if (closes_ampersand_fence(trim_end_fast(lead), run)) fence = Fence::None;
        out.append(line);
        return;
      case Fence::None:
        break;
    }
    if (starts_with(lead, "```")) {
      fence = Fence::Backtick;
      out.append(line);
      return;
    }
    if (starts_with(lead, "~~~")) {
      fence = Fence::Tilde;
      out.append(line);
      return;
    }
    const std::size_t amps = ampersand_run(lead);
    if (amps >= 4 && first_word_is_plain(trim_start_fast(trim_end_fast(lead).substr(amps)))) {
      fence = Fence::Ampersand;
      run = amps;
      out.append(line);
      return;
    }
    // An ordinary line.
    if (line.find("asset://") == std::string_view::npos) {
      out.append(line);
      return;
    }
    std::size_t copied = 0;
    while (copied < line.size() && found(re.find(line, copied, match))) {
      out.append(line, copied, match.start() - copied);
      const auto url = asset_map.find(match[1]);
      out.append(url == asset_map.end() ? kMissingAssetUrl : std::string_view(url->second));
      copied = match.end();
    }
    out.append(line, copied);
  });
  return out;
}

// Replaces every block of `info` with what replace(body, out) appends.
template <class Replace>
void replace_fence_blocks(std::string &text, std::string_view info, Replace &&replace) {
  FenceBlockFinder finder(text, info);
  FenceBlockFinder::Block block;
  std::string out;
  std::size_t copied = 0;  // text[0, copied) is already in out
  bool any = false;
  while (finder.find(copied, block)) {
    if (!any) out.reserve(text.size() + text.size() / 8);
    any = true;
    out.append(text, copied, block.start - copied);
    replace(std::string_view(text).substr(block.body_start, block.body_end - block.body_start), out);
    copied = block.end;
  }
  if (!any) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// Pass 2: Mermaid fences in the first column become ::Mermaid blocks.
void rewrite_mermaid(std::string &text) {
  replace_fence_blocks(text, "mermaid", [](std::string_view m, std::string &out) {
    const std::string body = normalize_line_endings(m);
    out += "\n::Mermaid\n---\ncode: |\n";
    // Lines of the body; a final line feed starts no further line.
    std::string_view rest = body;
    bool first = true;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      if (!first) out.push_back('\n');
      first = false;
      out += "  ";
      out.append(rest.substr(0, lf));
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
    out += "\n---\n::\n";
  });
}

bool is_alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A bare id: at least 6 bytes of letters, digits, "-" and "_".
bool is_bare_video_id(std::string_view line) {
  if (line.size() < 6) return false;
  for (std::size_t i = 0; i < line.size();) {
    char32_t c = 0;
    if (!next_code_point(line, i, c)) return false;
    if (c != '-' && c != '_' && !is_alphanumeric(c)) return false;
  }
  return true;
}

// The text after the first `marker` up to the next one (or the end), cut
// before the first `stop`.
std::string_view after_marker(std::string_view line, std::string_view marker, char stop) {
  std::string_view rest = line.substr(line.find(marker) + marker.size());
  rest = rest.substr(0, rest.find(marker));
  return rest.substr(0, rest.find(stop));
}

std::string_view video_id(std::string_view body) {
  const std::string_view trimmed = trim_unicode(body);
  const std::string_view line = trimmed.substr(0, trimmed.find('\n'));
  if (is_bare_video_id(line)) return line;
  if (line.find("v=") != std::string_view::npos) return after_marker(line, "v=", '&');
  if (line.find("youtu.be/") != std::string_view::npos) return after_marker(line, "youtu.be/", '?');
  return {};
}

// Pass 3: video fences become ::QelYouTube blocks.
void rewrite_videos(std::string &text) {
  replace_fence_blocks(text, "vellumcraft-youtube", [](std::string_view body, std::string &out) {
    const std::string_view id = video_id(body);
    if (id.empty()) {
      out += kInvalidVideo;
      return;
    }
    out += "\n::QelYouTube{video-id=\"";
    out += id;
    out += "\" start=\"0\"}\n::\n";
  });
}

// The meta text of a table meta line (trimmed), or false.
bool table_meta(std::string_view trimmed, RegexMatch &comment, RegexMatch &body, std::string &meta) {
  if (trimmed.empty()) return false;
  const char c = trimmed.front();
  if (c == '<' && found(table_meta_comment_re().find(trimmed, comment))) {
    meta = "qel:table";
    meta += comment[1];
    return true;
  }
  if ((c == 't' || c == 'T') && found(table_meta_body_re().find(trimmed, body))) {
    meta = "qel:table ";
    meta += trim_unicode(body[1]);
    return true;
  }
  return false;
}

// Pass 4: table meta lines outside ampersand fences become hidden spans.
std::string rewrite_table_meta(const std::string &text) {
  RegexMatch comment(table_meta_comment_re());
  RegexMatch body(table_meta_body_re());
  std::string out;
  out.reserve(text.size());
  std::string meta;
  bool in_fence = false;
  std::size_t run = 0;
  bool first = true;
  for_each_line(text, [&](std::string_view line) {
    if (!first) out.push_back('\n');
    first = false;
    const std::string_view lead = trim_start_fast(line);
    if (in_fence) {
      if (closes_ampersand_fence(trim_end_fast(lead), run)) in_fence = false;
      out.append(line);
      return;
    }
    const std::size_t amps = ampersand_run(lead);
    if (amps >= 4) {
      in_fence = true;
      run = amps;
      out.append(line);
      return;
    }
    if (!table_meta(trim_end_fast(lead), comment, body, meta)) {
      out.append(line);
      return;
    }
    out += "<span class=\"hidden\" data-export-ignore data-qel-table-meta64=\"";
    out += base64_encode(meta);
    out += "\"></span>";
  });
  return out;
}

}  // namespace

FenceBlockFinder::FenceBlockFinder(std::string_view text, std::string_view info)
    : text_(text), opener_("```" + std::string(info)) {}

bool FenceBlockFinder::find(std::size_t from, Block &block) {
  for (std::size_t s = from; s < text_.size(); ++s) {
    s = text_.find(opener_, s);
    if (s == std::string_view::npos) return false;
    if ((s == 0 || text_[s - 1] == '\n') && match_at(s, block)) return true;
  }
  return false;
}

bool FenceBlockFinder::match_at(std::size_t start, Block &block) {
  // The white space after the info word, and the last two line feeds in it.
  std::size_t last = std::string_view::npos, previous = std::string_view::npos;
  std::size_t i = start + opener_.size();
  while (const std::size_t n = pattern_space_at(text_, i)) {
    if (text_[i] == '\n') {
      previous = last;
      last = i;
    }
    i += n;
  }
  if (last == std::string_view::npos) return false;
  // The body starts after the last of those line feeds when a closing line
  // follows with no invalid UTF-8 before it...
  const std::size_t close = close_at(last + 1);
  if (close != std::string_view::npos && invalid_at(last + 1) >= close) {
    block = {start, close + 4, last + 1, close};
    return true;
  }
  // ...or else only when that line feed is itself the closing one, right
  // before "```", and an earlier one starts the body.
  if (previous != std::string_view::npos && last + 1 == i && text_.compare(i, 3, "```") == 0) {
    block = {start, last + 4, previous + 1, last};
    return true;
  }
  return false;
}

std::size_t FenceBlockFinder::close_at(std::size_t from) {
  if (from < close_from_ || (close_ != std::string_view::npos && from > close_)) {
    close_from_ = from;
    close_ = text_.find("\n```", from);
  }
  return close_;
}

std::size_t FenceBlockFinder::invalid_at(std::size_t from) {
  if (from < invalid_from_ || from > invalid_) {
    std::size_t i = from;
    while (i < text_.size()) {
      const std::size_t n = char_size_at(text_, i);
      if (n == 0) break;
      i += n;
    }
    invalid_from_ = from;
    invalid_ = i;
  }
  return invalid_;
}

std::string rewrite_preview(std::string_view markdown, const AssetMap &asset_map) {
  std::string text = markdown.find("\r\n") == std::string_view::npos
                         ? rewrite_assets(markdown, asset_map)
                         : rewrite_assets(normalize_line_endings(markdown), asset_map);
  rewrite_mermaid(text);
  rewrite_videos(text);
  return rewrite_table_meta(text);
}

Result<std::string> rewrite_preview_markdown(const std::string &markdown,
                                             const std::map<std::string, std::string> &asset_map) {
  AssetMap assets;
  assets.reserve(asset_map.size());
  for (const auto &[id, url] : asset_map) assets.emplace(id, url);
  return rewrite_preview(markdown, assets);
}

}  // namespace vc::tools
