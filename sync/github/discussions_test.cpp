/*
 * Pins down how GraphQL answers about discussions become typed values, first on literal JSON and
 * then over HTTP against a fake GitHub. The DiscussionAnswers tests hand JSON straight to the
 * answer readers and compare exact error texts, so a reworded message fails here. The Discussions
 * tests call the request functions through the fixture's client and then look at both the fake's
 * stored state and its request log. Tests that judge the log clear it after their preparation,
 * because earlier calls would otherwise be counted.
 */
#include "sync/github/discussions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"

namespace vc::sync::github {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

OrderedJson data(const char *text) { return OrderedJson::parse(text); }

// Puts `nodes` unquoted into a repository with the fixed id R_1 and folds both outcomes into one
// text: "R_1|G" when category G is chosen, the error message otherwise. Passing "null" therefore
// makes the node list a JSON null, not a string.
std::string category(const char *nodes) {
  const std::string text = std::string(R"({"repository":{"id":"R_1","discussionCategories":{"nodes":)") + nodes + "}}}";
  auto r = discussion_category_answer(OrderedJson::parse(text));
  return r.ok() ? r->repository_id + "|" + r->category_id : r.error();
}

TEST(DiscussionAnswers, CategoryChoice) {
  // The name is matched after trimming, so "General " wins over Ideas although Ideas is listed
  // first.
  EXPECT_EQ(category(R"([{"id":"I","name":"Ideas"},{"id":"G","name":"General "},{"id":"Q","name":"Q&A"}])"), "R_1|G");
  // Letter case is ignored as well.
  EXPECT_EQ(category(R"([{"id":"I","name":"Ideas"},{"id":"G2","name":"GENERAL"}])"), "R_1|G2");
  // No usable "general": the first category with a non-blank id.
  EXPECT_EQ(category(R"([{"id":" ","name":"General"},{"name":"x"},7,{"id":" A ","name":"Announcements"}])"),
            "R_1| A ");
  // An empty list and a list whose ids are all unusable share one message; a null list is reported
  // differently, as no categories available.
  EXPECT_EQ(category("[]"), "Could not resolve a discussion category in the repository");
  EXPECT_EQ(category(R"([{"id":"","name":"General"}])"), "Could not resolve a discussion category in the repository");
  EXPECT_EQ(category("null"), "Repository has no discussion categories available");
  struct Case {
    const char *data;
    const char *message;
  };
  // The checks run from the outside in. Without a `repository` key the repository is missing; with
  // the key present but null, reading gets as far as the id and complains about that. The
  // categories are looked at only once the id is a non-empty string.
  const Case cases[] = {
      {"null", "GitHub GraphQL response missing repository"},
      {"{}", "GitHub GraphQL response missing repository"},
      {R"({"repository":null})", "GitHub GraphQL response missing repository id"},
      {R"({"repository":{"id":""}})", "GitHub GraphQL response missing repository id"},
      {R"({"repository":{"id":5}})", "GitHub GraphQL response missing repository id"},
      {R"({"repository":{"id":"R"}})", "Repository has no discussion categories available"},
      {R"({"repository":{"id":"R","discussionCategories":{}}})", "Repository has no discussion categories available"},
  };
  for (const Case &c : cases) EXPECT_EQ(discussion_category_answer(data(c.data)).error(), c.message) << c.data;
}

TEST(DiscussionAnswers, ListingPageGetAndMutations) {
  // Six nodes go in and two come out. A number of 0, an absent number and an empty or absent id
  // each drop that node alone, not the page. D2 stays, since a null title, an absent body and a
  // non-boolean `isClosed` are tolerated.
  auto page = discussions_page_answer(data(
      R"({"repository":{"discussions":{"nodes":[{"id":"D1","number":3,"title":"T","body":"B","isClosed":true},)"
      R"({"id":"D0","number":0},{"id":"DX"},{"id":"","number":4},{"number":5},)"
      R"({"id":"D2","number":6,"title":null,"isClosed":"yes"}],"pageInfo":{"hasNextPage":true}}}})"));
  ASSERT_TRUE(page.ok());
  // Fatal on a mismatch, because the lines below index elements 0 and 1.
  ASSERT_EQ(page->discussions.size(), 2u);
  EXPECT_EQ(page->discussions[0].title, "T");
  EXPECT_TRUE(page->discussions[0].is_closed);
  EXPECT_EQ(page->discussions[1].node_id, "D2");
  // The text "yes" is not a JSON boolean and counts as not closed.
  EXPECT_FALSE(page->discussions[1].is_closed);
  // hasNextPage without an endCursor ends the listing.
  EXPECT_FALSE(page->next_cursor.has_value());
  // A null `discussions` is an empty page, while an absent key, as in the loop below, is an error.
  EXPECT_TRUE(discussions_page_answer(data(R"({"repository":{"discussions":null}})"))->discussions.empty());
  for (const char *d : {"[]", R"({"repository":null})", R"({"repository":{}})"}) {
    EXPECT_EQ(discussions_page_answer(data(d)).error(), "GitHub GraphQL response missing discussions") << d;
  }

  // The requested number only fills a gap: without a number in the answer the result carries 42,
  // but an answered 7 wins over the requested 42.
  EXPECT_EQ(discussion_answer(data(R"({"repository":{"discussion":{"id":"D","title":"t"}}})"), 42)->number, 42u);
  EXPECT_EQ(discussion_answer(data(R"({"repository":{"discussion":{"id":"D","number":7}}})"), 42)->number, 7u);
  // Having no usable discussion is an empty optional here, not an error, even when `data` itself
  // is null.
  for (const char *d : {R"({"repository":{"discussion":null}})", R"({"repository":{"discussion":{"id":""}}})",
                        R"({"repository":null})", "null"}) {
    EXPECT_FALSE(discussion_answer(data(d), 1).has_value()) << d;
  }

  struct Case {
    const char *data;
    const char *message;
  };
  // The number is checked before the id: a null discussion lacks both, yet the message names the
  // number. A negative number counts as missing.
  const Case cases[] = {
      {"null", "GitHub GraphQL createDiscussion did not return discussion"},
      {R"({"createDiscussion":null})", "GitHub GraphQL createDiscussion did not return discussion"},
      {R"({"createDiscussion":{}})", "GitHub GraphQL createDiscussion did not return discussion"},
      // A null discussion is "missing number", not "did not return".
      {R"({"createDiscussion":{"discussion":null}})", "GitHub GraphQL createDiscussion missing discussion number"},
      {R"({"createDiscussion":{"discussion":{"id":"D","number":-1}}})",
       "GitHub GraphQL createDiscussion missing discussion number"},
      {R"({"createDiscussion":{"discussion":{"number":1,"id":""}}})",
       "GitHub GraphQL createDiscussion missing discussion id"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(discussion_mutation_answer(data(c.data), "createDiscussion").error(), c.message) << c.data;
  }
  // The mutation name selects the member that is read and also appears in the message. An id of 7
  // is missing because it is not a string.
  const Case updates[] = {
      {R"({"updateDiscussion":{}})", "GitHub GraphQL updateDiscussion did not return discussion"},
      {R"({"updateDiscussion":{"discussion":{"id":"D"}}})", "GitHub GraphQL updateDiscussion missing discussion number"},
      {R"({"updateDiscussion":{"discussion":{"id":7,"number":2}}})",
       "GitHub GraphQL updateDiscussion missing discussion id"},
  };
  for (const Case &c : updates) {
    EXPECT_EQ(discussion_mutation_answer(data(c.data), "updateDiscussion").error(), c.message) << c.data;
  }
}

TEST(DiscussionAnswers, CommentIndex) {
  DiscussionCommentIndex index;
  std::map<std::string, std::string> nodes;
  // The page mixes usable entries with ones to be passed over: a comment with an empty node id,
  // one with a null body and a bare string. None of them fails the page.
  auto next = discussion_comments_page_answer(
      data(R"({"repository":{"discussion":{"comments":{"nodes":[
        {"id":"C1","databaseId":11,"body":"<!-- qel:comment commentId=c1 -->","replies":{"nodes":[
          {"id":"R1","body":"<!-- qel:comment commentId=r1 -->"},
          {"id":"R2","databaseId":22,"body":"plain"},
          {"id":"R3","databaseId":33,"body":"<!-- qel:comment commentId=c1 -->"}]}},
        {"id":"","databaseId":44,"body":"commentId=lost"},
        {"id":"C5","body":null},
        "x"],
        "pageInfo":{"hasNextPage":true,"endCursor":"E1"}}}}})"),
      index, nodes);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, std::optional<std::string>("E1"));
  // The reply indexed after its comment takes the shared marker.
  EXPECT_THAT(nodes, ElementsAre(Pair("c1", "R3"), Pair("r1", "R1")));
  // C1 (11) was indexed under c1 first, then its reply R3 (33) with the same marker replaced it.
  // Under database ids both remain, since 11 and 33 are different keys.
  EXPECT_EQ(index.by_comment_id.at("c1").database_id, std::optional<std::uint64_t>(33));
  // Only c1 and r1 are left: R2 and C5 carry no marker, and the comment with the empty node id was
  // dropped whole.
  EXPECT_EQ(index.by_comment_id.size(), 2u);
  std::vector<std::string> by_id;
  // The map iterates in ascending key order, which makes the list predictable. R1 is absent for
  // want of a database id, and 44 because its node id was empty.
  for (const auto &[id, c] : index.by_database_id) by_id.push_back(std::to_string(id) + "=" + c.node_id);
  EXPECT_THAT(by_id, ElementsAre("11=C1", "22=R2", "33=R3"));

  for (const char *d : {R"({"repository":{"discussion":null}})", R"({"repository":{"discussion":{}}})", "[]"}) {
    EXPECT_EQ(discussion_comments_page_answer(data(d), index, nodes).error(),
              "GitHub GraphQL response missing discussion comments");
  }
  // A null `comments` is a finished page. The arrow passes through the Result, so `has_value` asks
  // the inner optional for a cursor.
  EXPECT_FALSE(
      discussion_comments_page_answer(data(R"({"repository":{"discussion":{"comments":null}}})"), index, nodes)
          ->has_value());
}

