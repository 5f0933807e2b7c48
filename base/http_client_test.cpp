/*
 * Tests the HTTP client end to end against servers started inside the test process. A test sets up
 * handlers on a LocalServer, or writes raw response bytes through a RawServer, then builds a
 * client and calls fetch() or send(), and checks both the result and what the server recorded.
 * Made-up host names on port 80 are led to the local port by ScopedConnectOverride, which must be
 * in scope while the request runs. Handlers run on server threads, so state they share with the
 * test is atomic or guarded by a mutex. The last two tests check the status code tables without
 * any network.
 */
#include "base/http_client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/url.h"
#include "testing/local_server.h"
#include "testing/scoped_env.h"

namespace vc {
namespace {

using testing::LocalServer;
using testing::RawServer;
using testing::ScopedConnectOverride;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Proxy variables of the machine must not reroute the test's requests.
class HttpClientTest : public ::testing::Test {
 protected:
  // HTTP_PROXY in capitals is absent from the list because curl reads that one variable in lower
  // case only.
  void SetUp() override {
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
      env_.unset(name);
    }
  }

  // Takes the options by value, so a test may change its own copy afterwards and build a second
  // client without touching the first. The check is an EXPECT because a fatal ASSERT can only be
  // used in a function that returns void.
  static HttpClient client(HttpClientOptions options = {}) {
    auto built = HttpClient::build(std::move(options));
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }

 private:
  // A member rather than a local of SetUp(), so that it lives until the test body has finished.
  testing::ScopedEnv env_;
};

// The fallback text lets a test tell a header that was not sent from one that was sent empty: the
// first gives "(none)", the second "". The lookup ignores case, so "User-Agent" also finds
// "user-agent".
std::string header_or(const httplib::Request &req, const char *name, const char *fallback = "(none)") {
  return req.has_header(name) ? req.get_header_value(name) : fallback;
}

// The handler copies request headers into response headers, so one fetch shows both what the
// client sent and how it reports what came back. The response names are set in mixed case and
// looked up in lower case, which is the form the client stores.
TEST_F(HttpClientTest, SendsHeadersAndReportsTheFinalResponse) {
  LocalServer local;
  local.server().Get("/echo", [](const httplib::Request &req, httplib::Response &res) {
    res.set_header("X-Seen-Agent", header_or(req, "User-Agent"));
    res.set_header("X-Seen-Accept", header_or(req, "Accept"));
    // Two headers of the same name must both survive; a client that kept its headers in a plain
    // map would lose one.
    res.set_header("Set-Cookie", "a=1");
    res.set_header("Set-Cookie", "b=2");
    res.set_content("hello", "application/octet-stream");
  });
  local.start();

  HttpClientOptions options;
  options.user_agent = "agent/1.0";
  auto c = client(options);
  auto r = c.fetch(HttpRequest{"GET", local.url("/echo"), {{"accept", "text/html"}}, std::nullopt});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->url, local.url("/echo"));
  // The body "hello" is sent without content encoding, so its length of 5 is known before it is
  // read.
  EXPECT_EQ(r->content_length, std::optional<std::uint64_t>(5));
  EXPECT_EQ(*r->header("x-seen-agent"), "agent/1.0");
  EXPECT_EQ(*r->header("x-seen-accept"), "text/html");
  // Walks the list because header() gives only the first value of a name; the comparison also
  // fixes the order in which the two cookies arrived.
  std::vector<std::string> cookies;
  for (const auto &h : r->headers) {
    if (h.name == "set-cookie") cookies.push_back(h.value);
  }
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));

  // A user-agent header of the request replaces the client's default.
  auto own = c.fetch(HttpRequest{"GET", local.url("/echo"), {{"user-agent", "mine"}}, std::nullopt});
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(*own->header("x-seen-agent"), "mine");
}

