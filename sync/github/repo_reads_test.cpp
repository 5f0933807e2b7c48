#include "sync/github/repo_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "testing/fake_github.h"

namespace vc::sync::github {
namespace {

using ::testing::StartsWith;
using vc::testing::FakeFault;
using vc::testing::FakeGithub;

constexpr const char *kReadsToken = "ghp_reads0000000000000000000000000000000";

struct Reads : ::testing::Test {
  FakeGithub fake;
  HttpClient client = github_client().value();
  GithubSettings settings;
  std::string main_head;
  void SetUp() override {
    fake.add_user("octo", "Octo", kReadsToken);
    fake.add_repo("octo", "notes", true, "trunk");
    main_head = fake.commit("octo", "notes", "trunk",
                            {{"README.md", "# Notes\n"}, {"docs/a b.md", std::string(200, 'x') + "\nnaïve\n"}});
    fake.add_repo("octo", "empty");
    settings = {fake.api_base(), fake.web_base(), FakeGithub::kClientId, "github.io"};
  }
  void fault(const std::string &method, const std::string &path, FakeFault f) {
    f.times = 1;
    fake.inject(method, path, f);
  }
  static FakeFault answer(int status, std::string body) {
    FakeFault f;
    f.status = status;
    f.body = std::move(body);
    return f;
  }
};

TEST_F(Reads, BranchHead) {
  EXPECT_EQ(github_branch_head(client, settings, kReadsToken, "octo", "notes", "trunk").value(), main_head);
  EXPECT_EQ(github_branch_head(client, settings, kReadsToken, "octo", "empty", "main").value(), "EMPTY_REPO");

  const std::string ref = "/repos/octo/notes/git/ref/heads/trunk";
  FakeFault dropped;
  dropped.status = 200;
  dropped.drop = true;
  struct Case {
    std::optional<FakeFault> fault;
    std::string branch;
    std::string message;  // prefix when it ends with '*'
  };
  const Case cases[] = {
      {std::nullopt, "gone", "Branch `gone` does not exist on GitHub"},
      {answer(500, " boom \n"), "trunk", "Failed to resolve branch `trunk` (500): boom"},
      {answer(200, "not json"), "trunk", "Failed to parse GitHub branch ref response JSON: *"},
      {answer(200, R"({"object":{"sha":""}})"), "trunk", "Failed to resolve repository HEAD SHA for branch `trunk`"},
      {answer(200, R"({"object":{"sha":5}})"), "trunk", "Failed to resolve repository HEAD SHA for branch `trunk`"},
      {answer(200, R"({"sha":"abc"})"), "trunk", "Failed to resolve repository HEAD SHA for branch `trunk`"},
      {dropped, "trunk", "Failed to read GitHub API response: *"},
  };
  for (const Case &c : cases) {
    if (c.fault) fault("GET", ref, *c.fault);
    auto r = github_branch_head(client, settings, kReadsToken, "octo", "notes", c.branch);
    ASSERT_FALSE(r.ok()) << c.message;
    if (c.message.ends_with('*')) {
      EXPECT_THAT(r.error(), StartsWith(c.message.substr(0, c.message.size() - 1)));
    } else {
      EXPECT_EQ(r.error(), c.message);
    }
  }
  GithubSettings dead = settings;
  dead.api_base = "http://127.0.0.1:1";
  EXPECT_THAT(github_branch_head(client, dead, kReadsToken, "o", "r", "main").error(),
              StartsWith("GitHub API request failed: "));
  // A 404 or 409 is judged by its head alone, even when the body never comes.
  FakeFault cut;
  cut.status = 409;
  cut.drop = true;
  fault("GET", ref, cut);
  EXPECT_EQ(github_branch_head(client, settings, kReadsToken, "octo", "notes", "trunk").value(), "EMPTY_REPO");
}

TEST_F(Reads, RepoInfo) {
  auto info = github_repo_info(client, settings, kReadsToken, "octo", "notes", std::nullopt);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->default_branch, "trunk");
  EXPECT_TRUE(info->is_private);
  EXPECT_EQ(info->branch, "trunk");
  EXPECT_EQ(info->head_sha, main_head);

