/*
 * Checks the page renderer from its option parsing up to whole renders in a real browser. The
 * plain tests run tables of inputs through the pure helpers. The fixture tests start a local HTTP
 * server that plays the sites involved, and send each page through render(), which also checks
 * that the browser's processes and folder are gone afterwards. Server handlers and test bodies
 * share hit counters, which show whether a forbidden request reached the server and not just what
 * the page saw. SetUp must register the routes and start the server before a render, and TearDown
 * lets go the handlers that are still waiting.
 */
#include "tools/render_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "testing/local_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "tools/page_requests.h"

namespace vc::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const NetworkSettings kRenderSettings{"https://vellumcraft.app", ""};

// Each row pins a default or a limit. The idle time-out is held within 1000 to 60000 ms, so 0
// becomes 1000 and 120000 becomes 60000, while 4321 passes unchanged. The wait has an upper limit
// of 10000 ms and may be 0. The byte cap stays within 100000 to 8000000. A null member counts as
// absent, an unknown member is ignored, and a blank user agent ends up empty.
TEST(RenderPageSettings, OptionsGiveTheEffectiveSettings) {
  struct Case {
    const char *options;  // JSON, or "" for none
    long idle, wait;
    std::size_t max_bytes;
    std::string agent;
  };
  const Case cases[] = {
      {"", 15000, 750, 2500000, ""},
      {"null", 15000, 750, 2500000, ""},
      {"{}", 15000, 750, 2500000, ""},
      {R"({"timeoutMs":null,"postLoadWaitMs":null,"maxBytes":null,"userAgent":null,"other":1})", 15000, 750, 2500000,
       ""},
      {R"({"timeoutMs":0})", 1000, 750, 2500000, ""},
      {R"({"timeoutMs":120000})", 60000, 750, 2500000, ""},
      {R"({"timeoutMs":4321})", 4321, 750, 2500000, ""},
      {R"({"postLoadWaitMs":0})", 15000, 0, 2500000, ""},
      {R"({"postLoadWaitMs":60000})", 15000, 10000, 2500000, ""},
      {R"({"maxBytes":10})", 15000, 750, 100000, ""},
      {R"({"maxBytes":99999999})", 15000, 750, 8000000, ""},
      {R"({"maxBytes":3000000})", 15000, 750, 3000000, ""},
      {R"({"userAgent":" \t "})", 15000, 750, 2500000, ""},
      {R"({"userAgent":"  Probe/1.0 (x)\u3000"})", 15000, 750, 2500000, "Probe/1.0 (x)"},
  };
  for (const Case &c : cases) {
    std::optional<RenderPageHtmlOptions> options;
    // The rows "" and "null" both leave the optional empty, so they test a call without options
    // and never reach the reader. This also keeps the empty text away from parse_json, whose
    // result is dereferenced unchecked.
    if (*c.options != '\0' && std::string(c.options) != "null") {
      auto read = read_render_page_html_options(*parse_json(c.options));
      ASSERT_TRUE(read.ok()) << c.options << ": " << read.error();
      options = *read;
    }
    const RenderSettings s = effective_render_settings(options);
    EXPECT_EQ(s.idle_timeout.count(), c.idle) << c.options;
    EXPECT_EQ(s.post_load_wait.count(), c.wait) << c.options;
    EXPECT_EQ(s.max_bytes, c.max_bytes) << c.options;
    EXPECT_EQ(s.user_agent, c.agent) << c.options;
  }
}

// A value of the wrong kind is refused, not replaced by its default, unlike the out-of-range
// numbers that are merely clamped. The texts are compared whole, so changing the wording in the
// reader breaks these rows.
TEST(RenderPageSettings, BadOptionsAreArgumentErrors) {
  const std::pair<const char *, const char *> cases[] = {
      {R"({"timeoutMs":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"postLoadWaitMs":2.5})", "invalid value: floating point `2.5`, expected u64"},
      {R"({"maxBytes":"10"})", "invalid type: string \"10\", expected usize"},
      {R"({"userAgent":7})", "invalid type: integer `7`, expected a string"},
      {R"([1])", "invalid type: sequence, expected struct RenderPageHtmlOptions"},
  };
  for (const auto &[json, message] : cases) {
    auto read = read_render_page_html_options(*parse_json(json));
    ASSERT_FALSE(read.ok()) << json;
    EXPECT_EQ(read.error(), message) << json;
  }
}