// Uses a raw server because the exact bytes matter here: header order, letter case, repeated names
// and the form of an empty header would be lost once an HTTP library had parsed the request.
TEST_F(HttpClientTest, SendsHeadersAsGivenOnTheWire) {
  std::mutex m;
  std::string request_head;
  RawServer raw([&](int fd, const std::string &head) {
    {
      // The head is stored before the reply goes out, so it is in place by the time fetch()
      // returns on the test's thread.
      std::lock_guard<std::mutex> lock(m);
      request_head = head;
    }
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  // Port 80 is the default for http, so the Host header expected below carries no port although
  // the server listens on another one.
  ScopedConnectOverride stand_in("wire.example", 80, raw.port());
  auto r = client().fetch(HttpRequest{
      "GET", "http://wire.example/a%20b?c#frag", {{"accept", "x/y"}, {"accept", "z/w"}, {"x-empty", ""}}, std::nullopt});
  ASSERT_TRUE(r.ok()) << r.error();
  std::lock_guard<std::mutex> lock(m);
  // The target keeps %20 and the query as written, while "#frag" stays out of the request.
  EXPECT_THAT(request_head, StartsWith("GET /a%20b?c HTTP/1.1\r\nHost: wire.example\r\n"));
  // The two accept headers stay separate lines in the given order instead of being merged, and the
  // empty one goes out as "x-empty:" and is not dropped.
  EXPECT_THAT(request_head, HasSubstr("\r\naccept: x/y\r\naccept: z/w\r\nx-empty:\r\n"));
  // libcurl adds this header by itself unless told otherwise; the request's own accept headers
  // must take its place.
  EXPECT_THAT(request_head, Not(HasSubstr("Accept: */*")));
}

// Each request leaves one line in `seen` with method, body and two headers, so one string
// comparison also shows what libcurl might have added by itself: a form content type on a POST, or
// Expect on a large body.
TEST_F(HttpClientTest, MethodsAndBodies) {
  LocalServer local;
  std::mutex m;
  std::vector<std::string> seen;
  auto record = [&](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(req.method + " [" + req.body + "] type=" + header_or(req, "Content-Type") +
                   " expect=" + header_or(req, "Expect"));
    res.set_content("body", "text/plain");
  };
  local.server().Get("/m", record);
  local.server().Post("/m", record);
  local.server().Put("/m", record);
  local.server().Patch("/m", record);
  local.server().Delete("/m", record);
  local.start();

  auto c = client();
  // 2 MiB also makes the server compare a body far larger than a single network read.
  const std::string big(2 * 1024 * 1024, 'x');  // large enough for libcurl's Expect: 100-continue
  struct Case {
    HttpRequest request;
    std::string want;
  };
  // The GET case carries the body "ignored" and expects "[]": a body on GET must not reach the
  // server. The PUT case shows that a content type is sent when the caller names one.
  const Case cases[] = {
      {{"POST", local.url("/m"), {}, std::string("a=b")}, "POST [a=b] type=(none) expect=(none)"},
      {{"PUT", local.url("/m"), {{"content-type", "application/json"}}, std::string("{}")},
       "PUT [{}] type=application/json expect=(none)"},
      {{"PATCH", local.url("/m"), {}, std::string("p")}, "PATCH [p] type=(none) expect=(none)"},
      {{"DELETE", local.url("/m"), {}, std::nullopt}, "DELETE [] type=(none) expect=(none)"},
      {{"GET", local.url("/m"), {}, std::string("ignored")}, "GET [] type=(none) expect=(none)"},
      {{"POST", local.url("/m"), {}, big}, "POST [" + big + "] type=(none) expect=(none)"},
  };
  for (const auto &c2 : cases) {
    auto r = c.fetch(c2.request);
    ASSERT_TRUE(r.ok()) << c2.request.method << ": " << r.error();
    EXPECT_EQ(r->body, "body");
    // The guard must end with each round of the loop, because the handler of the next request
    // takes the same mutex.
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(seen.back(), c2.want);
  }
  // The server answers HEAD through its GET handler. A GET would report 4 bytes for "body", while
  // for HEAD the client reports 0, as no body follows.
  auto head = c.fetch(HttpRequest{"HEAD", local.url("/m"), {}, std::nullopt});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->content_length, std::optional<std::uint64_t>(0));
}

// The counter in the handler is what proves that a refusal happens before sending; the error texts
// alone would not show it.
TEST_F(HttpClientTest, RefusesBadHeaderNamesAndValuesBeforeSending) {
  LocalServer local;
  std::atomic<int> hits{0};
  local.server().Get("/", [&](const httplib::Request &, httplib::Response &res) {
    ++hits;
    res.set_content("x", "text/plain");
  });
  local.start();
  auto c = client();
  // The value with a NUL is built with an explicit length of 3, since a string made from the bare
  // literal would end at the NUL and be the valid value "a". The name with bytes above 0x7F is
  // refused, although such bytes are allowed in values.
  const std::pair<HttpHeader, const char *> cases[] = {
      {{"x bad", "v"}, "Header name `x bad` is not a valid HTTP token"},
      {{"x-\xC3\xA9", "v"}, "Header name `x-\xC3\xA9` is not a valid HTTP token"},
      {{"", "v"}, "Header name `` is not a valid HTTP token"},
      {{"x-inject", "a\r\nHost: evil"}, "Header `x-inject` value contains a control character"},
      {{"x-nul", std::string("a\0b", 3)}, "Header `x-nul` value contains a control character"},
      {{"x-del", "a\x7F"}, "Header `x-del` value contains a control character"},
  };
  for (const auto &[header, message] : cases) {
    auto r = c.fetch(HttpRequest{"GET", local.url("/"), {header}, std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), message);
  }
  // Has to come before the request with valid headers below, which does reach the handler and
  // raises the count.
  EXPECT_EQ(hits.load(), 0);
  // Tabs and bytes above 0x7F are fine in values.
  EXPECT_TRUE(c.fetch(HttpRequest{"GET", local.url("/"), {{"x-ok", "a\tb \xC3\xA9"}}, std::nullopt}).ok());
  // The method is held to the same token rule as header names, so a space in it cannot shift the
  // parts of the request line.
  EXPECT_EQ(c.fetch(HttpRequest{"G T", local.url("/"), {}, std::nullopt}).error(),
            "HTTP method `G T` is not a valid token");
  EXPECT_EQ(c.fetch(HttpRequest{"GET", "ftp://example.org/", {}, std::nullopt}).error(),
            "URL scheme `ftp` is not supported");
}

// Three responses pass the cap in different ways: one declares a length over it, one declares
// none, and one is small on the wire but large once decoded. All three must give the same error
// text and kind.
TEST_F(HttpClientTest, ByteCapsCountDecodedBytesWithAndWithoutDeclaredLength) {
  constexpr std::uint64_t kCap = 1 << 20;
  // What the handlers use lives longer than the server, whose threads may
  // still be sending after the client gave up at the cap.
  std::atomic<std::size_t> declared_sent{0};
  // One byte over the cap after decoding, yet under 1000 bytes compressed, as asserted below. A
  // cap counted on the bytes received would never trip on it.
  const std::string bomb = testing::brotli_compress(std::string(kCap + 1, 'a'));
  LocalServer local;
  local.server().Get("/exact", [&](const httplib::Request &, httplib::Response &res) {
    res.set_content(std::string(kCap, 'a'), "application/octet-stream");
  });
  local.server().Get("/declared", [&](const httplib::Request &, httplib::Response &res) {
    res.set_content_provider(kCap + 1, "application/octet-stream",
                             [&](std::size_t, std::size_t, httplib::DataSink &sink) {
                               // Chunks of 4096 bytes make 256 calls add up to exactly kCap, which
                               // is still below kCap + 1, so the provider stops with the 257th.
                               const std::string chunk(4096, 'a');
                               declared_sent += chunk.size();
                               sink.write(chunk.data(), chunk.size());
                               return declared_sent < kCap + 1;
                             });
  });
  local.server().Get("/chunked", [&](const httplib::Request &, httplib::Response &res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink &sink) {
      const std::string chunk(64 * 1024, 'a');
      // The 64th chunk brings the offset to exactly 4 * kCap, which is not greater, so a 65th is
      // sent before the end is marked. The body would run to about four times the cap if the
      // client did not stop early.
      if (offset > 4 * kCap) {
        sink.done();
        return true;
      }
      return sink.write(chunk.data(), chunk.size());
    });
  });
  local.server().Get("/brotli", [&](const httplib::Request &, httplib::Response &res) {
    res.set_header("Content-Encoding", "br");
    res.set_content(bomb, "application/octet-stream");
  });
  local.start();
  ASSERT_LT(bomb.size(), 1000u);

  auto c = client();
  // The limit is inclusive: a body of exactly kCap bytes is accepted, and one byte more fails.
  auto exact = c.fetch(HttpRequest{"GET", local.url("/exact"), {}, std::nullopt}, kCap);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact->body.size(), kCap);

  const std::string over = "Response body exceeds the limit of " + std::to_string(kCap) + " bytes";
  for (const char *path : {"/declared", "/chunked", "/brotli"}) {
    auto r = c.fetch(HttpRequest{"GET", local.url(path), {}, std::nullopt}, kCap);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), over) << path;
    EXPECT_EQ(r.code(), ErrorCode::kResourceExhausted) << path;
  }

  // The declared length is refused at the head: not one body byte reaches
  // the handler. A compressed body declares no usable length.
  std::size_t delivered = 0;
  std::optional<std::uint64_t> declared;
  HttpResponseHandler handler;
  // Records the declared length and then refuses, so the same handler shows what on_head was given
  // and that its failure ends the call before on_data runs.
  handler.on_head = [&](const HttpResponseHead &head) -> Status {
    declared = head.content_length;
    return Error::permission_denied("refused at head");
  };
  handler.on_data = [&](std::string_view chunk) -> Status {
    delivered += chunk.size();
    return {};
  };
  auto r = c.send(HttpRequest{"GET", local.url("/declared"), {}, std::nullopt}, handler);
  EXPECT_EQ(r.error(), "refused at head");
  EXPECT_EQ(r.code(), ErrorCode::kPermissionDenied);  // the handler's kind comes back
  EXPECT_EQ(declared, std::optional<std::uint64_t>(kCap + 1));
  EXPECT_EQ(delivered, 0u);
  // `declared` still holds kCap + 1 from the call above, so finding it empty also shows that
  // on_head ran again for this response.
  r = c.send(HttpRequest{"GET", local.url("/brotli"), {}, std::nullopt}, handler);
  EXPECT_EQ(declared, std::nullopt);
}

