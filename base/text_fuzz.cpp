// Fuzzes the byte-level text routines: lenient UTF-8 decoding gives valid
// UTF-8 and leaves valid text as it is, Base64 decoding round-trips, and
// trimming stays inside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"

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
  return 0;
}