  auto empty = github_repo_info(client, settings, kReadsToken, "octo", "empty", std::string("   "));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->head_sha, "EMPTY_REPO");
  EXPECT_EQ(empty->branch, "main");
  EXPECT_FALSE(empty->is_private);

  // An answer without the members: "main" and not private.
  fault("GET", "/repos/octo/notes", answer(200, "{}"));
  auto bare = github_repo_info(client, settings, kReadsToken, "octo", "notes", std::nullopt);
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error(), "Branch `main` does not exist on GitHub");
  fault("GET", "/repos/octo/notes", answer(204, ""));
  fake.commit("octo", "notes", "main", {{"x", "y"}});
  auto null_answer = github_repo_info(client, settings, kReadsToken, "octo", "notes", std::nullopt);
  ASSERT_TRUE(null_answer.ok()) << null_answer.error();
  EXPECT_EQ(null_answer->default_branch, "main");
  EXPECT_FALSE(null_answer->is_private);

  auto trimmed = github_repo_info(client, settings, kReadsToken, "octo", "notes", std::string(" dev "));
  EXPECT_EQ(trimmed.error(), "Branch `dev` does not exist on GitHub");
  auto missing = github_repo_info(client, settings, kReadsToken, "octo", "nothing", std::nullopt);
  EXPECT_EQ(missing.error(), "GitHub API GET " + fake.api_base() +
                                 R"(/repos/octo/nothing failed (404): {"message":"Not Found","documentation_url":"https://docs.github.com/rest"})");
}

TEST_F(Reads, ReadFile) {
  EXPECT_EQ(github_read_file(client, settings, kReadsToken, "octo", "notes", "trunk", "README.md").value(), "# Notes\n");
  // Wrapped Base64 of a longer file, a path that needs encoding, a ref by SHA.
  EXPECT_EQ(github_read_file(client, settings, kReadsToken, "octo", "notes", main_head, "docs/a b.md").value(),
            std::string(200, 'x') + "\nnaïve\n");
  EXPECT_EQ(fake.requests().back().path, "/repos/octo/notes/contents/docs/a%20b.md");
  EXPECT_EQ(fake.requests().back().query, "ref=" + main_head);
  EXPECT_EQ(github_read_file(client, settings, kReadsToken, "octo", "notes", "trunk", "nope.md").value(), std::nullopt);
  EXPECT_EQ(github_read_file(client, settings, kReadsToken, "octo", "empty", "main", "a.md").value(), std::nullopt);

  const std::string path = "/repos/octo/notes/contents/f.md";
  const auto read = [&] { return github_read_file(client, settings, kReadsToken, "octo", "notes", "trunk", "f.md"); };
  struct Case {
    FakeFault fault;
    std::string want;  // "none", a text "=...", or a message (prefix when it ends with '*')
  };
  const Case cases[] = {
      {answer(409, "{}"), "none"},
      {answer(200, R"({"content":""})"), "none"},
      {answer(200, "[]"), "none"},
      {answer(200, R"({"content":"aGk=\n"})"), "=hi"},
      {answer(403, R"({"message":"Forbidden"})"), R"(Failed to read `f.md` from GitHub (403): {"message":"Forbidden"})"},
      {answer(500, ""), "Failed to read `f.md` from GitHub (500): empty response"},
      {answer(200, "<html>"), "Failed to parse GitHub file response JSON: *"},
      {answer(200, R"({"content":"aGk=\r\n"})"), "Failed to decode GitHub file base64 content: *"},
      {answer(200, R"({"content":"a Gk="})"), "Failed to decode GitHub file base64 content: *"},
      {answer(200, R"({"content":")" + base64_encode(std::string("a\xff", 2)) + R"("})"),
       "GitHub file content is not valid UTF-8: invalid utf-8 sequence from index 1"},
  };
  for (const Case &c : cases) {
    fault("GET", path, c.fault);
    auto r = read();
    if (c.want == "none") {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, std::nullopt);
    } else if (c.want.starts_with("=")) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.want.substr(1));
    } else if (c.want.ends_with('*')) {
      ASSERT_FALSE(r.ok()) << c.want;
      EXPECT_THAT(r.error(), StartsWith(c.want.substr(0, c.want.size() - 1)));
    } else {
      ASSERT_FALSE(r.ok()) << c.want;
      EXPECT_EQ(r.error(), c.want);
    }
  }
}

