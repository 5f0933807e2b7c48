// Fuzzes the feed reader with any bytes: XML in every encoding and JSON
// Feed, then the conversion into the reply and its serialisation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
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
  return 0;
}
