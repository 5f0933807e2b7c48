// Fuzzes the byte-level text routines: lenient UTF-8 decoding gives valid
// UTF-8 and leaves valid text as it is, Base64 decoding round-trips, and
// trimming stays inside the text. The one-pass JSON reader must agree with
// the JSON library's parser (the same texts accepted with the same message
// for the rest, the same values down to number types) and with the
// repeated-key scan, and read an argument object inside a page's message as
// it reads it alone.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "base/base64.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/text.h"

namespace {

// Equal values of equal types, member by member: 1, 1u and 1.0 differ, and
// so do 0.0 and -0.0.
bool same(const vc::Json &a, const vc::Json &b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case vc::Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same(i.value(), j.value())) return false;
      }
      return true;
    }
    case vc::Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }
    case vc::Json::value_t::number_float:
      return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    default:
      return a == b;
  }
}

bool same(const std::optional<vc::RepeatedKey> &a, const std::optional<vc::RepeatedKey> &b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->top_level_key == b->top_level_key && a->key == b->key);
}

void check_reader(std::string_view bytes) {
  const auto library = vc::parse_json(bytes);
  const auto read = vc::read_json(bytes);
  if (library.ok() != read.ok()) __builtin_trap();
  if (!read.ok()) {
    if (read.error() != library.error()) __builtin_trap();
    return;
  }
  if (!same(read->value, library.value())) __builtin_trap();
  if (!read->value.is_object()) {
    if (!read->repeats.empty()) __builtin_trap();
    return;
  }
  if (!same(read->repeats.first(), vc::find_repeated_key(bytes))) __builtin_trap();
  for (const auto &[member, value] : read->value.items()) {
    const auto scanned = vc::find_repeated_key_under(bytes, member);
    const auto noted = read->repeats.under(member);
    if (scanned.has_value() != noted.has_value()) __builtin_trap();
    if (scanned && scanned->key != *noted) __builtin_trap();
  }
  // The same object as the arguments of a page's message, after an earlier
  // "args" member that the later one replaces; not for a text that only
  // stands alone (a byte order mark opens it, or a NUL byte ends it early).
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos) return;
  const std::string message = R"({"cmd":"x","args":{"a":1,"a":2},"args":)" + std::string(bytes) + "}";
  const auto within = vc::read_json(message, "args");
  // One level deeper than the text alone: at the nesting limit, refused.
  if (!within.ok() && vc::is_json_too_deep(within.failure())) return;
  if (!within.ok() || !same(within->value["args"], read->value)) __builtin_trap();
  if (!same(within->repeats.first(), read->repeats.first())) __builtin_trap();
  for (const auto &[member, value] : read->value.items()) {
    if (within->repeats.under(member) != read->repeats.under(member)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);

  const std::string decoded = vc::decode_utf8_lenient(bytes);
  if (!vc::is_valid_utf8(decoded)) __builtin_trap();
  if (vc::is_valid_utf8(bytes) && decoded != bytes) __builtin_trap();

  const std::string_view trimmed = vc::trim_unicode(decoded);
  if (trimmed.size() > decoded.size()) __builtin_trap();
  (void)vc::utf16_length(decoded);

  if (const auto raw = vc::base64_decode(bytes); raw.ok()) {
    if (vc::base64_encode(raw.value()) != bytes) __builtin_trap();
  }
  if (vc::base64_decode(vc::base64_encode(bytes)).value() != bytes) __builtin_trap();

  // JSON text as the page sends it: parsing, the repeated-key scan, and
  // writing back never throw.
  if (const auto parsed = vc::parse_json(bytes); parsed.ok()) (void)vc::dump_json(parsed.value());
  (void)vc::find_repeated_key(bytes);
  check_reader(bytes);
  return 0;
}
