// The feed reader's command: rss_fetch reads a feed from its address, or
// finds it from a web page that points to one (Link header, link tags,
// anchors, well-known paths), and answers the feed's description, its first
// items and, for a discovered feed, the page, the feed's own address and the
// page's icon. Any address the HTTP client serves is fetched, with no
// allowlist; the local machine and private networks are refused on every
// redirect hop (the host as written) and for every connected address.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "tools/feed_parser.h"
#include "tools/url_gate.h"

namespace vc::tools {

inline constexpr std::chrono::milliseconds kFeedRequestTimeout{12000};
inline constexpr int kFeedMaxRedirects = 10;
inline constexpr std::uint64_t kFeedDefaultItems = 20;
inline constexpr std::uint64_t kFeedMaxItems = 200;
// A feed or page larger than this is not read.
inline constexpr std::uint64_t kFeedMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kPageTestWindow = 300;
inline constexpr const char *kFeedAccept =
    "application/rss+xml, application/atom+xml, application/xml, text/xml, application/feed+json, "
    "application/json, text/html, */*";
inline constexpr const char *kFeedAcceptLanguage = "en-US,en;q=0.9";
inline constexpr const char *kWellKnownFeedPaths[] = {"/feed",      "/feed/",     "/rss",       "/rss/",
                                                      "/rss.xml",   "/feed.xml",  "/atom.xml",  "/index.xml",
                                                      "/blog/feed", "/blog/feed.xml"};

struct FeedDocument {
  std::optional<std::string> title;
  std::optional<std::string> link;
  std::optional<std::string> description;
};

struct FeedItem {
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::string> link;
  std::optional<std::string> date;
  std::optional<std::string> content;
};

struct FeedFetchResult {
  FeedDocument feed;
  std::vector<FeedItem> items;
  std::string resolved_url;
  std::optional<std::string> discovered_from;
  std::optional<std::string> discovered_feed_url;
  std::optional<std::string> favicon_url;
};

OrderedJson to_json(const FeedFetchResult &result);

// A JSON Feed as the command reads it: its known members, each optional.
struct JsonFeedItem {
  std::optional<std::string> id, url, external_url, title, content_html, content_text, summary, date_published,
      date_modified;
};
struct JsonFeed {
  std::optional<std::string> version, title, home_page_url, feed_url, description, icon, favicon;
  std::optional<std::vector<JsonFeedItem>> items;
};

// "JSON parse failed: <reason>" when the body is no JSON, holds a known
// member of the wrong type, repeats a known member or has text after it.
Result<JsonFeed> parse_json_feed(std::string_view body);
// The feed parser over the body's bytes: "Parse failed: <reason>".
Result<ParsedFeed> parse_feed_document(std::string_view body);

std::optional<std::string> pick_alternate_link(const std::vector<FeedLink> &links);
// "2003-06-10 04:00:00.250 UTC"
std::string format_feed_date(const FeedDateTime &date);
FeedItem convert_feed_entry(const FeedEntry &entry);
std::vector<FeedItem> convert_json_feed_items(const std::optional<std::vector<JsonFeedItem>> &items,
                                              std::uint64_t limit);
FeedFetchResult build_feed_result(const ParsedFeed &feed, std::uint64_t limit, std::string resolved_url,
                                  std::optional<std::string> favicon_url);
FeedFetchResult build_json_feed_result(const JsonFeed &feed, std::uint64_t limit, std::string resolved_url);

// Discovery helpers. The scanners among them find, in one pass and without
// backtracking, what the pattern quoted with each finds (matches left to
// right, never overlapping; (?i) letters in either case, \w \s \b Unicode).
struct FeedLinkCandidate {
  std::string href;
  std::string type;
};
bool looks_like_json_feed(std::string_view body, const std::optional<std::string> &content_type);
// (?is)<link\b[^>]*>
std::vector<std::string> find_link_tags(std::string_view page);
// The anchors of a page, as (?is)<a\b[^>]*href\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)[^>]*>(.*?)</a>
// finds them: the raw href value and the text up to the first "</a>".
struct PageAnchor {
  std::string_view href;
  std::string_view text;
};
std::vector<PageAnchor> find_anchors(std::string_view page);
// (?is)(\w[\w:-]*)\s*=\s*("[^"]*"|'[^']*'|[^\s>]+): names lower-cased, values
// unquoted; a later attribute of the same name wins.
std::map<std::string, std::string> parse_tag_attributes(std::string_view tag);
std::string unquote_attribute(std::string_view value);
// One entry of a Link header, as (?is)^<([^>]+)>\s*(;.*)?$ reads it: the
// address and the parameters with their leading ";".
struct LinkHeaderEntry {
  std::string_view href;
  std::optional<std::string_view> params;
};
std::optional<LinkHeaderEntry> parse_link_header_entry(std::string_view piece);
// The value of a parameter, lower-cased: the first match of
// (?is)\b<name>\s*=\s*"([^"]+)", else of (?is)\b<name>\s*=\s*([^;\s]+).
std::string link_header_param(std::string_view params, std::string_view name);
// (?i)(\.rss|\.xml|\.atom)(\?|#|$), (?i)/(feed|rss)(\?|#|$) and either.
bool has_feed_extension(std::string_view href);
bool has_feed_segment(std::string_view href);
bool looks_like_feed_url(std::string_view href);
int feed_type_score(std::string_view type);
std::optional<std::int64_t> parse_icon_size(std::string_view token);
// The page's icon address against `base`, or the site's /favicon.ico.
std::optional<std::string> discover_icon(std::string_view page, std::string_view base);
// Every feed address the page and its Link header point to, in the order
// they are tried.
std::vector<std::string> collect_feed_candidates(std::string_view page, const std::optional<std::string> &link_header,
                                                 std::string_view base);

// The body of rss_fetch.
Result<FeedFetchResult> fetch_feed(const NetworkSettings &settings, std::string_view url,
                                   std::optional<std::uint64_t> max_items);

}  // namespace vc::tools