// Two slow servers tell a total time-out from other kinds: /slow holds back the head, while /drip
// keeps sending and would pass a limit on idle time, as its gaps of 100 ms are shorter than the
// 300 ms allowed.
TEST_F(HttpClientTest, TotalTimeOut) {
  LocalServer local;
  local.server().Get("/slow", [](const httplib::Request &, httplib::Response &res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    res.set_content("late", "text/plain");
  });
  local.server().Get("/drip", [](const httplib::Request &, httplib::Response &res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink &sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Offsets 0 to 20 each write one byte, so the whole body would take more than two seconds.
      if (offset > 20) {
        sink.done();
        return true;
      }
      return sink.write("x", 1);
    });
  });
  local.start();
  HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(300);
  auto c = client(options);
  // Waiting for the head and reading a slow body both count against it.
  for (const char *path : {"/slow", "/drip"}) {
    const auto start = std::chrono::steady_clock::now();
    auto r = c.fetch(HttpRequest{"GET", local.url(path), {}, std::nullopt});
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "Request timed out after 300 ms");
    EXPECT_EQ(r.code(), ErrorCode::kDeadlineExceeded) << path;
    // The bound lies below the 1200 ms that /slow sleeps, so a client that waited for the response
    // before noticing the time-out would fail here. The room above 300 ms allows for a busy
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100)) << path;
  }
}