struct Discussions : test::GithubCommandTest {
  HttpClient client = github_client().value();
  void SetUp() override {
    GithubCommandTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop by itself
    // before touching the fake.
    if (IsSkipped()) return;
    fake.add_repo("octo", "talk");
  }
};

TEST_F(Discussions, AgainstTheFake) {
  const GithubSettings s = settings();
  fake.add_discussion_category("octo", "talk", "Ideas");
  // Added after Ideas, so the check on the category id below fails if the first category were
  // simply taken.
  const std::string general = fake.add_discussion_category("octo", "talk", "General");
  const auto target = github_discussion_category(client, s, test::kToken, "octo", "talk");
  ASSERT_TRUE(target.ok()) << target.error();
  EXPECT_EQ(target->repository_id, fake.repo_node_id("octo", "talk"));
  EXPECT_EQ(target->category_id, general);

  const auto created = github_create_discussion(client, s, test::kToken, target->repository_id, target->category_id,
                                                "  A title  ", "Body <!-- qel:document documentId=d1 -->");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created->title, "A title");
  const auto updated = github_update_discussion(client, s, test::kToken, created->node_id, "New", "New body");
  ASSERT_TRUE(updated.ok()) << updated.error();
  // Looks into the fake's own store, so the update is confirmed independently of what the call
  // returned.
  EXPECT_EQ(fake.discussion("octo", "talk", created->number)->body, "New body");
  const auto read = github_get_discussion(client, s, test::kToken, "octo", "talk", created->number);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->title, "New");

  // Numbers above the GraphQL Int are refused unsent; the largest is sent.
  fake.clear_requests();
  // 2147483648 is one above kGraphqlIntMax. The second call uses the largest 64-bit value, whose
  // message must print it unsigned.
  std::map<std::string, std::string> nodes;
  EXPECT_EQ(github_get_discussion(client, s, test::kToken, "octo", "talk", 2147483648u).error(),
            "Discussion number out of range for GraphQL Int: 2147483648");
  EXPECT_EQ(github_discussion_comments(client, s, test::kToken, "octo", "talk", 18446744073709551615u, nodes).error(),
            "Discussion number out of range for GraphQL Int: 18446744073709551615");
  // Has to come before the next call, which does send a request.
  EXPECT_TRUE(fake.requests().empty());
  // GitHub answers an unknown number with a NOT_FOUND error.
  EXPECT_EQ(github_get_discussion(client, s, test::kToken, "octo", "talk", 2147483647u).error(),
            "GitHub GraphQL error: Could not resolve to a Discussion with the number of 2147483647.");
  // The limit itself travels as a JSON number, not as text.
  EXPECT_EQ(Json::parse(fake.requests().back().body)["variables"]["number"], 2147483647);
}

