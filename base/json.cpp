/*
 * Turns JSON text into values and back, finds keys repeated within one object, and words type
 * errors for strict scalar readers. Parsing drives a depth-counting reader through the library's
 * SAX interface, so text nested too deep is refused while it is being read. The repeat search is a
 * separate pass over the same text, since a parsed value no longer shows that a key came twice.
 * Failures come back as Error results whose reasons are built by the describing helpers, which
 * rely on dump_json to quote strings and floats.
 */
#include "base/json.h"

#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace vc {

std::string dump_json(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json(const OrderedJson &value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {

// The most of the token that a parse error quotes.
constexpr std::size_t kQuotedTokenBytes = 40;
// The longest "; expected <token>" that ends a parse error.
constexpr std::size_t kExpectedSuffixBytes = 48;

// The library's parse errors end with "; last read: '<token>'", sometimes
// followed by "; expected <token>". The token is everything read of the
// current token, which for a long string is the whole string: it is cut to
// its beginning.
std::string shorten_parse_message(std::string message) {
  static constexpr std::string_view kLastRead = "; last read: '";
  const std::size_t open = message.find(kLastRead);
  if (open == std::string::npos) return message;
  const std::size_t start = open + kLastRead.size();
  // Without an "expected" ending, the token's closing quote is the last byte of the message.
  std::size_t close = message.size() - 1;
  const std::size_t suffix = message.rfind("'; expected ");
  // The token may itself contain "'; expected ", so the last occurrence is taken, and only if it
  // starts inside or after the token and is short enough to be the library's own ending. "';
  // expected end of input" is 24 bytes and passes; a match far from the end of the message is
  // token text and is ignored.
  if (suffix != std::string::npos && suffix >= start && message.size() - suffix <= kExpectedSuffixBytes) close = suffix;
  if (close < start || close - start <= kQuotedTokenBytes) return message;
  // Keeps the wording before the token and everything from its closing quote on, so only the token
  // shrinks.
  return message.substr(0, start) + text_excerpt(std::string_view(message).substr(start, close - start), kQuotedTokenBytes) +
         message.substr(close);
}

// The library's own reader of a value, refusing nesting past kJsonMaxDepth
// before it is built.
template <class J>
class LimitedDomReader : public nlohmann::detail::json_sax_dom_parser<J> {
  using Base = nlohmann::detail::json_sax_dom_parser<J>;

 public:
  // The true lets the base class throw on a syntax error, which parse_limited catches to get the
  // library's message.
  explicit LimitedDomReader(J &result) : Base(result, true) {}
  // enter() has to run first: when it returns false the base never creates the container, and the
  // parser stops at once without throwing.
  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    // Counts objects and arrays together. With a limit of 512, the 512th open container is
    // accepted and the 513th refused.
    if (depth_ == kJsonMaxDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

// Three outcomes: a completed parse gives the value, an exception gives the shortened library
// message, and a stop without an exception is told apart by too_deep(), because only the nesting
// limit may carry the resource exhausted kind.
template <class J>
Result<J> parse_limited(std::string_view text) {
  J out;
  LimitedDomReader<J> reader(out);
  try {
    if (J::sax_parse(text.begin(), text.end(), &reader)) return out;
  } catch (const typename J::exception &e) {
    return Error::invalid_argument(shorten_parse_message(e.what()));
  }
  if (reader.too_deep()) return Error::resource_exhausted(json_too_deep_message());
  return Error::invalid_argument("invalid JSON text");
}

}  // namespace

std::string json_too_deep_message() {
  return "JSON nests deeper than " + std::to_string(kJsonMaxDepth) + " levels";
}

Result<Json> parse_json(std::string_view text) { return parse_limited<Json>(text); }

Result<OrderedJson> parse_ordered_json(std::string_view text) { return parse_limited<OrderedJson>(text); }

// Parsing comes first, so bad syntax or excessive nesting is reported as such and the second pass
// runs only on text known to parse.
Result<Json> parse_json_no_duplicate_keys(std::string_view text) {
  VC_TRY(Json out, parse_json(text));
  if (auto repeated = find_repeated_key(text)) return Error::invalid_argument(duplicate_field(repeated->key));
  return out;
}

namespace {

// SipHash-1-3 under a key drawn once per process: the keys of an object come
// from outside, and a fixed hash would let a document choose colliding keys
// and make the set quadratic again.
class KeyHash {
 public:
  std::size_t operator()(std::string_view text) const noexcept {
    // A function-local static is initialised once, even with several threads, so each set in the
    // process hashes with the same key. Hash values differ between runs and must not be stored or
    // relied on for order.
    static const std::array<std::uint64_t, 2> key = [] {
      std::random_device device;
      std::array<std::uint64_t, 2> k{};
      for (auto &word : k) word = (std::uint64_t{device()} << 32) ^ device();
      return k;
    }();
    return static_cast<std::size_t>(siphash13(key[0], key[1], text));
  }
  using is_transparent = void;

 private:
  // b must stay within 1 to 63, since shifting a 64-bit value by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  static void round(std::uint64_t &v0, std::uint64_t &v1, std::uint64_t &v2, std::uint64_t &v3) {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // Mixes in one round per 8-byte word, then one for the final word, and ends with three finishing
  // rounds.
  static std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t m = 0;
      std::memcpy(&m, text.data() + i, 8);  // little-endian machines only, which is all we build for
      v3 ^= m;
      round(v0, v1, v2, v3);
      v0 ^= m;
    }
    // The final word holds the low byte of the length on top and the 0 to 7 leftover bytes below
    // it. An 11-byte key leaves i at 8, puts its last 3 bytes in bits 0 to 23 and 11 in bits 56 to
    // 63. The cast through unsigned char stops bytes from 0x80 up from sign-extending over the
    // others.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
    for (std::size_t j = 0; i + j < n; ++j) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i + j])) << (8 * j);
    v3 ^= last;
    round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int r = 0; r < 3; ++r) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Reads the text as the library does, building nothing: each object's keys
// go into a hash set of their own, so a repeat is found in one pass.
template <class Wanted>
class KeyScanner {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit KeyScanner(Wanted &wanted) : wanted_(wanted) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t &) { return true; }
  bool string(string_t &) { return true; }
  bool binary(binary_t &) { return true; }
  bool start_object(std::size_t) {
    if (!enter()) return false;
    objects_.emplace_back();
    return true;
  }
  bool end_object() {
    objects_.pop_back();
    --depth_;
    return true;
  }
  // Arrays count towards the depth but get no key set, so objects_ can be shorter than depth_.
  bool start_array(std::size_t) { return enter(); }
  bool end_array() {
    --depth_;
    return true;
  }
  // For {"a":{"b":1,"b":2}}, "a" arrives at depth 1 and becomes top_; the second "b" arrives at
  // depth 2, is already in the inner set, and gives the pair a, b. When the root is an array, no
  // key arrives at depth 1 and top_ stays empty.
  bool key(string_t &k) {
    if (depth_ == 1) top_ = k;
    if (found_) return true;
    auto &seen = objects_.back();
    // KeyHash and std::equal_to<> both accept a string_view, so the lookup builds no temporary
    // string.
    if (seen.find(std::string_view(k)) != seen.end()) {
      RepeatedKey repeat{depth_ == 1 ? k : top_, k};
      // A repeat that wanted_ turns down leaves found_ empty, and the search goes on.
      if (wanted_(repeat)) found_ = std::move(repeat);
      return true;
    }
    // Moves the parser's string away, so top_ has to be copied before this.
    seen.insert(std::move(k));
    return true;
  }
  // Returning false makes sax_parse report failure instead of throwing.
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

  std::optional<RepeatedKey> &found() { return found_; }

 private:
  bool enter() {
    // Same limit as LimitedDomReader, so text that parse_json refuses for its depth yields no
    // repeat here either.
    if (depth_ == kJsonMaxDepth) return false;
    ++depth_;
    return true;
  }

  // Only a reference: the predicate must outlive the scanner, as the parameter of
  // scan_repeated_keys does.
  Wanted &wanted_;
  // One set per object still open, innermost last.
  std::vector<std::unordered_set<std::string, KeyHash, std::equal_to<>>> objects_;
  std::size_t depth_ = 0;
  std::string top_;
  std::optional<RepeatedKey> found_;
};

