/*
 * Turns an address typed by a user into a feed result, either by reading the response as a feed or
 * by searching the web page it returned for feed addresses. Control starts in fetch_feed, which
 * normalises the address, builds one client, fetches, and hands the response to read_as_feed. If
 * that yields nothing and the response is a web page, discover_icon and collect_feed_candidates
 * scan it, and the candidates are fetched in order until one reads as a feed. JSON and XML feeds
 * take separate parsing and conversion paths but end in the same FeedFetchResult, which to_json
 * renders. Responses are held in memory as both raw bytes and decoded text, because the two kinds
 * of parser need different forms.
 */
#include "tools/feeds.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "base/http_client.h"
#include "base/text.h"
#include "base/url.h"
#include "tools/proxy.h"
#include "tools/url_gate.h"

namespace vc::tools {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Resolves each href against the base, drops those that do not resolve and
// later repeats.
std::vector<std::string> resolve_all(const std::vector<std::string> &hrefs, const std::optional<Url> &base) {
  std::vector<std::string> out;
  // Without a base a relative href has nothing to resolve against, so the whole source gives no
  // addresses.
  if (!base) return out;
  std::set<std::string> seen;
  for (const auto &href : hrefs) {
    if (!check_url_length(href).ok()) continue;
    auto url = base->resolve(href);
    if (!url) continue;
    // Repeats are compared in resolved form: on one site "/feed" and the full address of the same
    // path count once, at the place of the first.
    if (seen.insert(url->href()).second) out.push_back(url->href());
  }
  return out;
}

// Puts the most feed-like types first. The sort is stable, so equal scores keep their order in the
// page or header: types "application/atom+xml" (90), "" (10) and "application/rss+xml" (100) come
// out as RSS, Atom, untyped.
std::vector<std::string> sorted_by_type(std::vector<FeedLinkCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const FeedLinkCandidate &a, const FeedLinkCandidate &b) {
    return feed_type_score(a.type) > feed_type_score(b.type);
  });
  std::vector<std::string> hrefs;
  for (auto &c : candidates) hrefs.push_back(std::move(c.href));
  return hrefs;
}

bool is_visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    // Plain char may be signed, so the comparison is made on the byte's unsigned value; bytes from
    // 128 up fail the range on every platform.
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 32 && c <= 126) || c == '\t';
  });
}

// A header with a byte outside visible ASCII, space and tab is treated like an absent one. For a
// content type this means the body's own first characters decide what the response is.
std::optional<std::string> visible_header(const HttpResponseHead &head, std::string_view name) {
  const std::string *value = head.header(name);
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  return *value;
}

