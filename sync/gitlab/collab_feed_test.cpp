#include "sync/gitlab/collab_feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/credential_store.h"
#include "sync/gitlab/command_test_support.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using test::text;

std::string items_text(const OrderedJson &answer) { return dump_json(collab_feed_json(gitlab_feed_items(answer))); }

TEST(GitlabFeedItems, EveryElementBecomesAnItem) {
  struct Case {
    const char *element;
    const char *item;
  };
  const Case cases[] = {
      {R"({"id":42,"action_name":"opened","target_type":"Issue","target_title":"Crash","author":{"username":"ann"},"created_at":"t1"})",
       R"({"id":"42","typeLabel":"Issue","actor":"ann","title":"opened Issue","body":"Crash","url":"","createdAt":"t1"})"},
      // A comment's own text; an empty one falls back to the title of what was commented on.
      {R"({"action_name":"commented on","target_type":"Note","target_title":"Crash","note":{"body":"Seen it too"}})",
       R"({"id":"","typeLabel":"Note","actor":"","title":"commented on Note","body":"Seen it too","url":"","createdAt":""})"},
      {R"({"target_type":"Note","target_title":"Crash","note":{"body":""}})",
       R"({"id":"","typeLabel":"Note","actor":"","title":" Note","body":"Crash","url":"","createdAt":""})"},
      {R"({"target_title":"Crash","note":{"body":7},"action_name":"opened"})",
       R"({"id":"","typeLabel":"","actor":"","title":"opened ","body":"Crash","url":"","createdAt":""})"},
      // An id is written as its JSON text; other members of the wrong type count as missing.
      {R"({"id":"e-1","author":"ann","action_name":1,"created_at":null})",
       R"({"id":"\"e-1\"","typeLabel":"","actor":"","title":" ","body":"","url":"","createdAt":""})"},
      {R"({"id":{"n":[1,2.5]}})", R"({"id":"{\"n\":[1,2.5]}","typeLabel":"","actor":"","title":" ","body":"","url":"","createdAt":""})"},
      {R"({})", R"({"id":"","typeLabel":"","actor":"","title":" ","body":"","url":"","createdAt":""})"},
      {R"("text")", R"({"id":"","typeLabel":"","actor":"","title":" ","body":"","url":"","createdAt":""})"},
  };
  for (const Case &c : cases) {
    const OrderedJson answer = OrderedJson::array({OrderedJson::parse(c.element)});
    EXPECT_EQ(items_text(answer), std::string(R"({"events":[)") + c.item + "]}") << c.element;
  }
  // No list: no items, and no failure.
  for (const char *answer : {R"({"message":"x"})", "[]", "null", "3"}) {
    EXPECT_EQ(items_text(OrderedJson::parse(answer)), R"({"events":[]})") << answer;
  }
}

TEST(GitlabFeedItems, MergedNewestFirstWithTiesInArrivalOrder) {
  std::vector<CollabFeedItem> items;
  for (const auto &[id, at] : std::vector<std::pair<std::string, std::string>>{
           {"i1", "2027-01-02T00:00:00.000Z"}, {"i2", "2027-01-01T00:00:00.000Z"}, {"m1", "2027-01-03T00:00:00.000Z"},
           {"n1", "2027-01-02T00:00:00.000Z"}, {"x", ""}}) {
    CollabFeedItem item;
    item.id = id;
    item.created_at = at;
    items.push_back(item);
  }
  std::vector<std::string> order;
  for (const auto &item : merge_feed_items(items)) order.push_back(item.id);
  EXPECT_THAT(order, ElementsAre("m1", "i1", "n1", "i2", "x"));
}

struct GitlabCollabFeed : test::GitlabCommandTest {};

TEST_F(GitlabCollabFeed, OpenedIssuesAndMergeRequestsAndCommentsNewestFirst) {
  fake.add_group("group", "Group", "jdoe", 40);
  fake.add_group("group/sub", "Sub", "jdoe", 40);
  fake.add_project("group/sub", "app");
  fake.add_user("ann", "Ann", "");
  fake.commit("group/sub/app", "main", {{"README.md", "# App\n"}});
  const auto crash = fake.add_event("group/sub/app", "ann", "created", "Issue", "Crash");
  fake.add_event("group/sub/app", "jdoe", "created", "MergeRequest", "Fix the crash");
  fake.add_event("group/sub/app", "jdoe", "commented", "Note", "Crash", "Seen it too");
  fake.add_event("group/sub/app", "ann", "closed", "Issue", "Crash");
  fake.add_event("group/sub/app", "ann", "commented", "Note", "Crash", "");
  fake.clear_requests();

  const auto feed = gitlab_collab_feed(settings(), "group/sub", "app");
  ASSERT_TRUE(feed.ok()) << feed.error();
  EXPECT_THAT(request_lines(), ElementsAre("GET /projects/group%2Fsub%2Fapp/events?action=created&target_type=issue",
                                           "GET /projects/group%2Fsub%2Fapp/events?action=created&target_type=merge_request",
                                           "GET /projects/group%2Fsub%2Fapp/events?action=commented&target_type=note"));
  std::vector<std::string> lines;
  for (const auto &e : (*feed)["events"]) {
    lines.push_back(e["actor"].get<std::string>() + " | " + e["title"].get<std::string>() + " | " +
                    e["body"].get<std::string>() + " | " + e["typeLabel"].get<std::string>() + " | " +
                    e["url"].get<std::string>());
  }
  EXPECT_THAT(lines, ElementsAre("ann | commented on Note | Crash | Note | ", "jdoe | commented on Note | Seen it too | Note | ",
                                 "jdoe | opened MergeRequest | Fix the crash | MergeRequest | ",
                                 "ann | opened Issue | Crash | Issue | "));
  EXPECT_EQ((*feed)["events"][3]["id"], std::to_string(crash));
  EXPECT_EQ((*feed)["events"][3]["createdAt"], "2027-01-15T08:00:01.000Z");
}

TEST_F(GitlabCollabFeed, FailuresAreTheClientsMessages) {
  fake.add_project("jdoe", "notes");
  // GitLab's error document with a success status is no list.
  fault("GET", "/api/v4/projects/jdoe%2Fnotes/events", 200, R"({"message":"odd"})", 3);
  EXPECT_EQ(text(gitlab_collab_feed(settings(), "jdoe", "notes")), R"({"events":[]})");

  EXPECT_EQ(text(gitlab_collab_feed(settings(), "jdoe", "missing")),
            R"(error: GitLab API request failed (404): {"message":"404 Project Not Found"})");
  EXPECT_EQ(text(gitlab_collab_feed(settings(), "", "")),
            R"(error: GitLab API request failed (404): {"message":"404 Project Not Found"})");
  fault("GET", "/api/v4/projects/jdoe%2Fnotes/events", 500, "boom");
  EXPECT_EQ(text(gitlab_collab_feed(settings(), "jdoe", "notes")), "error: GitLab API request failed (500): boom");

  ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
  fake.clear_requests();
  EXPECT_EQ(text(gitlab_collab_feed(settings(), "jdoe", "notes")),
            "error: GitLab not authenticated. Connect in Sync Center.");
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace vc::sync::gitlab
