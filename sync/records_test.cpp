/*
 * Feeds literal JSON to the record readers and compares the exact text the record writers produce,
 * which pins the member names, their order and the error wording. The reader tests first take
 * accepted input apart field by field, then run a table of rejected inputs against the start of
 * each error message. The writer test fills one record by several calls on the same object, since
 * each call adds its own member to what is already there. The tests share no state and can run in
 * any order.
 */
#include "sync/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vc::sync {
namespace {

using ::testing::StartsWith;

TEST(Records, RepoFileInput) {
  // The extra member `mode` must be ignored, not refused.
  auto ok = read_repo_file_input(Json::parse(R"({"path":"a.md","content":"x","mode":"100644"})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->path, "a.md");
  EXPECT_EQ(ok->content, "x");
  // The parsed object keeps the last of two equal names.
  auto twice = read_repo_file_input(Json::parse(R"({"path":"a.md","path":"b.md","content":""})"));
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->path, "b.md");

  struct Case {
    const char *json;
    const char *begins;
  };
  const Case bad[] = {
      {R"({"path":"a.md"})", "missing field `content`"},
      {R"("a.md")", "invalid type: "},
      {"5", "invalid type: "},
      {"[]", "invalid type: "},
      {"null", "invalid type: "},
      {R"({"path":5,"content":"x"})", "invalid type: "},
  };
  for (const Case &c : bad) {
    auto r = read_repo_file_input(Json::parse(c.json));
    // A reader that accepts a bad input ends the test at this row, before an error is read from a
    // result that holds none.
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_THAT(r.error(), StartsWith(c.begins)) << c.json << " -> " << r.error();
    EXPECT_EQ(r.code(), ErrorCode::kInvalidArgument);
  }
}

TEST(Records, IssueOperations) {
  auto upsert = read_sync_issue_operation(
      Json::parse(R"({"kind":"upsert_issue","documentId":"d","title":"t","body":"b","issueNumber":null})"));
  ASSERT_TRUE(upsert.ok()) << upsert.error();
  // std::get throws when another alternative is held, so this also checks that `kind` selected the
  // right record.
  const auto &u = std::get<UpsertIssue>(*upsert);
  EXPECT_EQ(u.document_id, "d");
  EXPECT_FALSE(u.issue_number || u.discussion_number || u.labels);

  // `kind` is not the first member here, so the tag has to be found by name.
  auto tomb = read_sync_issue_operation(
      Json::parse(R"({"body":"b","kind":"tombstone_comment","commentId":"c1","extra":true})"));
  ASSERT_TRUE(tomb.ok()) << tomb.error();
  const auto &t = std::get<TombstoneComment>(*tomb);
  EXPECT_EQ(t.comment_id, "c1");
  EXPECT_FALSE(t.issue_number || t.discussion_number || t.remote_comment_id || t.remote_comment_node_id);

  // 18446744073709551615 is 2^64 - 1, the largest std::uint64_t; a reader that went through a
  // signed or floating type would lose it.
  auto comment = read_sync_issue_operation(Json::parse(
      R"({"kind":"upsert_comment","commentId":"c","documentId":"d","parentId":"p","remoteCommentId":18446744073709551615,"remoteCommentNodeId":"n","body":"b"})"));
  ASSERT_TRUE(comment.ok()) << comment.error();
  EXPECT_EQ(std::get<UpsertComment>(*comment).remote_comment_id, 18446744073709551615ull);
  EXPECT_EQ(std::get<UpsertComment>(*comment).parent_id, "p");

  auto labels = read_sync_issue_operation(
      Json::parse(R"({"kind":"upsert_issue","documentId":"d","title":"t","body":"b","labels":["a","b"]})"));
  ASSERT_TRUE(labels.ok());
  EXPECT_EQ(std::get<UpsertIssue>(*labels).labels, (std::vector<std::string>{"a", "b"}));

  struct Case {
    const char *json;
    const char *begins;
  };
  // 12.0 and 1e3 are whole by value, but their notation makes them JSON floats and so a wrong
  // type, while -1 is an integer out of range and gives `invalid value`. One wrong element refuses
  // the whole `labels` list, and `kind` is matched with its case.
  const Case bad[] = {
      {R"({"kind":"upsert_issue","documentId":"d","title":"t","body":"b","issueNumber":12.0})", "invalid type: "},
      {R"({"kind":"upsert_issue","documentId":"d","title":"t","body":"b","issueNumber":1e3})", "invalid type: "},
      {R"({"kind":"upsert_issue","documentId":"d","title":"t","body":"b","issueNumber":-1})", "invalid value: "},
      {R"({"kind":"upsert_issue","documentId":"d","title":"t","body":"b","labels":["a",1]})", "invalid type: "},
      {R"({"kind":"Upsert_Issue","documentId":"d","title":"t","body":"b"})", "unknown variant `Upsert_Issue`"},
      {R"({"documentId":"d","title":"t","body":"b"})", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: "},
      {R"({"kind":"tombstone_issue","documentId":"d"})", "missing field `body`"},
      {R"(["upsert_issue"])", "invalid type: "},
  };
  for (const Case &c : bad) {
    auto r = read_sync_issue_operation(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_THAT(r.error(), StartsWith(c.begins)) << c.json << " -> " << r.error();
  }
  // The whole message is compared here, so a new operation kind also has to be added to this list.
  auto unknown = read_sync_issue_operation(Json::parse(R"({"kind":"merge"})"));
  EXPECT_EQ(unknown.error(),
            "unknown variant `merge`, expected one of `upsert_issue`, `tombstone_issue`, `upsert_comment`, "
            "`tombstone_comment`");
}

TEST(Records, Writers) {
  // `ok` is set first to show that the writers keep existing members. An absent registry or
  // workspace is written as null, an empty issue list as [].
  OrderedJson record = OrderedJson::object();
  record["ok"] = true;
  write_workspace_registry(record, std::nullopt);
  write_remote_workspace(record, std::nullopt);
  write_remote_issues(record, {});
  EXPECT_EQ(dump_json(record), R"({"ok":true,"registry":null,"remoteWorkspace":null,"remoteIssues":[]})");

  WorkspaceRegistry registry;
  registry.version = 2;
  registry.updated_at = "2026-01-01";
  // The values follow the field order of RemoteWorkspaceEntry, so reordering its fields changes
  // what this line sets. Empty optionals inside an entry are left out of the expected text, unlike
  // the null for an absent registry.
  registry.workspaces.push_back({"k", "Name", ".vellumcraft/k", std::nullopt, "u", false, std::nullopt});
  OrderedJson filled = OrderedJson::object();
  write_workspace_registry(filled, registry);
  write_remote_workspace(filled, OrderedJson::parse(R"({"z":1,"a":2})"));
  write_remote_issues(filled, {{7, "T", "B", "open", {"docs"}}});
  EXPECT_EQ(dump_json(filled),
            R"({"registry":{"version":2,"updatedAt":"2026-01-01","workspaces":[{"key":"k","name":"Name",)"
            R"("remoteRoot":".vellumcraft/k","updatedAt":"u","archived":false}]},"remoteWorkspace":{"z":1,"a":2},)"
            R"("remoteIssues":[{"number":7,"title":"T","body":"B","state":"open","labels":["docs"]}]})");
}

TEST(Records, Accessors) {
  EXPECT_EQ(get_documents_member(OrderedJson::array()), nullptr);
  EXPECT_EQ(get_documents_member(OrderedJson("documents")), nullptr);
  EXPECT_EQ(get_documents_member(OrderedJson::parse(R"({"other":1})")), nullptr);
  const OrderedJson five = OrderedJson::parse(R"({"documents":5})");
  ASSERT_NE(get_documents_member(five), nullptr);
  EXPECT_EQ(*get_documents_member(five), 5);

  Json body;
  description_member_mut(body);
  EXPECT_EQ(body.dump(), R"({"description":null})");
  Json named = Json::parse(R"({"name":"r"})");
  // The assignment goes through the returned reference into the object itself. `description` is
  // printed before `name` because Json sorts its members.
  description_member_mut(named) = "text";
  EXPECT_EQ(named.dump(), R"({"description":"text","name":"r"})");
}

}  // namespace
}  // namespace vc::sync
