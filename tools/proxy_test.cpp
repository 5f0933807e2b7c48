/*
 * Drives proxy_fetch and proxy_request end to end against a local HTTP server that connect
 * overrides place behind allow-listed host names. SetUp fixes the environment, registers the
 * routes and starts the server; the overrides come last because they need its port. The tests go
 * through the fetch() and request() helpers and compare whole error texts, so a reworded message
 * fails here as well. Refusals are checked from the other end through hits_, which the /echo
 * handler raises: it must not move when the gate or an argument check turns a call down. The
 * closing test calls the JSON argument reader alone, without a server.
 */
#include "tools/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "testing/local_server.h"
#include "testing/scoped_env.h"
#include "tools/commands.h"

namespace vc::tools {
namespace {

using testing::LocalServer;
using testing::ScopedConnectOverride;
using ::testing::HasSubstr;

// Written out as a number instead of taken from kProxyMaxResponseBytes, so a change of the limit
// in the header shows up as failures here. The error texts below spell out the same value.
constexpr std::uint64_t kCap = 5242880;
constexpr const char *kBlocked = "Local/private network targets are blocked";
// The product's settings as the default build configures them.
const NetworkSettings kProxySettings{"https://vellumcraft.app", ""};

// Every request goes to one local server standing in for the allow-listed
// hosts api.allowed.test and other.allowed.test (port 80). The server echoes
// what it received, or answers as the path says.
class ProxyTest : public ::testing::Test {
 protected:
  // The order matters: environment first, then the routes, then start(), and the overrides at the
  // end.
  void SetUp() override {
    for (const char *name : {"QEL_NETWORK_ALLOWLIST", "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      // A proxy variable left over from the shell that runs the tests would send the requests
      // elsewhere than to the local server.
      env_.unset(name);
    }
    // The entry is a parent domain: api.allowed.test passes because it lies below allowed.test,
    // while outside.example does not.
    env_.set("QEL_NETWORK_ALLOWLIST", "allowed.test");

    // Replies with a JSON record of the method, the headers and the body as received. It is the
    // one route that counts, so a redirect answered by /redirect leaves hits_ alone.
    auto echo = [this](const httplib::Request &req, httplib::Response &res) {
      ++hits_;
      Json headers = Json::object();
      for (const auto &[name, value] : req.headers) {
        const std::string lower = ascii_lower(name);
        // These names describe the connection and not what the caller asked to send; httplib
        // itself adds the remote and local address entries to the headers it hands over.
        static const std::set<std::string> kTransport = {"host", "accept-encoding", "connection", "content-length",
                                                          "remote_addr", "remote_port", "local_addr", "local_port"};
        if (!kTransport.count(lower)) headers[lower] = value;
      }
      res.set_content(dump_json(Json{{"method", req.method}, {"headers", headers}, {"body", req.body}}),
                      "application/json");
    };
    auto &s = local_.server();
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Patch("/echo", echo);
    s.Delete("/echo", echo);
    // Answers with the status in the path and, if `body` is given, with that content:
    // /status/404?body=missing&type=text/plain is a 404 whose text is "missing". Without `body`
    // the response carries no content.
    s.Get(R"(/status/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
      res.status = std::stoi(req.matches[1]);
      if (req.has_param("body")) res.set_content(req.get_param_value("body"), req.get_param_value("type"));
    });
    s.Get("/redirect", [](const httplib::Request &req, httplib::Response &res) {
      res.set_redirect(req.get_param_value("to"), 302);
    });
    s.Get("/exact", [](const httplib::Request &, httplib::Response &res) {
      res.set_content(std::string(kCap, 'a'), "application/octet-stream");
    });
    // Announces kCap + 1 bytes but writes one and gives up. The size in the expected error,
    // 5242881, can therefore come only from the declared length, not from counting what arrived.
    s.Get("/declared", [](const httplib::Request &, httplib::Response &res) {
      res.set_content_provider(kCap + 1, "application/octet-stream",
                               [](std::size_t, std::size_t, httplib::DataSink &sink) {
                                 sink.write("a", 1);
                                 return false;
                               });
    });
    // Sends no length, so the limit has to be noticed while reading. Chunks are 262144 bytes and
    // the end comes once the offset passes 2 * kCap: offset 10485760 is not yet past it, so a
    // client that kept reading would get 41 chunks.
    s.Get("/chunked", [](const httplib::Request &, httplib::Response &res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink &sink) {
        const std::string chunk(256 * 1024, 'a');
        if (offset > 2 * kCap) {
          sink.done();
          return true;
        }
        // False once the client has hung up, which ends the response early.
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // Small on the wire, one byte over the limit when unpacked: it is refused only if the limit
    // counts decoded bytes. Kept in a member because the handler reads it long after SetUp has
    // returned.
    bomb_ = testing::brotli_compress(std::string(kCap + 1, 'a'));
    s.Get("/brotli", [this](const httplib::Request &, httplib::Response &res) {
      res.set_header("Content-Encoding", "br");
      res.set_content(bomb_, "application/octet-stream");
    });
    // Covers a repeated header, a value outside ASCII and a plain one, with a three-byte body
    // whose base64 form is easy to check.
    s.Get("/headers", [](const httplib::Request &, httplib::Response &res) {
      res.set_header("Set-Cookie", "first=1");
      res.set_header("Set-Cookie", "second=2");
      res.set_header("X-Unicode", "caf\xC3\xA9");
      res.set_header("X-Plain", "visible text");
      res.set_content("abc", "application/octet-stream");
    });
    // The delay lies above the one-second floor of timeoutMs and well below the twelve-second
    // default, so the time-out test fails if a zero were taken as "use the default" or as "no
    // limit".
    s.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    local_.start();
    // Port 80 of each name leads to the port the server got in start(). These three leave
    // check_address at its default, under which the loopback address behind them is not held
    // against the request; tests of the address check pass true. outside.example is wired up too,
    // so that a request slipping past the allowlist would land on /echo and be counted.
    api_.emplace("api.allowed.test", 80, local_.port());
    other_.emplace("other.allowed.test", 80, local_.port());
    outside_.emplace("outside.example", 80, local_.port());
  }

  // Without a second argument `headers` is an empty optional, which differs from an empty map: the
  // caller gave no headers at all.
  Result<std::vector<std::uint8_t>> fetch(const std::string &url, std::optional<std::map<std::string, std::string>> headers = {}) {
    return proxy_fetch(kProxySettings, url, headers);
  }
  static std::string text(const std::vector<std::uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }
  // Needs a body that came from /echo: value() is taken without a check, so test the result with
  // ASSERT_TRUE first.
  static Json echoed(const std::vector<std::uint8_t> &bytes) { return parse_json(text(bytes)).value(); }

  // Takes the same path as a JSON argument of the command: reader first, then the request. An
  // error of either step comes back through the one Result, so a test can compare it without
  // knowing which step refused.
  static Result<ProxyResponse> request(Json input) {
    auto parsed = read_proxy_request_input(input);
    if (!parsed.ok()) return std::move(parsed).take_error();
    return send_proxy_request(kProxySettings, parsed.value());
  }

  std::string local_url(const std::string &path) const { return local_.url(path); }

  // Atomic because the server's threads raise it while the test reads it. Declared before local_,
  // it is destroyed after the server whose handler uses it.
  std::atomic<int> hits_{0};
  LocalServer local_;

 private:
  testing::ScopedEnv env_;
  std::string bomb_;
  // Optional because they cannot be built until the port is known. Declared after local_, they are
  // undone before the server goes away.
  std::optional<ScopedConnectOverride> api_, other_, outside_;
};

// ---- proxy_fetch ---------------------------------------------------------------

TEST_F(ProxyTest, FetchSendsAllowedHeadersLowerCasedAndTrimmed) {
  // Spaces surround the URL, a header name and a header value here, and all of them have to be
  // gone from what the server sees.
  auto r = fetch("  http://api.allowed.test/echo  ",
                 std::map<std::string, std::string>{{"Accept", " text/html "}, {" Accept-Language ", "en-US"}});
  ASSERT_TRUE(r.ok()) << r.error();
  const Json echo = echoed(*r);
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["headers"]["accept"], "text/html");
  EXPECT_EQ(echo["headers"]["accept-language"], "en-US");
  EXPECT_EQ(echo["headers"]["user-agent"], app_user_agent(kProxySettings));
  EXPECT_EQ(app_user_agent(kProxySettings), "vellumcraft/1.0 (+https://vellumcraft.app)");

  // A User-Agent given by the caller takes the place of the default one.
  auto own = fetch("http://api.allowed.test/echo", std::map<std::string, std::string>{{"User-Agent", "Custom/2"}});
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(echoed(*own)["headers"]["user-agent"], "Custom/2");
}

// The refused rows cover a name off the list, a credential, a value one byte over the limit and a
// line break in a value. Sent as it stands, the last would put a second header, X-Injected, on the
// wire. The messages quote the name in lower case, whatever the caller wrote.
TEST_F(ProxyTest, FetchRefusesHeadersBeforeSendingAnything) {
  using Headers = std::map<std::string, std::string>;
  const std::pair<Headers, const char *> refused[] = {
      {{{"X-Test", "1"}}, "Header `x-test` is not allowed for proxy_fetch"},
      {{{"Authorization", "Bearer t"}}, "Header `authorization` is not allowed for proxy_fetch"},
      {{{"accept", std::string(1025, 'a')}}, "Header `accept` value is too large"},
      {{{"range", "bytes=0-1\r\nX-Injected: 1"}}, "Header `range` value contains a control character"},
  };
  for (const auto &[headers, message] : refused) {
    auto r = fetch("http://api.allowed.test/echo", headers);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.error(), message);
  }
  // Each refusal came before a connection was used, not after the server had already answered.
  EXPECT_EQ(hits_.load(), 0);
  // The raw value is 1028 characters long and 1024 after trimming, so this passes only if the
  // limit is applied to the trimmed value.
  auto edge = fetch("http://api.allowed.test/echo", Headers{{"accept", "  " + std::string(1024, 'a') + "  "}});
  ASSERT_TRUE(edge.ok()) << edge.error();
  EXPECT_EQ(echoed(*edge)["headers"]["accept"], std::string(1024, 'a'));
}

TEST_F(ProxyTest, FetchSucceedsOnlyOnTwoHundreds) {
  // An empty body is a success with zero bytes, not an error.
  auto empty = fetch("http://api.allowed.test/status/204");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
  // 300 and 304 sit in the redirect range but name no location to follow, so they count as
  // failures like 404 and 500. The response body, "missing" in the first row, is left out of the
  // message. 599 has no standard reason phrase and gets a placeholder.
  const std::pair<const char *, const char *> failures[] = {
      {"/status/404?body=missing&type=text/plain", "Fetch failed with status: 404 Not Found"},
      {"/status/304", "Fetch failed with status: 304 Not Modified"},
      {"/status/300", "Fetch failed with status: 300 Multiple Choices"},
      {"/status/500", "Fetch failed with status: 500 Internal Server Error"},
      {"/status/599", "Fetch failed with status: 599 <unknown status code>"},
  };
  for (const auto &[path, message] : failures) {
    auto r = fetch(std::string("http://api.allowed.test") + path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), message);
  }
}

TEST_F(ProxyTest, FetchByteCaps) {
  // The limit is inclusive: exactly 5242880 bytes pass.
  auto exact = fetch("http://api.allowed.test/exact");
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact->size(), kCap);
  // With a declared length the refusal can name the size.
  EXPECT_EQ(fetch("http://api.allowed.test/declared").error(),
            "Fetch payload too large (5242881 bytes). Limit is 5242880 bytes.");
  // Neither route declares an excessive length, as one sends none and the other states only its
  // compressed size. The limit is hit while reading, and the message can name no total.
  for (const char *path : {"/chunked", "/brotli"}) {
    EXPECT_EQ(fetch(std::string("http://api.allowed.test") + path).error(),
              "Fetch payload exceeded limit of 5242880 bytes.")
        << path;
  }
}