// GitHub answers a file above 1 MB with empty content and the encoding
// "none"; its blob holds the text.
TEST_F(Reads, ReadFileAboveOneMegabyte) {
  std::string big;
  while (big.size() <= 2 * 1024 * 1024) big += "Line of a long document, naïve and plain.\n";
  fake.commit("octo", "notes", "trunk", {{"big.md", big}});
  fake.clear_requests();
  const auto read = [&] { return github_read_file(client, settings, kReadsToken, "octo", "notes", "trunk", "big.md"); };
  const auto r = read();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->value_or("(none)"), big);
  const auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].path, "/repos/octo/notes/git/blobs/" + vc::testing::git_object_sha1("blob", big));

  fault("GET", "/repos/octo/notes/contents/big.md", answer(200, R"({"content":"","encoding":"none"})"));
  EXPECT_EQ(read().error(), "GitHub did not return the blob of `big.md`");
  fault("GET", "/repos/octo/notes/git/blobs/" + vc::testing::git_object_sha1("blob", big),
        answer(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(read().error(), R"(Failed to read `big.md` from GitHub (404): {"message":"Not Found"})");
}

TEST_F(Reads, PathsCannotLeaveTheRepository) {
  for (const char *path : {"../other/contents/x", "docs/../../x", "a//b", ""}) {
    auto r = github_read_file(client, settings, kReadsToken, "octo", "notes", "trunk", path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.code(), ErrorCode::kInvalidArgument);
  }
  EXPECT_FALSE(github_branch_head(client, settings, kReadsToken, "..", "notes", "trunk").ok());
  EXPECT_FALSE(github_branch_head(client, settings, kReadsToken, "octo", "notes", "a/../b").ok());
  EXPECT_FALSE(github_put_file(client, settings, kReadsToken, "octo", "notes", "trunk", "../x", "c", "m", std::nullopt).ok());
  EXPECT_TRUE(fake.requests().empty());
  // Characters that would end the path or start a query stay inside it.
  auto odd = github_read_file(client, settings, kReadsToken, "octo", "notes", "trunk", "q?x=1#f.md");
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(fake.requests().back().path, "/repos/octo/notes/contents/q%3Fx%3D1%23f.md");
}

TEST_F(Reads, PutFile) {
  auto created = github_put_file(client, settings, kReadsToken, "octo", "empty", "main", "docs/first.md", "héllo\n",
                                 "bootstrap", std::nullopt);
  ASSERT_TRUE(created.ok()) << created.error();
  const auto sent = Json::parse(fake.requests().back().body);
  EXPECT_FALSE(sent.contains("sha"));
  EXPECT_EQ(sent, (Json{{"message", "bootstrap"}, {"content", base64_encode("héllo\n")}, {"branch", "main"}}));
  EXPECT_EQ(fake.file_at("octo", "empty", "main", "docs/first.md"), "héllo\n");
  const std::string blob = vc::testing::git_object_sha1("blob", "héllo\n");
  EXPECT_EQ((*created)["content"]["sha"], blob);
  EXPECT_EQ((*created)["commit"]["sha"], *fake.branch_head("octo", "empty", "main"));

  // Replacing needs the blob SHA; it travels in "sha".
  auto refused = github_put_file(client, settings, kReadsToken, "octo", "empty", "main", "docs/first.md", "x", "m",
                                 std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("GitHub API PUT " + fake.api_base() +
                                          "/repos/octo/empty/contents/docs/first.md failed (422): "));
  auto replaced = github_put_file(client, settings, kReadsToken, "octo", "empty", "main", "docs/first.md", "x", "m", blob);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(Json::parse(fake.requests().back().body)["sha"], blob);
}

}  // namespace
}  // namespace vc::sync::github
