// Line helpers shared by the Markdown tools: line-ending normalisation,
// cutting at line feeds, and Unicode white-space trimming with a fast path
// for the common line that starts and ends with visible ASCII.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"

namespace vc::tools {

// Replaces every "\r\n" by "\n" in one left-to-right pass; a lone "\r" stays.
std::string normalize_line_endings(std::string_view text);

// Whether a byte can begin a White_Space character: ASCII \t..\r and space,
// or the lead byte of U+0085/U+00A0 (C2), U+1680 (E1), U+2000.. (E2) and
// U+3000 (E3).
inline bool may_begin_white_space(unsigned char b) {
  return b == ' ' || (b >= '\t' && b <= '\r') || b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3;
}

// Whether a byte can end a White_Space character: ASCII \t..\r and space,
// or the last byte of a multi-byte one (always a continuation byte).
inline bool may_end_white_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r') || b >= 0x80; }

inline std::string_view trim_start_fast(std::string_view s) {
  if (s.empty() || !may_begin_white_space(static_cast<unsigned char>(s.front()))) return s;
  return trim_unicode_start(s);
}

inline std::string_view trim_end_fast(std::string_view s) {
  if (s.empty() || !may_end_white_space(static_cast<unsigned char>(s.back()))) return s;
  return trim_unicode_end(s);
}

inline std::string_view trim_fast(std::string_view s) { return trim_end_fast(trim_start_fast(s)); }

// The byte length of the character at text[i] (i < text.size()), or 0 when
// invalid UTF-8 starts there. No part of a pattern matches invalid UTF-8,
// so the hand-written scanners below treat it as a stop.
inline std::size_t char_size_at(std::string_view text, std::size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return 1;
  std::size_t j = i;
  char32_t c = 0;
  return next_code_point(text, j, c) ? j - i : 0;
}

// Whether c is white space as "\s" takes it in the program's patterns: the
// Unicode space separators, horizontal and vertical white space (U+0009 to
// U+000D, U+0085, U+00A0, U+1680, U+180E, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). Note U+180E, which is not White_Space.
inline bool is_pattern_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The byte length of the "\s" character at text[i], or 0 when there is none
// there (end of text, another character or invalid UTF-8).
inline std::size_t pattern_space_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return b == ' ' || (b >= '\t' && b <= '\r') ? 1 : 0;
  if (!may_begin_white_space(b)) return 0;
  std::size_t j = i;
  char32_t c = 0;
  return next_code_point(text, j, c) && is_pattern_space(c) ? j - i : 0;
}

// Calls fn(line) for every line of `text` cut at line feeds (without them).
// A text ending with a line feed has a final empty line; the empty text is
// one empty line.
template <class Fn>
void for_each_line(std::string_view text, Fn &&fn) {
  std::size_t pos = 0;
  for (;;) {
    const void *lf = pos < text.size() ? std::memchr(text.data() + pos, '\n', text.size() - pos) : nullptr;
    if (lf == nullptr) {
      fn(text.substr(pos));
      return;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(lf) - text.data());
    fn(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

}  // namespace vc::tools