// ---- the gate around the traffic --------------------------------------------------

TEST_F(ProxyTest, GateRunsBeforeTrafficOnEveryHopAndOnTheConnectedAddress) {
  // Refused up front: nothing reaches the server.
  EXPECT_EQ(fetch(local_url("/echo")).error(), kBlocked);
  EXPECT_EQ(fetch("http://outside.example/echo").error(),
            "Outbound domain `outside.example` is not allowlisted. Set QEL_NETWORK_ALLOWLIST to permit it.");
  EXPECT_EQ(fetch("http://api.allowed.test/" + std::string(70000, 'a')).error(),
            "URL is too long (70024 bytes; the limit is 65536 bytes)");
  EXPECT_EQ(hits_.load(), 0);

  // An allow-listed name that resolves to 127.0.0.1.
  {
    // The name passes the allowlist, so the refusal can come only from the check of the address
    // behind it, which this override leaves switched on.
    ScopedConnectOverride resolves("internal.allowed.test", 80, local_.port(), /*check_address=*/true);
    EXPECT_EQ(fetch("http://internal.allowed.test/echo").error(), kBlocked);
    EXPECT_EQ(request(Json{{"url", "http://internal.allowed.test/echo"}}).error(), kBlocked);
  }
  // A redirect from an allowed host to a private address, or off the list.
  const std::string to_private = "http://api.allowed.test/redirect?to=" + local_url("/echo");
  // The first hop is allowed and does reach the server at /redirect; the target is checked anew
  // before the second hop. If it were followed, /echo would raise hits_ and the check below would
  // fail.
  EXPECT_EQ(fetch(to_private).error(), kBlocked);
  EXPECT_EQ(request(Json{{"url", to_private}}).error(), kBlocked);
  EXPECT_EQ(fetch("http://api.allowed.test/redirect?to=http://outside.example/echo").error(),
            "Outbound domain `outside.example` is not allowlisted. Set QEL_NETWORK_ALLOWLIST to permit it.");
  EXPECT_EQ(hits_.load(), 0);

  // Between allowed hosts the redirect is followed; keys stay behind.
  auto moved = request(Json{{"url", "http://api.allowed.test/redirect?to=http://other.allowed.test/echo"},
                            {"headers", {{"Authorization", "Bearer secret"}, {"X-Api-Key", "k"}, {"X-Trace", "t"}}}});
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->url, "http://other.allowed.test/echo");
  EXPECT_FALSE(to_json(*moved)["headers"].contains("location"));  // the final response's headers only
  const Json echo = parse_json(moved->body).value();
  EXPECT_FALSE(echo["headers"].contains("authorization"));
  EXPECT_FALSE(echo["headers"].contains("x-api-key"));
  EXPECT_EQ(echo["headers"]["x-trace"], "t");
}

