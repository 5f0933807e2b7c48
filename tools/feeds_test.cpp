/*
 * Tests feed reading at two levels. The first tests call the parsers and discovery helpers
 * directly on small texts, with no network. The later ones call fetch_feed against servers on this
 * machine: the fixture sets up its routes, starts its servers and then points made-up host names
 * at them, so a fetch runs through address checks, redirects, parsing and discovery. The fixture's
 * main server records the paths it was asked for, and tests use that list to prove which
 * candidates were tried, in which order, and which were not.
 */
#include "tools/feeds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "base/json.h"
#include "tools/feed_scan_reference.h"
#include "testing/local_server.h"
#include "testing/scoped_env.h"
#include "tools/proxy.h"

namespace vc::tools {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing::LocalServer;
using testing::ScopedConnectOverride;

// The product's settings as the default build configures them.
const NetworkSettings kSettings{"https://vellumcraft.app", ""};

// ---- JSON Feed ------------------------------------------------------------------

OrderedJson json_reply(std::string_view body, std::uint64_t limit = 20) {
  // A failed parse marks the test as failed and yields a JSON null, so the caller's comparison
  // goes on and prints a mismatch instead of reading an absent feed.
  auto feed = parse_json_feed(body);
  EXPECT_TRUE(feed.ok()) << feed.error();
  if (!feed.ok()) return nullptr;
  return to_json(build_json_feed_result(*feed, limit, "https://j.test/feed.json"));
}

TEST(JsonFeed, MapsMembersByTheirChoices) {
  // The second case holds the order of choice. An item's link is url before external_url; its id
  // falls back to the link and then the title, but a present empty id stays "". Content is
  // content_html, then content_text, then summary; the date is date_published before
  // date_modified. For the feed, icon wins over favicon, which the third case shows is used when
  // alone.
  const std::pair<const char *, const char *> cases[] = {
      {R"({"title":"T","items":[{"url":"u"}]})",
       R"({"feed":{"title":"T","link":null,"description":null},
           "items":[{"id":"u","title":null,"link":"u","date":null,"content":null,"enclosure":null}],
           "resolvedUrl":"https://j.test/feed.json","discoveredFrom":null,"discoveredFeedUrl":null,"faviconUrl":null})"},
      {R"({"version":"https://jsonfeed.org/version/1.1","home_page_url":"h","description":"d","feed_url":"f",
           "icon":"i","favicon":"fav","unknown":{"x":1},"items":[
           {"external_url":"e"},{"title":"only title"},
           {"id":"","url":"u","external_url":"e","content_html":"<b>h</b>","content_text":"t"},
           {"summary":"s","date_published":"2024-01-05T10:00:00+02:00","date_modified":"2025"},
           {"date_modified":"m","content_text":"t","summary":"s","extra":5}]})",
       R"({"feed":{"title":null,"link":"h","description":"d"},"items":[
           {"id":"e","title":null,"link":"e","date":null,"content":null,"enclosure":null},
           {"id":"only title","title":"only title","link":null,"date":null,"content":null,"enclosure":null},
           {"id":"","title":null,"link":"u","date":null,"content":"<b>h</b>","enclosure":null},
           {"id":null,"title":null,"link":null,"date":"2024-01-05T10:00:00+02:00","content":"s","enclosure":null},
           {"id":null,"title":null,"link":null,"date":"m","content":"t","enclosure":null}],
           "resolvedUrl":"https://j.test/feed.json","discoveredFrom":null,"discoveredFeedUrl":"f","faviconUrl":"i"})"},
      {R"({"favicon":"fav","items":null})",
       R"({"feed":{"title":null,"link":null,"description":null},"items":[],
           "resolvedUrl":"https://j.test/feed.json","discoveredFrom":null,"discoveredFeedUrl":null,"faviconUrl":"fav"})"},
      {R"( {} )",
       R"({"feed":{"title":null,"link":null,"description":null},"items":[],
           "resolvedUrl":"https://j.test/feed.json","discoveredFrom":null,"discoveredFeedUrl":null,"faviconUrl":null})"},
  };
  for (const auto &[body, expected] : cases) {
    // The expected text is parsed and dumped again, so its line breaks and indentation don't
    // count, only its members and values.
    EXPECT_EQ(dump_json(json_reply(body)), dump_json(parse_ordered_json(expected).value())) << body;
  }
  // The limit cuts from the end: with 2 of 3 items allowed, ids 1 and 2 stay.
  const auto two = json_reply(R"({"items":[{"id":"1"},{"id":"2"},{"id":"3"}]})", 2);
  EXPECT_EQ(two["items"].size(), 2u);
  EXPECT_EQ(two["items"][1]["id"], "2");
}

