// Text helpers shared by every folder.
#pragma once

#include <string>
#include <string_view>

namespace vc {

// Removes the characters with the Unicode White_Space property from both
// ends. Zero-width characters and the byte-order mark are kept.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);
bool is_unicode_white_space(char32_t c);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with one
// U+FFFD (the WHATWG / Unicode "best practice" substitution).
std::string decode_utf8_lenient(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at text[i]; returns false on invalid UTF-8.
bool next_code_point(std::string_view text, std::size_t &i, char32_t &out);
void append_utf8(std::string &out, char32_t c);
// Length in UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view text);

// At most the first `max_bytes` bytes of the text, cut back to the start of
// a UTF-8 sequence, followed by "..." when anything was cut: how a message
// quotes outside text.
std::string text_excerpt(std::string_view text, std::size_t max_bytes);

// "<system text> (os error N)" for an errno value.
std::string os_error_text(int error_number);

// ASCII character classes, for bytes (as unsigned char) and code points.
constexpr bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hex digit (one for which is_ascii_hex_digit holds).
constexpr int hex_digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

// ASCII case folding.
std::string ascii_lower(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace vc