// /hop/N redirects to /hop/N-1 until it reaches 0, so the number in the URL is the number of hops
// the client has to follow.
TEST_F(HttpClientTest, FollowsRedirectsItselfWithChecksOnEveryHop) {
  LocalServer local;
  local.server().Get(R"(/hop/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
    const int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      res.set_redirect("/hop/" + std::to_string(n - 1), 302);
    }
  });
  local.server().Get("/to-ftp", [](const httplib::Request &, httplib::Response &res) {
    res.set_redirect("ftp://example.org/", 301);
  });
  local.server().Get("/empty-location", [](const httplib::Request &, httplib::Response &res) {
    // A 302 without a Location header leaves nowhere to go; the client must hand it back as the
    // final response and not fail.
    res.status = 302;
    res.set_content("stay", "text/plain");
  });
  local.start();

  std::vector<std::string> checked;
  HttpClientOptions options;
  // Accepts each target unchanged and notes its path, so the list shows which hops were put to the
  // check and in what order.
  options.redirect_check = [&](const Url &target) -> Result<Url> {
    checked.push_back(target.pathname());
    return target;
  };
  auto c = client(options);

  auto ten = c.fetch(HttpRequest{"GET", local.url("/hop/10#frag"), {}, std::nullopt});
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->body, "arrived");
  // The Location headers carry no fragment, so "#frag" can only have come from the first URL.
  EXPECT_EQ(ten->url, local.url("/hop/0#frag"));  // the fragment survives the hops
  // Starting at /hop/10, the targets are /hop/9 down to /hop/0, which makes ten. The first URL is
  // not a redirect target and is not put to the check.
  EXPECT_EQ(checked.size(), 10u);

  // Eleven hops are one more than the default max_redirects of 10. The ten hops above succeeded,
  // so the two calls fix the limit from both sides.
  auto eleven = client().fetch(HttpRequest{"GET", local.url("/hop/11"), {}, std::nullopt});
  EXPECT_EQ(eleven.error(), "Too many redirects (more than 10)");

  checked.clear();
  // The client built above keeps its own copy of the options, so this new check takes effect only
  // in the client built next.
  options.redirect_check = [&](const Url &target) -> Result<Url> {
    checked.push_back(target.pathname());
    if (target.pathname() == "/hop/7") return Error::permission_denied("hop 7 refused");
    return target;
  };
  auto refused = client(options).fetch(HttpRequest{"GET", local.url("/hop/9"), {}, std::nullopt});
  EXPECT_EQ(refused.error(), "hop 7 refused");
  EXPECT_EQ(refused.code(), ErrorCode::kPermissionDenied);
  // The list ends at /hop/7: the refusal stops the chain, and neither that page nor a later one is
  // asked for.
  EXPECT_EQ(checked, (std::vector<std::string>{"/hop/8", "/hop/7"}));

  EXPECT_EQ(client().fetch(HttpRequest{"GET", local.url("/to-ftp"), {}, std::nullopt}).error(),
            "Redirect to a `ftp` URL is not allowed");
  auto stay = client().fetch(HttpRequest{"GET", local.url("/empty-location"), {}, std::nullopt});
  ASSERT_TRUE(stay.ok());
  EXPECT_EQ(stay->status, 302);

  // Clears the redirect check along with the other settings, so the next client differs from the
  // default only in not following.
  options = {};
  options.follow_redirects = false;
  auto unfollowed = client(options).fetch(HttpRequest{"GET", local.url("/hop/1"), {}, std::nullopt});
  ASSERT_TRUE(unfollowed.ok());
  EXPECT_EQ(unfollowed->status, 302);
  // The location is reported as the server sent it, still relative, because nothing has resolved
  // it.
  EXPECT_EQ(*unfollowed->header("location"), "/hop/0");
}