TEST(JsonFeed, RefusesWrongTypesRepeatsAndTrailingText) {
  // Three kinds of fault share one message prefix: a known member with the wrong type, a known
  // member given twice (in the feed or in an item), and text that isn't one whole JSON object,
  // such as "[]" or "{} x".
  const char *bad[] = {
      R"({"items":[{"id":5}]})",       R"({"title":1})",  R"({"items":{}})", R"({"items":[1]})",
      R"({"title":"a","title":"b"})",  R"({"items":[{"url":"a","url":"b"}]})",
      R"({} x)",                       "not json",        "[]",
  };
  for (const char *body : bad) {
    auto r = parse_json_feed(body);
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_THAT(r.error(), StartsWith("JSON parse failed: ")) << body;
  }
  // Repeats are refused only for members the parser knows; an unknown one may appear twice, and
  // its values of any kind are skipped.
  EXPECT_TRUE(parse_json_feed(R"({"other":1,"other":2})").ok());
}

TEST(FeedLinks, PicksTheAlternate) {
  // Only href and rel vary in these cases, so the link's three other optional fields stay empty.
  auto link = [](const char *href, std::optional<std::string> rel) {
    return FeedLink{href, std::move(rel), std::nullopt, std::nullopt, std::nullopt};
  };
  // A link counts when its rel is exactly "alternate" or absent. Of two links without rel the last
  // is taken, hence "2". If none counts, the first link of any rel is used, hence "s". "Alternate"
  // with a capital doesn't match: it loses to "n" and wins alone only through that fallback.
  EXPECT_EQ(pick_alternate_link({link("s", "self"), link("a", "alternate")}), "a");
  EXPECT_EQ(pick_alternate_link({link("1", std::nullopt), link("2", std::nullopt)}), "2");
  EXPECT_EQ(pick_alternate_link({link("s", "self"), link("e", "edit")}), "s");
  EXPECT_EQ(pick_alternate_link({link("A", "Alternate"), link("n", std::nullopt)}), "n");
  EXPECT_EQ(pick_alternate_link({link("A", "Alternate")}), "A");
  EXPECT_EQ(pick_alternate_link({}), std::nullopt);
}

// ---- discovery helpers --------------------------------------------------------

TEST(FeedDiscovery, Helpers) {
  // A declared type is compared without regard to case or to parameters after the semicolon, and
  // it is enough even though the body is just "x". Without a type the first character after the
  // blanks decides.
  EXPECT_TRUE(looks_like_json_feed("x", std::string("Application/JSON; charset=utf-8")));
  EXPECT_TRUE(looks_like_json_feed("  {", std::nullopt));
  EXPECT_FALSE(looks_like_json_feed("<rss/>", std::string("application/ld+json")));

  // Blanks around the value go first, then one pair of equal quotes. A lone quote is both first
  // and last character, so it must not be taken for a pair, and unequal quotes stay as they are.
  EXPECT_EQ(unquote_attribute("  \"a b\" "), "a b");
  EXPECT_EQ(unquote_attribute("'x'"), "x");
  EXPECT_EQ(unquote_attribute("\""), "\"");
  EXPECT_EQ(unquote_attribute("\"mixed'"), "\"mixed'");

  // Attribute names are lowered but values keep their case, and the three forms of quoting are all
  // accepted. When href comes twice the later one wins, so the result is "/b".
  const auto attrs = parse_tag_attributes(R"(<link REL="Alternate" href='/a?x=1&amp;y' type=application/rss+xml href="/b">)");
  EXPECT_EQ(attrs.at("rel"), "Alternate");
  EXPECT_EQ(attrs.at("href"), "/b");
  EXPECT_EQ(attrs.at("type"), "application/rss+xml");
  // The tag name has to end after "link": a line break may follow it, but "<linked>" is another
  // tag.
  EXPECT_THAT(find_link_tags("<LINK rel=a>\n<link\nhref=b><linked>"), ElementsAre("<LINK rel=a>", "<link\nhref=b>"));

  // Unlike tag attributes, header parameter values are lowered, so callers can compare them
  // directly. A parameter that isn't there gives an empty string, not an error.
  EXPECT_EQ(link_header_param(R"(; rel="Alternate"; type=application/RSS+xml)", "rel"), "alternate");
  EXPECT_EQ(link_header_param(R"(; rel="Alternate"; type=application/RSS+xml)", "type"), "application/rss+xml");
  EXPECT_EQ(link_header_param("; title=x", "rel"), "");

  // Only the order of these numbers matters to discovery: RSS before Atom, exact types before
  // loose ones, then plain XML, JSON and last a link that names no type.
  const std::pair<const char *, int> scores[] = {{"application/rss+xml", 100}, {"application/atom+xml", 90},
                                                 {"text/rss", 80},            {"atom", 70},
                                                 {"text/xml", 60},            {"application/feed+json", 50},
                                                 {"", 10}};
  for (const auto &[type, score] : scores) EXPECT_EQ(feed_type_score(type), score) << type;

  // The result is an area, width times height: 180x180 gives 32400. Anything after a second "x" is
  // ignored, and signs are read, so "+2x-3" gives 2 times -3, or -6. The separator is a small "x"
  // only, and a number too large for the integer gives no size instead of a wrapped one.
  EXPECT_EQ(parse_icon_size("16x16"), 256);
  EXPECT_EQ(parse_icon_size("180x180"), 32400);
  EXPECT_EQ(parse_icon_size("16x16x2"), 256);
  EXPECT_EQ(parse_icon_size("+2x-3"), -6);
  EXPECT_EQ(parse_icon_size("any"), std::nullopt);
  EXPECT_EQ(parse_icon_size("16"), std::nullopt);
  EXPECT_EQ(parse_icon_size("16X16"), std::nullopt);
  EXPECT_EQ(parse_icon_size("99999999999999999999x1"), std::nullopt);
}