std::optional<std::string> map_get(const std::map<std::string, std::string> &map, const char *key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

bool blank(std::string_view text) { return trim_unicode(text).empty(); }

// One response of the feed reader.
struct FeedResponse {
  // Given to the feed parser undecoded, while the JSON reader and the page scanners work on the
  // decoded text in body.
  std::string bytes;  // the body as received (after content decoding)
  std::string body;   // the body as UTF-8 text
  // The address the client reports with the response head. Links found in a page resolve against
  // it, not against the address that was asked for.
  std::string final_url;
  std::optional<std::string> content_type;
  std::optional<std::string> link_header;
};

// Feeds are fetched from any address the client serves, with no allowlist;
// only the local machine and private networks are refused, by the host as
// written on every hop and by the address connected to.
Result<HttpClient> build_feed_client() {
  HttpClientOptions options;
  options.timeout = kFeedRequestTimeout;
  options.max_redirects = kFeedMaxRedirects;
  // Hands the target back unchanged when its host passes, or the refusal. It sees the host as
  // written, so address_check below is still needed for a public name that leads to a private
  // address.
  options.redirect_check = [](const Url &target) -> Result<Url> {
    VC_TRY_STATUS(check_target_host(target));
    return target;
  };
  options.address_check = check_connected_address;
  auto client = HttpClient::build(std::move(options));
  // The error is rebuilt to add the prefix but keeps its code, so callers can still tell kinds of
  // failure apart.
  if (!client.ok()) {
    return Error{client.code(), "Failed to build HTTP client: " + client.error()};
  }
  return client;
}

Result<FeedResponse> http_get_feed(const NetworkSettings &settings, const HttpClient &client,
                                   const std::string &address) {
  // Tests the first host before a request is made. Candidate addresses taken from a page also come
  // through here, so a page cannot point the reader at a host the user could not have named.
  if (const auto target = Url::parse(address); target && (target->scheme() == "http" || target->scheme() == "https")) {
    if (Status host = check_target_host(*target); !host.ok()) return Error{host.code(), "Fetch failed: " + host.error()};
  }
  HttpRequest request;
  request.url = address;
  request.headers = {{"Accept", kFeedAccept},
                     {"Accept-Language", kFeedAcceptLanguage},
                     {"User-Agent", app_user_agent(settings)}};

  // The handlers below capture these locals by reference, so they must stay alive until
  // client.send has returned.
  FeedResponse response;
  bool head_seen = false;
  // Holds an error raised by the handlers themselves, so that it is returned with its own wording
  // instead of getting a second prefix from the general failure path.
  std::optional<Error> own_failure;
  HttpResponseHandler handler;
  handler.on_head = [&](const HttpResponseHead &head) -> Status {
    head_seen = true;
    // Decided on the head, before any body is collected: a 404 gives "Fetch failed (404)" with the
    // error code mapped from the status.
    if (head.status < 200 || head.status > 299) {
      own_failure = Error{http_status_error_code(head.status), "Fetch failed (" + std::to_string(head.status) + ")"};
      return *own_failure;
    }
    // A declared length over the limit ends the transfer early. The limit itself is allowed:
    // 16777216 bytes pass, 16777217 do not.
    if (head.content_length && *head.content_length > kFeedMaxBodyBytes) {
      own_failure = Error::resource_exhausted("Failed reading body: the body of " +
                                              std::to_string(*head.content_length) + " bytes passes the limit of " +
                                              std::to_string(kFeedMaxBodyBytes) + " bytes");
      return *own_failure;
    }
    return {};
  };
  handler.on_data = [&](std::string_view chunk) -> Status {
    // The running total is needed besides the declared length, which may be missing or may count
    // compressed bytes, while the chunks counted here are already decoded. The test comes before
    // the append, so the buffer never holds more than the limit.
    if (response.bytes.size() + chunk.size() > kFeedMaxBodyBytes) {
      response.bytes.clear();
      // Clearing a string keeps its capacity, so this asks for up to 16 MiB to be given back at
      // once.
      response.bytes.shrink_to_fit();
      own_failure = Error::resource_exhausted("Failed reading body: the body passes the limit of " +
                                              std::to_string(kFeedMaxBodyBytes) + " bytes");
      return *own_failure;
    }
    response.bytes.append(chunk);
    return {};
  };
  auto head = client.send(request, handler);
  if (!head.ok()) {
    if (own_failure) return *own_failure;
    // Whether the head arrived tells a failure to get a response from one in the middle of its
    // body.
    const std::string prefix = head_seen ? "Failed reading body: " : "Fetch failed: ";
    return Error{head.code(), prefix + head.error()};
  }
  response.final_url = head->url;
  response.content_type = visible_header(*head, "content-type");
  response.link_header = visible_header(*head, "link");
  // Decoded once the body is complete, so a multi-byte character split between two chunks is still
  // read whole.
  response.body = decode_utf8_lenient(response.bytes);
  return response;
}

// Whether the body is a web page rather than something else that is no feed.
bool is_web_page(const FeedResponse &response) {
  // The declared type settles it alone, parameters included: "Text/HTML; charset=utf-8" matches
  // after lower-casing.
  if (response.content_type && contains(ascii_lower(*response.content_type), "text/html")) return true;
  const std::string_view rest = trim_unicode_start(response.body);
  // The window is measured in code points, not bytes. The index moves past whole characters, so
  // the cut below never falls inside one, and a page of fewer than 300 characters is taken up to
  // its end.
  std::size_t i = 0;
  std::size_t count = 0;
  char32_t c = 0;
  while (count < kPageTestWindow && i < rest.size() && next_code_point(rest, i, c)) ++count;
  const std::string window = ascii_lower(rest.substr(0, i));
  return window.starts_with("<!doctype") || window.starts_with("<html") || contains(window, "<head");
}

// Reads a response as a feed: JSON Feed first when it looks like one, then
// the feed parser.
std::optional<FeedFetchResult> read_as_feed(const FeedResponse &response, std::uint64_t limit, bool from_page,
                                            const std::optional<std::string> &page_icon) {
  // A body that looks like JSON but does not parse as a JSON Feed falls through to the feed
  // parser, so an XML feed served as "application/json" is still read. The reason for the JSON
  // failure is dropped here.
  if (looks_like_json_feed(response.body, response.content_type)) {
    if (auto json = parse_json_feed(response.body); json.ok()) {
      return build_json_feed_result(*json, limit, response.final_url);
    }
  }
  if (auto feed = parse_feed_document(response.bytes); feed.ok()) {
    return build_feed_result(*feed, limit, response.final_url, from_page ? page_icon : std::nullopt);
  }
  return std::nullopt;
}

// Has three outcomes: a missing member and a null one both give an empty optional, a string gives
// its value, and any other type is an error naming the key.
Result<std::optional<std::string>> json_member(const Json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Error::invalid_argument(invalid_type(*it, "a string") + " at `" + key + "`");
  return std::optional<std::string>(it->get<std::string>());
}

constexpr const char *kJsonFeedMembers[] = {"version", "title", "home_page_url", "feed_url",
                                            "description", "icon", "favicon", "items"};
// The order matters: parse_json_feed pairs these names by index with its array of field pointers.
// A member added here must be added there at the same place.
constexpr const char *kJsonFeedItemMembers[] = {"id",           "url",     "external_url",   "title",        "content_html",
                                                "content_text", "summary", "date_published", "date_modified"};

// The array's length is deduced, so the lists can grow without a count to keep in step. Comparing
// a string_view with a C string compares the text, not the pointers.
template <std::size_t N>
bool listed(const char *const (&list)[N], std::string_view key) {
  return std::any_of(std::begin(list), std::end(list), [&](const char *k) { return key == k; });
}

}  // namespace

