/*
 * Turns bytes into base64 text and back, three bytes to four symbols at a time. Both public
 * encoders share one routine that works on unsigned bytes. The decoder reads groups of four,
 * rebuilds a 24-bit word from each and stops at the first group it refuses, so a caller gets
 * either the full bytes or an error, not a partial result.
 */
#include "base/base64.h"

namespace vc {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decode_char(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string encode(const unsigned char *data, std::size_t n) {
  std::string out;
  // The exact size, counting a started group as whole: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (n - i == 1) {
    const std::uint32_t v = data[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (n - i == 2) {
    // "fo" gives 0x666F00, whose 6-bit pieces 25, 38 and 60 are written as "Zm8", and "=" stands
    // for the missing third byte.
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

std::string base64_encode(const std::vector<std::uint8_t> &bytes) { return encode(bytes.data(), bytes.size()); }

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return Error::invalid_argument("Invalid input length.");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    int v[4];
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only as the third or fourth symbol of the last group; an "=" elsewhere
      // falls through and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return Error::invalid_argument("Invalid padding");
      v[k] = decode_char(c);
      if (v[k] < 0) {
        return Error::invalid_argument("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                                       std::to_string(i + k) + ".");
      }
    }
    const std::uint32_t word = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Bits below the last symbol of a padded group must be zero; the offset
    // names that symbol.
    if ((pad == 2 && (word & 0xFFFF) != 0) || (pad == 1 && (word & 0xFF) != 0)) {
      return Error::invalid_argument("Invalid last symbol, offset " + std::to_string(i + 3 - pad) + ".");
    }
    out.push_back(static_cast<char>((word >> 16) & 0xFF));
    // One "=" leaves two bytes in the group, two leave one.
    if (pad < 2) out.push_back(static_cast<char>((word >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(word & 0xFF));
  }
  return out;
}

}  // namespace vc