// Only the listed off-words switch the sandbox off. Unset, empty, unknown words such as "disable"
// and even a byte that is not UTF-8 leave it on, so a mistyped value does not drop the protection.
TEST(RenderPageSettings, SandboxVariable) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"", true},     {"1", true},     {"true", true},   {"yes", true},
      {"disable", true},    {" OFF ", false}, {"False", false}, {"0", false},   {"no", false},
      {"\xff", true},
  };
  for (const auto &[value, on] : cases) {
    testing::ScopedEnv env;
    env.assign(kHeadlessSandboxVariable, value);
    EXPECT_EQ(headless_sandbox_enabled(), on) << value.value_or("(unset)");
  }
}

TEST(RenderPageSettings, CutKeepsWholeCharacters) {
  EXPECT_EQ(cut_utf8("abcdef", 10), "abcdef");
  EXPECT_EQ(cut_utf8("abcdef", 3), "abc");
  EXPECT_EQ(cut_utf8("ab\xC3\xA9z", 3), "ab");              // é cut in two
  EXPECT_EQ(cut_utf8("ab\xE2\x82\xAC", 4), "ab");           // € cut after two of three bytes
  // The four-byte character ends exactly at the limit, 2 + 4 = 6, so it is kept and only the c
  // goes. The literal is split before the c because a hex escape takes every hex digit that
  // follows, and c is one.
  EXPECT_EQ(cut_utf8("ab\xF0\x9F\x98\x80" "c", 6), "ab\xF0\x9F\x98\x80");
}

TEST(PageRequests, PausedRequestsAreReadStrictly) {
  auto ok = read_paused_request(*parse_json(R"({"requestId":"r1","request":{"url":"https://a.test/","method":"POST",
      "headers":{"Accept":"*/*"},"postDataEntries":[{"bytes":"aGVs"},{"bytes":"bG8="}]}})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->request_id, "r1");
  EXPECT_EQ(ok->method, "POST");
  ASSERT_EQ(ok->headers.size(), 1u);
  // The body is put together from the decoded entries in their order, here "hel" and "lo".
  EXPECT_EQ(ok->body, "hello");
  // The rows in turn lack the request id, lack the method, give a header a number as its value,
  // hold a body entry that is not base64, and are an array where an object is expected.
  for (const char *bad : {R"({"request":{"url":"u","method":"GET"}})", R"({"requestId":"r","request":{"url":"u"}})",
                          R"({"requestId":"r","request":{"url":"u","method":"GET","headers":{"a":1}}})",
                          R"({"requestId":"r","request":{"url":"u","method":"GET","postDataEntries":[{"bytes":"*"}]}})",
                          R"([])"}) {
    EXPECT_FALSE(read_paused_request(*parse_json(bad)).ok()) << bad;
  }
}

// The members of a process group that still run (zombies have ended).
std::vector<pid_t> live_group_members(pid_t group) {
  std::vector<pid_t> live;
  DIR *proc = ::opendir("/proc");
  if (proc == nullptr) return live;
  while (dirent *entry = ::readdir(proc)) {
    // atoi gives 0 for entries that are not numbers, such as "self" or "..", so the next line
    // drops them.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    // A process may end between the directory read and this open. The text is then empty, no
    // parenthesis is found and the entry is skipped.
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses, and it may itself hold blanks and
    // parentheses. Reading on from the last one is therefore the only reliable start: "42 (a) b) S
    // 1 40" gives state S, parent 1 and group 40.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') live.push_back(pid);
  }
  ::closedir(proc);
  return live;
}

