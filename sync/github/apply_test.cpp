/*
 * Runs the sync apply against a fake GitHub and compares both the answer text and what the fake
 * holds afterwards. The fixture gives its tests a repository "notes" with one commit, whose SHA in
 * head serves as the expected or the outdated head. A test seeds issues, discussions or faults in
 * the fake, builds a request with request_for, sends it through apply and then reads files, issues
 * and the request log back. Some tests run the preview as well, because the page learns through it
 * what an apply has left on the remote side.
 */
#include "sync/github/apply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"
#include "sync/github/preview.h"

namespace vc::sync::github {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::text;

using vc::sync::test::comment_marker_text;
using vc::sync::test::workspace_files;
// A using-declaration cannot rename, so a function pointer supplies the shorter name.
const auto doc_marker = vc::sync::test::document_marker_text;

// Leaves everything but owner, repo and files at its default, so a test shows just the options it
// depends on. Without expected_head_sha the apply accepts whatever head it finds; {} for the files
// gives a request that writes none.
SyncApplyRequest request_for(const std::string &repo, std::vector<RepoFileInput> files = workspace_files()) {
  SyncApplyRequest r;
  r.owner = "octo";
  r.repo = repo;
  r.files = std::move(files);
  return r;
}

// Calls the helper directly, since the empty case needs neither a repository nor a request.
TEST(SyncApplyPayload, NothingToBootstrapWith) {
  EXPECT_EQ(no_bootstrap_files_error(std::nullopt).error(), "No files to bootstrap empty repository");
}

struct SyncApply : test::GithubCommandTest {
  void SetUp() override {
    test::GithubCommandTest::SetUp();
    // A skip in the base SetUp ends that function alone. Without this return the lines below would
    // still run and use a fake that may not be ready.
    if (IsSkipped()) return;
    fake.add_repo("octo", "notes");
    // README.md lies outside .vellumcraft and must survive a sync; docs/old.md is there to be
    // deleted by one.
    head = fake.commit("octo", "notes", "main",
                       {{".vellumcraft/manifest.json", "{}"}, {".vellumcraft/workspace.json", "{}"},
                        {".vellumcraft/docs/old.md", "old"}, {"README.md", "hi"}});
  }
  Result<OrderedJson> apply(const SyncApplyRequest &r) { return github_sync_apply(settings(), r); }
  // The request lines that do not start with GET, in the order of the log. An empty result means
  // that the apply has read from the fake but sent it no change.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto &line : request_lines()) {
      if (!line.starts_with("GET ")) out.push_back(line);
    }
    return out;
  }
  // The SHA of main as SetUp left it. Later commits to the fake do not update it, so it turns into
  // a stale value as soon as a test moves the branch.
  std::string head;
};

// A 2 MB document goes up through the Git database and comes back through
// its blob: GitHub's contents API answers files above 1 MB without content.
TEST_F(SyncApply, TwoMegabyteDocumentBothWays) {
  // Whole lines are added until the size reaches 2 * 1024 * 1024 = 2097152 bytes, so the text ends
  // slightly above 2 MB and not in the middle of a line. The ï takes two bytes in UTF-8, which
  // makes the comparison notice a transfer that keeps ASCII alone intact.
  std::string big = "# Long\n\n";
  while (big.size() < 2 * 1024 * 1024) big += "A line of a long document, with a naïve word in it.\n";
  // The text is embedded once more as a JSON string, so workspace.json passes 2 MB as well as
  // docs/long.md.
  const std::string record = dump_json(Json{{"documents", {{"big", {{"title", "Long"}, {"markdown", big}}}}}});
  SyncApplyRequest r = request_for("notes", {{".vellumcraft/manifest.json", R"({"documents":{"big":{"path":"docs/long.md"}}})"},
                                             {".vellumcraft/workspace.json", record},
                                             {".vellumcraft/docs/long.md", big}});
  r.expected_head_sha = head;
  ASSERT_TRUE(apply(r).ok());
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/long.md"), big);

  // Empties the log so that the blob GET looked for below can come from the preview and not from
  // the apply.
  fake.clear_requests();
  const auto preview = github_sync_preview(settings(), "octo", "notes", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ((*preview)["remoteWorkspace"]["documents"]["big"]["markdown"], big);
  EXPECT_THAT(request_lines(), Contains(StartsWith("GET /repos/octo/notes/git/blobs/")));

  // A collaborator's 2 MB document comes in the same way.
  const std::string theirs = big + "Their last line.\n";
  // Replaces workspace.json alone and leaves docs/long.md with the old text. That the preview then
  // shows the new text proves that it takes the markdown from workspace.json.
  fake.commit("octo", "notes", "main",
              {{".vellumcraft/workspace.json", dump_json(Json{{"documents", {{"big", {{"markdown", theirs}}}}}})}});
  const auto again = github_sync_preview(settings(), "octo", "notes", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)["remoteWorkspace"]["documents"]["big"]["markdown"], theirs);
}

