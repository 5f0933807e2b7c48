#include "sync/github/collab_feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/apply.h"
#include "sync/github/command_test_support.h"

namespace vc::sync::github {
namespace {

using test::text;

std::string items(const char *answer) { return dump_json(collab_feed_json(collab_feed_items(OrderedJson::parse(answer)))); }

TEST(CollabFeed, EventKinds) {
  EXPECT_EQ(items(R"([{"type":"WatchEvent","id":"1"},{"type":"ForkEvent"},{"type":"CreateEvent"}])"), R"({"events":[]})");
  EXPECT_EQ(items(R"({"message":"Not Found"})"), R"({"events":[]})");
  EXPECT_EQ(items("[]"), R"({"events":[]})");
  EXPECT_EQ(items(R"([{"type":"PushEvent","id":"5","actor":{"login":"ann"},"created_at":"2024-01-02T03:04:05Z",)"
                  R"("payload":{"size":3,"commits":[{"message":"first"},{"message":"second"}]}}])"),
            R"({"events":[{"id":"5","typeLabel":"PushEvent","actor":"ann","title":"Pushed 3 commits","body":"first",)"
            R"("url":"","createdAt":"2024-01-02T03:04:05Z"}]})");
  struct Case {
    const char *event;
    const char *title_body_url;
  };
  const Case cases[] = {
      {R"({"type":"PushEvent","payload":{"size":1}})", "Pushed 1 commits||"},
      {R"({"type":"PushEvent","payload":{}})", "Pushed 0 commits||"},
      {R"({"type":"PushEvent","payload":{"size":-2,"commits":[]}})", "Pushed -2 commits||"},
      {R"({"type":"PushEvent","payload":{"size":18446744073709551615}})", "Pushed 0 commits||"},
      {R"({"type":"PushEvent","payload":{"size":2.5,"commits":"x"}})", "Pushed 0 commits||"},
      // GitHub's events as they are now: the ref and heads, no count.
      {R"({"type":"PushEvent","payload":{"ref":"refs/heads/feature/x","head":"b","before":"a"}})",
       "Pushed to feature/x||"},
      {R"({"type":"PushEvent","payload":{"ref":"refs/tags/v1"}})", "Pushed to refs/tags/v1||"},
      {R"({"type":"PushEvent","payload":{"ref":"refs/heads/main","size":2}})", "Pushed 2 commits||"},
      {R"({"type":"PushEvent","payload":{"ref":7}})", "Pushed 0 commits||"},
      {R"({"type":"IssuesEvent","payload":{"action":"closed","issue":{"title":"Bug","html_url":"https://x/1"}}})",
       "closed issue|Bug|https://x/1"},
      {R"({"type":"IssuesEvent","payload":{"issue":{"title":7}}})", " issue||"},
      {R"({"type":"IssueCommentEvent"})", "Commented on issue||"},
      {R"({"type":"IssueCommentEvent","payload":{"comment":{"body":"hey","html_url":"https://x/c"}}})",
       "Commented on issue|hey|https://x/c"},
      {R"({"type":"PullRequestEvent","payload":{"action":"opened","pull_request":{"title":"PR"}}})", "PullRequestEvent||"},
      {R"({"type":"issuesevent","payload":{}})", ""},
  };
  for (const Case &c : cases) {
    const auto got = collab_feed_items(OrderedJson::parse(std::string("[") + c.event + "]"));
    const std::string line = got.empty() ? "" : got[0].title + "|" + got[0].body + "|" + got[0].url;
    EXPECT_EQ(line, c.title_body_url) << c.event;
  }
  // A numeric id counts as missing; the order is the answer's.
  const auto two = collab_feed_items(OrderedJson::parse(R"([{"type":"PullRequestEvent","id":9},{"type":"PushEvent","id":"8"}])"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].id + "," + two[1].id, ",8");
}

struct CollabFeedFake : test::GithubCommandTest {};

// What an apply did shows in the feed, newest first.
TEST_F(CollabFeedFake, ShowsWhatTheSyncDid) {
  fake.add_repo("octo", "notes");
  fake.commit("octo", "notes", "main", {{"a.md", "a"}});
  SyncApplyRequest r;
  r.owner = "octo";
  r.repo = "notes";
  r.files = {{".vellumcraft/manifest.json", "{}"}, {".vellumcraft/workspace.json", "{}"}};
  r.commit_message = "Sync notes";
  r.issue_ops = std::vector<SyncIssueOperationInput>{
      UpsertIssue{"d1", std::nullopt, std::nullopt, "One", "one", std::nullopt},
      UpsertComment{"c1", "d1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Looks good"}};
  ASSERT_TRUE(github_sync_apply(settings(), r).ok());
  const auto feed = github_collab_feed(settings(), "octo", "notes");
  ASSERT_TRUE(feed.ok()) << feed.error();
  std::vector<std::string> lines;
  for (const auto &e : (*feed)["events"]) {
    lines.push_back(e["typeLabel"].get<std::string>() + "|" + e["actor"].get<std::string>() + "|" +
                    e["title"].get<std::string>() + "|" + e["body"].get<std::string>());
  }
  EXPECT_THAT(lines, ::testing::ElementsAre("IssueCommentEvent|octo|Commented on issue|Looks good",
                                            "IssuesEvent|octo|opened issue|One", "PushEvent|octo|Pushed to main|"));
  EXPECT_EQ(request_lines().back(), "GET /repos/octo/notes/events");

  EXPECT_THAT(text(github_collab_feed(settings(), "octo", "missing")), ::testing::HasSubstr("failed (404)"));
  EXPECT_THAT(text(github_collab_feed(settings(), "..", "notes")), ::testing::StartsWith("error: Invalid owner `..`"));
  ASSERT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
  EXPECT_EQ(text(github_collab_feed(settings(), "octo", "notes")), "error: GitHub not authenticated. Connect in Sync Center.");
}

}  // namespace
}  // namespace vc::sync::github
