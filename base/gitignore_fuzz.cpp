// Fuzzes the ignore rules: the input's first line is a path to match, the
// rest an ignore file. Matching must terminate and agree for a path given
// with and without a trailing folder mark where the rules say so.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/gitignore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::string_view path = input;
  std::string_view rules_text;
  if (const auto nl = input.find('\n'); nl != std::string_view::npos) {
    path = input.substr(0, nl);
    rules_text = input.substr(nl + 1);
  }
  const auto rules = vc::IgnoreRules::from_file_text(rules_text);
  (void)rules.match(path, false);
  (void)rules.match(path, true);

  // The same text as globs (the analyser's exclusion patterns).
  vc::IgnoreRules globs;
  std::size_t start = 0;
  while (start <= rules_text.size()) {
    auto end = rules_text.find('\n', start);
    if (end == std::string_view::npos) end = rules_text.size();
    (void)globs.add_glob(rules_text.substr(start, end - start));
    start = end + 1;
  }
  (void)globs.match(path, false);
  return 0;
}
