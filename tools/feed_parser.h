// The feed reader: RSS 0.90, 0.91/0.92, 1.0 and 2.0 (with the iTunes and
// Media RSS elements), Atom 0.3 and 1.0, and JSON Feed 1.0 and 1.1, all read
// into one model of a feed and its entries.
//
// XML documents are read with libxml2 in recover mode, so the slightly broken
// feeds common on the web (a stray "&", an unclosed tag, a wrong encoding
// name) still give their entries. The plain well-formed UTF-8 documents that
// most feeds are go through a quick reader of our own first (feed_xml.h),
// which gives the same result and leaves every other document to libxml2. The document's own encoding declaration or
// byte-order mark decides how its bytes are read (UTF-8, UTF-16,
// ISO-8859-1, windows-1252 and the rest that iconv knows). Nothing is ever
// fetched: no external DTD, no external entity, no network access. Entity
// references are not substituted: an entity that the parser does not know as
// a character (an HTML "&nbsp;", or one declared in the document's DTD)
// stays in the text as written, so no declaration can make the text grow.
//
// Texts are passed through as the document has them: markup in an HTML title
// or content is kept, and nothing is trimmed. Dates are converted to UTC; a
// date that cannot be read is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vc::tools {

enum class FeedFormat { kRss090, kRss091, kRss092, kRss10, kRss20, kAtom03, kAtom10, kJsonFeed10, kJsonFeed11 };

// "RSS 2.0", "Atom 1.0", "JSON Feed 1.1" ...
std::string_view feed_format_name(FeedFormat format);

// A moment in UTC: seconds since 1970-01-01T00:00:00Z and nanoseconds.
// A leap second (second 60) is kept as such: `seconds` is then the second
// before it and `leap_second` is set.
struct FeedDateTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool leap_second = false;

  friend bool operator==(const FeedDateTime &, const FeedDateTime &) = default;
};

struct FeedLink {
  std::string href;  // as written; relative addresses stay relative
  std::optional<std::string> rel;
  std::optional<std::string> type;
  std::optional<std::string> title;
  std::optional<std::uint64_t> length;

  friend bool operator==(const FeedLink &, const FeedLink &) = default;
};

struct FeedPerson {
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> uri;

  friend bool operator==(const FeedPerson &, const FeedPerson &) = default;
};

struct FeedContent {
  std::optional<std::string> body;
  std::optional<std::string> type;  // "html", "text", "xhtml", a media type
  std::optional<std::string> src;   // out-of-line content (Atom)

  friend bool operator==(const FeedContent &, const FeedContent &) = default;
};

// An enclosure, a Media RSS object or a podcast episode's media.
struct FeedMedia {
  std::string url;
  std::optional<std::string> type;
  std::optional<std::uint64_t> length;
  std::optional<std::string> medium;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> thumbnail;
  std::optional<std::string> duration;  // as written ("1:02:03", "3723")

  friend bool operator==(const FeedMedia &, const FeedMedia &) = default;
};

struct FeedEntry {
  // The guid, Atom id, rdf:about or JSON Feed id; for RSS items without a
  // guid, the item's link; empty when the document gives none of these.
  std::string id;
  std::optional<std::string> title;
  std::vector<FeedLink> links;
  std::optional<FeedContent> content;
  std::optional<std::string> summary;
  std::optional<FeedDateTime> published;
  std::optional<FeedDateTime> updated;
  std::vector<FeedPerson> authors;
  std::vector<std::string> categories;
  std::vector<FeedMedia> media;

  friend bool operator==(const FeedEntry &, const FeedEntry &) = default;
};

struct ParsedFeed {
  FeedFormat format = FeedFormat::kRss20;
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::vector<FeedLink> links;
  std::optional<std::string> language;
  std::optional<std::string> icon;
  std::optional<std::string> logo;
  std::optional<FeedDateTime> updated;
  std::vector<FeedPerson> authors;
  std::vector<FeedEntry> entries;  // in document order

  friend bool operator==(const ParsedFeed &, const ParsedFeed &) = default;
};

// Reads a feed document. The error says why the bytes are no feed ("no root
// element", "the root element <html> is no feed", the JSON reader's text).
Result<ParsedFeed> parse_feed(std::string_view bytes);

// The two readers of an XML feed apart, for the tests and the differential
// fuzz target: the quick reader (nullopt when it declines the document) and
// libxml2 alone. parse_feed reads with the first and falls back on the
// second; both give the same result for every document the first takes.
// A document over the readers' limits (feed_xml::refusal: attributes of one
// element, namespace declarations in force) is refused by all three.
std::optional<Result<ParsedFeed>> parse_xml_feed_quick(std::string_view bytes);
Result<ParsedFeed> parse_xml_feed_full(std::string_view bytes);

// Dates as feeds write them. RFC 822/1123 ("Tue, 10 Jun 2003 09:30:00
// +0530", named and military zones, two-digit years, no seconds or weekday)
// and RFC 3339/ISO 8601 ("2003-06-10T04:00:00.25Z", "+05:30", a blank for
// the T, no zone meaning UTC, a date alone).
std::optional<FeedDateTime> parse_feed_date(std::string_view text);

// The days from 1970-01-01 to a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
void civil_from_days(std::int64_t days, std::int64_t &year, unsigned &month, unsigned &day);

}  // namespace vc::tools