// A server "on" each address: reached as a literal, through a name that
// resolves to it, and through a redirect to either. Only public addresses
// get through.
TEST_F(ProxyTest, AddressesThatAreNotGloballyReachableAreRefusedInEveryRoute) {
  // One address together with the ways of writing it in a URL. `address` goes to the override as
  // the answer for a name, while `spellings` are used as hosts directly.
  struct Case {
    std::string address;                 // numeric, as a resolver answers
    std::vector<std::string> spellings;  // literal hosts in URLs
  };
  const Case refused[] = {
      {"100.64.0.1", {"100.64.0.1", "1681915905", "0x64.0x40.0.1", "0144.0100.0.01", "100.64.1",
                      "[::ffff:100.64.0.1]", "[64:ff9b::6440:1]", "[2002:6440:1::]"}},
      {"192.0.0.1", {"192.0.0.1", "3221225473"}},
      {"0.0.0.7", {"0.0.0.7", "7"}},
      {"224.0.0.1", {"224.0.0.1"}},
      {"240.1.2.3", {"240.1.2.3"}},
      {"2002:7f00:1::", {"[2002:7f00:1::]", "[2002:7f00:0001:0:0:0:0:0]"}},
      {"2002:c0a8:101::1", {"[2002:c0a8:101::1]"}},
      {"2001:0:4136:e378:8000:63bf:80ff:fffe", {"[2001:0:4136:e378:8000:63bf:80ff:fffe]"}},
      {"64:ff9b:1::a00:1", {"[64:ff9b:1::10.0.0.1]"}},
      {"fec0::1", {"[fec0::1]"}},
      {"2001:db8::1", {"[2001:db8::1]"}},
      {"ff02::1", {"[ff02::1]"}},
  };
  int n = 0;
  for (const auto &c : refused) {
    // A new name for each address keeps one case's override apart from the next: n1.allowed.test,
    // n2.allowed.test and so on.
    const std::string name = "n" + std::to_string(++n) + ".allowed.test";
    // The last argument is the address shown to the check; the connection itself would still go to
    // the local server. A missed refusal therefore ends at /echo and is counted, without a packet
    // leaving the machine.
    ScopedConnectOverride resolves(name, 80, local_.port(), /*check_address=*/true, c.address);
    std::vector<std::string> urls;
    // Each spelling is tried as a direct target and as the target of a redirect. With its eight
    // spellings the first row gives 16 URLs, and the two by name below make 18.
    for (const auto &spelling : c.spellings) {
      urls.push_back("http://" + spelling + "/echo");
      urls.push_back("http://api.allowed.test/redirect?to=http://" + spelling + "/echo");
    }
    urls.push_back("http://" + name + "/echo");
    urls.push_back("http://api.allowed.test/redirect?to=http://" + name + "/echo");
    for (const auto &url : urls) {
      // The literal hosts are not on the allowlist either, yet the expected text is the one about
      // private targets: for them the address check speaks first.
      EXPECT_EQ(fetch(url).error(), kBlocked) << c.address << " via " << url;
      // The text form is chosen so that a body which is not JSON could not be the cause of an
      // error.
      EXPECT_EQ(request(Json{{"url", url}, {"responseType", "text"}}).error(), kBlocked) << c.address << " via " << url;
    }
  }
  EXPECT_EQ(hits_.load(), 0);

  // The same routes reach a server on a public address.
  const char *admitted[] = {"8.8.8.8", "100.128.0.1", "192.0.0.9", "2002:808:808::1",
                            "2001:0:4136:e378:8000:63bf:f7f7:f7f7", "2606:4700::1111"};
  for (const char *address : admitted) {
    const std::string name = "n" + std::to_string(++n) + ".allowed.test";
    ScopedConnectOverride resolves(name, 80, local_.port(), /*check_address=*/true, address);
    for (const std::string &url : {"http://" + name + "/echo", "http://api.allowed.test/redirect?to=http://" + name + "/echo"}) {
      auto r = fetch(url);
      ASSERT_TRUE(r.ok()) << address << " via " << url << ": " << r.error();
      EXPECT_EQ(echoed(*r)["method"], "GET");
    }
  }
}

