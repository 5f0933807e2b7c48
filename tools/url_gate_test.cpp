/*
 * Exercises the outbound URL gate from three sides: whole URLs through check_outbound_url,
 * allowlist text through the list functions, and socket addresses through check_connected_address.
 * The URL tests first set the allowlist variable and then call the gate, which reads the variable
 * again each time, so the variable is the one piece of state carried from step to step. An
 * allowlist of "*" admits any host name, so a refusal under it must come from an earlier check.
 * Refusals are compared by their exact text, which also shows which check refused. The list and
 * socket tests need no environment and use no fixture.
 */
#include "tools/url_gate.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <optional>

#include "testing/scoped_env.h"

namespace vc::tools {
namespace {

using ::testing::Contains;

// Spelled out instead of taken from kBlockedTargetMessage, so that a change to the gate's text
// makes these tests fail.
constexpr const char *kGateBlocked = "Local/private network targets are blocked";
// Stands for a variable that is absent, as opposed to one set to blank text. Both end at the
// default list, but the gate gets there differently: getenv returns null for the first and a
// string without entries for the second.
constexpr const char *kUnset = nullptr;
// The product's settings as the default build configures them.
const NetworkSettings kGateSettings{"https://vellumcraft.app", ""};

// The host must be given as the gate quotes it: serialised, without a port, and already cut to 64
// bytes plus "..." when it is longer than 253 bytes.
std::string not_allowlisted(const std::string &host) {
  return "Outbound domain `" + host + "` is not allowlisted. Set QEL_NETWORK_ALLOWLIST to permit it.";
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own env_ and
// must call set_allowlist before its first check.
class UrlGateTest : public ::testing::Test {
 protected:
  void set_allowlist(const char *value) {
    // Null has to become nullopt before a string is made from it, because constructing std::string
    // from a null pointer is undefined.
    env_.assign(kNetworkAllowlistVariable, value ? std::optional<std::string>(value) : std::nullopt);
  }

 private:
  testing::ScopedEnv env_;
};

// Rows give either href or error, and an empty error marks a row that must be admitted. Row order
// carries no meaning, since the allowlist is set anew for each one.
TEST_F(UrlGateTest, TableOfCases) {
  struct Case {
    const char *allowlist;  // QEL_NETWORK_ALLOWLIST, or unset
    std::string input;
    std::string href;   // admitted: the URL the request goes to
    std::string error;  // refused: the message
  };
  const Case cases[] = {
      // parsing and normalisation
      {"example.org", "  HTTPS://Example.ORG/a?b  ", "https://example.org/a?b", ""},
      {"example.org", "\xE2\x80\x83http://example.org\xC2\xA0", "http://example.org/", ""},  // Unicode blanks
      {"*", "example.org", "", "Invalid URL"},
      {"*", "/relative/path", "", "Invalid URL"},
      {"*", "http://", "", "Invalid URL"},
      {"*", "", "", "Invalid URL"},
      {"*", "http://exa mple.org/", "", "Invalid URL"},
      {"*", "ftp://example.org/", "", "Only http/https URLs are allowed"},
      {"*", "file:///etc/passwd", "", "Only http/https URLs are allowed"},
      {"*", "mailto:someone@example.org", "", "Only http/https URLs are allowed"},
      {"*", "ws://example.org/", "", "Only http/https URLs are allowed"},
      // local names, with and without a port, in any case
      {"*", "http://localhost/", "", kGateBlocked},
      {"*", "http://LocalHost:8080/", "", kGateBlocked},
      {"*", "http://api.localhost/", "", kGateBlocked},
      {"*", "http://printer.local:631/x", "", kGateBlocked},
      {"*", "http://localhost./", "", kGateBlocked},
      {"*", "http://printer.local./", "", kGateBlocked},
      {"*", "http://%6c%6fcalhost/", "", kGateBlocked},
      {"*", "http://LOCALHOST%2E/", "", kGateBlocked},
      // IPv4 in every form the parser reads
      {"*", "http://127.0.0.1/", "", kGateBlocked},
      {"*", "http://10.1.2.3/", "", kGateBlocked},
      {"*", "http://172.31.0.1/", "", kGateBlocked},
      {"*", "http://172.16.0.1/", "", kGateBlocked},
      {"*", "http://192.168.1.1/", "", kGateBlocked},
      {"*", "http://169.254.169.254/latest/meta-data/", "", kGateBlocked},
      {"*", "http://0.0.0.0/", "", kGateBlocked},
      {"*", "http://255.255.255.255/", "", kGateBlocked},
      {"*", "http://192.0.2.10/", "", kGateBlocked},
      {"*", "http://198.51.100.10/", "", kGateBlocked},
      {"*", "http://203.0.113.10/", "", kGateBlocked},
      {"*", "http://2130706433/", "", kGateBlocked},
      {"*", "http://0x7f.1/", "", kGateBlocked},
      {"*", "http://127.1/", "", kGateBlocked},
      {"*", "http://0177.0.0.01/", "", kGateBlocked},
      {"*", "http://0xA9FEA9FE/", "", kGateBlocked},
      // IPv6, including addresses that embed a private IPv4 address
      {"*", "http://[::1]/", "", kGateBlocked},
      {"*", "http://[::]/", "", kGateBlocked},
      {"*", "http://[fd00::1]/", "", kGateBlocked},
      {"*", "http://[fc12::1]/", "", kGateBlocked},
      {"*", "http://[fe80::1]/", "", kGateBlocked},
      {"*", "http://[febf::1]/", "", kGateBlocked},
      {"*", "http://[::ffff:127.0.0.1]/", "", kGateBlocked},
      {"*", "http://[::ffff:a9fe:a9fe]/", "", kGateBlocked},
      {"*", "http://[::10.0.0.1]/", "", kGateBlocked},
      {"*", "http://[64:ff9b::192.168.0.1]/", "", kGateBlocked},
      // what step 5 lets through
      {"*", "http://172.32.0.1/", "http://172.32.0.1/", ""},
      {"*", "http://192.0.3.1/", "http://192.0.3.1/", ""},
      {"*", "http://1.0.0.0/", "http://1.0.0.0/", ""},
      {"*", "http://[::ffff:8.8.8.8]/", "http://[::ffff:808:808]/", ""},
      {"*", "http://[64:ff9b::8.8.8.8]/", "http://[64:ff9b::808:808]/", ""},
      {"example.org", "http://172.32.0.1/", "", not_allowlisted("172.32.0.1")},
      // the local check comes before the allowlist
      {"localhost,127.0.0.1,[::1]", "http://localhost/", "", kGateBlocked},
      {"localhost,127.0.0.1,[::1]", "http://127.0.0.1/", "", kGateBlocked},
      {"localhost,127.0.0.1,[::1]", "http://[::1]/", "", kGateBlocked},
      // allowlist matching: the host and its subdomains
      {"example.org", "https://example.org/", "https://example.org/", ""},
      {"example.org", "https://docs.example.org/", "https://docs.example.org/", ""},
      {"example.org", "https://a.b.example.org:8443/x", "https://a.b.example.org:8443/x", ""},
      {"example.org", "https://example.org./", "https://example.org./", ""},
      {"example.org", "https://badexample.org/", "", not_allowlisted("badexample.org")},
      {"example.org", "https://example.org.other.net/", "", not_allowlisted("example.org.other.net")},
      {"example.org", "https://github.com/", "", not_allowlisted("github.com")},
      {" .Example.ORG ", "https://example.org/", "https://example.org/", ""},
      {"example.org\r", "https://example.org/", "https://example.org/", ""},
      {"example.org:8080", "https://example.org:8080/", "", not_allowlisted("example.org")},
      {"https://example.org", "https://example.org/", "", not_allowlisted("example.org")},
      // wildcards
      {" ALL ", "https://anything.example/", "https://anything.example/", ""},
      {".*", "https://anything.example/", "https://anything.example/", ""},
      {"x.org;Any", "https://anything.example/", "https://anything.example/", ""},
      // no entry: the default list applies
      {kUnset, "https://api.github.com/repos", "https://api.github.com/repos", ""},
      {kUnset, "https://example.org/", "", not_allowlisted("example.org")},
      {"", "https://github.com/", "https://github.com/", ""},
      {"   ", "https://github.com/", "https://github.com/", ""},
      {",;", "https://github.com/", "https://github.com/", ""},
      {"...", "https://github.com/", "https://github.com/", ""},
      {"\xFF\xFE", "https://github.com/", "https://github.com/", ""},  // not Unicode: counts as empty
      // internationalised names match only in their ASCII form
      {"b\xC3\xBC" "cher.example", "https://b\xC3\xBC" "cher.example/", "", not_allowlisted("xn--bcher-kva.example")},
      {"xn--bcher-kva.example", "https://B\xC3\x9C" "CHER.example/", "https://xn--bcher-kva.example/", ""},
      // literals match their serialised text only
      {"93.184.216.34", "http://93.184.216.34/", "http://93.184.216.34/", ""},
      {"93.184.216.34", "http://1572395042/", "http://93.184.216.34/", ""},
      {"[2606:2800:220:1::1]", "http://[2606:2800:0220:0001:0:0:0:1]/", "http://[2606:2800:220:1::1]/", ""},
      {"2606:2800:220:1::1", "http://[2606:2800:220:1::1]/", "", not_allowlisted("[2606:2800:220:1::1]")},
  };
  for (const auto &c : cases) {
    set_allowlist(c.allowlist);
    auto r = check_outbound_url(c.input, kGateSettings);
    // The null check keeps an unset allowlist from being appended as a null C string, which would
    // be undefined.
    const std::string label = std::string("allowlist ") + (c.allowlist ? c.allowlist : "(unset)") + ", input " + c.input;
    if (c.error.empty()) {
      // ASSERT, not EXPECT, because the next line reads the URL through r, which holds one only on
      // success. The streamed r.error() is evaluated only when the assertion fails.
      ASSERT_TRUE(r.ok()) << label << ": " << r.error();
      EXPECT_EQ(r->href(), c.href) << label;
    } else {
      // Here the streamed text is evaluated only if the gate admitted the URL, which is exactly
      // when r has an href to print.
      ASSERT_FALSE(r.ok()) << label << " admitted as " << r->href();
      EXPECT_EQ(r.error(), c.error) << label;
    }
  }
}

// Every address class that is not globally reachable, in the spellings the
// parser reads, next to its public neighbours.
TEST_F(UrlGateTest, RefusesEveryAddressThatIsNotGloballyReachable) {
  // One setting serves both loops: with every host allowed, the address rules alone decide.
  set_allowlist("*");
  const char *refused[] = {
      // 0.0.0.0/8, shared address space, protocol assignments, benchmarking,
      // the old 6to4 relays, multicast and the reserved 240.0.0.0/4
      "0.1.2.3", "0.255.255.255", "100.64.0.1", "100.127.255.255", "1681915905", "0x64.0x40.0.1",
      "0144.0100.0.01", "100.64.1", "192.0.0.1", "192.0.0.8", "192.0.0.170", "192.0.0.255", "192.88.99.1",
      "198.18.0.1", "198.19.255.255", "224.0.0.1", "239.255.255.250", "240.0.0.1", "255.255.255.254",
      // the same behind IPv6 forms that carry an IPv4 address
      "[::ffff:100.64.0.1]", "[::100.64.0.1]", "[64:ff9b::100.64.0.1]", "[64:ff9b::ffff:ffff]",
      // 6to4 of loopback, private and shared addresses
      "[2002:7f00:1::]", "[2002:c0a8:101::1]", "[2002:6440:1::]", "[2002::]",
      // Teredo with a private client (stored inverted) or server
      "[2001:0:4136:e378:8000:63bf:80ff:fffe]", "[2001:0:4136:e378:8000:63bf:3fff:fdd2]",
      "[2001:0:a00:1:8000:63bf:f7f7:f7f7]",
      // IPv6 special-purpose blocks
      "[64:ff9b:1::1]", "[64:ff9b:1::808:808]", "[100::1]", "[2001:2::1]", "[2001:10::1]", "[2001:1::4]",
      "[2001:db8::1]", "[2001:db8:ffff::1]", "[3fff::1]", "[5f00::1]", "[fec0::1]", "[feff::1]", "[ff02::1]",
      "[ff0e::1]", "[4000::1]", "[1fff::1]"};
  for (const char *host : refused) {
    auto r = check_outbound_url(std::string("http://") + host + "/", kGateSettings);
    ASSERT_FALSE(r.ok()) << host << " admitted as " << r->href();
    EXPECT_EQ(r.error(), kGateBlocked) << host;
  }
  const char *admitted[] = {
      "1.0.0.1", "100.63.255.255", "100.128.0.0", "192.0.0.9", "192.0.0.10", "192.0.1.1", "192.88.98.1",
      "198.17.255.255", "198.20.0.0", "223.255.255.255", "[::ffff:1.1.1.1]", "[64:ff9b::8.8.8.8]",
      "[2002:808:808::1]", "[2001:0:4136:e378:8000:63bf:f7f7:f7f7]", "[2001:1::1]", "[2001:1::3]", "[2001:3::1]",
      "[2001:4:112::1]", "[2001:20::1]", "[2001:3f::1]", "[2001:200::1]", "[2001:db7::1]", "[2620:4f:8000::1]",
      "[2606:4700::1111]", "[3ffe::1]", "[3fff:1000::1]"};
  for (const char *host : admitted) {
    auto r = check_outbound_url(std::string("http://") + host + "/", kGateSettings);
    // EXPECT is enough here, as nothing is read from an admitted result, and one failure does not
    // hide the later hosts.
    EXPECT_TRUE(r.ok()) << host << ": " << r.error();
  }
}

TEST_F(UrlGateTest, RefusesOverlongAddressesBeforeParsing) {
  set_allowlist("example.org");
  const std::string prefix = "https://example.org/";
  // The prefix is 20 bytes, so 65516 letters bring the URL to exactly 65536 bytes, the longest the
  // gate admits.
  const std::string at_cap = prefix + std::string(65536 - prefix.size(), 'a');
  auto admitted = check_outbound_url("  " + at_cap + "  ", kGateSettings);  // blanks around do not count
  ASSERT_TRUE(admitted.ok()) << admitted.error();
  EXPECT_EQ(admitted->href(), at_cap);

  const std::string over = at_cap + "a";
  // The host ends in .example.org and so is under the allowlist entry, which leaves length as the
  // reason for refusal. Its size is 7 + 1600000 + 13 = 1600020 bytes.
  const std::string huge_host = "http://" + std::string(1600000, 'a') + ".example.org/";
  // The last input is no URL at all. It would be answered with "Invalid URL" if parsing came
  // first, so the length message proves the order of the two checks.
  const std::pair<std::string, std::string> refused[] = {
      {over, "URL is too long (65537 bytes; the limit is 65536 bytes)"},
      {huge_host, "URL is too long (1600020 bytes; the limit is 65536 bytes)"},
      {"not a url " + std::string(70000, 'x'), "URL is too long (70010 bytes; the limit is 65536 bytes)"},
  };
  for (const auto &[input, message] : refused) {
    auto r = check_outbound_url(input, kGateSettings);
    // Prints the size, since the input itself would flood the log.
    ASSERT_FALSE(r.ok()) << input.size();
    EXPECT_EQ(r.error(), message);
    EXPECT_EQ(r.code(), ErrorCode::kInvalidArgument);
  }

  // Under the cap, a refusal quotes a host that cannot be a DNS name only by
  // its first 64 bytes.
  const std::string long_label(40000, 'b');
  // The whole URL is 40019 bytes and passes the length check, while its host of 40010 bytes is
  // over the 253 that are quoted in full.
  EXPECT_EQ(check_outbound_url("https://" + long_label + ".other.net/", kGateSettings).error(),
            not_allowlisted(std::string(64, 'b') + "..."));
  // Three labels of 63, three dots, 57 letters and ".net" make 189 + 3 + 57 + 4 = 253, the last
  // length at which the host is still quoted whole.
  const std::string longest_name = std::string(63, 'c') + "." + std::string(63, 'c') + "." +
                                   std::string(63, 'c') + "." + std::string(57, 'c') + ".net";  // 253 bytes
  EXPECT_EQ(check_outbound_url("https://" + longest_name + "/", kGateSettings).error(), not_allowlisted(longest_name));
}

TEST(AllowlistEntries, SeparatorsAndNormalisation) {
  using List = std::vector<std::string>;
  // In the "\r\n" case the line feed splits and trimming then removes the carriage return left at
  // the end of the first piece; between two names it stays inside the entry. The mixed case splits
  // into eight pieces, five of them empty, and the final a.org is dropped as a duplicate of the
  // normalised ..A.ORG, so two entries remain in order of first appearance.
  const std::pair<const char *, List> cases[] = {
      {"a.org,b.org", {"a.org", "b.org"}},
      {"a.org; b.org", {"a.org", "b.org"}},
      {"a.org b.org", {"a.org", "b.org"}},
      {"a.org\nb.org", {"a.org", "b.org"}},
      {"a.org\r\nb.org", {"a.org", "b.org"}},
      {"a.org\tb.org", {"a.org", "b.org"}},
      {"a.org\rb.org", {"a.org\rb.org"}},  // carriage return is no separator
      {" ..A.ORG ,, B.org. ,a.org", {"a.org", "b.org."}},  // leading dots go, trailing ones stay
      {" , ; \t\n .. ", {}},
  };
  for (const auto &[text, want] : cases) EXPECT_EQ(parse_allowlist_entries(text), want) << text;
  // Duplicates are found after normalisation, so the two spellings count as one entry.
  EXPECT_EQ(normalize_allowlist_entries({".GitHub.com", "github.com", ""}), List{"github.com"});

  const auto defaults = default_network_allowlist(kGateSettings);
  // Eleven built-in hosts plus the maker's host, which is not among them. Adding or removing a
  // built-in host means changing this number.
  EXPECT_EQ(defaults.size(), 12u);
  EXPECT_THAT(defaults, Contains("vellumcraft.app"));  // the maker's site
  // A build's own list replaces the built-in one.
  EXPECT_EQ(default_network_allowlist({"https://vellumcraft.app", " .A.org; b.org"}), (List{"a.org", "b.org"}));
}

TEST(ConnectedAddressCheck, AppliesTheGateAddressRules) {
  // inet_pton stores the address in network byte order, as a connected socket reports it, so this
  // also covers the ntohl conversion in the check. It reads only full dotted decimal, not the
  // short or octal forms used in the URL tests.
  auto v4 = [](const char *text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return check_connected_address(reinterpret_cast<const sockaddr &>(a));
  };
  // The check joins the sixteen address bytes into eight pieces, high byte first, before it
  // applies the IPv6 rules.
  auto v6 = [](const char *text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return check_connected_address(reinterpret_cast<const sockaddr &>(a));
  };
  for (const char *text : {"127.0.0.1", "10.0.0.8", "192.168.50.1", "169.254.1.1", "0.0.0.0"}) {
    EXPECT_EQ(v4(text).error(), kGateBlocked) << text;
    EXPECT_EQ(v4(text).code(), ErrorCode::kPermissionDenied) << text;
  }
  for (const char *text : {"::1", "fe80::2", "fd12::3", "::ffff:10.0.0.1", "64:ff9b::7f00:1", "2002:a9fe:a9fe::",
                           "2001:0:4136:e378:8000:63bf:80ff:fffe", "64:ff9b:1::1", "ff02::1", "2001:db8::5"}) {
    EXPECT_EQ(v6(text).error(), kGateBlocked) << text;
  }
  for (const char *text : {"100.64.0.1", "192.0.0.1", "198.18.0.1", "224.0.0.251", "240.0.0.1"}) {
    EXPECT_EQ(v4(text).error(), kGateBlocked) << text;
  }
  // No allowlist takes part here: a public address passes whatever name led to it.
  EXPECT_TRUE(v4("93.184.216.34").ok());
  EXPECT_TRUE(v6("2606:2800:220:1::1").ok());
  // A family other than IPv4 or IPv6 has no address rules and is refused outright. A bare sockaddr
  // will do, because the check reads only sa_family before it decides.
  sockaddr unix_socket{};
  unix_socket.sa_family = AF_UNIX;
  EXPECT_FALSE(check_connected_address(unix_socket).ok());
}

}  // namespace
}  // namespace vc::tools