// Missing values become null instead of being left out, so a consumer finds the same keys in every
// answer; "enclosure" is null for each item.
OrderedJson to_json(const FeedFetchResult &result) {
  auto opt = [](const std::optional<std::string> &v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
  OrderedJson feed = OrderedJson::object();
  feed["title"] = opt(result.feed.title);
  feed["link"] = opt(result.feed.link);
  feed["description"] = opt(result.feed.description);
  OrderedJson items = OrderedJson::array();
  for (const auto &item : result.items) {
    OrderedJson i = OrderedJson::object();
    i["id"] = opt(item.id);
    i["title"] = opt(item.title);
    i["link"] = opt(item.link);
    i["date"] = opt(item.date);
    i["content"] = opt(item.content);
    i["enclosure"] = nullptr;
    items.push_back(std::move(i));
  }
  OrderedJson out = OrderedJson::object();
  out["feed"] = std::move(feed);
  out["items"] = std::move(items);
  out["resolvedUrl"] = result.resolved_url;
  out["discoveredFrom"] = opt(result.discovered_from);
  out["discoveredFeedUrl"] = opt(result.discovered_feed_url);
  out["faviconUrl"] = opt(result.favicon_url);
  return out;
}

Result<JsonFeed> parse_json_feed(std::string_view body) {
  auto fail = [](const std::string &reason) { return Error::invalid_argument("JSON parse failed: " + reason); };
  auto doc = parse_json(body);
  if (!doc.ok()) return fail(doc.error());
  if (!doc->is_object()) return fail(invalid_type(*doc, "struct JsonFeed"));
  // Repeats are looked for in the text, since a parsed object holds one value per key. Only known
  // members count: "title" twice at the top level or twice inside an item is refused, while an
  // unknown member may repeat.
  if (auto repeated = find_repeated_key(body)) {
    const bool top = repeated->top_level_key == repeated->key;
    if ((top && listed(kJsonFeedMembers, repeated->key)) ||
        (!top && repeated->top_level_key == "items" && listed(kJsonFeedItemMembers, repeated->key))) {
      return fail(duplicate_field(repeated->key));
    }
  }
  JsonFeed feed;
  // Reads one top-level member into its field. The field is assigned only after the type check,
  // and the first member of a wrong type ends the whole parse.
  auto read = [&](const char *key, std::optional<std::string> &out) -> Status {
    auto value = json_member(*doc, key);
    if (!value.ok()) return fail(value.error());
    out = std::move(*value);
    return {};
  };
  VC_TRY_STATUS(read("version", feed.version));
  VC_TRY_STATUS(read("title", feed.title));
  VC_TRY_STATUS(read("home_page_url", feed.home_page_url));
  VC_TRY_STATUS(read("feed_url", feed.feed_url));
  VC_TRY_STATUS(read("description", feed.description));
  VC_TRY_STATUS(read("icon", feed.icon));
  VC_TRY_STATUS(read("favicon", feed.favicon));
  // A missing or null list leaves feed.items unset, while an empty array sets an empty list. Both
  // later convert to no items.
  if (auto items = doc->find("items"); items != doc->end() && !items->is_null()) {
    if (!items->is_array()) return fail(invalid_type(*items, "a sequence") + " at `items`");
    std::vector<JsonFeedItem> list;
    list.reserve(items->size());
    for (const auto &value : *items) {
      // One entry that is not an object fails the document; it is not skipped.
      if (!value.is_object()) return fail(invalid_type(value, "struct JsonFeedItem"));
      JsonFeedItem item;
      // Pointers into this pass's item, in the order of kJsonFeedItemMembers. They must be used
      // before the item is moved into the list below.
      std::optional<std::string> *fields[] = {&item.id,           &item.url,     &item.external_url,
                                              &item.title,        &item.content_html, &item.content_text,
                                              &item.summary,      &item.date_published, &item.date_modified};
      for (std::size_t i = 0; i < std::size(kJsonFeedItemMembers); ++i) {
        auto member = json_member(value, kJsonFeedItemMembers[i]);
        if (!member.ok()) return fail(member.error());
        *fields[i] = std::move(*member);
      }
      list.push_back(std::move(item));
    }
    feed.items = std::move(list);
  }
  return feed;
}

Result<ParsedFeed> parse_feed_document(std::string_view body) {
  auto feed = parse_feed(body);
  if (!feed.ok()) return Error{feed.code(), "Parse failed: " + feed.error()};
  return feed;
}

// Prefers the first link whose rel is exactly "alternate", then the last link without a rel, then
// the first link of all. For links a (rel "self"), b and c (no rel) the answer is c; for a (rel
// "self") and b (rel "enclosure") it is a.
std::optional<std::string> pick_alternate_link(const std::vector<FeedLink> &links) {
  if (links.empty()) return std::nullopt;
  const FeedLink *last_without_rel = nullptr;
  for (const auto &link : links) {
    if (link.rel && *link.rel == "alternate") return link.href;
    if (!link.rel) last_without_rel = &link;
  }
  if (last_without_rel) return last_without_rel->href;
  return links.front().href;
}

std::string format_feed_date(const FeedDateTime &date) {
  std::int64_t days = date.seconds / 86400;
  std::int64_t rest = date.seconds % 86400;
  // Division truncates toward zero, so a time before the epoch leaves a negative rest. This
  // borrows a day: -1 seconds becomes day -1 and second 86399, which prints as 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  const int hour = static_cast<int>(rest / 3600);
  const int minute = static_cast<int>(rest / 60 % 60);
  // A leap second is carried as a flag beside the ordinary count, so second 59 with the flag set
  // prints as 60.
  const int second = static_cast<int>(rest % 60) + (date.leap_second ? 1 : 0);
  char buffer[96];
  std::string out;
  // Years of up to four digits are padded with zeros and unsigned. Others get a sign inside a
  // width of five: 12345 prints as "+12345" and -5 as "-0005".
  if (year >= 0 && year <= 9999) {
    std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
  } else {
    std::snprintf(buffer, sizeof buffer, "%+05lld", static_cast<long long>(year));
  }
  out = buffer;
  std::snprintf(buffer, sizeof buffer, "-%02u-%02u %02d:%02d:%02d", month, day, hour, minute, second);
  out += buffer;
  const std::uint32_t ns = date.nanoseconds;
  // Prints the shortest of three, six or nine digits that loses nothing: 250000000 gives ".250",
  // 250500000 gives ".250500" and 1 gives ".000000001". A zero fraction prints nothing.
  if (ns != 0) {
    if (ns % 1000000 == 0) {
      std::snprintf(buffer, sizeof buffer, ".%03u", ns / 1000000);
    } else if (ns % 1000 == 0) {
      std::snprintf(buffer, sizeof buffer, ".%06u", ns / 1000);
    } else {
      std::snprintf(buffer, sizeof buffer, ".%09u", ns);
    }
    out += buffer;
  }
  out += " UTC";
  return out;
}

FeedItem convert_feed_entry(const FeedEntry &entry) {
  FeedItem item;
  // An id of nothing but white space counts as missing, so it ends up as null in the JSON answer.
  if (!blank(entry.id)) item.id = entry.id;
  item.title = entry.title;
  item.link = pick_alternate_link(entry.links);
  if (entry.published) {
    item.date = format_feed_date(*entry.published);
  } else if (entry.updated) {
    item.date = format_feed_date(*entry.updated);
  }
  // Content may be present without a body; such an entry falls back to its summary, as one without
  // content does.
  if (entry.content && entry.content->body) {
    item.content = entry.content->body;
  } else {
    item.content = entry.summary;
  }
  return item;
}

std::vector<FeedItem> convert_json_feed_items(const std::optional<std::vector<JsonFeedItem>> &items,
                                              std::uint64_t limit) {
  std::vector<FeedItem> out;
  if (!items) return out;
  for (const auto &it : *items) {
    // Tested before converting, so a limit of 0 gives no items.
    if (out.size() >= limit) break;
    FeedItem item;
    const std::optional<std::string> link = it.url ? it.url : it.external_url;
    // The fallbacks run from id to link to title. An item with only an external_url gets that
    // address as both link and id. Presence decides, not content: an empty string in "url" still
    // wins over external_url.
    item.id = it.id ? it.id : link ? link : it.title;
    item.title = it.title;
    item.link = link;
    item.date = it.date_published ? it.date_published : it.date_modified;
    item.content = it.content_html ? it.content_html : it.content_text ? it.content_text : it.summary;
    out.push_back(std::move(item));
  }
  return out;
}

// Converts at most limit entries and leaves the rest untouched. The two discovery fields stay
// unset here; fetch_feed fills them when the feed was found through a page.
FeedFetchResult build_feed_result(const ParsedFeed &feed, std::uint64_t limit, std::string resolved_url,
                                  std::optional<std::string> favicon_url) {
  FeedFetchResult result;
  result.feed.title = feed.title;
  result.feed.link = pick_alternate_link(feed.links);
  result.feed.description = feed.description;
  for (const auto &entry : feed.entries) {
    if (result.items.size() >= limit) break;
    result.items.push_back(convert_feed_entry(entry));
  }
  result.resolved_url = std::move(resolved_url);
  result.favicon_url = std::move(favicon_url);
  return result;
}

FeedFetchResult build_json_feed_result(const JsonFeed &feed, std::uint64_t limit, std::string resolved_url) {
  FeedFetchResult result;
  result.feed.title = feed.title;
  result.feed.link = feed.home_page_url;
  result.feed.description = feed.description;
  result.items = convert_json_feed_items(feed.items, limit);
  result.resolved_url = std::move(resolved_url);
  // This is the address the feed states for itself. When the feed was reached from a page,
  // fetch_feed replaces it with the address it was actually read from.
  result.discovered_feed_url = feed.feed_url;
  result.favicon_url = feed.icon ? feed.icon : feed.favicon;
  return result;
}

// A JSON content type is enough whatever the body holds; otherwise the first character after white
// space must be an opening brace. It is a cheap guess, so callers still have to parse.
bool looks_like_json_feed(std::string_view body, const std::optional<std::string> &content_type) {
  if (content_type) {
    const std::string type = ascii_lower(*content_type);
    if (contains(type, "application/feed+json") || contains(type, "application/json")) return true;
  }
  return trim_unicode_start(body).starts_with("{");
}

std::string unquote_attribute(std::string_view value) {
  const std::string_view v = trim_unicode(value);
  // The length test keeps a lone quote from being taken as both ends of a pair. Unmatched quotes
  // stay in the value, and white space inside a matched pair is kept.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return std::string(v.substr(1, v.size() - 2));
  }
  return std::string(v);
}

