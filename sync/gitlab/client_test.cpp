#include "sync/gitlab/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/core/command_test_support.h"
#include "testing/fake_gitlab.h"
#include "testing/local_server.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vc::testing::FakeFault;
using vc::testing::FakeGitlab;
using vc::testing::FakeRequest;

constexpr const char *kClientPat = "glpat-clienttoken00000000000";

struct GitlabClient : vc::sync::test::FakeProviderTest<FakeGitlab> {
  HttpClient client = gitlab_client(std::chrono::milliseconds(3000)).value();
  const GitlabToken pat{GitlabToken::Kind::Pat, kClientPat};
  void SetUp() override { fake.add_user("jdoe", "Jane Doe", kClientPat); }
  std::string api(const std::string &path) const { return fake.api_base() + path; }
};

using vc::testing::closed_address;

TEST_F(GitlabClient, AnswersAndTheirMessages) {
  const std::string long_body = "{\"message\":\"" + std::string(400, 'x') + "\"}";
  fault("GET", "/api/v4/empty", 204, "");
  fault("GET", "/api/v4/array", 200, "[1,2]");
  fault("GET", "/api/v4/string", 200, "\"text\"");
  fault("GET", "/api/v4/blank-error", 500, "  ");
  fault("GET", "/api/v4/long-error", 404, long_body);
  fault("GET", "/api/v4/html", 200, "<html>maintenance</html>");
  FakeFault drop;
  drop.drop = true;
  fake.inject("GET", "/api/v4/dropped", drop);

  struct Case {
    std::string url;
    std::string want;  // JSON text of the value, or the message (a prefix when it ends with '*')
  };
  const Case cases[] = {
      {api("/array"), "[1,2]"},
      {api("/string"), "\"text\""},
      {api("/empty"), "Failed to parse GitLab API JSON response: *"},
      {api("/html"), "Failed to parse GitLab API JSON response: *"},
      {api("/blank-error"), "GitLab API request failed (500): empty response"},
      {api("/long-error"), "GitLab API request failed (404): " + long_body.substr(0, 350) + "..."},
      {api("/projects/jdoe%2Fmissing"), R"(GitLab API request failed (404): {"message":"404 Project Not Found"})"},
      {api("/dropped"), "Failed to read GitLab API response: *"},
      {closed_address() + "/api/v4/user", "GitLab API request failed: *"},
  };
  for (const Case &c : cases) {
    auto r = gitlab_request_json(client, "GET", c.url, pat, std::nullopt);
    const std::string got = r.ok() ? dump_json(*r) : r.error();
    if (c.want.ends_with('*')) {
      EXPECT_THAT(got, StartsWith(c.want.substr(0, c.want.size() - 1))) << c.url;
    } else {
      EXPECT_EQ(got, c.want) << c.url;
    }
  }
  // A token with a line feed is refused before anything is sent.
  auto broken = gitlab_request_json(client, "GET", api("/user"), {GitlabToken::Kind::Pat, "a\nb"}, std::nullopt);
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), StartsWith("GitLab API request failed: "));
  EXPECT_THAT(broken.error(), Not(HasSubstr("a\nb")));
}

// Each kind of token travels in its own header; GitLab refuses an OAuth
// token sent as PRIVATE-TOKEN.
TEST_F(GitlabClient, TokenHeaderFollowsTheKind) {
  fake.add_oauth_tokens("jdoe", "oauth-access-1", "oauth-refresh-1");
  auto as_pat = gitlab_request_json(client, "GET", api("/user"), pat, std::nullopt);
  ASSERT_TRUE(as_pat.ok()) << as_pat.error();
  auto as_bearer =
      gitlab_request_json(client, "GET", api("/user"), {GitlabToken::Kind::OAuth, "oauth-access-1"}, std::nullopt);
  ASSERT_TRUE(as_bearer.ok()) << as_bearer.error();
  EXPECT_EQ((*as_bearer)["username"], "jdoe");
  auto misplaced =
      gitlab_request_json(client, "GET", api("/user"), {GitlabToken::Kind::Pat, "oauth-access-1"}, std::nullopt);
  EXPECT_EQ(misplaced.ok() ? "" : misplaced.error(), R"(GitLab API request failed (401): {"message":"401 Unauthorized"})");
  // A refused token asks for a new sign-in, which its kind tells apart from a refused right.
  EXPECT_EQ(misplaced.ok() ? ErrorCode::kInternal : misplaced.code(), ErrorCode::kUnauthenticated);

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("private-token"), kClientPat);
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[1].header("authorization"), "Bearer oauth-access-1");
  EXPECT_FALSE(requests[1].has_header("private-token"));
  EXPECT_EQ(requests[0].header("user-agent"), "vellumcraft-desktop/0.1");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
}

// A redirect away from the GitLab host is followed without either token.
TEST_F(GitlabClient, NoTokenLeavesTheGitlabHost) {
  FakeGitlab elsewhere;
  for (const char *path : {"/api/v4/pat", "/api/v4/oauth"}) {
    FakeFault moved;
    moved.status = 302;
    moved.body = "";
    moved.headers = {{"Location", elsewhere.api_base() + "/user"}};
    fake.inject("GET", path, moved);
  }
  (void)gitlab_request_json(client, "GET", api("/pat"), pat, std::nullopt);
  (void)gitlab_request_json(client, "GET", api("/oauth"), {GitlabToken::Kind::OAuth, "oauth-secret"}, std::nullopt);
  const auto followed = elsewhere.requests();
  ASSERT_EQ(followed.size(), 2u);
  for (const FakeRequest &r : followed) {
    EXPECT_FALSE(r.has_header("private-token"));
    EXPECT_FALSE(r.has_header("authorization"));
  }
}

TEST(GitlabTextRules, TwinsOfTheSharedRules) {
  EXPECT_EQ(gitlab_marker_attribute("text <!-- qel:documentId=d1 commentId=c2 -->"), "d1");
  EXPECT_EQ(gitlab_marker_attribute("no marker here"), std::nullopt);
  EXPECT_EQ(gitlab_normalize_labels({" B ", "a", "b", ""}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(gitlab_error_excerpt(""), "empty response");
}

}  // namespace
}  // namespace vc::sync::gitlab