// Two host names lead to the same local server, so a redirect between them changes the origin
// while the handlers stay the same. What differs in the echoed headers is then the client's doing.
TEST_F(HttpClientTest, RedirectsDropCredentialsAcrossOriginsAndRewriteMethods) {
  LocalServer local;
  // The target comes from the query, so one route serves both the redirect within an origin and
  // the one across origins.
  local.server().Get("/start", [](const httplib::Request &req, httplib::Response &res) {
    res.set_redirect(req.get_param_value("to"), 302);
  });
  local.server().Get("/seen", [](const httplib::Request &req, httplib::Response &res) {
    res.set_content(header_or(req, "Authorization") + "|" + header_or(req, "X-Api-Key") + "|" +
                        header_or(req, "Accept"),
                    "text/plain");
  });
  local.server().Post(R"(/post/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
    res.set_redirect("/method", std::stoi(req.matches[1]));
  });
  auto method = [](const httplib::Request &req, httplib::Response &res) {
    res.set_content(req.method + " [" + req.body + "] " + header_or(req, "Content-Type"), "text/plain");
  };
  local.server().Get("/method", method);
  local.server().Post("/method", method);
  local.start();
  ScopedConnectOverride a("a.example", 80, local.port());
  ScopedConnectOverride b("b.example", 80, local.port());

  HttpClientOptions options;
  // Appending keeps the default names, so authorization is still covered next to x-api-key.
  options.credential_headers.push_back("x-api-key");
  auto c = client(options);
  const std::vector<HttpHeader> creds{{"authorization", "Bearer t"}, {"x-api-key", "k"}, {"accept", "text/plain"}};
  auto same = c.fetch(HttpRequest{"GET", "http://a.example/start?to=http://a.example/seen", creds, std::nullopt});
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same->body, "Bearer t|k|text/plain");
  auto cross = c.fetch(HttpRequest{"GET", "http://a.example/start?to=http://b.example/seen", creds, std::nullopt});
  ASSERT_TRUE(cross.ok()) << cross.error();
  // Both credentials are gone but accept is still there: only the listed headers are dropped, not
  // the whole set.
  EXPECT_EQ(cross->body, "(none)|(none)|text/plain");
  EXPECT_EQ(cross->url, "http://b.example/seen");

  // The number in the path is the status the server redirects with. After 301, 302 and 303 the
  // request turns into a GET that loses both the body and its content type; 307 and 308 repeat the
  // POST with both intact.
  const std::pair<int, const char *> cases[] = {
      {301, "GET [] (none)"},
      {302, "GET [] (none)"},
      {303, "GET [] (none)"},
      {307, "POST [data] text/plain"},
      {308, "POST [data] text/plain"},
  };
  for (const auto &[status, want] : cases) {
    auto r = c.fetch(HttpRequest{"POST", "http://a.example/post/" + std::to_string(status),
                                 {{"content-type", "text/plain"}}, std::string("data")});
    ASSERT_TRUE(r.ok()) << status << ": " << r.error();
    EXPECT_EQ(r->body, want) << status;
  }
}