// One local server stands in for site.test (port 80); rebind.site.test is
// admitted by the allowlist but resolves to a private address.
class RenderPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp at once and the test body is not run. TearDown still is, so
    // it must work with a server that was never started.
    if (!find_browser_executable().ok()) GTEST_SKIP() << "no browser installed";
    // Proxy settings of the machine could lead requests away from the local server. CHROME picks
    // the browser to run, and the failure test sets it row by row.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "CHROME"}) {
      env_.unset(name);
    }
    // The entry site.test also lets rebind.site.test through the name check, so that only its
    // address can stop it. elsewhere.test is left out on purpose to be refused by name.
    env_.set("QEL_NETWORK_ALLOWLIST", "site.test, frames.example");
    // Tests run as whatever user the machine gives, root included, where the
    // browser refuses its sandbox.
    env_.set(kHeadlessSandboxVariable, "off");

    auto &s = server_.server();
    s.Get("/", [](const httplib::Request &, httplib::Response &res) {
      // The page changes in three stages: at once by script, after a fetch, and by a timer at 1200
      // ms. The timer's text is joined from two pieces so that "late marker" does not occur in the
      // script's source, which is part of the returned HTML. Written in one piece, it would be
      // found even when the timer had not fired.
      res.set_content(R"(<!DOCTYPE html><html><head><title>t</title></head><body><div id="out">static</div>
<script>
document.getElementById('out').textContent = 'built by script';
fetch('/data.json').then(r => r.json()).then(d => {
  const p = document.createElement('p'); p.id = 'fetched'; p.textContent = d.msg; document.body.appendChild(p);
});
setTimeout(() => { const late = document.createElement('i'); late.textContent = 'late' + ' marker';
  document.body.appendChild(late); }, 1200);
</script></body></html>)",
                      "text/html");
    });
    s.Get("/data.json", [](const httplib::Request &, httplib::Response &res) {
      // This body is 32 characters long, which is the number the probe page reports as "got 32".
      res.set_content(R"({"msg":"answered by the server"})", "application/json");
    });
    s.Get("/ua", [](const httplib::Request &req, httplib::Response &res) {
      // Echoes the header as the server received it, so the test sees what was really sent and not
      // what the browser was told.
      res.set_content("<html><body><pre>" + req.get_header_value("User-Agent") + "</pre></body></html>", "text/html");
    });
    s.Get("/big", [](const httplib::Request &, httplib::Response &res) {
      // Kept from layout, which would only cost time.
      res.set_content("<html><body><script type=\"text/plain\">" + std::string(3000000, 'a') + "</script></body></html>",
                      "text/html");
    });
    s.Get("/wide", [](const httplib::Request &, httplib::Response &res) {
      // 100000 characters of three bytes each make 300000 bytes, so a cap of 100000 is sure to
      // fall within the text.
      std::string text;
      while (text.size() < 300000) text += "\xE2\x82\xAC";  // €
      res.set_content("<html><body><script type=\"text/plain\">" + text + "</script></body></html>",
                      "text/html; charset=utf-8");
    });
    s.Get("/redirect-private", [this](const httplib::Request &, httplib::Response &res) {
      // The first hop is an allowed address and the second is the server's own local one, so the
      // redirect target has to be checked again and not just the first URL.
      res.set_redirect(server_.url("/secret"), 302);
    });
    s.Get("/redirect-page", [](const httplib::Request &, httplib::Response &res) {
      res.set_redirect("/data.json", 302);
    });
    // The pattern takes in /secret, /secret.png and /secret-socket, so one counter covers the
    // fetches, the image and the socket that aim at the local address.
    s.Get(R"(/secret.*)", [this](const httplib::Request &, httplib::Response &res) {
      ++secret_hits_;
      res.set_content("secret", "text/plain");
    });
    // A frame of another site runs in a process of its own.
    s.Get("/frame", [](const httplib::Request &, httplib::Response &res) {
      res.set_content(R"(<html><body><img src="/frame-pixel.png"><img src="http://10.0.0.1/secret-frame.png"></body></html>)",
                      "text/html");
    });
    s.Get("/frame-pixel.png", [this](const httplib::Request &req, httplib::Response &res) {
      // Several host names lead to this one server, so the Host header is what tells that the
      // request came for the frame's site.
      if (req.get_header_value("Host") == "frames.example") ++frame_hits_;
      res.set_content("", "image/png");
    });
    s.Get("/probe", [this](const httplib::Request &, httplib::Response &res) {
      const std::string local = server_.url("/secret");
      std::string ws = local;
      // Swaps the leading "http" for "ws", which keeps the host and port and turns the address
      // into a WebSocket one.
      ws.replace(0, 4, "ws");
      // Tries each way out of the page: an image, a frame, a socket and a set of fetches. Every
      // fetch writes a list item with its name and either the length received or "refused", and
      // the test reads those from the HTML. An opened socket would leave a data-socket attribute
      // on the body.
      res.set_content(R"(<!DOCTYPE html><html><body><img src=")" + local + R"(.png">
<iframe src="http://frames.example/frame"></iframe><ul id="r"></ul><script>
const socket = new WebSocket(')" + ws + R"(-socket');
socket.onopen = () => { document.body.dataset.socket = 'open'; };
const targets = {local: ')" + local + R"(', private: 'http://10.0.0.1/secret', rebound: 'http://rebind.site.test/secret',
  unlisted: 'http://elsewhere.test/secret', redirected: '/redirect-private', allowed: '/data.json'};
for (const [name, url] of Object.entries(targets)) {
  fetch(url).then(r => r.text()).then(t => 'got ' + t.length, () => 'refused').then(what => {
    const li = document.createElement('li'); li.textContent = name + ': ' + what;
    document.getElementById('r').appendChild(li);
  });
}
</script></body></html>)",
                      "text/html");
    });
    // Three requests that never end keep the network from settling.
    s.Get("/hang", [](const httplib::Request &, httplib::Response &res) {
      res.set_content(R"(<html><body><img src="/never.png?1"><img src="/never.png?2"><img src="/never.png?3">)"
                      "loading</body></html>",
                      "text/html");
    });
    s.Get("/never.png", [this](const httplib::Request &, httplib::Response &res) {
      std::unique_lock lock(release_mutex_);
      // Holds the answer back until TearDown sets the flag, or for 30 seconds at most, which is
      // far beyond the 3-second navigation limit used with this page. The predicate covers a
      // release that came before the wait began.
      release_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
      res.set_content("", "image/png");
    });
    // The routes are all in place before the server starts to answer. The port is read only after
    // this, for the overrides below.
    server_.start();
    site_ = std::make_unique<testing::ScopedConnectOverride>("site.test", 80, server_.port());
    frames_ = std::make_unique<testing::ScopedConnectOverride>("frames.example", 80, server_.port());
    rebind_ = std::make_unique<testing::ScopedConnectOverride>("rebind.site.test", 80, server_.port(), true,
                                                               "10.0.0.5");
  }

  void TearDown() override {
    {
      std::lock_guard lock(release_mutex_);
      // Set under the lock, so a handler cannot check the flag, miss the change and then go to
      // sleep after the notification has passed.
      released_ = true;
    }
    release_.notify_all();
  }

  // Renders and checks that the browser left nothing behind: no process of
  // its group runs on and its private folder is gone.
  Result<std::string> render(const std::string &url, const std::optional<RenderPageHtmlOptions> &options = {},
                             std::chrono::milliseconds navigation_limit = kNavigationLimit) {
    pid_t group = -1;
    std::string folder;
    RenderHooks hooks;
    hooks.navigation_limit = navigation_limit;
    // The hook is the only source of the process id and folder. The id is used as the process
    // group too, which relies on the browser leading a group of its own.
    hooks.on_browser_started = [&](pid_t pid, const std::string &f) {
      group = pid;
      folder = f;
    };
    auto result = render_page_html(kRenderSettings, url, options, hooks);
    // The id stays -1 when the call failed before the hook ran, and there is then nothing to look
    // for.
    browser_started_ = group > 0;
    if (group > 0) {
      std::vector<pid_t> left = live_group_members(group);
      // Ended processes may take a moment to vanish from /proc, so this looks again up to 50
      // times, 20 ms apart, about one second in all.
      for (int i = 0; i < 50 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = live_group_members(group);
      }
      // EXPECT and not ASSERT, because a fatal check returns without a value and cannot stand in a
      // function that gives a result.
      EXPECT_TRUE(left.empty()) << url << ": " << left.size() << " browser processes outlived the call";
      EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    }
    return result;
  }

  testing::ScopedEnv env_;
  testing::LocalServer server_;
  // Built in SetUp because they need the server's port. Being declared after server_, they are
  // destroyed before it.
  std::unique_ptr<testing::ScopedConnectOverride> site_, frames_, rebind_;
  // The counters are atomic because handlers raise them on the server's threads while the test
  // reads them on its own.
  std::atomic<int> secret_hits_{0};
  std::atomic<int> frame_hits_{0};
  std::mutex release_mutex_;
  std::condition_variable release_;
  bool released_ = false;
  // Tells whether the latest render() got as far as the hook, and is overwritten by each call.
  bool browser_started_ = false;
};