// The tests run from specific to general, since "application/rss+xml" also contains "rss" and
// "xml". "application/feed+json" scores 50 and an empty type 10. Matching is case-sensitive, so
// callers pass lower-cased types.
int feed_type_score(std::string_view type) {
  if (contains(type, "application/rss+xml")) return 100;
  if (contains(type, "application/atom+xml")) return 90;
  if (contains(type, "rss")) return 80;
  if (contains(type, "atom")) return 70;
  if (contains(type, "xml")) return 60;
  if (contains(type, "json")) return 50;
  return 10;
}

// Gives the area of a "WIDTHxHEIGHT" token: "32x32" is 1024. "32", "32x" and "any" give nothing,
// and whatever follows a second "x" is ignored, so "16x16x4" is 256. The separator must be a
// lower-case "x", which the caller's lower-casing ensures.
std::optional<std::int64_t> parse_icon_size(std::string_view token) {
  std::int64_t values[2];
  std::size_t start = 0;
  for (int i = 0; i < 2; ++i) {
    if (start > token.size()) return std::nullopt;
    const std::size_t x = token.find('x', start);
    std::string_view piece = token.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start);
    // One past the end marks that no "x" was left, so the next pass stops at its first test. An
    // "x" at the very end gives a start equal to the size, and then the empty piece is refused.
    start = x == std::string_view::npos ? token.size() + 1 : x + 1;
    // std::from_chars does not accept a leading plus sign, so one is removed first.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '+') return std::nullopt;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), values[i]);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  }
  // Multiplied as unsigned so that huge dimensions wrap around instead of overflowing a signed
  // integer, which is undefined behaviour.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(values[0]) * static_cast<std::uint64_t>(values[1]));
}

