// A streaming JSON writer for replies written in one pass, without a
// document tree: each record writes its members in a fixed order straight
// into the reply's string.
//
//   std::string text;
//   JsonOut out(text, 256);
//   JsonObj(out).field("id", id).field("name", name).field("tags", tags).end();
//   out.finish();
//
// The output is compact. Strings are escaped as described at
// append_json_string, floats written as at append_json_f32, std::optional
// as its value or null, std::vector as an array. A record type gets a
// `write_json(JsonOut &, const T &)` overload in its own namespace, which
// JsonObj::field and the array writer find by argument-dependent lookup.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// Output cursor over the caller's string. The string is grown ahead of the
// cursor in steps of at most kStep bytes and cut to the written length by
// `finish`, so that each piece is one bounds check and a copy instead of a
// string append. Growing within the reserved capacity only zero-fills the
// step (which the writer then overwrites while it is still in cache); past
// the capacity the string reallocates, doubling. Only growing the string
// can throw (std::bad_alloc, std::length_error).
class JsonOut {
 public:
  static constexpr std::size_t kStep = 64 * 1024;

  // Writes after the string's current text. `headroom`: bytes made writable
  // at once (clamped to 64..kStep).
  JsonOut(std::string &text, std::size_t headroom) : s_(text) {
    const std::size_t used = s_.size();
    s_.resize(used + std::clamp<std::size_t>(headroom, 64, kStep));
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }
  JsonOut(const JsonOut &) = delete;
  JsonOut &operator=(const JsonOut &) = delete;

  // At least n writable bytes at the cursor; the caller writes there and
  // then moves the cursor with advance_to. Always inlined (and growing kept
  // out of line): it stands before every piece written.
  [[gnu::always_inline]] char *room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]] grow(n);
    return p_;
  }
  void advance_to(char *p) { p_ = p; }
  // Cuts the string to the written text. Call once, after the last value.
  void finish() { s_.resize(static_cast<std::size_t>(p_ - s_.data())); }

  // Text copied as it is (JSON punctuation, literals, pre-escaped names).
  void lit(std::string_view text) {
    char *d = room(text.size());
    std::memcpy(d, text.data(), text.size());
    p_ = d + text.size();
  }
  void byte(char c) {
    room(1);
    *p_++ = c;
  }

  void null() { lit("null"); }
  void boolean(bool value) { lit(value ? "true" : "false"); }
  template <std::integral I>
  void integer(I value) {
    char *d = room(24);
    advance_to(std::to_chars(d, d + 24, value).ptr);
  }
  void f32(float value);
  void str(std::string_view text);
  // The characters of a string escaped as `str` escapes them, without the
  // quotes: a string written in pieces between byte('"') and byte('"').
  void str_chars(std::string_view text);

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - s_.data());
    s_.resize(used + n + std::min(kStep, std::max<std::size_t>(used, 64)));
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }

  std::string &s_;
  char *p_ = nullptr;
  char *end_ = nullptr;
};

// A member name, checked when the program is compiled: names are written
// without escaping, so one that would need an escape does not compile.
class JsonKey {
 public:
  template <std::size_t N>
  consteval JsonKey(const char (&name)[N]) : name_(name, N - 1) {
    for (const char c : name_) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') json_key_needs_an_escape();
    }
  }
  constexpr std::string_view text() const { return name_; }

 private:
  // Not constexpr: reaching it while compiling a key stops the build.
  static void json_key_needs_an_escape();
  std::string_view name_;
};

// The values the writer knows itself. Integer types are listed one by one
// so that no value is converted on its way in (a double matches none).
inline void write_json(JsonOut &o, std::uint64_t v) { o.integer(v); }
inline void write_json(JsonOut &o, std::int64_t v) { o.integer(v); }
inline void write_json(JsonOut &o, std::uint32_t v) { o.integer(v); }
inline void write_json(JsonOut &o, std::int32_t v) { o.integer(v); }
inline void write_json(JsonOut &o, std::uint16_t v) { o.integer(v); }
inline void write_json(JsonOut &o, std::uint8_t v) { o.integer(static_cast<unsigned>(v)); }
inline void write_json(JsonOut &o, float v) { o.f32(v); }
inline void write_json(JsonOut &o, bool v) { o.boolean(v); }
inline void write_json(JsonOut &o, const std::string &v) { o.str(v); }
inline void write_json(JsonOut &o, std::string_view v) { o.str(v); }
inline void write_json(JsonOut &o, const char *v) { o.str(v); }
template <class T>
void write_json(JsonOut &o, const std::optional<T> &v);
template <class T>
void write_json(JsonOut &o, const std::vector<T> &v);

// The members of one object: each `field` writes the separator, "name":
// and the value.
class JsonObj {
 public:
  explicit JsonObj(JsonOut &o) : o_(o) { o_.byte('{'); }
  // Always inlined, so that the name's length is a constant where it is
  // copied.
  template <class T>
  [[gnu::always_inline]] JsonObj &field(JsonKey key, const T &value) {
    const std::string_view name = key.text();
    char *d = o_.room(name.size() + 4);
    if (!first_) *d++ = ',';
    first_ = false;
    *d++ = '"';
    std::memcpy(d, name.data(), name.size());
    d += name.size();
    *d++ = '"';
    *d++ = ':';
    o_.advance_to(d);
    write_json(o_, value);
    return *this;
  }
  void end() { o_.byte('}'); }

 private:
  JsonOut &o_;
  bool first_ = true;
};

// The items of one array: each `item` writes the separator and the value.
class JsonArr {
 public:
  explicit JsonArr(JsonOut &o) : o_(o) { o_.byte('['); }
  template <class T>
  JsonArr &item(const T &value) {
    if (!first_) o_.byte(',');
    first_ = false;
    write_json(o_, value);
    return *this;
  }
  void end() { o_.byte(']'); }

 private:
  JsonOut &o_;
  bool first_ = true;
};

template <class T>
void write_json(JsonOut &o, const std::optional<T> &v) {
  if (v) {
    write_json(o, *v);
  } else {
    o.null();
  }
}

template <class T>
void write_json(JsonOut &o, const std::vector<T> &v) {
  JsonArr array(o);
  for (const T &item : v) array.item(item);
  array.end();
}

// A float as the writer puts it: null when not finite, 0.0 / -0.0 for
// zeros, otherwise the shortest round-trip digits, in plain notation for
// decimal exponents -6..12 (always with a point: 3.0, 0.25) and in
// scientific notation beyond (1e+13, 1.5e-7, 3.4028235e+38).
void append_json_f32(std::string &out, float value);

// A string in quotes: \" \\ \b \f \n \r \t, other bytes below 0x20 as
// \u00xx (lower-case hex), every other byte copied unchanged.
void append_json_string(std::string &out, std::string_view text);

}  // namespace vc
