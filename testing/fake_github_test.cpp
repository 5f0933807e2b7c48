/*
 * Exercises the fake GitHub server over real HTTP and, where git is installed, against git itself.
 * Each test seeds its own FakeGithub, sends requests through get, and compares the replies with
 * what the seeding calls produced. The object-name test instead rebuilds the same files in a
 * temporary directory and lets git compute the hashes. The other tests cover paging links, rate
 * limits and tokens, the request log, and a branch that moves while it is being read.
 */
#include "testing/fake_github.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/http_client.h"
#include "testing/temp_dir.h"

namespace vc::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Captures standard output only. Trailing line ends are cut because the results are spliced into
// later commands and compared with hashes. If the shell can't be started the result is empty, so
// the comparison fails.
std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// An empty token sends no Authorization header at all. A failed transfer is recorded with EXPECT,
// as ASSERT needs a void function, and the caller goes on with a default response.
HttpResponse get(const std::string &url, const std::string &token = "") {
  HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(5000);
  auto client = HttpClient::build(options).value();
  HttpRequest request;
  request.url = url;
  if (!token.empty()) request.headers.push_back({"Authorization", "Bearer " + token});
  auto r = client.fetch(request);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : HttpResponse{};
}

TEST(FakeGithub, CommitsCarryTheObjectNamesGitComputes) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not installed";
  FakeGithub fake;
  fake.add_user("octo", std::nullopt, "t");
  fake.add_repo("octo", "r");
  // git sorts a folder as if its name ended in a slash, so docs-b.md comes before docs although
  // plain string order says the opposite. The empty file covers the empty blob.
  const std::map<std::string, std::string> files{
      {"README.md", "hello\n"}, {"docs/a.md", "A\n"}, {"docs-b.md", "B"}, {"docs/sub/c.md", ""}};
  const std::string head = fake.commit("octo", "r", "main", files, "commit");

  EXPECT_EQ(git_object_sha1("blob", "hello\n"), "ce013625030ba8dba906f756967f9e9ca394464a");

  const TempDir work;
  const fs::path dir = work.path();
  for (const auto &[path, content] : files) work.write(path, content);
  const std::string git = "cd " + dir.string() + " && GIT_CONFIG_GLOBAL=/dev/null git -c init.defaultBranch=main ";
  run(git + "init -q && " + git + "add -A");
  const std::string tree = run(git + "write-tree");
  // A commit's hash covers names, addresses and dates, so all of them are pinned here; any
  // difference from what the fake writes changes the hash.
  const std::string commit = run(
      "cd " + dir.string() +
      " && GIT_AUTHOR_NAME='Fake GitHub' GIT_AUTHOR_EMAIL=fake@example.invalid GIT_AUTHOR_DATE='1700000000 +0000'"
      " GIT_COMMITTER_NAME='Fake GitHub' GIT_COMMITTER_EMAIL=fake@example.invalid"
      " GIT_COMMITTER_DATE='1700000000 +0000' git commit-tree " + tree + " -m commit");
  const auto object = fake.object("octo", "r", head);
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->first, "commit");
  EXPECT_THAT(object->second, StartsWith("tree " + tree + "\n"));
  EXPECT_EQ(head, commit);
}

TEST(FakeGithub, ListingsPageWithLinkHeaders) {
  FakeGithub fake;
  fake.add_user("octo", std::nullopt, "tok");
  fake.add_repo("octo", "r");
  for (int i = 1; i <= 5; ++i) fake.add_issue("octo", "r", "Issue " + std::to_string(i), "body");
  const auto first = get(fake.api_base() + "/repos/octo/r/issues?per_page=2", "tok");
  EXPECT_EQ(first.status, 200);
  const auto base = fake.api_base() + "/repos/octo/r/issues";
  ASSERT_NE(first.header("link"), nullptr);
  EXPECT_EQ(*first.header("link"),
            "<" + base + "?per_page=2&page=2>; rel=\"next\", <" + base + "?per_page=2&page=3>; rel=\"last\"");
  // Five issues at two per page give 5 and 4, then 3 and 2, then 1, hence number 5 first here and
  // a single item on page 3.
  const Json items = Json::parse(first.body);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["number"], 5);
  EXPECT_EQ(items[0]["url"], base + "/5");
  const auto last = get(base + "?per_page=2&page=3", "tok");
  EXPECT_EQ(Json::parse(last.body).size(), 1u);
  EXPECT_THAT(*last.header("link"), Not(HasSubstr("rel=\"next\"")));
}

TEST(FakeGithub, RateLimitAndAuthentication) {
  FakeGithub fake;
  fake.add_user("octo", "Octo", "tok");
  // With a limit of 1 the first request uses up the allowance and the second is refused.
  fake.set_rate_limit(1);
  EXPECT_EQ(get(fake.api_base() + "/user", "tok").status, 200);
  const auto limited = get(fake.api_base() + "/user", "tok");
  EXPECT_EQ(limited.status, 403);
  EXPECT_EQ(*limited.header("x-ratelimit-remaining"), "0");
  EXPECT_EQ(Json::parse(limited.body)["message"], "API rate limit exceeded for user ID 1.");

  FakeGithub other;
  other.add_user("octo", "Octo", "tok");
  EXPECT_EQ(get(other.api_base() + "/user", "wrong").status, 401);
  EXPECT_EQ(get(other.api_base() + "/user").status, 401);
  // The log keeps the path exactly as sent.
  get(other.api_base() + "/repos/a%2Fb/c%20d/contents/x%3Fy?ref=m%20n", "tok");
  const auto log = other.requests();
  EXPECT_EQ(log.back().path, "/repos/a%2Fb/c%20d/contents/x%3Fy");
  EXPECT_EQ(log.back().query, "ref=m%20n");
  EXPECT_EQ(log.back().server, "api");
}

TEST(FakeGithub, AHeadCanMoveBetweenTwoCalls) {
  FakeGithub fake;
  fake.add_user("octo", std::nullopt, "tok");
  fake.add_repo("octo", "r");
  const std::string first = fake.commit("octo", "r", "main", {{"a", "1"}});
  int reads = 0;
  // The hook runs before the reply is built, so the first read of the ref already reports the
  // second commit. The path is tested before the counter, so other requests don't count.
  fake.on_request([&](const FakeRequest &r) {
    if (r.path == "/repos/octo/r/git/ref/heads/main" && ++reads == 1) fake.commit("octo", "r", "main", {{"a", "2"}});
  });
  const auto a = Json::parse(get(fake.api_base() + "/repos/octo/r/git/ref/heads/main", "tok").body);
  const std::string second = *fake.branch_head("octo", "r", "main");
  EXPECT_NE(first, second);
  EXPECT_EQ(a["object"]["sha"], second);
  EXPECT_EQ(fake.file_at("octo", "r", "main", "a"), "2");
}

}  // namespace
}  // namespace vc::testing