// The first repeated key of `text` that `wanted` accepts.
template <class Wanted>
std::optional<RepeatedKey> scan_repeated_keys(std::string_view text, Wanted &&wanted) {
  KeyScanner<Wanted> scanner(wanted);
  // The whole text is read even after a repeat: text that does not parse
  // has none.
  if (!Json::sax_parse(text.begin(), text.end(), &scanner)) return std::nullopt;
  // found() returns a reference, so without the move the result would be copied.
  return std::move(scanner.found());
}

}  // namespace

std::optional<RepeatedKey> find_repeated_key(std::string_view text) {
  return scan_repeated_keys(text, [](const RepeatedKey &) { return true; });
}

// For {"a":{"x":1,"x":2},"b":{"y":1,"y":2}} and "b", the repeat of x is turned down because it
// lies under "a", and the result is b, y.
std::optional<RepeatedKey> find_repeated_key_under(std::string_view text, std::string_view top_level_key) {
  return scan_repeated_keys(text, [top_level_key](const RepeatedKey &r) { return r.top_level_key == top_level_key; });
}

std::string describe_json_value(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      // The library's writer gives the short form, `2.5`, where std::to_string would give
      // 2.500000.
      return "floating point `" + dump_json(value) + "`";
    case Json::value_t::string: {
      const auto &text = value.get_ref<const std::string &>();
      if (text.size() <= kJsonStringExcerptBytes) return "string " + dump_json(value);
      // The excerpt without its "...", quoted, then the "..." outside the quotes.
      std::string head = text_excerpt(text, kJsonStringExcerptBytes);
      head.resize(head.size() - 3);
      return "string " + dump_json(Json(std::move(head))) + "...";
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json &value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// For a value of the right kind but out of range; invalid_type is for the wrong kind.
std::string invalid_value(const Json &value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

Result<std::string> read_string(const Json &value) {
  if (!value.is_string()) return Error::invalid_argument(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json &value) {
  if (!value.is_boolean()) return Error::invalid_argument(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

namespace {
// name only words the error. For u32, 4294967296 is an invalid value, while 2.5 and "7" are
// invalid types.
template <class T>
Result<T> read_unsigned(const Json &value, std::string_view name) {
  // Must be tested before is_number_integer(), which is also true for unsigned numbers: a value
  // above the int64 maximum would otherwise be read as negative.
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return Error::invalid_argument(invalid_value(value, name));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    // Built in code rather than parsed, a non-negative integer may be held
    // as a signed number.
    const std::int64_t v = value.get<std::int64_t>();
    // The sign is checked before the cast, because -1 would turn into the largest uint64 and pass
    // as a u64.
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) return Error::invalid_argument(invalid_value(value, name));
    return static_cast<T>(v);
  }
  return Error::invalid_argument(invalid_type(value, name));
}
}  // namespace

Result<std::uint64_t> read_u64(const Json &value) { return read_unsigned<std::uint64_t>(value, "u64"); }
Result<std::uint32_t> read_u32(const Json &value) { return read_unsigned<std::uint32_t>(value, "u32"); }

// The parser stores non-negative literals as unsigned and negative ones as signed, so both forms
// must be accepted.
Result<std::int64_t> read_i64(const Json &value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    // Compared as unsigned, so 9223372036854775808, one past the maximum, is refused instead of
    // wrapping to a negative number.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Error::invalid_argument(invalid_value(value, "i64"));
    return static_cast<std::int64_t>(v);
  }
  return Error::invalid_argument(invalid_type(value, "i64"));
}

}  // namespace vc
