// The network commands end to end through vc-invoke: grant check, argument
// reading, the URL gate and the one JSON reply. (Traffic itself is tested in
// tools/proxy_test.cpp against a local server; the program has no way to
// reach 127.0.0.1, which is the point of the gate.)
#include <gtest/gtest.h>

#include "app/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(NetworkCommands, RepliesThroughTheDispatcher) {
  VC_REQUIRE_VC_INVOKE();
  struct Case {
    std::string args, out;
  };
  const Case cases[] = {
      {R"(proxy_fetch '{"url":"http://[::1]/"}')", R"({"error":"Local/private network targets are blocked"})"},
      {R"(proxy_fetch '{"url":" http://0x7f.1:8080/x "}')", R"({"error":"Local/private network targets are blocked"})"},
      {R"(proxy_request '{"request":{"url":"http://[::ffff:10.0.0.1]/","method":"POST"}}')",
       R"({"error":"Local/private network targets are blocked"})"},
      {R"(proxy_request '{"request":{"url":"gopher://example.org/"}}')",
       R"({"error":"Only http/https URLs are allowed"})"},
      {R"(proxy_fetch '{"url":"http://localhost/","headers":{"Accept":1}}')",
       "{\"error\":\"invalid args `headers` for command `proxy_fetch`: invalid type: integer `1`, expected a "
       "string\"}"},
      {R"(proxy_request '{"request":{"method":"GET"}}')",
       "{\"error\":\"invalid args `request` for command `proxy_request`: missing field `url`\"}"},
      {R"(proxy_request '{"request":{"url":"http://localhost/","timeoutMs":-5}}')",
       "{\"error\":\"invalid args `request` for command `proxy_request`: invalid value: integer `-5`, expected "
       "u64\"}"},
      {R"(proxy_request '{}')",
       "{\"error\":\"invalid args `request` for command `proxy_request`: command proxy_request missing required key "
       "request\"}"},
      {R"(render_page_html '{"url":"http://127.0.0.1/"}')", R"({"error":"Local/private network targets are blocked"})"},
      {R"(render_page_html '{"url":" \t "}')", R"({"error":"URL is empty"})"},
      {R"(render_page_html '{"url":"http://localhost/","options":{"timeoutMs":-5}}')",
       "{\"error\":\"invalid args `options` for command `render_page_html`: invalid value: integer `-5`, expected "
       "u64\"}"},
      {R"(render_page_html '{"url":"http://localhost/","options":{"userAgent":1}}')",
       "{\"error\":\"invalid args `options` for command `render_page_html`: invalid type: integer `1`, expected a "
       "string\"}"},
      {R"(render_page_html '{"options":null}')",
       "{\"error\":\"invalid args `url` for command `render_page_html`: command render_page_html missing required "
       "key url\"}"},
      {R"(--window game-dev-map render_page_html '{"url":"https://github.com/"}')",
       R"({"error":"Command render_page_html not allowed by ACL"})"},
      {R"(--window game-dev-map proxy_fetch '{"url":"https://github.com/"}')",
       R"({"error":"Command proxy_fetch not allowed by ACL"})"},
  };
  for (const Case &c : cases) EXPECT_EQ(vc::app::test::run_vc_invoke(c.args).out, c.out + "\n") << c.args;
}

}  // namespace