TEST_F(HttpClientTest, AddressCheckSeesTheConnectedAddress) {
  LocalServer local;
  local.server().Get("/", [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
  local.start();
  std::vector<std::string> seen;
  HttpClientOptions options;
  options.address_check = [&](const sockaddr &address) -> Status {
    // Starts out zeroed, so an address of another family is recorded as an empty string.
    char text[INET6_ADDRSTRLEN] = {0};
    if (address.sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(address).sin_addr, text, sizeof text);
    }
    seen.push_back(text);
    // Refuses whatever it is shown, so in this test a successful fetch means that the check was
    // not asked.
    return Error::permission_denied("address refused");
  };
  auto c = client(options);

  // A name that resolves to 127.0.0.1 meets the check.
  {
    // Leads the name to the local server but still submits the address to the check. The inner
    // block removes this override again before the next one is made.
    ScopedConnectOverride resolves("resolves.example", 80, local.port(), /*check_address=*/true);
    auto refused = c.fetch(HttpRequest{"GET", "http://resolves.example/", {}, std::nullopt});
    EXPECT_EQ(refused.error(), "address refused");
    EXPECT_EQ(refused.code(), ErrorCode::kPermissionDenied);
    EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.1"}));
  }
  // A stand-in for a public host does not.
  ScopedConnectOverride stand_in("public.example", 80, local.port());
  auto r = c.fetch(HttpRequest{"GET", "http://public.example/", {}, std::nullopt});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "ok");
  // Still the single entry from the first request, so the second one did not reach the check.
  EXPECT_EQ(seen.size(), 1u);
}

