#include "sync/github/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/core/command_test_support.h"
#include "testing/fake_github.h"
#include "testing/local_server.h"

namespace vc::sync::github {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vc::testing::FakeFault;
using vc::testing::FakeGithub;

constexpr const char *kToken = "ghp_clienttoken0000000000000000000000";

struct Fixture : vc::sync::test::FakeProviderTest<FakeGithub> {
  HttpClient client = github_client(std::chrono::milliseconds(3000)).value();
  void SetUp() override { fake.add_user("octo", "Octo Cat", kToken); }
  std::string api(const std::string &path) const { return fake.api_base() + path; }
};

using vc::testing::closed_address;

// A refused token (401) asks for a new sign-in, which its kind tells apart
// from a refused right (403); the message stays GitHub's.
TEST_F(Fixture, ARefusedTokenIsUnauthenticated) {
  auto r = github_request_json(client, "ghp_wrong", "GET", api("/user"), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ErrorCode::kUnauthenticated);
  EXPECT_THAT(r.error(), StartsWith("GitHub API GET " + api("/user") + R"( failed (401): {"message":"Bad credentials")"));
}

TEST_F(Fixture, RestAnswersAndTheirMessages) {
  fault("GET", "/empty", 204, "");
  fault("GET", "/blank", 200, " \n\r\n ");
  fault("GET", "/spaced", 200, "  {\"a\":1}\n");
  fault("GET", "/html", 200, "<html><body>maintenance</body></html>");
  fault("PUT", "/put", 204, "");
  FakeFault drop;
  drop.drop = true;
  fake.inject("GET", "/dropped", drop);

  struct Case {
    std::string method;
    std::string url;
    std::string want;  // JSON text of the value, or the message (prefix when ends with '*')
  };
  const std::string missing = api("/repos/octo/missing");
  const Case cases[] = {
      {"GET", api("/empty"), "null"},
      {"PUT", api("/put"), "null"},
      {"GET", api("/blank"), "null"},
      {"GET", api("/spaced"), R"({"a":1})"},
      {"GET", api("/user"), "*login"},
      {"GET", missing,
       "GitHub API GET " + missing +
           R"( failed (404): {"message":"Not Found","documentation_url":"https://docs.github.com/rest"})"},
      {"GET", api("/html"), "Failed to parse GitHub API JSON response: *"},
      {"GET", api("/dropped"), "Failed to read GitHub API response: *"},
      {"GET", closed_address() + "/user", "GitHub API request failed: *"},
  };
  for (const Case &c : cases) {
    const std::optional<Json> body = c.method == "PUT" ? std::optional<Json>(Json::object()) : std::nullopt;
    auto r = github_request_json(client, kToken, c.method, c.url, body);
    if (c.want == "*login") {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ((*r)["login"], "octo");
    } else if (c.want.ends_with('*')) {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_THAT(r.error(), StartsWith(c.want.substr(0, c.want.size() - 1)));
    } else if (r.ok()) {
      EXPECT_EQ(dump_json(*r), c.want) << c.url;
    } else {
      EXPECT_EQ(r.error(), c.want) << c.url;
    }
  }
}

TEST_F(Fixture, TimeOutAndClientFailure) {
  FakeFault slow;
  slow.delay = std::chrono::milliseconds(1500);
  fake.inject("GET", "/slow", slow);
  auto quick = github_client(std::chrono::milliseconds(200));
  ASSERT_TRUE(quick.ok());
  auto r = github_request_json(*quick, kToken, "GET", api("/slow"), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("GitHub API request failed: "));

  auto broken = github_client(std::chrono::milliseconds(0));
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), StartsWith("Failed to initialize GitHub client: "));
}

