/*
 * Turns bytes into %XX escapes and back in one pass, working on bytes without checking that they
 * form valid UTF-8.
 */
#include "base/percent_coding.h"

#include "base/text.h"

namespace vc {

void append_percent_escapes(std::string &out, char32_t c) {
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) append_percent_byte(out, b);
}

std::string percent_encode_bytes(std::string_view text, PercentEncodeSet set) {
  std::string out;
  // A lower bound: each escaped byte takes three characters.
  out.reserve(text.size());
  for (unsigned char b : text) {
    if (b >= 0x80 || in_percent_encode_set(b, set)) {
      append_percent_byte(out, b);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: in "%4" the index i + 2 equals the size, so the percent sign is
    // copied.
    if (byte(i) == '%' && i + 2 < text.size() && is_ascii_hex_digit(byte(i + 1)) && is_ascii_hex_digit(byte(i + 2))) {
      out.push_back(static_cast<char>(hex_digit_value(byte(i + 1)) * 16 + hex_digit_value(byte(i + 2))));
      // Decoded bytes are not scanned again, so "%2541" yields "%41".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace vc