// Leaves the idle time-out at its default. A wait of 0 is a real value that turns the pause off,
// whereas nullopt would mean the default 750 ms.
RenderPageHtmlOptions with(std::optional<std::uint64_t> wait, std::optional<std::uint64_t> max_bytes = {},
                           std::optional<std::string> agent = {}) {
  RenderPageHtmlOptions options;
  options.post_load_wait_ms = wait;
  options.max_bytes = max_bytes;
  options.user_agent = std::move(agent);
  return options;
}

TEST_F(RenderPageTest, ScriptsBuildThePageBeforeItIsRead) {
  // The blanks and the capitals in the host must not matter to the URL check. The wait of 3000 ms
  // leaves ample room for the timer at 1200 ms.
  auto html = render("  http://SITE.test/  ", with(3000));
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_THAT(*html, StartsWith("<!DOCTYPE html><html><head><title>t</title>"));
  EXPECT_THAT(*html, HasSubstr(R"(<div id="out">built by script</div>)"));
  EXPECT_THAT(*html, HasSubstr(R"(<p id="fetched">answered by the server</p>)"));
  EXPECT_THAT(*html, HasSubstr("late marker"));

  // No pause: read as soon as the page has settled, before the late timer.
  html = render("http://site.test/", with(0));
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_THAT(*html, HasSubstr("built by script"));
  EXPECT_THAT(*html, Not(HasSubstr("late marker")));
}

