/*
 * Handles UTF-8 text one code point at a time. next_code_point() is the strict decoder under the
 * trimming, validating, counting and lenient decoding functions, which differ in what they do when
 * it refuses a byte: trimming stops, validation fails, counting steps on by one byte and lenient
 * decoding puts in a replacement character. The trimming functions return views into the caller's
 * text, so that text must outlive the result.
 */
#include "base/text.h"

#include <cstring>

namespace vc {

// Zero-width space (U+200B) is not in the set, as Unicode does not count it as white space.
bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

// Needs i < s.size(). On success i moves past the code point; on failure both i and out stay
// unchanged, so the caller decides how far to skip.
bool next_code_point(std::string_view s, std::size_t &i, char32_t &out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  }
  int len = 0;
  char32_t cp = 0;
  // Bounds for the second byte only. After E0 and F0 the raised minimum refuses overlong forms;
  // after ED the lowered maximum refuses surrogates, and after F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2; cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  if (i + len > s.size()) return false;
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    // Each further byte adds six bits: for C3 A9, 3 shifted by 6 is 192, plus 41 gives 233, which
    // is é.
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  out = cp;
  return true;
}

// Does not check its input: c must be a code point up to U+10FFFF and no surrogate for the output
// to be valid. U+20AC, for example, becomes E2 82 AC.
void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string_view trim_unicode_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    char32_t c;
    if (!next_code_point(text, j, c) || !is_unicode_white_space(c)) break;
    i = j;
  }
  return text.substr(i);
}

std::string_view trim_unicode_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t j = start;
    char32_t c;
    // The j != end test stops at stray continuation bytes: in "a" followed by 80, the step back
    // reaches "a", whose decoding ends one byte short.
    if (!next_code_point(text, j, c) || j != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) { return trim_unicode_end(trim_unicode_start(text)); }

std::string decode_utf8_lenient(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    char32_t c;
    if (next_code_point(s, i, c)) {
      out.append(s.data() + start, i - start);
      continue;
    }
    // Maximal subpart: the lead byte plus every following byte that could
    // still continue a well-formed sequence.
    const auto b0 = static_cast<unsigned char>(s[start]);
    // At least the lead byte is consumed, so the loop advances on any input.
    std::size_t len = 1;
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 >= 0xE0 && b0 <= 0xEF) { need = 2; if (b0 == 0xE0) lo = 0xA0; if (b0 == 0xED) hi = 0x9F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { need = 3; if (b0 == 0xF0) lo = 0x90; if (b0 == 0xF4) hi = 0x8F; }
    // E2 82 "(" stops at the parenthesis and gives one replacement followed by "(", while ED A0 80
    // gives three, since A0 may not follow ED.
    for (int k = 0; k < need && start + len < s.size(); ++k) {
      const auto b = static_cast<unsigned char>(s[start + len]);
      if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) break;
      ++len;
    }
    // These three bytes are U+FFFD, the replacement character.
    out.append("\xEF\xBF\xBD");
    i = start + len;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  char32_t c;
  while (i < s.size()) {
    if (!next_code_point(s, i, c)) return false;
  }
  return true;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t i = 0, n = 0;
  char32_t c;
  while (i < s.size()) {
    // A malformed byte counts as one unit, and scanning resumes at the very next byte.
    if (!next_code_point(s, i, c)) { ++i; ++n; continue; }
    // Code points from U+10000 up take a surrogate pair in UTF-16.
    n += c >= 0x10000 ? 2 : 1;
  }
  return n;
}

// The dots come on top of max_bytes. A cut inside a character moves back to its start: "aé" with a
// limit of 2 becomes "a...".
std::string text_excerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message pointer (which may not be buffer).
  const char *text = strerror_r(error_number, buffer, sizeof buffer);
  // On Linux, error 2 reads "No such file or directory (os error 2)".
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    // Bytes of multi-byte characters lie outside A to Z, so UTF-8 text stays intact and É is not
    // lowered.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace vc