TEST(FeedDiscovery, IconsByScore) {
  // The base has a port and ends in a slash, so "/32.png" keeps port 8443 and the relative "a.png"
  // lands under /news/.
  const std::string base = "https://example.org:8443/news/";
  // A touch icon beats plain and shortcut icons without sizes, but an icon with a numeric size
  // beats a touch icon that has none. "any" is not a numeric size, so that icon loses. Equal icons
  // keep page order, and a blank href is passed over, which leaves /favicon.ico at the root of the
  // site.
  const std::pair<const char *, const char *> cases[] = {
      {R"(<link rel="icon" href="/plain.png"><link rel="shortcut icon" href="/short.ico"><link rel="apple-touch-icon" href="/apple.png">)",
       "https://example.org:8443/apple.png"},
      {R"(<link rel="apple-touch-icon" href="/apple.png"><link rel="icon" sizes="32x32" href="/32.png">)",
       "https://example.org:8443/32.png"},
      {R"(<link rel="apple-touch-icon" href="a.png"><link rel="icon" sizes="16x16 32x32" href="/multi.png">)",
       "https://example.org:8443/multi.png"},
      {R"(<link rel="icon" sizes="any" href="/any.svg"><link rel="apple-touch-icon" href="a.png">)",
       "https://example.org:8443/news/a.png"},
      {R"(<link rel="icon" href="/first.png"><link rel="icon" href="/second.png">)", "https://example.org:8443/first.png"},
      {R"(<link rel="stylesheet" href="/s.css"><link rel="icon" href="  ">)", "https://example.org:8443/favicon.ico"},
  };
  for (const auto &[page, expected] : cases) EXPECT_EQ(discover_icon(page, base), expected) << page;
}

// The discovery's patterns backtracked without bound on hostile pages; the
// scanners that replace them must find what the patterns find (kept as the
// reference in tools/feed_scan_reference.h) in random texts built from the
// pieces that matter to them.
TEST(FeedDiscovery, ScannersAgreeWithTheirPatterns) {
  // Joined at random, the pieces give whole tags, cut-off tags and names in mixed case. Some are
  // multi-byte characters written as escapes; they sit where case folding, blanks or word
  // characters matter, so a scanner that treats text as plain ASCII can differ from its pattern
  // here.
  static const char *const kPieces[] = {
      "<a", "<A", "<link", "<LINK", "<lin\xE2\x84\xAA", " ", "\n", "\xC2\xA0", "\xE1\xA0\x8E", "href", "HREF", "=",
      "\"", "'", ">", "</a>", "</A>", "</", "<", "x", "_", "-", ":", ";", ",", "rel", "type", "r\xC5\xBFs", ".rss",
      ".xml", ".atom", "/feed", "/rss", "?", "#", "\xC3\xA9", "\xD9\xA3", "<ab", "<a href=x>", "</a", "a>", "alternate"};
  // The seed is fixed and the standard defines this generator's output, so a failure comes back
  // with the same text on the next run.
  std::mt19937 rng(17);
  std::size_t anchors = 0;
  for (int n = 0; n < 50000; ++n) {
    std::string text;
    // Between 0 and 29 pieces, so the empty text is tried as well.
    const std::size_t pieces = rng() % 30;
    for (std::size_t i = 0; i < pieces; ++i) text += kPieces[rng() % std::size(kPieces)];
    const std::string expected = describe_feed_patterns(text);
    // Stops at the first difference, since later ones would likely repeat it. PrintToString shows
    // the text with its unprintable bytes escaped.
    ASSERT_EQ(describe_feed_scanners(text), expected) << ::testing::PrintToString(text);
    anchors += !find_anchors(text).empty();
  }
  // Agreement on texts without anchors would prove little. This asks that more than 1 in 100 of
  // the 50,000 texts held at least one.
  EXPECT_GT(anchors, 500u);
}

// Opening tags by the thousand with no closing one, and a closing one only
// before them, made that pattern take seconds on 100,000 characters.
TEST(FeedDiscovery, AnchorsAmongManyUnclosedTags) {
  std::string open;
  while (open.size() < 100000) open += "<a href=x>";
  // The tag is 10 bytes, so the text holds 10,000 opening tags and is exactly 100,000 bytes long.
  EXPECT_THAT(find_anchors(open), IsEmpty());
  EXPECT_THAT(find_anchors("</a>" + open), IsEmpty());
  const std::string page = open + "rss</a>";
  const auto anchors = find_anchors(page);
  // The first opening tag pairs with the only closing one, and the tags between them become part
  // of its text. That text is everything after the first tag's 10 bytes plus "rss": 100000 - 10 +
  // 3 = 99993.
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_EQ(anchors[0].href, "x");
  EXPECT_EQ(anchors[0].text.size(), open.size() - 10 + 3);
}

