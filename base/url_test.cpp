#include "base/url.h"

#include <gtest/gtest.h>

#include <map>

#include <unicode/uidna.h>

#include "base/json.h"
#include "base/text.h"
#include "testing/test_data.h"

namespace vc {
namespace {

// The places where Node.js's URL class (ada 2.9) departs from the URL
// Standard, each checked precisely rather than by listing inputs. A corpus case
// whose results differ is accepted only when one of these explains it.
//
// 1. A reference with no scheme against a base with an opaque path
//    ("mailto:x@y") must fail unless it starts with "#". Node accepts it when
//    a "#" appears later in the input ("a#b" gives "mailto:x@y/a#b").
// 2. UTS #46 as the Standard applies it runs CheckBidi, and treats a Punycode
//    label that is not the canonical encoding of a non-ASCII label ("xn--zz-"
//    decodes to plain "zz") as an error. Node's own IDNA code does neither, so
//    it accepts hosts such as "١.٢" or "aא.com" that ICU rightly refuses.
// 3. Dot segments in the paths of non-special URLs: Node drops the empty last
//    segment that ".." leaves ("foo:/.." gives "foo:" where the Standard gives
//    "foo:/"), and leaves some segments unresolved ("urn:///x/.127/.." stays
//    as it is).
const char *explained_difference(const std::string &input, const std::optional<Url> &base,
                                 const std::optional<Url> &ours, const std::string &node_href,
                                 const Json &node_hostname) {
  const std::string trimmed(input.begin() + static_cast<std::ptrdiff_t>(input.find_first_not_of(" \t\n\r\f")),
                            input.end());
  if (!ours && base && base->has_opaque_path() && trimmed.find('#') != std::string::npos && trimmed[0] != '#' &&
      !Url::parse(input)) {
    return "relative reference against an opaque-path base";
  }
  if (!ours && node_hostname.is_string()) {
    const std::string host = node_hostname.get<std::string>();
    UErrorCode status = U_ZERO_ERROR;
    static UIDNA *idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    char out[1024];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), out, sizeof out, &info, &status);
    if ((info.errors & (UIDNA_ERROR_BIDI | UIDNA_ERROR_INVALID_ACE_LABEL)) != 0) {
      return "host fails CheckBidi or carries a non-canonical Punycode label";
    }
  }
  if (ours && !ours->is_special()) {
    // Only the path may differ: the text before it and after it must agree.
    const std::string &href = ours->href();
    const std::size_t tail = (ours->query() ? ours->query()->size() + 1 : 0) +
                             (ours->fragment() ? ours->fragment()->size() + 1 : 0);
    const std::string head = href.substr(0, href.size() - tail - ours->pathname().size());
    const std::string lower = ascii_lower(input);
    if ((lower.find("..") != std::string::npos || lower.find("%2e") != std::string::npos) &&
        node_href.starts_with(head) && node_href.ends_with(href.substr(href.size() - tail))) {
      return "dot segments in a non-special path";
    }
  }
  return nullptr;
}

// Every case of the corpus: [input, base, href, origin, hostname] (null for
// none or for a failure),
// recorded from Node.js by testdata/make_url_corpus.mjs.
TEST(UrlParser, AgreesWithAnIndependentParserOnTheCorpus) {
  auto corpus = parse_json(testing::read_test_data("base/testdata/url_corpus.json"));
  ASSERT_TRUE(corpus.ok()) << corpus.error();

  std::size_t checked = 0;
  std::vector<std::string> mismatches;
  std::map<std::string, int> explained;
  for (const char *part : {"tricky", "random"}) {
    for (const Json &c : corpus.value()[part]) {
      const std::string input = c[0].get<std::string>();
      std::optional<Url> base;
      if (!c[1].is_null()) {
        base = Url::parse(c[1].get<std::string>());
        ASSERT_TRUE(base) << c[1];
      }
      const auto url = Url::parse(input, base ? &*base : nullptr);
      const std::string got = url ? url->href() : "(failure)";
      const std::string want = c[2].is_null() ? "(failure)" : c[2].get<std::string>();
      const std::string got_origin = url ? url->origin() : "(failure)";
      const std::string want_origin = c[3].is_null() ? "(failure)" : c[3].get<std::string>();
      ++checked;
      if (got == want && got_origin == want_origin) continue;
      if (const char *why = explained_difference(input, base, url, want, c[4])) {
        explained[why] += 1;
        continue;
      }
      mismatches.push_back(dump_json(Json(input)) + " base " + dump_json(c[1]) + ": got " + got + " origin " +
                           got_origin + ", expected " + want + " origin " + want_origin);
    }
  }
  EXPECT_GT(checked, 4000u);
  std::string report;
  for (const auto &m : mismatches) report += m + "\n";
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches:\n" << report;
  for (const auto &[why, count] : explained) std::printf("  explained difference (%d): %s\n", count, why.c_str());
}