TEST_F(RenderPageTest, EveryRequestOfThePagePassesTheGate) {
  // The pause gives the fetches time to fail or finish and to write their list items before the
  // page is read.
  auto html = render("http://site.test/probe", with(1500));
  ASSERT_TRUE(html.ok()) << html.error();
  // In order: the server's own address, a literal private address, an allowed name with a private
  // address, a name not on the list, an allowed page that redirects to a private one, and an
  // allowed fetch to show that the page's network works at all.
  for (const char *line : {"local: refused", "private: refused", "rebound: refused", "unlisted: refused",
                           "redirected: refused", "allowed: got 32"}) {
    EXPECT_THAT(*html, HasSubstr(line));
  }
  EXPECT_THAT(*html, Not(HasSubstr("data-socket")));
  // The page's "refused" is not proof enough, since a browser also rejects a cross-origin fetch
  // whose answer lacks the permitting headers. Only the counter shows that no request arrived.
  EXPECT_EQ(secret_hits_.load(), 0);
  // The frame's own requests were answered too.
  EXPECT_GE(frame_hits_.load(), 1);
}

TEST_F(RenderPageTest, OptionsReachTheBrowser) {
  auto agent = render("http://site.test/ua", with(0, {}, "  Probe/1.0  "));
  ASSERT_TRUE(agent.ok()) << agent.error();
  EXPECT_THAT(*agent, HasSubstr("<pre>Probe/1.0</pre>"));
  agent = render("http://site.test/ua", with(0, {}, "   "));
  ASSERT_TRUE(agent.ok()) << agent.error();
  EXPECT_THAT(*agent, HasSubstr("Chrome/"));

  // The three-megabyte page is given the longest idle time-out there is, so a slow machine does
  // not fail the test.
  RenderPageHtmlOptions patient = with(0);
  patient.timeout_ms = 60000;
  auto big = render("http://site.test/big", patient);
  ASSERT_TRUE(big.ok()) << big.error();
  // The page is over the default cap and plain ASCII where it is cut, so the result has exactly
  // the capped size.
  EXPECT_EQ(big->size(), 2500000u);
  EXPECT_THAT(*big, StartsWith("<html><head></head><body><script type=\"text/plain\">aaa"));

  auto wide = render("http://site.test/wide", with(0, 100000));
  ASSERT_TRUE(wide.ok()) << wide.error();
  EXPECT_LE(wide->size(), 100000u);
  // The cut may lose only part of one character. The markup before the text takes 51 bytes and
  // 33316 characters take 99948, which makes 99999; the next character would pass the cap.
  EXPECT_GE(wide->size(), 100000u - 3);
  EXPECT_TRUE(is_valid_utf8(*wide));

  // A redirect of the page itself is followed by the browser, hop by hop.
  auto moved = render("http://site.test/redirect-page", with(0));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_THAT(*moved, HasSubstr("answered by the server"));
}