TEST(FeedDiscovery, CandidatesInTheirOrder) {
  // The raw string needs its own delimiter because the page contains a closing parenthesis
  // followed by a quote, in the javascript link, which would end a plain one.
  const std::string page = R"HTML(<html><head>
<link rel="alternate" type="application/atom+xml" href="/atom">
<link rel="alternate" type="application/rss+xml" href="/rss-tag">
<link rel="alternate" href="/comments/feed">
<link rel="alternate" type="text/html" href="/fr/">
<link rel="stylesheet" href="/x.xml">
<link rel="alternate" type="application/rss+xml" href="/from-header">
</head><body>
<a href="javascript:void(0)">RSS</a><a href="#rss">RSS</a><a href="/subscribe">Get our <b>RSS</b></a>
<a href="/about">About</a><a href='/podcast.atom'>x</a>
</body></html>)HTML";
  // The header's first address also stands in a link tag of the page, to show that it is listed
  // once. Its last entry has rel="next" and must be left out.
  const std::optional<std::string> header = std::string(
      R"H(</from-header>; rel="alternate"; type="application/rss+xml", </json>; rel=alternate; )H"
      R"H(type="application/feed+json", </other>; rel="next")H");
  const auto candidates = collect_feed_candidates(page, header, "https://example.org:8443/news");
  // Sources come before scores: /json from the header scores 50 yet precedes /rss-tag with 100.
  // Within the tags the score decides, so /rss-tag passes /atom although it stands later. An
  // anchor qualifies by its text, even inside <b>, or by its address, as /podcast.atom does. The
  // well-known paths come last and drop the page's port.
  EXPECT_THAT(candidates,
              ElementsAreArray({"https://example.org:8443/from-header", "https://example.org:8443/json",
                                "https://example.org:8443/rss-tag", "https://example.org:8443/atom",
                                "https://example.org:8443/comments/feed", "https://example.org:8443/subscribe",
                                "https://example.org:8443/podcast.atom", "https://example.org/feed",
                                "https://example.org/feed/", "https://example.org/rss", "https://example.org/rss/",
                                "https://example.org/rss.xml", "https://example.org/feed.xml",
                                "https://example.org/atom.xml", "https://example.org/index.xml",
                                "https://example.org/blog/feed", "https://example.org/blog/feed.xml"}));
}

// ---- rss_fetch against local servers ----------------------------------------------

constexpr const char *kRss = R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Local News</title>
<link>http://news.allowed.test/</link><description>Today</description>
<item><guid>a</guid><title>A</title><link>http://news.allowed.test/a</link><pubDate>Tue, 10 Jun 2003 09:30:00 +0530</pubDate></item>
<item><guid>b</guid><title>B</title></item><item><guid>c</guid><title>C</title></item></channel></rss>)";
// The title differs from the one in kRss, so a test can tell from the result which of two offered
// feeds was read.
constexpr const char *kAtom = R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Atom One</title>
<entry><id>x</id><title>X</title></entry></feed>)";