// With a proxy variable set, the no_proxy decision is made once, for libcurl
// as well: a host it names is reached directly, with its address checked;
// any other goes to the proxy. Whatever the spelling, a name that resolves to
// 127.0.0.1 never reaches the local server unchecked, neither at first nor
// after a redirect.
TEST_F(ProxyTest, NoProxySpellingsNeverTurnTheAddressCheckOff) {
  std::atomic<int> proxied{0};
  // Plays the proxy and answers by itself without passing anything on. The body is a JSON string
  // of 11 bytes, quotes included, because proxy_request asks for JSON by default and would reject
  // bare text.
  testing::RawServer proxy([&](int fd, const std::string &) {
    ++proxied;
    testing::RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n\"via proxy\"");
  });
  // Reached directly, this name is refused for its loopback address; through the proxy the request
  // succeeds. The outcome alone thus tells which way it went.
  ScopedConnectOverride resolves("inside.allowed.test", 80, local_.port(), /*check_address=*/true);
  // The proxy listens on loopback as well, and the rows that expect success show that the address
  // check does not refuse the configured proxy.
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char *proxy_variable;
    const char *no_proxy_variable;
    std::string no_proxy;
    bool direct;  // true: reached directly and refused; false: sent to the proxy
  };
  // An entry matches the host itself or a parent domain, whatever its case and whatever dots stand
  // at either end, and entries may be split by commas, spaces or tabs. Matching stops at label
  // borders: side.allowed.test is a tail of inside.allowed.test as text but not as a domain. An
  // entry with a port, a star inside a name or only the front part of the name does not match. A
  // lone "*" matches everything.
  const Case cases[] = {
      {"http_proxy", "no_proxy", "inside.allowed.test", true},
      {"http_proxy", "no_proxy", "inside.allowed.test.", true},
      {"http_proxy", "no_proxy", "INSIDE.Allowed.Test", true},
      {"http_proxy", "no_proxy", ".allowed.test", true},
      {"http_proxy", "no_proxy", "allowed.test.", true},
      {"http_proxy", "no_proxy", "..allowed.test..", true},
      {"http_proxy", "no_proxy", "other.test inside.allowed.test", true},
      {"http_proxy", "no_proxy", "other.test\tinside.allowed.test", true},
      {"http_proxy", "no_proxy", " other.test , inside.allowed.test ", true},
      {"http_proxy", "no_proxy", "*", true},
      {"http_proxy", "NO_PROXY", "inside.allowed.test.", true},
      {"all_proxy", "no_proxy", "allowed.test.", true},
      {"ALL_PROXY", "NO_PROXY", "other.test inside.allowed.test", true},
      {"http_proxy", "no_proxy", "other.test", false},
      {"http_proxy", "no_proxy", "side.allowed.test", false},
      {"http_proxy", "no_proxy", "inside.allowed.test:80", false},
      {"http_proxy", "no_proxy", "*.allowed.test", false},
      {"http_proxy", "no_proxy", "inside.allowed", false},
      {"all_proxy", "no_proxy", ",;", false},
  };
  for (const auto &c : cases) {
    ::setenv(c.proxy_variable, proxy_url.c_str(), 1);
    // The redirecting host is reached directly in every case.
    ::setenv(c.no_proxy_variable, (c.no_proxy + ",api.allowed.test").c_str(), 1);
    for (const std::string &url : {std::string("http://inside.allowed.test/echo"),
                                   std::string("http://api.allowed.test/redirect?to=http://inside.allowed.test/echo")}) {
      const std::string label = std::string(c.proxy_variable) + ", " + c.no_proxy_variable + "=`" + c.no_proxy + "`, " + url;
      // The counter runs on over all the cases, so each one is measured against its value at the
      // start.
      const int before = proxied.load();
      auto fetched = fetch(url);
      auto requested = request(Json{{"url", url}});
      if (c.direct) {
        // Had the request gone to the proxy, it would have come back as a success.
        EXPECT_EQ(fetched.error(), kBlocked) << label;
        EXPECT_EQ(requested.error(), kBlocked) << label;
        EXPECT_EQ(proxied.load(), before) << label;
      } else {
        ASSERT_TRUE(fetched.ok()) << label << ": " << fetched.error();
        EXPECT_EQ(text(*fetched), "\"via proxy\"") << label;
        ASSERT_TRUE(requested.ok()) << label << ": " << requested.error();
        EXPECT_EQ(requested->body, "\"via proxy\"") << label;
        // One request from proxy_fetch and one from proxy_request. The hop to api.allowed.test
        // adds none, since the no_proxy list names that host.
        EXPECT_EQ(proxied.load(), before + 2) << label;
      }
    }
    ::unsetenv(c.proxy_variable);
    ::unsetenv(c.no_proxy_variable);
  }
  // Only the redirects themselves reached the local server.
  EXPECT_EQ(hits_.load(), 0);
}