// Scores each icon link by its largest area plus a weight for its rel, then returns the best one
// that resolves. A plain icon of 32x32 scores 1024 + 1000 = 2024 and beats an apple-touch-icon
// without sizes at 2000; one of 16x16 scores 1256 and loses to an unsized "shortcut icon" at 1500.
std::optional<std::string> discover_icon(std::string_view page, std::string_view base_text) {
  struct IconCandidate {
    std::string href;
    std::int64_t score;
  };
  std::vector<IconCandidate> icons;
  for (const auto &tag : find_link_tags(page)) {
    const auto attributes = parse_tag_attributes(tag);
    const std::string rel = ascii_lower(map_get(attributes, "rel").value_or(""));
    if (!contains(rel, "icon")) continue;
    const auto href = map_get(attributes, "href");
    if (!href || blank(*href)) continue;
    std::int64_t size = 0;
    // Tells "no size read yet" from a size of 0, so the first readable size is taken as it is and
    // later ones only raise it.
    bool sized = false;
    const std::string sizes = ascii_lower(map_get(attributes, "sizes").value_or(""));
    // The tokens are views into sizes, which must stay unchanged while they are in use.
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    std::size_t token_start = std::string::npos;
    while (i < sizes.size()) {
      // Remembers where the character starts, because next_code_point moves the index past it; a
      // token must end before the white space that closes it.
      const std::size_t at = i;
      char32_t c = 0;
      if (!next_code_point(sizes, i, c)) break;
      if (is_unicode_white_space(c)) {
        if (token_start != std::string::npos) tokens.push_back(std::string_view(sizes).substr(token_start, at - token_start));
        token_start = std::string::npos;
      } else if (token_start == std::string::npos) {
        token_start = at;
      }
    }
    // The last token has no white space after it to close it, so it is added here.
    if (token_start != std::string::npos) tokens.push_back(std::string_view(sizes).substr(token_start, i - token_start));
    for (const auto token : tokens) {
      if (auto value = parse_icon_size(token)) {
        size = sized ? std::max(size, *value) : *value;
        sized = true;
      }
    }
    const std::int64_t weight = contains(rel, "apple-touch-icon") ? 2000 : contains(rel, "shortcut") ? 1500 : 1000;
    icons.push_back({*href, static_cast<std::int64_t>(static_cast<std::uint64_t>(sized ? size : 0) +
                                                      static_cast<std::uint64_t>(weight))});
  }
  std::stable_sort(icons.begin(), icons.end(),
                   [](const IconCandidate &a, const IconCandidate &b) { return a.score > b.score; });
  const auto base = Url::parse(base_text);
  if (!base) return std::nullopt;
  // An icon whose address is too long or does not resolve gives way to the next best. The fixed
  // path below is used when none is left, and its leading slash takes it to the root of the site.
  for (const auto &icon : icons) {
    if (!check_url_length(icon.href).ok()) continue;
    if (auto url = base->resolve(icon.href)) return url->href();
  }
  if (auto fallback = base->resolve("/favicon.ico")) return fallback->href();
  return std::nullopt;
}

