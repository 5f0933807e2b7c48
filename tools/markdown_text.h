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