// A name server that never answers: the call still ends at its time-out,
// whether the silent name is the target's, a redirect target's or the
// proxy's.
TEST_F(ProxyTest, NameResolutionCountsAgainstTheTimeOut) {
  // One silent name is on the allowlist and serves as a target; the other is used only as the
  // proxy's host, which does not have to be on the list.
  testing::ScopedSilentName silent("silent.allowed.test");
  testing::ScopedSilentName silent_proxy("proxy.silent.test");
  struct Case {
    const char *proxy;  // http_proxy, or none
    std::string url;
  };
  // The second row ends the name in a dot, another spelling of the same host. The last two give
  // the proxy with and without a scheme and port, and their target is a host that would answer at
  // once, so the proxy's name is what holds them up.
  const Case cases[] = {
      {nullptr, "http://silent.allowed.test/echo"},
      {nullptr, "http://silent.allowed.test./echo"},
      {nullptr, "http://api.allowed.test/redirect?to=http://silent.allowed.test/echo"},
      {"http://proxy.silent.test:3128", "http://api.allowed.test/echo"},
      {"proxy.silent.test", "http://api.allowed.test/echo"},
  };
  for (const auto &c : cases) {
    if (c.proxy != nullptr) ::setenv("http_proxy", c.proxy, 1);
    // 1000 is the smallest time-out accepted, which keeps the five cases short.
    auto r = request(Json{{"url", c.url}, {"timeoutMs", 1000u}});
    ::unsetenv("http_proxy");
    // The variable is cleared before this point because a failing ASSERT returns from the test at
    // once and would skip any cleanup after it.
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error(), "Request timed out after 1000 ms") << c.url << (c.proxy ? " via proxy" : "");
    EXPECT_EQ(r.code(), ErrorCode::kDeadlineExceeded) << c.url;
  }
  EXPECT_EQ(hits_.load(), 0);
}

