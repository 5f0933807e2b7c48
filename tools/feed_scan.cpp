// The feed discovery's scanners: each finds what its pattern in feeds.h
// finds, in one pass over the text, without backtracking. Letters match in
// either case as the patterns' (?i) has them, which for the ASCII letters
// used here means the other ASCII case, plus U+212A KELVIN SIGN for "k" and
// U+017F LATIN SMALL LETTER LONG S for "s". \w is a letter, a number or
// "_"; \s is a White_Space character or U+180E; \b stands between a \w
// character and one that is not (or an end of the text).
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "tools/feeds.h"

namespace vc::tools {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The character at byte i and its length; a byte that starts no valid
// sequence counts as one character that is no letter and no space.
char32_t char_at(std::string_view text, std::size_t i, std::size_t &length) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  std::size_t j = i;
  char32_t c = 0;
  if (next_code_point(text, j, c)) {
    length = j - i;
    return c;
  }
  length = 1;
  return 0xFFFD;
}

bool word_char(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c) || c == '_';
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool space_char(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c == 0x180E || is_unicode_white_space(c);
}

// Whether a \w character ends just before byte i.
bool word_before(std::string_view text, std::size_t i) {
  if (i == 0) return false;
  std::size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t length = 0;
  const char32_t c = char_at(text, start, length);
  return start + length == i && word_char(c);
}

bool word_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return false;
  std::size_t length = 0;
  return word_char(char_at(text, i, length));
}

std::size_t skip_spaces(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    std::size_t length = 0;
    if (!space_char(char_at(text, i, length))) break;
    i += length;
  }
  return i;
}

