#include "base/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory_hint.h"

namespace vc {

std::optional<std::string_view> RepeatedKeys::under(std::string_view member) const {
  const auto it = first_under_.find(member);
  if (it == first_under_.end()) return std::nullopt;
  return std::string_view(it->second);
}

void RepeatedKeys::note(std::string_view member, std::string_view key) {
  if (!first_) first_ = RepeatedKey{std::string(member), std::string(key)};
  if (first_under_.find(member) == first_under_.end()) first_under_.emplace(std::string(member), std::string(key));
}

void RepeatedKeys::clear() {
  first_under_.clear();
  first_.reset();
}

namespace {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline std::uint8_t u8(char c) { return static_cast<std::uint8_t>(c); }

// The first byte in [p, end) that a string cannot hold as it is: a quote, a
// backslash, a control character or any byte of a multi-byte character (which
// is then checked on its own), or `end`.
inline const char *find_special(const char *p, const char *end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Signed: the bytes 0x80..0xFF are negative, so one comparison finds both
  // control characters and non-ASCII bytes.
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const std::uint8_t c = u8(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
  }
  return end;
}

// The length of the well-formed UTF-8 character at p (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0.
inline std::size_t utf8_length(const char *p, const char *end) {
  const std::uint8_t c = u8(*p);
  auto in = [&](std::size_t i, std::uint8_t lo, std::uint8_t hi) {
    return p + i < end && u8(p[i]) >= lo && u8(p[i]) <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p, or -1.
inline long read_hex4(const char *p, const char *end) {
  if (end - p < 4) return -1;
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Writes the UTF-8 form of `cp` at d and moves d past it.
void put_utf8(char *&d, std::uint32_t cp) {
  if (cp < 0x80) {
    *d++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *d++ = static_cast<char>(0xC0 | (cp >> 6));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *d++ = static_cast<char>(0xE0 | (cp >> 12));
    *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *d++ = static_cast<char>(0xF0 | (cp >> 18));
    *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One pass over the text with an explicit stack of open containers, so that
// nesting depth costs memory, never the call stack; no deeper than
// kJsonMaxDepth.
class Reader {
 public:
  Reader(std::string_view text, std::string_view scope)
      : p_(text.data()), end_(text.data() + text.size()), scope_(scope) {}

  bool run(ReadJson &out) {
    // A byte order mark may open the text, and nothing else starting with
    // its first byte.
    if (p_ < end_ && u8(*p_) == 0xEF) {
      if (end_ - p_ < 3 || u8(p_[1]) != 0xBB || u8(p_[2]) != 0xBF) return false;
      p_ += 3;
    }
    repeats_ = &out.repeats;
    Json *slot = &out.value;
    for (;;) {
      // A value goes into *slot.
      skip_space();
      if (p_ == end_) return false;
      const char c = *p_;
      const bool opens_scope = scope_pending_;
      scope_pending_ = false;
      if (c == '{' || c == '[') {
        // Past the nesting limit the library's parser refuses the text too,
        // and its reason becomes the message.
        if (stack_.size() == kJsonMaxDepth) return false;
        ++p_;
        const bool object = c == '{';
        *slot = object ? Json(Json::value_t::object) : Json(Json::value_t::array);
        stack_.push_back(Frame{slot, object});
        if (object && (opens_scope || (scope_.empty() && stack_.size() == 1))) scope_depth_ = stack_.size() - 1;
        skip_space();
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          close();
        } else if (object) {
          slot = member_slot();
          if (slot == nullptr) return false;
          continue;
        } else {
          slot = element_slot();
          continue;
        }
      } else if (!scalar(*slot)) {
        return false;
      }
      // After a value: the next member or element, or the end of containers.
      for (;;) {
        if (stack_.empty()) {
          // The library reads a NUL byte between tokens as the end of the
          // text: what follows it is not read.
          skip_space();
          return p_ == end_ || *p_ == '\0';
        }
        skip_space();
        if (p_ == end_) return false;
        const Frame &frame = stack_.back();
        if (*p_ == ',') {
          ++p_;
          slot = frame.object ? member_slot() : element_slot();
          if (slot == nullptr) return false;
          break;
        }
        if (*p_ != (frame.object ? '}' : ']')) return false;
        ++p_;
        close();
      }
    }
  }

 private:
  struct Frame {
    Json *container;
    bool object;
  };

  void skip_space() {
    while (p_ < end_ && is_space(*p_)) ++p_;
  }

  void close() {
    if (scope_depth_ && *scope_depth_ == stack_.size() - 1) scope_depth_.reset();
    stack_.pop_back();
  }

  Json *element_slot() {
    auto &array = stack_.back().container->get_ref<Json::array_t &>();
    array.emplace_back();
    return &array.back();
  }

  // Reads `"key":` of the innermost object and gives the slot of its value,
  // noting a repeat; nullptr on bad text.
  Json *member_slot() {
    skip_space();
    if (p_ == end_ || *p_ != '"') return nullptr;
    std::string key;
    if (!string(key)) return nullptr;
    skip_space();
    if (p_ == end_ || *p_ != ':') return nullptr;
    ++p_;
    const std::size_t depth = stack_.size() - 1;
    if (depth == 0 && !scope_.empty() && key == scope_) {
      // A later value of the scope member replaces the earlier one, and its
      // repeats with it.
      repeats_->clear();
      scope_pending_ = true;
    }
    auto &object = stack_.back().container->get_ref<Json::object_t &>();
    auto [it, inserted] = object.try_emplace(key);
    if (scope_depth_ && depth >= *scope_depth_) {
      if (depth == *scope_depth_) member_ = key;
      if (!inserted) repeats_->note(member_, key);
    }
    if (!inserted) it->second = nullptr;  // the last value counts
    return &it->second;
  }

  bool scalar(Json &slot) {
    switch (*p_) {
      case '"': {
        std::string s;
        if (!string(s)) return false;
        slot = Json(std::move(s));
        return true;
      }
      case 't': return literal("true", slot, Json(true));
      case 'f': return literal("false", slot, Json(false));
      case 'n': return literal("null", slot, Json(nullptr));
      default: return number(slot);
    }
  }

  bool literal(std::string_view word, Json &slot, Json value) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    slot = std::move(value);
    return true;
  }

  bool number(Json &slot) {
    const char *start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      integer = false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      integer = false;
    }
    if (integer) {
      // An integer literal out of the integer range is read as a float, as
      // the library does.
      if (negative) {
        std::int64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          slot = Json(v);
          return true;
        }
      } else {
        std::uint64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          slot = Json(v);
          return true;
        }
      }
    }
    double d = 0;
    const auto r = std::from_chars(start, p_, d);
    if (r.ec != std::errc() || r.ptr != p_) {
      // Out of range (overflow, or underflow that strtod rounds to a
      // subnormal or zero): the C library decides, as for the library.
      const std::string token(start, p_);
      d = std::strtod(token.c_str(), nullptr);
    }
    if (!std::isfinite(d)) return false;
    slot = Json(d);
    return true;
  }

  // The closing quote of the string whose text starts at p: the first quote
  // after an even run of backslashes.
  const char *string_end(const char *p) const {
    const char *from = p;
    for (;;) {
      const void *hit = std::memchr(from, '"', static_cast<std::size_t>(end_ - from));
      if (hit == nullptr) return nullptr;
      const char *q = static_cast<const char *>(hit);
      std::size_t backslashes = 0;
      for (const char *b = q; b > p && b[-1] == '\\'; --b) ++backslashes;
      if (backslashes % 2 == 0) return q;
      from = q + 1;
    }
  }

  // A string at the opening quote; decodes it into `out`.
  bool string(std::string &out) {
    ++p_;
    const char *end = string_end(p_);
    if (end == nullptr) return false;
    // Escapes only ever shrink: the raw length bounds the decoded one. The
    // text is decoded straight into the string's buffer, then cut to length.
    const auto bound = static_cast<std::size_t>(end - p_);
    reserve_large(out, bound);
    out.resize(bound);
    char *d = out.data();
    const char *run = p_;
    const char *q = p_;
    for (;;) {
      q = find_special(q, end);
      if (q == end) break;
      const std::uint8_t c = u8(*q);
      if (c >= 0x80) {
        const std::size_t n = utf8_length(q, end);
        if (n == 0) return false;
        q += n;
        continue;
      }
      if (c != '\\') return false;  // a control character (a bare quote cannot come before `end`)
      std::memcpy(d, run, static_cast<std::size_t>(q - run));
      d += q - run;
      if (!escape(q, end, d)) return false;
      run = q;
    }
    std::memcpy(d, run, static_cast<std::size_t>(end - run));
    d += end - run;
    out.resize(static_cast<std::size_t>(d - out.data()));
    p_ = end + 1;
    return true;
  }

  // The escape at q (a backslash), written at d; moves q and d past it.
  static bool escape(const char *&q, const char *end, char *&d) {
    if (end - q < 2) return false;
    const char e = q[1];
    q += 2;
    switch (e) {
      case '"': *d++ = '"'; return true;
      case '\\': *d++ = '\\'; return true;
      case '/': *d++ = '/'; return true;
      case 'b': *d++ = '\b'; return true;
      case 'f': *d++ = '\f'; return true;
      case 'n': *d++ = '\n'; return true;
      case 'r': *d++ = '\r'; return true;
      case 't': *d++ = '\t'; return true;
      case 'u': break;
      default: return false;
    }
    const long first = read_hex4(q, end);
    if (first < 0) return false;
    q += 4;
    std::uint32_t cp = static_cast<std::uint32_t>(first);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs a low one right after it.
      if (end - q < 6 || q[0] != '\\' || q[1] != 'u') return false;
      const long second = read_hex4(q + 2, end);
      if (second < 0xDC00 || second > 0xDFFF) return false;
      q += 6;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
    }
    put_utf8(d, cp);
    return true;
  }

  const char *p_;
  const char *end_;
  std::string_view scope_;
  RepeatedKeys *repeats_ = nullptr;
  std::vector<Frame> stack_;
  // The stack index of the object whose members the repeats are named by.
  std::optional<std::size_t> scope_depth_;
  // The next value is that of the scope member.
  bool scope_pending_ = false;
  // The member of the scope object being read.
  std::string member_;
};

}  // namespace

Result<ReadJson> read_json(std::string_view text, std::string_view scope) {
  ReadJson out;
  if (Reader(text, scope).run(out)) return out;
  // The library's own words for what is wrong with the text.
  auto parsed = parse_json(text);
  if (!parsed.ok()) return parsed.failure();
  return Error::invalid_argument("invalid JSON text");
}

}  // namespace vc