// Gathers addresses from four sources, from the most explicit to pure guesses, and joins them
// without repeats. Nothing is fetched here. If the base does not parse, every source comes out
// empty.
std::vector<std::string> collect_feed_candidates(std::string_view page, const std::optional<std::string> &link_header,
                                                 std::string_view base_text) {
  const auto base = Url::parse(base_text);
  std::vector<std::vector<std::string>> sources;

  // 1. The Link header.
  if (link_header) {
    std::vector<FeedLinkCandidate> kept;
    std::string_view rest = *link_header;
    while (true) {
      const std::size_t comma = rest.find(',');
      // Without a comma the length is npos, so the piece is all that remains; the loop ends after
      // handling it.
      const std::string_view piece = trim_unicode(rest.substr(0, comma));
      if (!piece.empty()) {
        if (const auto entry = parse_link_header_entry(piece)) {
          const std::string href(trim_unicode(entry->href));
          const std::string params(entry->params.value_or(std::string_view()));
          if (!href.empty()) {
            const std::string rel = link_header_param(params, "rel");
            const std::string type = link_header_param(params, "type");
            // An entry without a telling type can still pass by its address: "</feed>" with rel
            // "alternate" is kept because its path ends in "/feed".
            if (contains(rel, "alternate") &&
                (contains(type, "rss") || contains(type, "atom") || contains(type, "xml") ||
                 contains(type, "application/feed+json") || looks_like_feed_url(ascii_lower(href)))) {
              kept.push_back({href, type});
            }
          }
        }
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    sources.push_back(resolve_all(sorted_by_type(std::move(kept)), base));
  }

  // 2. The link tags.
  {
    std::vector<FeedLinkCandidate> kept;
    for (const auto &tag : find_link_tags(page)) {
      const auto attributes = parse_tag_attributes(tag);
      if (!contains(ascii_lower(map_get(attributes, "rel").value_or("")), "alternate")) continue;
      const auto href = map_get(attributes, "href");
      if (!href || blank(*href)) continue;
      const std::string type = ascii_lower(map_get(attributes, "type").value_or(""));
      const std::string lower_href = ascii_lower(*href);
      // The type or the address must point to a feed, since "alternate" also marks translations
      // and style sheets.
      if (contains(type, "rss") || contains(type, "atom") || contains(type, "xml") ||
          contains(type, "application/feed+json") || has_feed_extension(lower_href) || has_feed_segment(lower_href)) {
        // The href keeps its own case; the lower-cased copy serves the tests alone, because paths
        // can be case-sensitive.
        kept.push_back({*href, type});
      }
    }
    sources.push_back(resolve_all(sorted_by_type(std::move(kept)), base));
  }

  // 3. The anchors.
  {
    std::vector<std::string> kept;
    for (const PageAnchor &anchor : find_anchors(page)) {
      const std::string href = unquote_attribute(anchor.href);
      const std::string text = ascii_lower(anchor.text);
      const std::string lower_href = ascii_lower(href);
      // A loose test on purpose-neutral substrings: "/newsfeed" or a link text such as "RSS" is
      // enough. A wrong guess costs one fetch, since fetch_feed keeps only what parses as a feed.
      const bool feedish = contains(lower_href, "rss") || contains(lower_href, "atom") ||
                           contains(lower_href, "feed") || contains(text, "rss") || contains(text, "atom") ||
                           contains(text, "feed");
      // Script links cannot be fetched, and a bare fragment such as "#feed" leads back to the page
      // already read.
      if (!feedish || lower_href.starts_with("javascript:") || lower_href.starts_with("#")) continue;
      kept.push_back(href);
    }
    sources.push_back(resolve_all(kept, base));
  }

  // 4. The well-known paths, on the site without port or user information.
  {
    std::vector<std::string> paths;
    if (base) {
      const auto site = Url::parse(base->scheme() + "://" + base->hostname());
      for (const char *path : kWellKnownFeedPaths) {
        if (!site) break;
        if (auto url = site->resolve(path)) paths.push_back(url->href());
      }
    }
    sources.push_back(std::move(paths));
  }

  std::vector<std::string> all;
  std::set<std::string> seen;
  for (auto &source : sources) {
    for (auto &address : source) {
      // The set stores its own copy on insertion, so the address can then be moved into the
      // result. An address found by several sources keeps its earliest place.
      if (seen.insert(address).second) all.push_back(std::move(address));
    }
  }
  return all;
}

Result<FeedFetchResult> fetch_feed(const NetworkSettings &settings, std::string_view url,
                                   std::optional<std::uint64_t> max_items) {
  const std::string_view trimmed = trim_unicode(url);
  if (trimmed.empty()) return Error::invalid_argument("URL required");
  VC_TRY_STATUS(check_url_length(trimmed));
  std::string text;
  if (contains(trimmed, "://")) {
    text = std::string(trimmed);
  } else if (trimmed.starts_with("//")) {
    text = "https:" + std::string(trimmed);
  } else {
    text = "https://" + std::string(trimmed);
  }
  const auto parsed = Url::parse(text);
  if (!parsed) return Error::invalid_argument(std::string(kInvalidUrlMessage));
  const std::string normalised = parsed->href();
  // No count gives 20, 500 is cut to 200, and 0 returns the feed's description without items.
  const std::uint64_t limit = std::min(max_items.value_or(kFeedDefaultItems), kFeedMaxItems);

  VC_TRY(HttpClient client, build_feed_client());
  VC_TRY(FeedResponse first, http_get_feed(settings, client, normalised));

  // Tried before the web page test, so a feed wrongly served as "text/html" is still read.
  if (auto result = read_as_feed(first, limit, false, std::nullopt)) return std::move(*result);
  if (!is_web_page(first)) {
    std::string message = "Failed to parse as RSS/Atom/JSON feed";
    // A JSON document nested past the limit says why it was not read.
    if (looks_like_json_feed(first.body, first.content_type)) {
      // Parsed again because read_as_feed does not pass on its reasons. Only the depth limit is
      // reported; other JSON errors leave the general message.
      if (const auto json = parse_json(first.body); !json.ok() && is_json_too_deep(json.failure())) {
        message += ": " + json.error();
      }
    }
    return Error::invalid_argument(std::move(message));
  }

  const std::string &base = first.final_url;
  const std::optional<std::string> icon = discover_icon(first.body, base);
  const std::vector<std::string> candidates = collect_feed_candidates(first.body, first.link_header, base);
  // Tried one after another, and the first that reads as a feed wins. Unlike the first request, a
  // failed fetch here just moves on. A candidate that turns out to be a web page is not searched
  // in turn, so discovery goes one level deep.
  for (const auto &address : candidates) {
    auto response = http_get_feed(settings, client, address);
    if (!response.ok()) continue;
    auto result = read_as_feed(*response, limit, true, icon);
    if (!result) continue;
    // Records the normalised address the user asked for, not the one a redirect led to.
    result->discovered_from = normalised;
    result->discovered_feed_url = response->final_url;
    // Set again because a JSON Feed brings its own icon, and the page's takes its place for every
    // discovered feed, even when the page gave none.
    result->favicon_url = icon;
    return std::move(*result);
  }
  // Reached both when the page named no candidates and when none of them could be fetched and
  // read.
  return Error::not_found("URL returned HTML; no RSS/Atom feed link could be parsed");
}

}  // namespace vc::tools