// Where `word` (lower-case ASCII) ends when it stands at byte i in either
// case, else npos.
std::size_t caseless_at(std::string_view text, std::size_t i, std::string_view word) {
  for (const char w : word) {
    if (i >= text.size()) return npos;
    const char c = text[i];
    if (c == w || (is_ascii_alpha(static_cast<unsigned char>(w)) && c == w - 32)) {
      ++i;
    } else if (w == 'k' && text.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (w == 's' && text.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return npos;
    }
  }
  return i;
}

// A tag's start: "<" and `name` in either case, then \b. npos if none.
std::size_t find_tag_start(std::string_view text, std::size_t from, std::string_view name, std::size_t &after) {
  for (std::size_t lt = text.find('<', from); lt != npos; lt = text.find('<', lt + 1)) {
    const std::size_t end = caseless_at(text, lt + 1, name);
    if (end != npos && !word_at(text, end)) {
      after = end;
      return lt;
    }
  }
  return npos;
}

// ("[^"]*"|'[^']*'|[^\s>]+) at byte v, the first alternative that lets
// `rest_matches(end)` hold; its end, or npos.
template <class Rest>
std::size_t attribute_value_end(std::string_view text, std::size_t v, Rest rest_matches) {
  if (v >= text.size()) return npos;
  if (text[v] == '"' || text[v] == '\'') {
    const std::size_t close = text.find(text[v], v + 1);
    if (close != npos && rest_matches(close + 1)) return close + 1;
  }
  std::size_t w = v;
  while (w < text.size()) {
    std::size_t length = 0;
    const char32_t c = char_at(text, w, length);
    if (c == '>' || space_char(c)) break;
    w += length;
  }
  return w > v && rest_matches(w) ? w : npos;
}

// Whether the lower-cased address has one of the endings at some place,
// followed by "?", "#" or the end of the text.
bool has_ending(std::string_view href, std::initializer_list<std::string_view> endings) {
  for (std::size_t i = 0; i < href.size(); ++i) {
    if (href[i] != '.' && href[i] != '/') continue;
    for (const std::string_view ending : endings) {
      const std::size_t end = caseless_at(href, i, ending);
      if (end != npos && (end == href.size() || href[end] == '?' || href[end] == '#')) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> find_link_tags(std::string_view page) {
  std::vector<std::string> tags;
  std::size_t from = 0;
  for (;;) {
    std::size_t after = 0;
    const std::size_t start = find_tag_start(page, from, "link", after);
    if (start == npos) break;
    const std::size_t close = page.find('>', after);
    if (close == npos) break;  // no later tag can close either
    tags.emplace_back(page.substr(start, close + 1 - start));
    from = close + 1;
  }
  return tags;
}

std::map<std::string, std::string> parse_tag_attributes(std::string_view tag) {
  std::map<std::string, std::string> attributes;
  std::size_t i = 0;
  while (i < tag.size()) {
    std::size_t length = 0;
    if (!word_char(char_at(tag, i, length))) {
      i += length;
      continue;
    }
    // The name runs to the end of the [\w:-] run whatever the start, so a
    // start that fails fails for every later start in the run.
    std::size_t name_end = i + length;
    while (name_end < tag.size()) {
      const char32_t c = char_at(tag, name_end, length);
      if (c != ':' && c != '-' && !word_char(c)) break;
      name_end += length;
    }
    const std::size_t equals = skip_spaces(tag, name_end);
    if (equals < tag.size() && tag[equals] == '=') {
      const std::size_t v = skip_spaces(tag, equals + 1);
      const std::size_t end = attribute_value_end(tag, v, [](std::size_t) { return true; });
      if (end != npos) {
        attributes[ascii_lower(tag.substr(i, name_end - i))] = unquote_attribute(tag.substr(v, end - v));
        i = end;
        continue;
      }
    }
    i = name_end;
  }
  return attributes;
}

namespace {

// Whether "</a>", in any letter case, stands at page[i].
bool closes_anchor_at(std::string_view page, std::size_t i) {
  return i + 4 <= page.size() && page[i] == '<' && page[i + 1] == '/' && (page[i + 2] == 'a' || page[i + 2] == 'A') &&
         page[i + 3] == '>';
}

}  // namespace

std::vector<PageAnchor> find_anchors(std::string_view page) {
  std::vector<PageAnchor> anchors;
  // Every anchor ends at a "</a>", so only an opening tag that ends by the
  // last one can begin an anchor, and its text runs to the first one after
  // it: the tags are searched in the page up to the last "</a>".
  std::size_t last_close = page.rfind("</");
  while (last_close != npos && !closes_anchor_at(page, last_close)) {
    last_close = last_close == 0 ? npos : page.rfind("</", last_close - 1);
  }
  if (last_close == npos) return anchors;
  const std::string_view tags = page.substr(0, last_close);
  const std::size_t last_gt = tags.rfind('>');
  auto closes_after = [&](std::size_t end) { return last_gt != npos && last_gt >= end; };
  std::size_t from = 0;
  for (;;) {
    std::size_t after = 0;
    const std::size_t start = find_tag_start(tags, from, "a", after);
    if (start == npos) break;
    const std::size_t gt = tags.find('>', after);
    if (gt == npos) break;
    // [^>]* runs to the tag's first ">" and gives back what it must: the
    // last "href" before it that an "=" follows wins. A start that finds
    // none leaves none to the later starts before that ">" either.
    std::size_t v = npos;
    for (std::size_t h = gt; h-- > after;) {
      if (h + 4 > gt || caseless_at(tags, h, "href") == npos) continue;
      const std::size_t equals = skip_spaces(tags, h + 4);
      if (equals >= gt || tags[equals] != '=') continue;
      const std::size_t value = skip_spaces(tags, equals + 1);
      if (value >= gt) continue;
      v = value;
      break;
    }
    if (v == npos) {
      from = gt + 1;
      continue;
    }
    // ([^>]*>) after the value needs a ">" at or after its end; the bare
    // alternative always has the tag's own.
    const std::size_t value_end = attribute_value_end(tags, v, closes_after);
    const std::size_t tag_end = tags.find('>', value_end) + 1;
    std::size_t close = page.find("</", tag_end);
    while (!closes_anchor_at(page, close)) close = page.find("</", close + 1);
    anchors.push_back({tags.substr(v, value_end - v), page.substr(tag_end, close - tag_end)});
    from = close + 4;
  }
  return anchors;
}

std::optional<LinkHeaderEntry> parse_link_header_entry(std::string_view piece) {
  if (piece.size() < 3 || piece[0] != '<') return std::nullopt;
  const std::size_t gt = piece.find('>', 1);
  if (gt == npos || gt == 1) return std::nullopt;
  const std::size_t rest = skip_spaces(piece, gt + 1);
  if (rest < piece.size() && piece[rest] != ';') return std::nullopt;
  return LinkHeaderEntry{piece.substr(1, gt - 1),
                         rest < piece.size() ? std::optional<std::string_view>(piece.substr(rest)) : std::nullopt};
}

std::string link_header_param(std::string_view params, std::string_view name) {
  if (name.empty()) return {};
  const std::string lower = ascii_lower(name);
  std::size_t first_length = 0;
  const bool word_first = word_char(char_at(lower, 0, first_length));
  // The first place the name stands, at a \b, with "=" after it.
  auto value_start = [&](std::size_t from, std::size_t &v) {
    for (std::size_t p = from; p < params.size(); ++p) {
      if (word_before(params, p) == word_first) continue;
      const std::size_t end = caseless_at(params, p, lower);
      if (end == npos) continue;
      const std::size_t equals = skip_spaces(params, end);
      if (equals >= params.size() || params[equals] != '=') continue;
      v = skip_spaces(params, equals + 1);
      return p;
    }
    return npos;
  };
  // The quoted form: a non-empty value between double quotes.
  std::size_t v = 0;
  for (std::size_t p = value_start(0, v); p != npos; p = value_start(p + 1, v)) {
    if (v >= params.size() || params[v] != '"') continue;
    const std::size_t close = params.find('"', v + 1);
    if (close == npos) break;  // nor any later one
    if (close > v + 1) return ascii_lower(params.substr(v + 1, close - v - 1));
  }
  // The bare form: up to a ";" or a space.
  for (std::size_t p = value_start(0, v); p != npos; p = value_start(p + 1, v)) {
    std::size_t w = v;
    while (w < params.size()) {
      std::size_t length = 0;
      const char32_t c = char_at(params, w, length);
      if (c == ';' || space_char(c)) break;
      w += length;
    }
    if (w > v) return ascii_lower(params.substr(v, w - v));
  }
  return {};
}

bool has_feed_extension(std::string_view href) { return has_ending(href, {".rss", ".xml", ".atom"}); }
bool has_feed_segment(std::string_view href) { return has_ending(href, {"/feed", "/rss"}); }
bool looks_like_feed_url(std::string_view href) { return has_feed_extension(href) || has_feed_segment(href); }

}  // namespace vc::tools