// news.allowed.test (port 80) and its well-known paths are one local server;
// port 8080 of the same host is a second one, standing in for a page served
// on another port.
class RssFetchTest : public ::testing::Test {
 protected:
  // The order matters: the environment is cleared, routes are added before their server starts,
  // and the overrides come last because they take the ports the servers listen on.
  void SetUp() override {
    // Proxy settings or an allowlist from the machine that runs the tests would change where
    // requests go or which hosts are permitted.
    for (const char *name : {"QEL_NETWORK_ALLOWLIST", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.unset(name);
    }
    auto &s = site_.server();
    // Runs for each request before its route is looked up, also for paths that end in 404, and
    // returns Unhandled so that the routes still answer. It runs on the server's threads, hence
    // the lock. The paths add up, while the headers are those of the latest request only.
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
      std::lock_guard lock(mutex_);
      requested_.push_back(req.path);
      headers_ = req.headers;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto serve = [&s](const std::string &path, std::string body, std::string type) {
      // Body and type are captured by value because the handler is called long after serve has
      // returned.
      s.Get(path, [body, type](const httplib::Request &, httplib::Response &res) { res.set_content(body, type); });
    };
    serve("/rss.xml", kRss, "application/rss+xml");
    serve("/as-html", kRss, "text/html");
    serve("/atom", kAtom, "application/atom+xml");
    serve("/json", R"({"title":"J","feed_url":"http://news.allowed.test/json","icon":"http://news.allowed.test/j.png",
                       "items":[{"id":"1","url":"http://news.allowed.test/1"}]})",
          "application/feed+json");
    serve("/empty-json", "{}", "text/plain");
    serve("/text", "hello, world", "text/plain");
    // Puts the Atom link first and a missing RSS address before the working one, so reading the
    // right feed takes both the ordering by score and the step past a failed candidate. The last
    // address is relative.
    serve("/page-link-tags",
          R"(<html><head><link rel="alternate" type="application/atom+xml" href="/atom">
<link rel="alternate" type="application/rss+xml" href="/missing.xml">
<link rel="alternate" type="application/rss+xml" href="rss.xml"><link rel="icon" sizes="32x32" href="/i.png"></head></html>)",
          "text/html");
    serve("/page-json", R"(<html><head><link rel="alternate" type="application/feed+json" href="/json"></head></html>)",
          "text/html");
    serve("/page-redirect",
          R"(<html><head><link rel="alternate" type="application/rss+xml" href="/moved"></head></html>)", "text/html");
    s.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/rss.xml", 301); });
    serve("/page-anchor", R"(<html><body><a href="/subscribe">Subscribe via RSS</a></body></html>)", "text/html");
    serve("/subscribe", kAtom, "application/atom+xml");
    // The header names the Atom feed while the page lists an RSS feed that scores higher, so the
    // result shows which source goes first.
    s.Get("/page-header", [](const httplib::Request &, httplib::Response &res) {
      res.set_header("Link", "</atom>; rel=\"alternate\"; type=\"application/atom+xml\"");
      res.set_content(R"(<html><head><link rel="alternate" type="application/rss+xml" href="/rss.xml">
<link rel="alternate" type="application/atom+xml" href="/atom"></head></html>)",
                      "text/html");
    });
    // The accented letter and the curly quotes are single bytes in this encoding and would be
    // invalid as UTF-8, so the titles come out right only if the body is converted.
    serve("/cp1252",
          std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss version=\"2.0\"><channel><title>Caf\xE9"
                      "</title><item><title>\x93quoted\x94</title></item></channel></rss>"),
          "application/xml; charset=windows-1252");
    serve("/nbsp", "<rss version=\"2.0\"><channel><title>a&nbsp;b</title></channel></rss>", "application/rss+xml");
    // 300 items are more than both the default limit and the highest one a caller can get.
    s.Get("/many", [](const httplib::Request &, httplib::Response &res) {
      std::string doc = "<rss version=\"2.0\"><channel><title>Many</title>";
      for (int i = 0; i < 300; ++i) doc += "<item><guid>" + std::to_string(i) + "</guid></item>";
      res.set_content(doc + "</channel></rss>", "application/rss+xml");
    });
    // The wait has to stay longer than the fetch's own time limit, or the timeout test would
    // receive the feed.
    s.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(13000));
      res.set_content(kRss, "application/rss+xml");
    });
    // A chunked reply has no Content-Length, so the client learns of the excess only while it
    // reads. The server goes on to 1 MiB past the limit in blocks of 256 KiB and stops early once
    // a write fails because the client has hung up.
    s.Get("/huge", [](const httplib::Request &, httplib::Response &res) {
      res.set_chunked_content_provider("application/rss+xml", [](std::size_t offset, httplib::DataSink &sink) {
        if (offset > kFeedMaxBodyBytes + 1024 * 1024) {
          sink.done();
          return true;
        }
        const std::string chunk(256 * 1024, ' ');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // 100,000 open brackets would nest far past the parser's limit of 512 levels, and a recursive
    // parser without a limit could run out of stack.
    serve("/deep-json", R"({"version":"https://jsonfeed.org/version/1.1","items":)" + std::string(100000, '['),
          "application/feed+json");
    s.Get("/status/(\\d+)", [](const httplib::Request &req, httplib::Response &res) {
      res.status = std::stoi(req.matches[1]);
    });
    site_.start();
    // The page on another port of the same host finds no feed links, so the
    // well-known paths go to port 80.
    other_port_.server().Get("/news", [](const httplib::Request &, httplib::Response &res) {
      res.set_content("<html><head><title>n</title></head><body>nothing</body></html>", "text/html");
    });
    other_port_.start();
    // A site with pages only: its well-known paths all answer 404.
    bare_.server().Get("/plain-page", [](const httplib::Request &, httplib::Response &res) {
      res.set_content("<!DOCTYPE html><html><head><title>none</title></head><body>no feeds</body></html>",
                      "text/plain");
    });
    // Its feed links name a private address, and a host that resolves to
    // the loopback address, where the site's feed is served.
    bare_.server().Get("/page-private", [](const httplib::Request &, httplib::Response &res) {
      res.set_content(R"(<html><head><link rel="alternate" type="application/rss+xml" href="http://10.0.0.1/rss.xml">
<link rel="alternate" type="application/rss+xml" href="http://inside.allowed.test/rss.xml"></head></html>)",
                      "text/html");
    });
    bare_.start();
    // Port 443 leads to the same plain HTTP server, so a fetch over https reaches it but fails in
    // the TLS handshake and never becomes a request in the list.
    overrides_.emplace_back(std::make_unique<ScopedConnectOverride>("news.allowed.test", 80, site_.port()));
    overrides_.emplace_back(std::make_unique<ScopedConnectOverride>("news.allowed.test", 8080, other_port_.port()));
    overrides_.emplace_back(std::make_unique<ScopedConnectOverride>("news.allowed.test", 443, site_.port()));
    overrides_.emplace_back(std::make_unique<ScopedConnectOverride>("bare.allowed.test", 80, bare_.port()));
    // Only this override asks for the address check. The site behind it would serve /rss.xml, so a
    // refusal comes from the check and not from a missing page.
    overrides_.emplace_back(
        std::make_unique<ScopedConnectOverride>("inside.allowed.test", 80, site_.port(), /*check_address=*/true));
  }

  // Takes the redirections away while the servers they point to still exist.
  void TearDown() override { overrides_.clear(); }

  // Returns a copy made under the lock, so the caller can look through it while the server is
  // still adding paths.
  std::vector<std::string> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  // Takes no lock itself: the caller must hold mutex_, which isn't recursive, so locking here as
  // well would deadlock. A header that wasn't sent reads as an empty string.
  std::string header(const char *name) const {
    auto it = headers_.find(name);
    return it == headers_.end() ? std::string() : it->second;
  }
  // Gives the error text when the fetch failed, so a comparison with the expected JSON prints the
  // reason.
  static std::string reply(const Result<FeedFetchResult> &r) { return r.ok() ? dump_json(to_json(*r)) : r.error(); }

  LocalServer site_;
  LocalServer other_port_;
  LocalServer bare_;
  // Guards requested_ and headers_, which the server's threads write and the test's thread reads.
  std::mutex mutex_;
  std::vector<std::string> requested_;
  httplib::Headers headers_;

 private:
  testing::ScopedEnv env_;
  std::vector<std::unique_ptr<ScopedConnectOverride>> overrides_;
};

TEST_F(RssFetchTest, ReadsAFeedAddressWithTheFeedHeaders) {
  // The blanks around the address must be trimmed: resolvedUrl below is without them.
  auto r = fetch_feed(kSettings, "  http://news.allowed.test/rss.xml ", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  // The date is turned to UTC: 09:30 at +0530 is 04:00. Items without a link or date keep those
  // members as null.
  EXPECT_EQ(reply(r), dump_json(parse_ordered_json(R"({"feed":{"title":"Local News","link":"http://news.allowed.test/",
    "description":"Today"},"items":[
    {"id":"a","title":"A","link":"http://news.allowed.test/a","date":"2003-06-10 04:00:00 UTC","content":null,"enclosure":null},
    {"id":"b","title":"B","link":null,"date":null,"content":null,"enclosure":null},
    {"id":"c","title":"C","link":null,"date":null,"content":null,"enclosure":null}],
    "resolvedUrl":"http://news.allowed.test/rss.xml","discoveredFrom":null,"discoveredFeedUrl":null,"faviconUrl":null})")
                                   .value()));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(header("Accept"), kFeedAccept);
  // The comparison above uses the same constant on both sides and would follow an accidental edit
  // of it; the fixed length catches most of those.
  EXPECT_EQ(std::string(kFeedAccept).size(), 125u);
  EXPECT_EQ(header("Accept-Language"), "en-US,en;q=0.9");
  EXPECT_EQ(header("User-Agent"), app_user_agent(kSettings));
}

