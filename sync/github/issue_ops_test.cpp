/*
 * Checks how a comment mutation's answer is read, using literal JSON and no network. Each answer
 * is reduced to one line, either the ids or the error message, so that successes and failures
 * share one table.
 */
#include "sync/github/issue_ops.h"

#include <gtest/gtest.h>

namespace vc::sync::github {
namespace {

TEST(IssueOps, CommentMutationAnswers) {
  struct Case {
    const char *data;
    std::string expected;
  };
  // A database id of -7 does not fit an unsigned number and shows as "-", while the answer still
  // succeeds. A null comment counts as present without an id, whereas an empty or null mutation
  // object counts as having no comment.
  const Case cases[] = {
      {R"({"addDiscussionComment":{"comment":{"id":"DC_1","databaseId":7}}})", "DC_1 7"},
      {R"({"addDiscussionComment":{"comment":{"id":"DC_1","databaseId":-7}}})", "DC_1 -"},
      {R"({"addDiscussionComment":{"comment":null}})", "GitHub GraphQL addDiscussionComment missing comment id"},
      {R"({"addDiscussionComment":{"comment":{"id":""}}})", "GitHub GraphQL addDiscussionComment missing comment id"},
      {R"({"addDiscussionComment":{}})", "GitHub GraphQL addDiscussionComment did not return comment"},
      {R"({"addDiscussionComment":null})", "GitHub GraphQL addDiscussionComment did not return comment"},
      {"null", "GitHub GraphQL addDiscussionComment did not return comment"},
  };
  for (const Case &c : cases) {
    const auto got = comment_mutation_answer(OrderedJson::parse(c.data), "addDiscussionComment");
    const std::string line = got.ok() ? got->node_id + " " + (got->database_id ? std::to_string(*got->database_id) : "-")
                                      : got.error();
    EXPECT_EQ(line, c.expected) << c.data;
  }
  // The message names the mutation passed in, and a comment that is a number has no id.
  EXPECT_EQ(comment_mutation_answer(OrderedJson::parse(R"({"updateDiscussionComment":{"comment":7}})"),
                                    "updateDiscussionComment")
                .error(),
            "GitHub GraphQL updateDiscussionComment missing comment id");
  EXPECT_EQ(comment_mutation_answer(OrderedJson::parse(R"({})"), "updateDiscussionComment").error(),
            "GitHub GraphQL updateDiscussionComment did not return comment");
}

}  // namespace
}  // namespace vc::sync::github
