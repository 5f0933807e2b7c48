#include "base/json_writer.h"

#include <array>
#include <cmath>

namespace vc {
namespace {

// Bytes that need an escape: the control characters, '"' and '\\'.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// Sixteen bytes at a time (SSE2 on x86-64, NEON on ARM, plain words
// elsewhere).
constexpr std::size_t kBlock = 16;
using Block = unsigned char __attribute__((vector_size(kBlock)));

// The offset of the first byte of the 16 at `s` that needs an escape, or
// kBlock when none does.
inline std::size_t first_escape_in_block(const char *s) {
  Block b;
  std::memcpy(&b, s, kBlock);
  const auto hit = (b < 0x20) | (b == '"') | (b == '\\');
  std::uint64_t half[2];
  static_assert(sizeof hit == sizeof half);
  std::memcpy(half, &hit, sizeof half);
  if ((half[0] | half[1]) == 0) return kBlock;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return half[0] != 0 ? static_cast<std::size_t>(__builtin_ctzll(half[0]) / 8)
                      : 8 + static_cast<std::size_t>(__builtin_ctzll(half[1]) / 8);
#else
  return half[0] != 0 ? static_cast<std::size_t>(__builtin_clzll(half[0]) / 8)
                      : 8 + static_cast<std::size_t>(__builtin_clzll(half[1]) / 8);
#endif
}

}  // namespace

void JsonOut::f32(float value) {
  if (!std::isfinite(value)) {
    lit("null");
    return;
  }
  if (value == 0.0f) {
    lit(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx.
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char *p = sci;
  const char *end = res.ptr;
  // Sign, at most 9 digits, a point, up to 18 padding zeros and ".0", or
  // the exponent form: 32 bytes always suffice.
  char *d = room(40);
  if (*p == '-') {
    *d++ = '-';
    ++p;
  }
  char digits[16];
  int n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, e);
  if (e >= -6 && e <= 12) {
    if (e >= n - 1) {
      d = std::copy(digits, digits + n, d);
      d = std::fill_n(d, e - n + 1, '0');
      *d++ = '.';
      *d++ = '0';
    } else if (e >= 0) {
      d = std::copy(digits, digits + e + 1, d);
      *d++ = '.';
      d = std::copy(digits + e + 1, digits + n, d);
    } else {
      *d++ = '0';
      *d++ = '.';
      d = std::fill_n(d, -e - 1, '0');
      d = std::copy(digits, digits + n, d);
    }
  } else {
    *d++ = digits[0];
    if (n > 1) {
      *d++ = '.';
      d = std::copy(digits + 1, digits + n, d);
    }
    *d++ = 'e';
    *d++ = e < 0 ? '-' : '+';
    d = std::to_chars(d, d + 8, e < 0 ? -e : e).ptr;
  }
  advance_to(d);
}

void JsonOut::str(std::string_view text) {
  byte('"');
  str_chars(text);
  byte('"');
}

// Plain bytes are copied a block at a time: each block is stored whole
// (room holds a block of slack past the text) and the cursor then moves
// past its plain bytes only; the last bytes, fewer than a block, one by one.
void JsonOut::str_chars(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char *s = text.data();
  const char *const end = s + text.size();
  char *d = room(text.size() + kBlock);
  for (;;) {
    while (static_cast<std::size_t>(end - s) >= kBlock) {
      const std::size_t plain = first_escape_in_block(s);
      std::memcpy(d, s, kBlock);
      s += plain;
      d += plain;
      if (plain != kBlock) break;
    }
    while (s < end && !kNeedsEscape[static_cast<unsigned char>(*s)]) *d++ = *s++;
    if (s == end) break;
    // *s needs an escape: room for it (at most 6 bytes) and for the rest.
    const auto c = static_cast<unsigned char>(*s++);
    advance_to(d);
    d = room(6 + static_cast<std::size_t>(end - s) + kBlock);
    *d++ = '\\';
    switch (c) {
      case '"': *d++ = '"'; break;
      case '\\': *d++ = '\\'; break;
      case '\b': *d++ = 'b'; break;
      case '\f': *d++ = 'f'; break;
      case '\n': *d++ = 'n'; break;
      case '\r': *d++ = 'r'; break;
      case '\t': *d++ = 't'; break;
      default:
        *d++ = 'u';
        *d++ = '0';
        *d++ = '0';
        *d++ = kHex[c >> 4];
        *d++ = kHex[c & 15];
    }
  }
  advance_to(d);
}

void append_json_f32(std::string &out, float value) {
  JsonOut o(out, 64);
  o.f32(value);
  o.finish();
}

void append_json_string(std::string &out, std::string_view text) {
  JsonOut o(out, text.size() + 2);
  o.str(text);
  o.finish();
}

}  // namespace vc