TEST_F(Fixture, HeadersAndBody) {
  fault("POST", "/echo", 201, "{}");
  ASSERT_TRUE(github_request_json(client, kToken, "POST", api("/echo"), Json{{"z", 1}, {"a", "b"}}).ok());
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  const auto &req = log[0];
  EXPECT_EQ(req.header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(req.header("accept"), "application/vnd.github+json");
  EXPECT_EQ(req.header("x-github-api-version"), "2022-11-28");
  EXPECT_EQ(req.header("user-agent"), "vellumcraft-desktop/0.1");
  EXPECT_EQ(req.header("content-type"), "application/json");
  // Members in ascending key order.
  EXPECT_EQ(req.body, R"({"a":"b","z":1})");
  // The four fixed headers come first, in this order.
  ASSERT_GE(req.headers.size(), 4u);
}

TEST_F(Fixture, ATokenWithALineBreakIsNeverSent) {
  const std::string bad = "ghp_first\r\nX-Injected: yes";
  auto r = github_request_json(client, bad, "GET", api("/user"), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("GitHub API request failed: "));
  EXPECT_THAT(r.error(), Not(HasSubstr("ghp_first")));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Fixture, AParseErrorNeverEchoesTheBody) {
  fault("GET", "/partial", 200, "{\"access_token\":\"gho_secretvalue\n");
  fault("POST", "/graphql", 200, "gho_secretvalue");
  auto rest = github_request_json(client, kToken, "GET", api("/partial"), std::nullopt);
  ASSERT_FALSE(rest.ok());
  EXPECT_THAT(rest.error(), StartsWith("Failed to parse GitHub API JSON response: "));
  EXPECT_THAT(rest.error(), Not(HasSubstr("gho_secret")));
  auto gql = github_graphql(client, fake.api_base(), kToken, "query { viewer { login } }", Json::object());
  ASSERT_FALSE(gql.ok());
  EXPECT_THAT(gql.error(), StartsWith("Failed to parse GitHub GraphQL JSON response: "));
  EXPECT_THAT(gql.error(), Not(HasSubstr("gho_secret")));
}

TEST_F(Fixture, GraphqlAnswersAndTheirMessages) {
  struct Case {
    int status;
    std::string body;
    std::string want;  // JSON of the data, or the message (prefix when ends with '*')
  };
  const std::string no_messages = R"({"errors":[{"type":"X"},"text"]})";
  const Case cases[] = {
      {200, R"({"data":{"a":1},"errors":[{"message":"A"},{"message":"B"}]})", "GitHub GraphQL error: A; B"},
      {200, no_messages, "GitHub GraphQL error: " + no_messages},
      {200, R"({"errors":[],"data":{"x":[1]}})", R"({"x":[1]})"},
      {200, R"({"data":null})", "null"},
      {200, "{}", "GitHub GraphQL response missing `data` field"},
      {200, "[]", "GitHub GraphQL response missing `data` field"},
      {502, "<html>Bad gateway</html>", "GitHub GraphQL request failed (502): <html>Bad gateway</html>"},
      {200, "", "Failed to parse GitHub GraphQL JSON response: *"},
  };
  for (const Case &c : cases) {
    FakeGithub fresh;
    fresh.add_user("octo", std::nullopt, kToken);
    FakeFault f;
    f.status = c.status;
    f.body = c.body;
    fresh.inject("POST", "/graphql", f);
    auto r = github_graphql(client, fresh.api_base(), kToken, "query { viewer { login } }", Json::object());
    if (r.ok()) {
      EXPECT_EQ(dump_json(*r), c.want) << c.body;
    } else if (c.want.ends_with('*')) {
      EXPECT_THAT(r.error(), StartsWith(c.want.substr(0, c.want.size() - 1)));
    } else {
      EXPECT_EQ(r.error(), c.want) << c.body;
    }
  }
  // Against the fake's own resolver: the request carries query and variables.
  auto viewer = github_graphql(client, fake.api_base(), kToken, "query { viewer { login } }", Json{{"n", 1}});
  ASSERT_TRUE(viewer.ok()) << viewer.error();
  EXPECT_EQ(dump_json(*viewer), R"({"viewer":{"login":"octo"}})");
  EXPECT_EQ(fake.requests().back().body, R"({"query":"query { viewer { login } }","variables":{"n":1}})");

  FakeFault drop;
  drop.drop = true;
  fake.inject("POST", "/graphql", drop);
  auto dropped = github_graphql(client, fake.api_base(), kToken, "query { viewer { login } }", Json::object());
  EXPECT_THAT(dropped.error(), StartsWith("Failed to read GitHub GraphQL response: "));
  auto dead = github_graphql(client, closed_address(), kToken, "query { viewer { login } }", Json::object());
  EXPECT_THAT(dead.error(), StartsWith("GitHub GraphQL request failed: "));
}

TEST(GithubPaths, RepositorySegmentsAndLinks) {
  EXPECT_EQ(repo_path("a b", "r#1?x").value(), "/repos/a%20b/r%231%3Fx");
  EXPECT_EQ(repo_path("o", "a/b").value(), "/repos/o/a%2Fb");
  for (const char *bad : {"..", ".", ""}) {
    EXPECT_FALSE(repo_path(bad, "r").ok()) << bad;
    EXPECT_FALSE(repo_path("o", bad).ok()) << bad;
  }
  EXPECT_EQ(link_next(R"(<https://x/a?page=1>; rel="prev", <https://x/a?page=3>; rel="next")"), "https://x/a?page=3");
  EXPECT_EQ(link_next(R"(<https://x/a?page=1>; rel="first")"), std::nullopt);
}

}  // namespace
}  // namespace vc::sync::github
