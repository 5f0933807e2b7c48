// Fuzzes the URL parser with any bytes: alone, and resolved against a base
// URL (the text before the first line feed). A parsed URL's serialisation
// must parse back to the same URL, and every accessor must hold up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::optional<vc::Url> base;
  if (const auto nl = input.find('\n'); nl != std::string_view::npos) {
    base = vc::Url::parse(input.substr(0, nl));
    input.remove_prefix(nl + 1);
  }
  const auto url = vc::Url::parse(input, base ? &*base : nullptr);
  if (!url) return 0;
  const auto again = vc::Url::parse(url->href());
  if (!again || again->href() != url->href()) __builtin_trap();
  (void)url->origin();
  (void)url->host();
  (void)url->pathname();
  (void)url->search();
  (void)url->hash();
  (void)url->href_without_fragment();
  (void)url->port_or_default();
  return 0;
}