TEST_F(RssFetchTest, ItemLimits) {
  // No limit given means 20. Zero is a real limit, which leaves the items out but still fills in
  // the feed's title, and 500 is cut to 200.
  EXPECT_EQ(fetch_feed(kSettings, "http://news.allowed.test/many", std::nullopt)->items.size(), 20u);
  auto none = fetch_feed(kSettings, "http://news.allowed.test/many", 0);
  EXPECT_THAT(none->items, IsEmpty());
  EXPECT_EQ(none->feed.title, "Many");
  EXPECT_EQ(fetch_feed(kSettings, "http://news.allowed.test/many", 500)->items.size(), 200u);
  EXPECT_EQ(fetch_feed(kSettings, "http://news.allowed.test/many", 7)->items.size(), 7u);
}

TEST_F(RssFetchTest, ReadsBodiesBeforeLookingForAPage) {
  // The feed is labelled text/html, so the body must be tried as a feed before the type can send
  // it to page discovery.
  EXPECT_EQ(fetch_feed(kSettings, "http://news.allowed.test/as-html", 1)->feed.title, "Local News");
  auto empty = fetch_feed(kSettings, "http://news.allowed.test/empty-json", std::nullopt);
  EXPECT_EQ(reply(empty), R"({"feed":{"title":null,"link":null,"description":null},"items":[],)"
                          R"("resolvedUrl":"http://news.allowed.test/empty-json","discoveredFrom":null,)"
                          R"("discoveredFeedUrl":null,"faviconUrl":null})");
  auto json = fetch_feed(kSettings, "http://news.allowed.test/json", std::nullopt);
  ASSERT_TRUE(json.ok()) << json.error();
  // Here the discovered address comes from the feed's own feed_url member. No page led to it, so
  // discovered_from stays empty.
  EXPECT_EQ(json->discovered_feed_url, "http://news.allowed.test/json");
  EXPECT_EQ(json->favicon_url, "http://news.allowed.test/j.png");
  EXPECT_EQ(json->discovered_from, std::nullopt);
}