// The address check refuses everything, so each successful fetch here also proves that the check
// did not apply to that connection.
TEST_F(HttpClientTest, UsesTheProxyVariablesAndSkipsTheAddressCheckForTheProxy) {
  std::mutex m;
  std::string proxied;
  RawServer proxy([&](int fd, const std::string &head) {
    {
      std::lock_guard<std::mutex> lock(m);
      // Keeps the request line only, as that is where a request to a proxy differs from a direct
      // one.
      proxied = head.substr(0, head.find("\r\n"));
    }
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
  });
  LocalServer direct;
  direct.server().Get("/p", [](const httplib::Request &, httplib::Response &res) { res.set_content("direct", "text/plain"); });
  direct.start();
  ScopedConnectOverride stand_in("direct.example", 80, direct.port());

  HttpClientOptions options;
  options.address_check = [](const sockaddr &) -> Status { return Error::permission_denied("address refused"); };
  // Built before the proxy variables are set, yet the requests below obey them: the environment is
  // read for each call and not fixed when the client is built.
  auto c = client(options);
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto r = c.fetch(HttpRequest{"GET", "http://far.example/p?q=1", {}, std::nullopt});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "via proxy");
  {
    std::lock_guard<std::mutex> lock(m);
    // A proxy is sent the full URL in the request line, where a server reached directly gets only
    // the path and query.
    EXPECT_EQ(proxied, "GET http://far.example/p?q=1 HTTP/1.1");
  }
  ::setenv("no_proxy", "other.example, .direct.example", 1);
  // The no_proxy entry has a leading dot and follows a space, and must still match the bare host
  // name. The two servers answer with different bodies, so "direct" shows which one was reached.
  auto bypass = c.fetch(HttpRequest{"GET", "http://direct.example/p", {}, std::nullopt});
  ASSERT_TRUE(bypass.ok()) << bypass.error();
  EXPECT_EQ(bypass->body, "direct");
}

// The client resolves names itself, within the call's time-out, and hands
// libcurl the addresses.
TEST_F(HttpClientTest, ResolvesNamesWithinTheTimeOut) {
  LocalServer local;
  local.server().Get("/", [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
  local.start();
  std::vector<std::string> seen;
  HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(300);
  options.address_check = [&](const sockaddr &address) -> Status {
    char text[INET6_ADDRSTRLEN] = {0};
    // The address bytes sit at different places in the IPv4 and IPv6 structures, so the family
    // decides which one is read; inet_ntop is then given the same family.
    const void *raw = address.sa_family == AF_INET
                          ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in &>(address).sin_addr)
                          : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr);
    inet_ntop(address.sa_family, raw, text, sizeof text);
    seen.push_back(text);
    return {};
  };
  auto c = client(options);

  // The check is shown the address given here, while the connection still ends at the local
  // server. That lets both address families be tested without a network.
  ScopedConnectOverride v4("four.example", 80, local.port(), /*check_address=*/true, "93.184.216.34");
  ScopedConnectOverride v6("six.example", 80, local.port(), /*check_address=*/true, "2606:2800:220:1::1");
  testing::ScopedSilentName silent("silent.example");
  for (const char *url : {"http://four.example/", "http://six.example/"}) {
    auto r = c.fetch(HttpRequest{"GET", url, {}, std::nullopt});
    ASSERT_TRUE(r.ok()) << url << ": " << r.error();
    EXPECT_EQ(r->body, "ok");
  }
  // One entry for each request, in the order of the loop, with the IPv6 address passed on as such.
  EXPECT_EQ(seen, (std::vector<std::string>{"93.184.216.34", "2606:2800:220:1::1"}));

  // The lookup of this name uses up the 300 ms, and the error is the same text and kind as for a
  // slow server, so callers need not tell the two apart.
  auto never = c.fetch(HttpRequest{"GET", "http://silent.example/", {}, std::nullopt});
  EXPECT_EQ(never.error(), "Request timed out after 300 ms");
  EXPECT_EQ(never.code(), ErrorCode::kDeadlineExceeded);
}