// ---- proxy_request ------------------------------------------------------------------

TEST_F(ProxyTest, RequestSendsHeaderValuesUpToTheLimit) {
  // The head arrives on the raw server's thread, so both sides take the lock. A raw server is used
  // to see the exact bytes of the header lines, which an HTTP library would already have parsed.
  std::mutex m;
  std::string head;
  testing::RawServer raw([&](int fd, const std::string &request_head) {
    {
      std::lock_guard<std::mutex> lock(m);
      head = request_head;
    }
    testing::RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  ScopedConnectOverride stand_in("raw.allowed.test", 80, raw.port());
  // The first value is 8194 characters long and 8192 once trimmed, just at the limit.
  auto r = request(Json{{"url", "http://raw.allowed.test/"},
                        {"headers", {{"X-Auth-Token", " " + std::string(8192, 't') + " "}, {"if-none-match", ""}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "{}");
  std::lock_guard<std::mutex> lock(m);
  EXPECT_THAT(head, HasSubstr("\r\nx-auth-token: " + std::string(8192, 't') + "\r\n"));
  // An empty value still has to go out as a header line. libcurl drops a header written as a name
  // and colon with nothing after it, so this case needs treatment of its own.
  EXPECT_THAT(head, HasSubstr("\r\nif-none-match:\r\n"));
}

TEST_F(ProxyTest, RequestMethodsTypesAndHeaders) {
  // The method and the response type are accepted with spaces and in any case: " post " is sent as
  // POST and " JSON " is reported as json.
  auto sent = request(Json{{"url", "http://api.allowed.test/echo"},
                           {"method", " post "},
                           {"headers",
                            {{"Authorization", "Bearer t"},
                             {"Content-Type", "application/json"},
                             {"X-Api-Key", "k1"},
                             {"Api-Key", "k2"},
                             {"X-Custom-Trace", "abc"},
                             {"x-", "dash"}}},
                           {"body", "{\"a\":1}"},
                           {"responseType", " JSON "}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent->status, 200);
  EXPECT_EQ(sent->status_text, "OK");
  EXPECT_EQ(sent->response_type, "json");
  EXPECT_EQ(sent->url, "http://api.allowed.test/echo");
  const Json echo = parse_json(sent->body).value();
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "{\"a\":1}");
  EXPECT_EQ(echo["headers"]["authorization"], "Bearer t");
  EXPECT_EQ(echo["headers"]["content-type"], "application/json");
  EXPECT_EQ(echo["headers"]["x-api-key"], "k1");
  EXPECT_EQ(echo["headers"]["api-key"], "k2");
  EXPECT_EQ(echo["headers"]["x-custom-trace"], "abc");
  // The bare prefix "x-" is enough to pass the header filter, while "x" without the dash is
  // refused below.
  EXPECT_EQ(echo["headers"]["x-"], "dash");
  EXPECT_EQ(echo["headers"]["user-agent"], app_user_agent(kProxySettings));

  // With no method given the request is a GET, and its body is neither sent nor measured: at 2 MiB
  // it is twice the limit and still causes no error.
  auto get = request(Json{{"url", "http://api.allowed.test/echo"}, {"body", std::string(2 * 1024 * 1024, 'b')}});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(parse_json(get->body).value()["method"], "GET");
  EXPECT_EQ(parse_json(get->body).value()["body"], "");

  // A body of exactly the limit passes; one byte more is refused in the table below.
  auto full = request(Json{{"url", "http://api.allowed.test/echo"}, {"method", "PUT"}, {"body", std::string(kProxyRequestMaxBody, 'p')}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(parse_json(full->body).value()["body"].get<std::string>().size(), kProxyRequestMaxBody);

  // The requests above were counted, so the check at the end compares with this value and not with
  // zero.
  const int before = hits_.load();
  // A blank method is refused with an empty name and does not fall back to GET; only an absent one
  // does. The same holds for an empty responseType. In the last rows the order of the checks
  // shows: the URL is judged before the bad method.
  const std::pair<Json, const char *> refused[] = {
      {{{"method", "options"}}, "HTTP method `OPTIONS` is not allowed"},
      {{{"method", "  "}}, "HTTP method `` is not allowed"},
      {{{"responseType", "blob"}}, "responseType `blob` is not supported"},
      {{{"responseType", ""}}, "responseType `` is not supported"},
      {{{"headers", {{"Cookie", "a=b"}}}}, "Header `cookie` is not allowed for proxy_request"},
      {{{"headers", {{"x", "1"}}}}, "Header `x` is not allowed for proxy_request"},
      {{{"headers", {{"x-bad name", "1"}}}}, "Header name `x-bad name` is not a valid HTTP token"},
      {{{"headers", {{"authorization", std::string(8193, 'a')}}}}, "Header `authorization` value is too large"},
      {{{"method", "POST"}, {"body", std::string(kProxyRequestMaxBody + 1, 'p')}},
       "Request body too large (1048577 bytes). Limit is 1048576 bytes."},
      // the gate comes first, before the method is even looked at
      {{{"url", "http://127.0.0.1/"}, {"method", "options"}}, kBlocked},
      {{{"url", "http://api.allowed.test/" + std::string(70000, 'a')}}, "URL is too long (70024 bytes; the limit is 65536 bytes)"},
  };
  for (const auto &[fields, message] : refused) {
    Json input = fields;
    // Rows that test something else than the URL get a valid one, so that the refusal comes from
    // the field they set.
    if (!input.contains("url")) input["url"] = "http://api.allowed.test/echo";
    auto r = request(input);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.error(), message);
  }
  EXPECT_EQ(hits_.load(), before);
}

TEST_F(ProxyTest, RequestDescribesAnyStatusInTheChosenForm) {
  // The query decodes to {"error":1}. A 404 is an ordinary result here, whereas proxy_fetch turns
  // it into an error.
  const std::string json_404 = "http://api.allowed.test/status/404?body=%7B%22error%22%3A1%7D&type=application/json";
  auto as_json = request(Json{{"url", json_404}});
  ASSERT_TRUE(as_json.ok()) << as_json.error();
  EXPECT_EQ(as_json->status, 404);
  EXPECT_EQ(as_json->status_text, "Not Found");
  EXPECT_EQ(as_json->body, "{\"error\":1}");

  const std::string html_404 = "http://api.allowed.test/status/404?body=%3Chtml%3E&type=text/html";
  // The default form is json, so a page of HTML fails although the exchange itself worked. Asking
  // for text returns the same response.
  EXPECT_EQ(request(Json{{"url", html_404}}).error(), "Requested json responseType but response body is not valid JSON");
  auto as_text = request(Json{{"url", html_404}, {"responseType", "text"}});
  ASSERT_TRUE(as_text.ok()) << as_text.error();
  EXPECT_EQ(as_text->body, "<html>");

  // An empty body becomes "null" in the json form, which keeps the body parseable; the other two
  // forms leave it empty.
  const std::pair<const char *, const char *> empty_bodies[] = {{"json", "null"}, {"text", ""}, {"base64", ""}};
  for (const auto &[type, body] : empty_bodies) {
    auto r = request(Json{{"url", "http://api.allowed.test/status/204"}, {"responseType", type}});
    ASSERT_TRUE(r.ok()) << type << ": " << r.error();
    EXPECT_EQ(r->body, body) << type;
    EXPECT_EQ(r->status_text, "No Content");
  }
  auto unknown = request(Json{{"url", "http://api.allowed.test/status/599?body=x&type=text/plain"}, {"responseType", "text"}});
  ASSERT_TRUE(unknown.ok());
  // No placeholder here, unlike the message of proxy_fetch for the same status.
  EXPECT_EQ(unknown->status_text, "");

  auto headers = request(Json{{"url", "http://api.allowed.test/headers"}, {"responseType", "base64"}});
  ASSERT_TRUE(headers.ok()) << headers.error();
  // The bytes "abc" in base64.
  EXPECT_EQ(headers->body, "YWJj");
  const OrderedJson reply = to_json(*headers);
  // Of a repeated header the last value wins. A value outside visible ASCII is reported as an
  // empty string, but its name stays in the record.
  EXPECT_EQ(reply["headers"]["set-cookie"], "second=2");
  EXPECT_EQ(reply["headers"]["x-unicode"], "");
  EXPECT_EQ(reply["headers"]["x-plain"], "visible text");
  // OrderedJson keeps the order of insertion, so this fixes the sequence of the fields and not
  // just their names.
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "headers", "body", "responseType", "url"}));
  auto as_text2 = request(Json{{"url", "http://api.allowed.test/headers"}, {"responseType", "text"}});
  EXPECT_EQ(as_text2->body, "abc");
}

TEST_F(ProxyTest, RequestByteCapsAndTimeOut) {
  // These bodies are no JSON, so another form is requested to leave the size as the sole reason
  // for an error.
  EXPECT_EQ(request(Json{{"url", "http://api.allowed.test/declared"}, {"responseType", "base64"}}).error(),
            "Response payload too large (5242881 bytes). Limit is 5242880 bytes.");
  for (const char *path : {"/chunked", "/brotli"}) {
    EXPECT_EQ(request(Json{{"url", std::string("http://api.allowed.test") + path}, {"responseType", "base64"}}).error(),
              "Response payload exceeded limit of 5242880 bytes.")
        << path;
  }
  auto exact = request(Json{{"url", "http://api.allowed.test/exact"}, {"responseType", "text"}});
  ASSERT_TRUE(exact.ok()) << exact.error();
  // The limit is inclusive here too, as for proxy_fetch.
  EXPECT_EQ(exact->body.size(), kCap);

  // timeoutMs 0 is raised to the one-second floor.
  EXPECT_EQ(request(Json{{"url", "http://api.allowed.test/slow"}, {"timeoutMs", 0u}}).error(),
            "Request timed out after 1000 ms");
}

TEST(ProxyRequestInputReader, FieldsAndReasons) {
  // A null counts as absent for an optional field, and an unknown field such as `extra` is passed
  // over. "u" is accepted as a URL because the reader checks types only; the URL gate comes later,
  // in send_proxy_request.
  auto full = read_proxy_request_input(Json{{"url", "u"},
                                            {"method", nullptr},
                                            {"headers", {{"a", "b"}}},
                                            {"body", "x"},
                                            {"responseType", "text"},
                                            {"timeoutMs", 15000u},
                                            {"extra", 1}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->url, "u");
  EXPECT_EQ(full->method, std::nullopt);
  EXPECT_EQ(full->headers->at("a"), "b");
  EXPECT_EQ(full->timeout_ms, std::optional<std::uint64_t>(15000));

  // A missing `url` and a null one give different reasons. For timeoutMs a negative integer is a
  // bad value while a fraction is a bad type. Inside `headers` each value is checked as well, so a
  // number there is refused rather than turned into text.
  const std::pair<Json, const char *> bad[] = {
      {Json::object(), "missing field `url`"},
      {{{"url", nullptr}}, "invalid type: null, expected a string"},
      {{{"url", "u"}, {"body", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"url", "u"}, {"timeoutMs", -1}}, "invalid value: integer `-1`, expected u64"},
      {{{"url", "u"}, {"timeoutMs", 2.5}}, "invalid type: floating point `2.5`, expected u64"},
      {{{"url", "u"}, {"headers", {{"a", 1}}}}, "invalid type: integer `1`, expected a string"},
      {{{"url", "u"}, {"headers", "a"}}, "invalid type: string \"a\", expected a map"},
      {Json("u"), "invalid type: string \"u\", expected struct ProxyRequestInput"},
  };
  for (const auto &[value, reason] : bad) {
    auto r = read_proxy_request_input(value);
    ASSERT_FALSE(r.ok()) << value;
    EXPECT_EQ(r.error(), reason) << value;
  }
}

}  // namespace
}  // namespace vc::tools