TEST_F(RssFetchTest, ReadsDeclaredEncodingsAndUnknownEntities) {
  auto r = fetch_feed(kSettings, "http://news.allowed.test/cp1252", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->feed.title, "Caf\xC3\xA9");
  EXPECT_EQ(r->items.at(0).title, "\xE2\x80\x9Cquoted\xE2\x80\x9D");
  // XML itself doesn't define this entity. The feed is still read, with the entity left in the
  // title as written.
  EXPECT_EQ(fetch_feed(kSettings, "http://news.allowed.test/nbsp", std::nullopt)->feed.title, "a&nbsp;b");
}

TEST_F(RssFetchTest, DiscoversFromLinkTagsWithThePageIcon) {
  auto r = fetch_feed(kSettings, "http://news.allowed.test/page-link-tags", 1);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->feed.title, "Local News");  // the RSS tags before the Atom one; the missing one skipped
  EXPECT_EQ(r->resolved_url, "http://news.allowed.test/rss.xml");
  EXPECT_EQ(r->discovered_from, "http://news.allowed.test/page-link-tags");
  EXPECT_EQ(r->discovered_feed_url, "http://news.allowed.test/rss.xml");
  EXPECT_EQ(r->favicon_url, "http://news.allowed.test/i.png");
  // The two RSS links have equal scores and are tried in page order. The search ends at the first
  // feed that parses, so /atom is never asked for, and the icon's address is reported without
  // being fetched.
  EXPECT_THAT(requested(), ElementsAre("/page-link-tags", "/missing.xml", "/rss.xml"));
}

TEST_F(RssFetchTest, TheLinkHeaderComesFirstAndEachAddressOnce) {
  auto r = fetch_feed(kSettings, "http://news.allowed.test/page-header", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->feed.title, "Atom One");
  // One request for /atom, though both header and page name it, and none for /rss.xml, because the
  // header's feed was already good.
  EXPECT_THAT(requested(), ElementsAre("/page-header", "/atom"));
}

TEST_F(RssFetchTest, JsonFeedFromAPageTakesThePageIcon) {
  auto r = fetch_feed(kSettings, "http://news.allowed.test/page-json", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->feed.title, "J");
  // The feed names an icon of its own, which a direct fetch reports. Reached through a page, it
  // gets the page's icon instead, here the default path because the page declares none.
  EXPECT_EQ(r->favicon_url, "http://news.allowed.test/favicon.ico");
  EXPECT_EQ(r->discovered_feed_url, "http://news.allowed.test/json");
}

TEST_F(RssFetchTest, AnchorsRedirectsAndWellKnownPaths) {
  auto anchor = fetch_feed(kSettings, "http://news.allowed.test/page-anchor", std::nullopt);
  ASSERT_TRUE(anchor.ok()) << anchor.error();
  EXPECT_EQ(anchor->discovered_feed_url, "http://news.allowed.test/subscribe");

  auto moved = fetch_feed(kSettings, "http://news.allowed.test/page-redirect", std::nullopt);
  ASSERT_TRUE(moved.ok()) << moved.error();
  // Both addresses are where the redirect ended, not the /moved link that the page gave.
  EXPECT_EQ(moved->discovered_feed_url, "http://news.allowed.test/rss.xml");
  EXPECT_EQ(moved->resolved_url, "http://news.allowed.test/rss.xml");

  auto other_port = fetch_feed(kSettings, "http://news.allowed.test:8080/news", std::nullopt);
  ASSERT_TRUE(other_port.ok()) << other_port.error();
  EXPECT_EQ(other_port->discovered_feed_url, "http://news.allowed.test/rss.xml");
  EXPECT_EQ(other_port->favicon_url, "http://news.allowed.test:8080/favicon.ico");
  const auto paths = requested();
  // The two fetches before this one have left five paths in the list, so only the last five belong
  // to it. The page itself was served by the other server, which records nothing. Four well-known
  // paths answer 404 before /rss.xml is found.
  const std::vector<std::string> well_known_until_found(paths.end() - 5, paths.end());
  EXPECT_THAT(well_known_until_found, ElementsAre("/feed", "/feed/", "/rss", "/rss/", "/rss.xml"));
}