// The responses are written out by hand because an ordinary server library would not readily send
// folded lines, interim responses or such oversized heads.
TEST_F(HttpClientTest, ReadsOnlyTheFinalResponseHead) {
  RawServer raw([](int fd, const std::string &head) {
    // Cuts the path out of the request line: it starts after the four characters of "GET " and
    // ends at the next space. For "GET /interim HTTP/1.1" the space is at 12, which gives 8
    // characters.
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    if (path == "/interim") {
      // An interim 103 comes first, and its Link header must not show up in the result. The final
      // head then tries an unknown status, a value folded over two lines, which is joined with one
      // space into "a b", and bytes above 0x7F, which come through unchanged.
      RawServer::send_all(fd,
                          "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
                          "HTTP/1.1 599 Whatever\r\nX-Final: yes\r\nX-Folded: a\r\n  b\r\n"
                          "X-Bytes: \xC3\xA9\r\nContent-Length: 2\r\n\r\nok");
    } else if (path == "/long-redirect") {
      RawServer::send_all(fd, "HTTP/1.1 302 Found\r\nLocation: /" + std::string(65536, 'l') + "\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/big-head") {
      std::string resp = "HTTP/1.1 200 OK\r\n";
      // Forty lines of just over 8000 bytes make about 320 KB; with the cap of 64 KiB set below,
      // the ninth line already passes it.
      for (int i = 0; i < 40; ++i) resp += "X-Filler-" + std::to_string(i) + ": " + std::string(8000, 'f') + "\r\n";
      RawServer::send_all(fd, resp + "Content-Length: 0\r\n\r\n");
    }
  });
  ScopedConnectOverride stand_in("raw.example", 80, raw.port());
  auto c = client();
  auto r = c.fetch(HttpRequest{"GET", "http://raw.example/interim", {}, std::nullopt});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 599);
  EXPECT_EQ(r->header("link"), nullptr);
  EXPECT_EQ(*r->header("x-final"), "yes");
  EXPECT_EQ(*r->header("x-folded"), "a b");
  EXPECT_EQ(*r->header("x-bytes"), "\xC3\xA9");
  EXPECT_EQ(r->body, "ok");

  // A location past the cap on URL sizes is refused before it is resolved;
  // so is such a URL to begin with.
  auto redirected = c.fetch(HttpRequest{"GET", "http://raw.example/long-redirect", {}, std::nullopt});
  // The slash and 65536 letters make 65537 bytes, one over the limit. The count is that of the
  // location as sent, before it is joined to the host.
  EXPECT_EQ(redirected.error(), "Redirect location is too long (65537 bytes; the limit is 65536 bytes)");
  EXPECT_EQ(c.fetch(HttpRequest{"GET", "http://raw.example/" + std::string(65536, 'x'), {}, std::nullopt}).error(),
            "URL is too long (65555 bytes; the limit is 65536 bytes)");

  HttpClientOptions options;
  options.max_header_bytes = 64 * 1024;
  EXPECT_EQ(client(options).fetch(HttpRequest{"GET", "http://raw.example/big-head", {}, std::nullopt}).error(),
            "Response headers exceed the limit of 65536 bytes");
}

// The specific codes must win over the general rule of their class: 504 is a deadline although
// other 5xx codes are unavailable, and 400 and 422 stand for the 4xx codes without an entry of
// their own.
TEST(HttpStatusErrorCode, KindOfEachErrorStatus) {
  const std::pair<int, ErrorCode> cases[] = {
      {401, ErrorCode::kUnauthenticated},     {403, ErrorCode::kPermissionDenied},
      {404, ErrorCode::kNotFound},            {410, ErrorCode::kNotFound},
      {409, ErrorCode::kFailedPrecondition},  {412, ErrorCode::kFailedPrecondition},
      {408, ErrorCode::kDeadlineExceeded},    {504, ErrorCode::kDeadlineExceeded},
      {413, ErrorCode::kResourceExhausted},   {429, ErrorCode::kResourceExhausted},
      {400, ErrorCode::kInvalidArgument},     {422, ErrorCode::kInvalidArgument},
      {500, ErrorCode::kUnavailable},         {502, ErrorCode::kUnavailable},
  };
  for (const auto &[status, code] : cases) EXPECT_EQ(http_status_error_code(status), code) << status;
}

// A code without a phrase gives an empty text, whether it lies inside the usual range, as 599
// does, or outside it, as 0 does.
TEST(HttpReasonPhrase, KnownAndUnknownCodes) {
  EXPECT_EQ(http_reason_phrase(200), "OK");
  EXPECT_EQ(http_reason_phrase(304), "Not Modified");
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(http_reason_phrase(599), "");
  EXPECT_EQ(http_reason_phrase(0), "");
}

}  // namespace
}  // namespace vc