// Each request here breaks more than one rule or breaks the last one checked, so the error
// returned shows which check runs first.
TEST_F(SyncApply, OwnerAndCredentialChecksComeInOrder) {
  // Has a blank owner and an empty file path at once; the owner is reported, as the names are
  // settled before the payload.
  SyncApplyRequest r = request_for("notes", {{"", "x"}});
  r.owner = "  ";
  EXPECT_EQ(text(apply(r)), "error: Owner and repo are required");
  // From here on no credential is stored, yet the empty path is still the error of the next
  // request. The one after it has a valid payload and so gets as far as the missing sign-in.
  ASSERT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
  EXPECT_EQ(text(apply(request_for("notes", {{"", "x"}}))), "error: One or more files had an empty path");
  EXPECT_EQ(text(apply(request_for("notes"))), "error: GitHub not authenticated. Connect in Sync Center.");
  // All three requests were refused before anything reached the server.
  EXPECT_TRUE(fake.requests().empty());
}

// Preview, apply with files, deletions and every issue operation, preview
// again: the remote holds the new state and the preview shows it.
TEST_F(SyncApply, RoundTripInIssuesMode) {
  // Closed, labelled and marked as d2: the upsert of d2 below carries no issue number, so the
  // marker in the body is its way to this issue.
  const std::uint64_t closed = fake.add_issue("octo", "notes", "Old title", "old" + doc_marker("d2"), {"x"});
  fake.close_issue("octo", "notes", closed);
  const std::uint64_t retired = fake.add_issue("octo", "notes", "Retired", "r" + doc_marker("d3"));
  // One comment is to be rewritten and the other deleted. Both sit on the closed issue, and both
  // are addressed by their remote ids below.
  const std::uint64_t kept_comment = fake.add_issue_comment("octo", "notes", closed, "c2 old" + comment_marker_text("c2", "d2"));
  const std::uint64_t gone_comment = fake.add_issue_comment("octo", "notes", closed, "bye");

  const auto before = github_sync_preview(settings(), "octo", "notes", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(before.ok()) << before.error();
  SyncApplyRequest r = request_for("notes");
  r.delete_paths = std::vector<std::string>{".vellumcraft/docs/old.md"};
  r.expected_head_sha = (*before)["headSha"].get<std::string>();
  // The padding is expected to be gone from the commit, which is checked further down.
  r.commit_message = "  sync two docs ";
  // The order matters. c1 names its document d1 but no issue number, so it relies on d1 having
  // been created by the operation before it. d2 and d3 are found by their markers, c2 and c9 by
  // their remote ids. c4 refers to a document without an issue and is expected to be passed over
  // without failing the call.
  r.issue_ops = std::vector<SyncIssueOperationInput>{
      UpsertIssue{"d1", std::nullopt, std::nullopt, "One", "one" + doc_marker("d1"), std::vector<std::string>{" Docs", "docs"}},
      UpsertComment{"c1", "d1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    "first" + comment_marker_text("c1", "d1")},
      UpsertIssue{"d2", std::nullopt, std::nullopt, "Two", "two" + doc_marker("d2"), std::nullopt},
      UpsertComment{"c2", "d2", std::nullopt, std::nullopt, std::nullopt, kept_comment, std::nullopt,
                    "c2 new" + comment_marker_text("c2", "d2")},
      TombstoneComment{"c9", std::nullopt, std::nullopt, gone_comment, std::nullopt, "unused"},
      TombstoneIssue{"d3", std::nullopt, std::nullopt, "retired" + doc_marker("d3")},
      UpsertComment{"c4", "nodoc", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "skipped"},
  };
  const auto out = apply(r);
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string new_head = *fake.branch_head("octo", "notes", "main");
  // The fake numbers issues in sequence and "Retired" was the last one seeded, so the issue
  // created for d1 gets the next number.
  const std::uint64_t created = retired + 1;
  const auto comments = fake.issue_comments("octo", "notes");
  // Two were seeded, c9's target is deleted and c1 is added: 2 - 1 + 1 = 2. The kept comment comes
  // first and the new one second, which the indexes below rely on.
  ASSERT_EQ(comments.size(), 2u);
  const std::uint64_t c1_id = comments[1].id;
  // The whole text is compared, so the order of the keys and of the mappings counts too. A retired
  // document keeps its mapping, while the deleted c9 and the skipped c4 have none.
  EXPECT_EQ(text(out), R"({"ok":true,"defaultBranch":"main","headSha":")" + new_head +
                           R"(","issueMappings":{"documents":[{"documentId":"d1","issueNumber":)" +
                           std::to_string(created) + R"(},{"documentId":"d2","issueNumber":)" + std::to_string(closed) +
                           R"(},{"documentId":"d3","issueNumber":)" + std::to_string(retired) +
                           R"(}],"comments":[{"commentId":"c1","issueNumber":)" + std::to_string(created) +
                           R"(,"remoteCommentId":)" + std::to_string(c1_id) + R"(},{"commentId":"c2","issueNumber":)" +
                           std::to_string(closed) + R"(,"remoteCommentId":)" + std::to_string(kept_comment) + "}]}}");

  // The commit: files written, the deletion gone, README kept, one parent.
  EXPECT_NE(new_head, head);
  // The map is compared in full, so a file left over or lost would fail as well. README.md was
  // neither sent nor listed for deletion and has to remain.
  EXPECT_EQ(fake.files_at("octo", "notes", "main"),
            (std::map<std::string, std::string>{{".vellumcraft/docs/one.md", "# One\n"},
                                                {".vellumcraft/manifest.json", workspace_files()[0].content},
                                                {".vellumcraft/workspace.json", workspace_files()[1].content},
                                                {"README.md", "hi"}}));
  EXPECT_THAT(fake.parents_of("octo", "notes", new_head), ElementsAre(head));
  // In a Git commit object a blank line separates the headers from the message, hence the two line
  // breaks before the trimmed text.
  EXPECT_THAT(fake.object("octo", "notes", new_head)->second, HasSubstr("\n\nsync two docs\n"));
  // The issues: d2's closed issue was found by its marker, reopened and its
  // labels cleared; d3's closed with its title kept.
  const auto issues = fake.issues("octo", "notes");
  ASSERT_EQ(issues.size(), 3u);
  // The seeded label "x" is gone because the upsert of d2 came without labels: no list clears the
  // labels, it does not keep them.
  EXPECT_EQ(issues[0].title + "|" + issues[0].state + "|" + std::to_string(issues[0].labels.size()), "Two|open|0");
  EXPECT_EQ(issues[1].title + "|" + issues[1].state + "|" + issues[1].body, "Retired|closed|retired" + doc_marker("d3"));
  EXPECT_EQ(issues[2].title + "|" + issues[2].state, "One|open");
  // " Docs" and "docs" end up as one label, so names are trimmed, put in lower case and then freed
  // of duplicates.
  EXPECT_THAT(issues[2].labels, ElementsAre("docs"));
  EXPECT_EQ(comments[0].body, "c2 new" + comment_marker_text("c2", "d2"));
  // Confirms that c1 was posted on the issue made for d1 within the same call.
  EXPECT_EQ(comments[1].issue_number, created);

  const auto after = github_sync_preview(settings(), "octo", "notes", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ((*after)["headSha"], new_head);
  EXPECT_EQ(Json((*after)["remoteManifest"]), Json::parse(workspace_files()[0].content));
  // Closed issues are listed by the preview too: d2 and d1 are open, d3 is closed, which makes
  // three.
  EXPECT_EQ((*after)["remoteIssues"].size(), 3u);
}

TEST_F(SyncApply, RoundTripInDiscussionsMode) {
  // A new discussion has to be filed under a category, so the repository needs one before d1 and
  // d2 can be created.
  fake.add_discussion_category("octo", "notes", "General");
  const std::uint64_t old = fake.add_discussion("octo", "notes", "Keep title", "old" + doc_marker("d9"));
  const std::string stale = fake.add_discussion_comment("octo", "notes", old, "x" + comment_marker_text("c9", "d9"));
  SyncApplyRequest r = request_for("notes", {});
  // Padded and capitalised on purpose; the mode is still recognised.
  r.comment_mode = " Discussions ";
  // c1 comes twice: the first operation posts it, and the second, whose node id is blank and so
  // counts as none, has to edit that same comment. c2 names c1 as its parent and becomes a reply.
  // c9 has no remote id, so its marker within the discussion identifies it. d9 is addressed by its
  // discussion number.
  r.issue_ops = std::vector<SyncIssueOperationInput>{
      UpsertIssue{"d1", std::nullopt, std::nullopt, "One", "one" + doc_marker("d1"), std::nullopt},
      UpsertIssue{"d2", std::nullopt, std::nullopt, "Two", "two" + doc_marker("d2"), std::nullopt},
      UpsertComment{"c1", "d1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    "top" + comment_marker_text("c1", "d1")},
      UpsertComment{"c2", "d1", std::string("c1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, "reply"},
      UpsertComment{"c1", "d1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::string("   "),
                    "top edited" + comment_marker_text("c1", "d1")},
      TombstoneComment{"c9", old, std::nullopt, std::nullopt, std::nullopt, ""},
      TombstoneIssue{"d9", std::nullopt, old, "retired"},
  };
  r.expected_head_sha = head;
  const auto out = apply(r);
  ASSERT_TRUE(out.ok()) << out.error();
  // Discussions are numbered in sequence after the seeded one, in the order of the operations: d1
  // gets old + 1 and d2 old + 2.
  const std::uint64_t one = old + 1, two = old + 2;
  const auto thread = fake.discussion_comments("octo", "notes", one);
  // Three comment upserts leave two comments, since the second one for c1 edits and does not post.
  ASSERT_EQ(thread.size(), 2u);
  EXPECT_EQ(thread[0].body, "top edited" + comment_marker_text("c1", "d1"));
  EXPECT_EQ(thread[1].reply_to, thread[0].node_id);
  // Comment mappings are appended per operation and not merged: c1, c2 and c1 again, both c1
  // entries with the same ids. Retiring d9 adds no document entry here, unlike the retired issue
  // in issues mode. The head is the one read at the start.
  EXPECT_EQ(text(out), R"({"ok":true,"defaultBranch":"main","headSha":")" + head +
                           R"(","issueMappings":{"documents":[{"documentId":"d1","discussionNumber":)" +
                           std::to_string(one) + R"(},{"documentId":"d2","discussionNumber":)" + std::to_string(two) +
                           R"(}],"comments":[)" +
                           R"({"commentId":"c1","discussionNumber":)" + std::to_string(one) + R"(,"remoteCommentId":)" +
                           std::to_string(thread[0].database_id) + R"(,"remoteCommentNodeId":")" + thread[0].node_id + R"("},)" +
                           R"({"commentId":"c2","discussionNumber":)" + std::to_string(one) + R"(,"remoteCommentId":)" +
                           std::to_string(thread[1].database_id) + R"(,"remoteCommentNodeId":")" + thread[1].node_id + R"("},)" +
                           R"({"commentId":"c1","discussionNumber":)" + std::to_string(one) + R"(,"remoteCommentId":)" +
                           std::to_string(thread[0].database_id) + R"(,"remoteCommentNodeId":")" + thread[0].node_id + R"("}]}})");
  EXPECT_TRUE(fake.discussion_comments("octo", "notes", old).empty()) << stale;
  EXPECT_EQ(fake.discussion("octo", "notes", old)->title, "Keep title");
  EXPECT_EQ(fake.discussion("octo", "notes", old)->body, "retired");
  // No commit without files; one category lookup for two new discussions.
  EXPECT_EQ(fake.branch_head("octo", "notes", "main"), head);
  // Counted by the request body, because GraphQL requests share one path and differ in their query
  // text.
  int category_lookups = 0;
  for (const auto &req : fake.requests()) {
    if (req.body.find("discussionCategories") != std::string::npos) ++category_lookups;
  }
  EXPECT_EQ(category_lookups, 1);
}

// A branch that moved since the preview is left alone, and so are the issues.
TEST_F(SyncApply, StaleHeadWritesNothing) {
  // Moves main one commit past head, so the request below, which still expects head, is out of
  // date.
  const std::string theirs = fake.commit("octo", "notes", "main", {{"theirs.md", "t"}});
  fake.clear_requests();
  SyncApplyRequest r = request_for("notes");
  // The request carries files, a deletion and an issue operation, so that each kind of write has a
  // chance to slip through.
  r.delete_paths = std::vector<std::string>{"README.md"};
  r.issue_ops = std::vector<SyncIssueOperationInput>{
      UpsertIssue{"d1", std::nullopt, std::nullopt, "One", "one", std::nullopt}};
  r.expected_head_sha = head;
  // The message names the real head first and then the expected one.
  EXPECT_EQ(text(apply(r)), "error: STALE_HEAD: Remote HEAD (" + theirs + ") does not match expected (" + head + ")");
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(fake.branch_head("octo", "notes", "main"), theirs);
  EXPECT_EQ(fake.file_at("octo", "notes", "main", "README.md"), "hi");
  EXPECT_TRUE(fake.issues("octo", "notes").empty());
}

// The head moves after the check, while the blobs are written: the branch
// keeps the other commit and no issue is touched.
TEST_F(SyncApply, HeadMovedDuringTheCommitIsRefused) {
  std::string theirs;
  // The hook acts when the tree is posted, which is after the head was read and compared but
  // before the branch is updated. The empty check on theirs limits it to one foreign commit.
  fake.on_request([&](const vc::testing::FakeRequest &req) {
    if (req.method == "POST" && req.path == "/repos/octo/notes/git/trees" && theirs.empty()) {
      theirs = fake.commit("octo", "notes", "main", {{"theirs.md", "t"}});
    }
  });
  SyncApplyRequest r = request_for("notes");
  r.expected_head_sha = head;
  r.issue_ops = std::vector<SyncIssueOperationInput>{UpsertIssue{"d1", std::nullopt, std::nullopt, "One", "one", std::nullopt}};
  // The new commit has head as its parent while main already points to theirs, so GitHub refuses
  // to move the branch. This is the second line of defence behind the comparison of heads.
  EXPECT_THAT(text(apply(r)), StartsWith("error: Failed to update GitHub ref (main): {\"message\":\"Update is not a fast forward\""));
  EXPECT_EQ(fake.branch_head("octo", "notes", "main"), theirs);
  EXPECT_EQ(fake.file_at("octo", "notes", "main", "theirs.md"), "t");
  // The issue operations come after the commit, so its failure keeps them from starting.
  EXPECT_TRUE(fake.issues("octo", "notes").empty());
}

TEST_F(SyncApply, EmptyRepositoryIsBootstrapped) {
  fake.add_repo("octo", "fresh");
  // The manifest is second in the list on purpose: the first commit must pick it by name and not
  // by position.
  std::vector<RepoFileInput> files = {{"ws/workspace.json", "{\"w\":1}"}, {"ws/manifest.json", "{\"m\":1}"}};
  SyncApplyRequest r = request_for("fresh", files);
  r.remote_root = " ws ";
  // The value a page may hold for a repository without commits. No real SHA equals it, so the
  // comparison has to fail.
  r.expected_head_sha = "EMPTY_REPO";
  // The bootstrap commit stays; the check then sees the real head.
  const auto stale = apply(r);
  const auto boot = fake.branch_head("octo", "fresh", "main");
  ASSERT_TRUE(boot.has_value());
  EXPECT_EQ(text(stale), "error: STALE_HEAD: Remote HEAD (" + *boot + ") does not match expected (EMPTY_REPO)");
  // Just the manifest is present, as the refusal came between the bootstrap and the commit of the
  // full file list.
  EXPECT_EQ(fake.files_at("octo", "fresh", "main"), (std::map<std::string, std::string>{{"ws/manifest.json", "{\"m\":1}"}}));
  EXPECT_THAT(fake.object("octo", "fresh", *boot)->second, HasSubstr("Initial workspace bootstrap"));

  fake.add_repo("octo", "fresh2");
  r.repo = "fresh2";
  // Without an expected head there is nothing to compare, and the same request now runs to its
  // end.
  r.expected_head_sha.reset();
  const auto out = apply(r);
  ASSERT_TRUE(out.ok()) << out.error();
  // The bootstrap wrote the manifest and the commit after it added workspace.json. The answer must
  // name the last commit, not the bootstrap one.
  EXPECT_EQ(fake.files_at("octo", "fresh2", "main").size(), 2u);
  EXPECT_EQ((*out)["headSha"], *fake.branch_head("octo", "fresh2", "main"));

  fake.add_repo("octo", "fresh3");
  SyncApplyRequest ops_only = request_for("fresh3", {});
  // An operation alone cannot start an empty repository: the file for the first commit is needed
  // before the issue phase is reached.
  ops_only.issue_ops = std::vector<SyncIssueOperationInput>{TombstoneIssue{"d", 1, std::nullopt, "b"}};
  EXPECT_EQ(text(apply(ops_only)), "error: No files to bootstrap empty repository");
}

TEST_F(SyncApply, NoFileChangesAnswerTheHeadRead) {
  SyncApplyRequest r = request_for("notes", {});
  // A blank path is dropped from the deletions. With no files either, no commit is made and the
  // answer repeats the head that was read.
  r.delete_paths = std::vector<std::string>{"  "};
  EXPECT_EQ(text(apply(r)), R"({"ok":true,"defaultBranch":"main","headSha":")" + head +
                                R"(","issueMappings":{"documents":[],"comments":[]}})");
  // An empty operation list with files still lists the issues.
  SyncApplyRequest with_files = request_for("notes");
  // An empty list is not the same as an absent one: it still enters the issue phase, which begins
  // by listing the issues.
  with_files.issue_ops = std::vector<SyncIssueOperationInput>{};
  ASSERT_TRUE(apply(with_files).ok());
  EXPECT_THAT(request_lines(), Contains("GET /repos/octo/notes/issues?state=all&per_page=100&page=1"));
  // The request has no commit message, so one is generated; the test compares its fixed beginning
  // alone.
  EXPECT_THAT(fake.object("octo", "notes", *fake.branch_head("octo", "notes", "main"))->second,
              HasSubstr("\n\nvellumcraft sync unix-"));
}

// A failure half-way through the operations ends the call; the message says
// which mappings had been written, and those objects stay on GitHub.
// A failure half-way answers the provider's message alone; what was written
// before it stays, and the next preview finds it through its marker.
TEST_F(SyncApply, HalfWayFailureAnswersTheProvidersMessageAlone) {
  // Its number is given to d2 below, so that upsert goes straight to a PATCH on a path the test
  // can make fail.
  const std::uint64_t first = fake.add_issue("octo", "notes", "Existing", "e");
  SyncApplyRequest r = request_for("notes", {});
  r.issue_ops = std::vector<SyncIssueOperationInput>{
      UpsertIssue{"d1", std::nullopt, std::nullopt, "One", "one" + doc_marker("d1"), std::nullopt},
      UpsertComment{"c1", "d1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "hi"},
      UpsertIssue{"d2", first, std::nullopt, "Two", "two", std::nullopt},
  };
  // Hits the third operation. By then d1 has been created and c1 posted, and neither is rolled
  // back.
  fault("PATCH", "/repos/octo/notes/issues/" + std::to_string(first), 502, R"({"message":"Server Error"})");
  const auto out = apply(r);
  EXPECT_EQ(text(out), "error: GitHub API PATCH " + fake.api_base() + "/repos/octo/notes/issues/" +
                           std::to_string(first) + " failed (502): {\"message\":\"Server Error\"}");
  // "Existing" plus the issue created for d1.
  EXPECT_EQ(fake.issues("octo", "notes").size(), 2u);
  ASSERT_EQ(fake.issue_comments("octo", "notes").size(), 1u);
  const auto seen = github_sync_preview(settings(), "octo", "notes", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(seen.ok()) << seen.error();
  bool found = false;
  for (const auto &issue : (*seen)["remoteIssues"]) {
    // The seeded issue has the number first, so the one for d1 is first + 1. The marker must close
    // the body for the next sync to recognise it.
    found = found || (issue["number"] == first + 1 && issue["body"].get<std::string>().ends_with(doc_marker("d1")));
  }
  EXPECT_TRUE(found) << dump_json((*seen)["remoteIssues"]);
}

// A retried upsert of a comment whose first answer was lost finds the
// comment by its marker and updates it instead of posting it twice.
TEST_F(SyncApply, RetriedCommentUpsertFindsItsMarker) {
  const std::uint64_t issue = fake.add_issue("octo", "notes", "One", "one" + doc_marker("d1"));
  SyncApplyRequest r = request_for("notes", {});
  // Names neither an issue number nor a remote comment id, so the issue is found through the d1
  // marker and the comment through the c1 marker.
  r.issue_ops = std::vector<SyncIssueOperationInput>{
      UpsertComment{"c1", "d1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    "hi" + comment_marker_text("c1", "d1")}};
  vc::testing::FakeFault lost;
  lost.drop = true;
  // One dropped connection is enough; the second apply must reach the fake undisturbed.
  lost.times = 1;
  const std::string comments_path = "/repos/octo/notes/issues/" + std::to_string(issue) + "/comments";
  // The comment is stored, then the connection drops before the answer.
  fake.on_request([&](const vc::testing::FakeRequest &req) {
    // Plays the server that has stored the comment although its answer never arrives. The
    // emptiness check keeps the hook from storing a second one.
    if (req.method == "POST" && req.path == comments_path && fake.issue_comments("octo", "notes").empty()) {
      fake.add_issue_comment("octo", "notes", issue, "hi" + comment_marker_text("c1", "d1"));
    }
  });
  fake.inject("POST", comments_path, lost);
  EXPECT_THAT(text(apply(r)), StartsWith("error: Failed to read GitHub API response: "));
  // Removes the hook, so a comment that appears during the second apply could come from that apply
  // alone.
  fake.on_request({});
  const auto again = apply(r);
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_EQ(fake.issue_comments("octo", "notes").size(), 1u);
  // The mapping has to carry the id of the comment stored during the failed call, which together
  // with the count of one rules out a duplicate.
  EXPECT_EQ((*again)["issueMappings"]["comments"][0]["remoteCommentId"], fake.issue_comments("octo", "notes")[0].id);
  EXPECT_THAT(request_lines(), Contains(StartsWith("PATCH /repos/octo/notes/issues/comments/")));
}

// A comment that is already gone counts as deleted; a refusal is a failure.
TEST_F(SyncApply, CommentDeletion) {
  const std::uint64_t issue = fake.add_issue("octo", "notes", "One", "one");
  const std::uint64_t id = fake.add_issue_comment("octo", "notes", issue, "x");
  SyncApplyRequest r = request_for("notes", {});
  // Addresses the comment by its remote id alone, without a document or an issue number. The same
  // request is sent again and again below.
  r.issue_ops = std::vector<SyncIssueOperationInput>{TombstoneComment{"c1", std::nullopt, std::nullopt, id, std::nullopt, ""}};
  const std::string path = "/repos/octo/notes/issues/comments/" + std::to_string(id);
  // The 403 is answered in place of the deletion, so the comment is still there. The next apply of
  // the same request is expected to succeed.
  fault("DELETE", path, 403, R"({"message":"Must have admin rights to Repository."})");
  EXPECT_EQ(text(apply(r)), "error: GitHub API DELETE " + fake.api_base() + path +
                                " failed (403): {\"message\":\"Must have admin rights to Repository.\"}");
  EXPECT_EQ(fake.issue_comments("octo", "notes").size(), 1u);
  ASSERT_TRUE(apply(r).ok());
  EXPECT_TRUE(fake.issue_comments("octo", "notes").empty());
  ASSERT_TRUE(apply(r).ok());  // 404: already gone
  vc::testing::FakeFault dropped;
  dropped.drop = true;
  dropped.times = 1;
  // A copy of the settings that points to a port where no server is expected. The connection
  // itself fails, which has a message of its own, different from the one for an answer that broke
  // off.
  GithubSettings closed = settings();
  closed.api_base = "http://127.0.0.1:1";
  EXPECT_THAT(text(github_sync_apply(closed, r)), StartsWith("error: GitHub API request failed: "));
}

// The answer checks of the issue writes.
TEST_F(SyncApply, AnswersWithoutNumberOrId) {
  const std::uint64_t issue = fake.add_issue("octo", "notes", "One", "one");
  const std::uint64_t comment = fake.add_issue_comment("octo", "notes", issue, "x");
  const std::string n = std::to_string(issue);
  // One write and the message expected when its answer lacks a usable number or id.
  struct Case {
    SyncIssueOperationInput op;
    std::string method, path, message;
  };
  // Numbers are given where an update is wanted and left out where a creation is, so each case
  // leads to one method and path.
  const Case cases[] = {
      {UpsertIssue{"d", issue, std::nullopt, "t", "b", std::nullopt}, "PATCH", "/issues/" + n,
       "GitHub did not return updated issue number"},
      {UpsertIssue{"d", std::nullopt, std::nullopt, "t", "b", std::nullopt}, "POST", "/issues",
       "GitHub did not return issue number"},
      {TombstoneIssue{"d", issue, std::nullopt, "b"}, "PATCH", "/issues/" + n, "GitHub did not return closed issue number"},
      {UpsertComment{"c", "d", std::nullopt, issue, std::nullopt, comment, std::nullopt, "b"}, "PATCH",
       "/issues/comments/" + std::to_string(comment), "GitHub did not return updated issue-comment id"},
      {UpsertComment{"c", "d", std::nullopt, issue, std::nullopt, std::nullopt, std::nullopt, "b"}, "POST",
       "/issues/" + n + "/comments", "GitHub did not return issue-comment id"},
  };
  for (const Case &c : cases) {
    // The status is a success, so the content alone is at fault: the number is a string and the id
    // is negative, and neither is accepted. One body serves both kinds of check.
    fault(c.method, "/repos/octo/notes" + c.path, 200, R"({"number":"7","id":-1})");
    SyncApplyRequest r = request_for("notes", {});
    r.issue_ops = std::vector<SyncIssueOperationInput>{c.op};
    EXPECT_EQ(text(apply(r)), "error: " + c.message);
  }
  // An issue number that no longer exists fails with the status; nothing is created.
  SyncApplyRequest r = request_for("notes", {});
  // A number given by the caller is binding. The missing issue is reported and not replaced by a
  // new one.
  r.issue_ops = std::vector<SyncIssueOperationInput>{UpsertIssue{"d", 999, std::nullopt, "t", "b", std::nullopt}};
  EXPECT_THAT(text(apply(r)), HasSubstr("/issues/999 failed (404)"));
  // Still the seeded issue alone: the faulted POST was answered without creating one, and so was
  // the request for 999.
  EXPECT_EQ(fake.issues("octo", "notes").size(), 1u);
}

}  // namespace
}  // namespace vc::sync::github