TEST_F(RssFetchTest, Failures) {
  // /text and /plain-page have the same declared type, but the second body is HTML, so it gets the
  // message about pages. In the last case the count is of the address as given, before any scheme
  // is added: 18 bytes of host and slash plus 70,000 make 70,018.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "URL required"},
      {"http://", "Invalid URL"},
      {"http://news.allowed.test/status/404", "Fetch failed (404)"},
      {"http://news.allowed.test/text", "Failed to parse as RSS/Atom/JSON feed"},
      {"http://news.allowed.test/deep-json", "Failed to parse as RSS/Atom/JSON feed: JSON nests deeper than 512 levels"},
      {"http://bare.allowed.test/plain-page", "URL returned HTML; no RSS/Atom feed link could be parsed"},
      {"http://bare.allowed.test/page-private", "URL returned HTML; no RSS/Atom feed link could be parsed"},
      {"http://10.0.0.1/feed", "Fetch failed: Local/private network targets are blocked"},
      {"feed://news.allowed.test/rss", "Fetch failed: URL scheme `feed` is not supported"},
      {"news.allowed.test/" + std::string(70000, 'a'), "URL is too long (70018 bytes; the limit is 65536 bytes)"},
  };
  for (const auto &[url, message] : cases) {
    auto r = fetch_feed(kSettings, url, std::nullopt);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), message) << url;
  }
  // Without a scheme the address is fetched over https (which the local
  // server does not speak).
  auto https = fetch_feed(kSettings, "news.allowed.test/rss.xml", std::nullopt);
  ASSERT_FALSE(https.ok());
  EXPECT_THAT(https.error(), StartsWith("Fetch failed: "));
  // The list covers the whole test, so this also shows that the link to inside.allowed.test in
  // /page-private was refused before a request went out.
  EXPECT_THAT(requested(), Not(Contains("/rss.xml")));

  // The status and headers arrive normally and the limit is met later, which is why this message
  // differs from the "Fetch failed" ones.
  auto huge = fetch_feed(kSettings, "http://news.allowed.test/huge", std::nullopt);
  ASSERT_FALSE(huge.ok());
  EXPECT_THAT(huge.error(), StartsWith("Failed reading body: "));
}

// Through a web proxy (http_proxy) on 127.0.0.1 that serves public-looking
// hosts: with no allowlist set any of them is read, while a private address,
// given or reached by a redirect, is refused before the proxy sees it.
TEST(RssFetchThroughAProxy, ReadsAnyHostButPrivateOnes) {
  testing::ScopedEnv env;
  for (const char *name : {"QEL_NETWORK_ALLOWLIST", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.unset(name);
  }
  // The mutex and the list are declared before the proxy, so they are destroyed after it and its
  // handler never refers to something already gone.
  std::mutex mutex;
  std::vector<std::string> seen;
  LocalServer proxy;
  // A client that uses a proxy sends the full address as the request target, so one catch-all
  // route can stand for any host and tell them apart by target.
  proxy.server().Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(req.target);
    }
    if (req.target == "http://www.world-news.example/world/rss") {
      res.set_content(kRss, "application/rss+xml");
    } else if (req.target == "http://www.world-news.example/moved") {
      res.set_redirect("http://10.1.2.3/world/rss", 302);
    } else if (req.target == "http://www.world-news.example/moved-home") {
      res.set_redirect("http://localhost/rss", 301);
    } else {
      res.status = 404;
    }
  });
  proxy.start();
  // Set only after the loop above has removed the variable and the proxy has started, since its
  // address includes the port.
  env.set("http_proxy", proxy.url());

  auto r = fetch_feed(kSettings, "http://www.world-news.example/world/rss", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->feed.title, "Local News");
  EXPECT_EQ(r->resolved_url, "http://www.world-news.example/world/rss");
  // The first three are refused as given: a private IPv4 address, a private IPv6 address and a
  // local name. The last two are public at first and are refused at their redirect's target.
  for (const char *refused : {"http://10.1.2.3/world/rss", "http://[fd00::1]/rss", "http://localhost:8080/rss",
                              "http://www.world-news.example/moved", "http://www.world-news.example/moved-home"}) {
    auto blocked = fetch_feed(kSettings, refused, std::nullopt);
    ASSERT_FALSE(blocked.ok()) << refused;
    EXPECT_EQ(blocked.error(), "Fetch failed: Local/private network targets are blocked") << refused;
  }
  std::lock_guard lock(mutex);
  // The redirecting addresses reach the proxy once each, but neither their targets nor the three
  // private addresses do, so the check comes before each hop and not after the reply.
  EXPECT_THAT(seen, ElementsAre("http://www.world-news.example/world/rss", "http://www.world-news.example/moved",
                                "http://www.world-news.example/moved-home"));
}

TEST_F(RssFetchTest, TimesOut) {
  auto r = fetch_feed(kSettings, "http://news.allowed.test/slow", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("Fetch failed: "));
  // Other failures share the message prefix, so the code is what proves that the time limit ended
  // the fetch.
  EXPECT_EQ(r.code(), ErrorCode::kDeadlineExceeded);
}

}  // namespace
}  // namespace vc::tools
