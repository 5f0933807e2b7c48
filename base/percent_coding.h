// Percent-encoding and -decoding as the URL Standard defines them: the
// encode sets, encoding of code points and bytes, and decoding of %XX escapes.
#pragma once

#include <string>
#include <string_view>

namespace vc {

// The percent-encode sets, from the smallest to the largest: each holds the
// C0 controls, every code point above U+007E, and the characters listed.
enum class PercentEncodeSet {
  C0Control,     // nothing more
  Fragment,      // space " < > `
  Query,         // space " # < >
  SpecialQuery,  // the query set and '
  Path,          // the query set and ? ` { }
  Userinfo,      // the path set and / : ; = @ [ \ ] ^ |
};

constexpr bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case PercentEncodeSet::C0Control:
      return false;
    case PercentEncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case PercentEncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case PercentEncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}';
    case PercentEncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
             c == ']' || c == '^' || c == '|';
  }
  return false;
}

// Appends "%XX" (upper-case hex) for one byte.
inline void append_percent_byte(std::string &out, unsigned char b) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const char escape[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
  out.append(escape, 3);
}

// Appends "%XX" (upper-case hex) for each UTF-8 byte of `c`.
void append_percent_escapes(std::string &out, char32_t c);

// Appends `c`: as it is, or percent-encoded when it is in `set`.
inline void append_percent_encoded(std::string &out, char32_t c, PercentEncodeSet set) {
  if (!in_percent_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  append_percent_escapes(out, c);
}

// Encodes text that is already UTF-8 byte by byte: every byte from 0x80 up
// and every byte in `set` becomes "%XX".
std::string percent_encode_bytes(std::string_view text, PercentEncodeSet set);

// Decodes %XX escapes into bytes; malformed escapes are kept as they are.
std::string percent_decode(std::string_view text);

}  // namespace vc