// Every message of the command, each where it arises: the URL, the browser's
// start, and each step of the conversation with the browser (with a
// stand-in browser that misbehaves as asked) or of the page's loading.
TEST_F(RenderPageTest, EveryFailureHasItsMessage) {
  const char *fake_env = std::getenv("VC_FAKE_BROWSER");
  if (fake_env == nullptr) GTEST_SKIP() << "VC_FAKE_BROWSER not set (run through ctest)";
  const std::string fake = fake_env;
  testing::TempDir dir;
  // Stands for a browser that dies on start. Its line on the error output has to turn up in the
  // message of the failed launch.
  dir.write("quits", "#!/bin/sh\necho 'ERROR: cannot start here' >&2\nexit 3\n");
  std::filesystem::permissions(dir / "quits", std::filesystem::perms::owner_all);
  struct Case {
    std::string url;
    std::optional<std::string> path, chrome;  // PATH and CHROME for the call; nullopt: as is / unset
    std::string fake_mode;                    // FAKE_BROWSER_MODE for the stand-in browser
    std::string message;                      // empty: the call succeeds
    // Means that the hook was called, not that a process was run: the "quits" row does run a
    // program but fails the launch, so it expects false.
    bool starts_browser;
  };
  const Case cases[] = {
      {" \t ", {}, {}, "", "URL is empty", false},
      {"file:///etc/passwd", {}, {}, "", "Only http/https URLs are allowed", false},
      {"http://127.0.0.1/", {}, {}, "", "Local/private network targets are blocked", false},
      {"http://elsewhere.test/", {}, {}, "",
       "Outbound domain `elsewhere.test` is not allowlisted. Set QEL_NETWORK_ALLOWLIST to permit it.", false},
      {"http://site.test/", dir.path(), {}, "", "Failed to launch browser: Could not auto detect a chrome executable",
       false},
      {"http://site.test/", dir.path(), dir / "quits", "",
       "Failed to launch browser: The browser closed the connection: ERROR: cannot start here", false},
      {"http://site.test/", {}, fake, "no-tab", "Failed to open tab: Failed to open a new tab", true},
      {"http://site.test/", {}, fake, "garbage", "Failed to open tab: The browser sent a message that is not JSON",
       true},
      {"http://site.test/", {}, fake, "silent", "Failed to open tab: The browser sent nothing for 1000 ms", true},
      {"http://site.test/", {}, fake, "navigate-error",
       "Failed to navigate: Navigate failed: net::ERR_NAME_NOT_RESOLVED", true},
      {"http://site.test/", {}, fake, "exit-navigate", "Failed to navigate: The browser closed the connection", true},
      {"http://site.test/redirect-private", {}, {}, "",
       "Failed to navigate: Navigate failed: net::ERR_ACCESS_DENIED", true},
      {"http://rebind.site.test/", {}, {}, "", "Failed to navigate: Navigate failed: net::ERR_ACCESS_DENIED", true},
      {"http://site.test/", {}, fake, "crash", "Navigation did not complete: The page crashed", true},
      {"http://site.test/hang", {}, {}, "", "Navigation did not complete: The event waited for never came", true},
      {"http://site.test/", {}, fake, "bad-dom", "Failed to read DOM content: TypeError: document is gone", true},
      // A user agent the browser refuses to set is no failure.
      {"http://site.test/", {}, fake, "no-agent", "", true},
  };
  for (const Case &c : cases) {
    testing::ScopedEnv env;
    if (c.path) env.set("PATH", *c.path);
    if (c.chrome) env.set("CHROME", *c.chrome);
    env.set("FAKE_BROWSER_MODE", c.fake_mode);
    RenderPageHtmlOptions options = with(0, {}, "Agent/2");
    // The stand-in's silence ends the wait soon.
    if (c.chrome == fake) options.timeout_ms = 1000;
    // The shortened navigation limit lets the page that never settles fail after 3 seconds and not
    // 20.
    auto result = render(c.url, options, std::chrono::milliseconds(3000));
    const std::string what = c.url + " " + c.fake_mode;
    EXPECT_EQ(browser_started_, c.starts_browser) << what;
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << what << ": " << result.error();
      EXPECT_EQ(*result, "<html><body>fake</body></html>");
    } else {
      ASSERT_FALSE(result.ok()) << what;
      EXPECT_EQ(result.error(), c.message) << what;
    }
  }
  // Checked over all rows together: the navigation that was redirected to the local address must
  // have been stopped before its second hop was fetched.
  EXPECT_EQ(secret_hits_.load(), 0);
}

}  // namespace
}  // namespace vc::tools
