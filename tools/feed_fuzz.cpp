// Fuzzes the feed reader with any bytes: XML in every encoding and JSON
// Feed, then the conversion into the reply and its serialisation; and the
// same bytes (as UTF-8 text, the way a page's body is read) through feed
// discovery, whose scanners must find what their patterns find.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "tools/feed_scan_reference.h"
#include "tools/feeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  if (auto feed = vc::tools::parse_feed_document(input); feed.ok()) {
    const auto result = vc::tools::build_feed_result(*feed, 200, "https://feed.test/", std::nullopt);
    (void)vc::dump_json(vc::tools::to_json(result));
  }
  if (auto json = vc::tools::parse_json_feed(input); json.ok()) {
    (void)vc::dump_json(vc::tools::to_json(vc::tools::build_json_feed_result(*json, 200, "https://feed.test/")));
  }
  (void)vc::tools::parse_feed_date(input);

  const std::string page = vc::decode_utf8_lenient(input);
  (void)vc::tools::discover_icon(page, "https://site.test:8443/news/");
  (void)vc::tools::collect_feed_candidates(page, page, "https://site.test/news/");
  const std::string scanned = vc::tools::describe_feed_scanners(page);
  const std::string expected = vc::tools::describe_feed_patterns(page);
  if (scanned != expected) {
    std::fprintf(stderr, "scanners:\n%s\npatterns:\n%s\n", scanned.c_str(), expected.c_str());
    __builtin_trap();
  }
  return 0;
}