TEST_F(Discussions, CommentsAcrossPagesWithTheirFirstHundredReplies) {
  const std::uint64_t number = fake.add_discussion("octo", "talk", "T", "");
  std::string first;
  // 150 comments do not fit on one page. The first one's id is kept, as the parent for all the
  // replies below.
  for (int i = 0; i < 150; ++i) {
    const std::string id = fake.add_discussion_comment("octo", "talk", number,
                                                       "<!-- qel:comment commentId=c" + std::to_string(i) + " -->");
    if (i == 0) first = id;
  }
  for (int i = 0; i < 150; ++i) {
    fake.add_discussion_comment("octo", "talk", number, "<!-- qel:comment commentId=r" + std::to_string(i) + " -->",
                                first);
  }
  fake.clear_requests();
  // Starts with a foreign entry to show that the function adds to the caller's map without
  // clearing it: 250 new entries and this one make 251.
  std::map<std::string, std::string> nodes{{"kept", "N"}};
  const auto index = github_discussion_comments(client, settings(), test::kToken, "octo", "talk", number, nodes);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(index->by_comment_id.size(), 250u);  // 150 comments, 100 replies
  EXPECT_EQ(index->by_database_id.size(), 250u);
  // Replies r0 to r99 are read and the other 50 are not.
  EXPECT_TRUE(index->by_comment_id.count("r99"));
  EXPECT_FALSE(index->by_comment_id.count("r100"));
  EXPECT_EQ(nodes.size(), 251u);
  // Two requests cover all 150 comments; the replies come along with their comment and cost no
  // request of their own.
  EXPECT_EQ(fake.requests().size(), 2u);

  EXPECT_EQ(github_discussion_comments(client, settings(), test::kToken, "octo", "talk", 999, nodes).error(),
            "GitHub GraphQL error: Could not resolve to a Discussion with the number of 999.");
}

}  // namespace
}  // namespace vc::sync::github