TEST(UrlParser, ComponentsOfASpecialUrl) {
  auto url = Url::parse("  HTTPS://User:Pa%20ss@Example.ORG:8443/a/./b/../c?x=1&y=ü#Frag ");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://User:Pa%20ss@example.org:8443/a/c?x=1&y=%C3%BC#Frag");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pa%20ss");
  EXPECT_EQ(url->host_kind(), UrlHostKind::Domain);
  EXPECT_EQ(url->hostname(), "example.org");
  EXPECT_EQ(url->host(), "example.org:8443");
  EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->pathname(), "/a/c");
  EXPECT_EQ(url->search(), "?x=1&y=%C3%BC");
  EXPECT_EQ(url->hash(), "#Frag");
  EXPECT_EQ(url->origin(), "https://example.org:8443");
  EXPECT_EQ(url->href_without_fragment(), "https://User:Pa%20ss@example.org:8443/a/c?x=1&y=%C3%BC");

  auto plain = Url::parse("http://a.example:80/?#");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->port_or_default(), std::optional<std::uint16_t>(80));
  EXPECT_EQ(plain->search(), "");  // an empty query and fragment serialise but read as ""
  EXPECT_EQ(plain->hash(), "");
  EXPECT_EQ(plain->href(), "http://a.example/?#");
}

TEST(UrlParser, HostKindsAndAddresses) {
  struct Case {
    const char *input;
    UrlHostKind kind;
    const char *hostname;
  };
  const Case cases[] = {
      {"http://0x7f.1/", UrlHostKind::IPv4, "127.0.0.1"},
      {"http://2130706433/", UrlHostKind::IPv4, "127.0.0.1"},
      {"http://[::FFFF:127.0.0.1]/", UrlHostKind::IPv6, "[::ffff:7f00:1]"},
      {"http://%6c%6fcalhost/", UrlHostKind::Domain, "localhost"},
      {"http://b\xC3\xBC" "cher.example/", UrlHostKind::Domain, "xn--bcher-kva.example"},
      {"foo://Opaque%20Host/", UrlHostKind::Opaque, "Opaque%20Host"},
      {"file:///etc/hosts", UrlHostKind::Empty, ""},
      {"mailto:someone@example.org", UrlHostKind::None, ""},
  };
  for (const auto &c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
  }
  EXPECT_EQ(Url::parse("http://10.1.2.3/")->ipv4(), 0x0A010203u);
  const std::array<std::uint16_t, 8> loopback{0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(Url::parse("http://[0::1]/")->ipv6(), loopback);
  EXPECT_TRUE(Url::parse("mailto:x")->has_opaque_path());
}

TEST(UrlParser, ResolvesReferencesAgainstABase) {
  auto base = Url::parse("https://example.org/blog/post.html?x#top");
  ASSERT_TRUE(base);
  const std::pair<const char *, const char *> cases[] = {
      {"feed.xml", "https://example.org/blog/feed.xml"},
      {"/favicon.ico", "https://example.org/favicon.ico"},
      {"//cdn.example.net/a.css", "https://cdn.example.net/a.css"},
      {"?page=2", "https://example.org/blog/post.html?page=2"},
      {"#comments", "https://example.org/blog/post.html?x#comments"},
      {"../../../up", "https://example.org/up"},
      {"http://other.example", "http://other.example/"},
      {"", "https://example.org/blog/post.html?x"},
  };
  for (const auto &[ref, want] : cases) {
    auto url = base->resolve(ref);
    ASSERT_TRUE(url) << ref;
    EXPECT_EQ(url->href(), want) << ref;
  }
  EXPECT_FALSE(Url::parse("relative/path"));
  const auto opaque = Url::parse("mailto:a@b");
  EXPECT_FALSE(Url::parse("x", &*opaque));
}

// The cases behind the explained differences, pinned to the Standard's result.
TEST(UrlParser, FollowsTheStandardWhereNodeDeparts) {
  const auto mailto = Url::parse("mailto:x@y");
  EXPECT_FALSE(Url::parse("a#b", &*mailto));
  EXPECT_EQ(Url::parse("#b", &*mailto)->href(), "mailto:x@y#b");
  EXPECT_FALSE(Url::parse("http://xn--zz-/"));
  EXPECT_FALSE(Url::parse("http://a\xD7\x90.com/"));  // L then R in one label
  EXPECT_EQ(Url::parse("http://\xD7\x90\xD7\x91.com/")->hostname(), "xn--4dbc.com");
  EXPECT_EQ(Url::parse("foo:/..")->href(), "foo:/");
  EXPECT_EQ(Url::parse("foo://x/a/../..")->href(), "foo://x/");
  EXPECT_EQ(Url::parse("urn:///x/.127/..")->href(), "urn:///x/");
}

TEST(UrlParser, ReadsInvalidUtf8AsReplacementCharacters) {
  auto url = Url::parse("http://a/\xFF\xFE?\xC3");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "http://a/%EF%BF%BD%EF%BF%BD?%EF%BF%BD");
  EXPECT_FALSE(Url::parse("http://a\xFF/"));  // U+FFFD is not allowed in a domain
}

}  // namespace
}  // namespace vc
