// Reads any bytes with both XML readers of the feed reader: whenever the
// quick reader takes a document, libxml2 alone must give the same feed, or
// the same error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/feed_parser.h"

namespace {

// Quotes keep an empty text apart from a missing one, which shows as a bare dash.
std::string show(const std::optional<std::string> &text) { return text ? "\"" + *text + "\"" : "-"; }

// Enough of a feed to see where two readings part.
std::string describe(const vc::Result<vc::tools::ParsedFeed> &result) {
  // Dates, among other things, are not printed, so two equal descriptions do not prove that the
  // feeds were equal.
  if (!result.ok()) return "error: " + result.error() + "\n";
  const auto &feed = *result;
  std::string out = std::string(vc::tools::feed_format_name(feed.format)) + " id " + show(feed.id) + " title " +
                    show(feed.title) + " description " + show(feed.description) + " language " +
                    show(feed.language) + " logo " + show(feed.logo) + " links " +
                    std::to_string(feed.links.size()) + " authors " + std::to_string(feed.authors.size()) + "\n";
  for (const auto &link : feed.links) out += "  link " + link.href + " rel " + show(link.rel) + "\n";
  for (const auto &e : feed.entries) {
    out += "  entry " + e.id + " title " + show(e.title) + " summary " + show(e.summary) + " content " +
           (e.content ? show(e.content->body) + " " + show(e.content->type) : "-") + " links " +
           std::to_string(e.links.size()) + " media " + std::to_string(e.media.size()) + " authors " +
           std::to_string(e.authors.size()) + " categories " + std::to_string(e.categories.size()) + "\n";
    for (const auto &link : e.links) out += "    link " + link.href + " rel " + show(link.rel) + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  // The outer optional says whether the quick reader took the input, the Result inside it what
  // came of it. An empty optional leaves nothing to compare.
  const auto quick = vc::tools::parse_xml_feed_quick(input);
  if (!quick) return 0;
  const auto full = vc::tools::parse_xml_feed_full(input);
  // Both must succeed or both must fail. The first test guards the second, which reads the two
  // values or the two error texts and needs both sides in the same state.
  const bool same = quick->ok() == full.ok() && (full.ok() ? **quick == *full : quick->error() == full.error());
  if (!same) {
    std::fprintf(stderr, "quick reader:\n%s\nlibxml2:\n%s", describe(*quick).c_str(), describe(full).c_str());
    // Aborting is how a finding reaches libFuzzer, which then keeps the input; the texts are
    // printed first because nothing runs afterwards.
    std::abort();
  }
  return 0;
}
