/*
 * Runs gitlab_sync_apply against a fake GitLab and checks the answer's text, the project's state
 * afterwards and the requests that were sent. SetUp gives the fake one project with a first
 * commit, request() builds a payload for it, and a test then changes that payload or the fake
 * before it applies. Faults answer a chosen request with a canned reply, and request hooks commit
 * in the middle of an apply to stage a race. The fake goes on recording requests, so a test that
 * looks at the traffic of one call clears the record just before it.
 */
#include "sync/gitlab/apply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/gitlab/command_test_support.h"
#include "sync/gitlab/sync_preview.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::text;

// The same project in two forms: the plain path names it to the fake, while in a URL its slash
// must be written %2F to stay one path segment. Recorded requests carry the /api/v4 part in their
// path; the lines of request_lines() start after it.
constexpr const char *kApplyProject = "group/notes";
constexpr const char *kPrefix = "/api/v4/projects/group%2Fnotes";

using vc::sync::test::comment_marker_text;
using vc::sync::test::workspace_files;
const auto doc_marker = vc::sync::test::document_marker_text;

// The body ends in the document's marker, so a later apply or preview can find the issue without
// its number. The labels are untidy on purpose: " Sync ", "vellumcraft", "sync" must reach GitLab
// as "sync,vellumcraft", trimmed, in lower case and without the repeat.
UpsertIssue upsert_issue(const std::string &doc, std::optional<std::uint64_t> number = std::nullopt) {
  return UpsertIssue{doc, number, std::nullopt, "Title " + doc, "Body " + doc + doc_marker(doc),
                     std::vector<std::string>{" Sync ", "vellumcraft", "sync"}};
}
// Without `issue` the operation has to find the issue through the document, and without `remote`
// it has to look for the comment's marker among the issue's notes. Giving both is the case of a
// page that stored the numbers of an earlier sync.
UpsertComment upsert_comment(const std::string &id, const std::string &doc,
                             std::optional<std::uint64_t> issue = std::nullopt,
                             std::optional<std::uint64_t> remote = std::nullopt) {
  return UpsertComment{id, doc, std::nullopt, issue, std::nullopt, remote, std::nullopt,
                       "Comment " + id + comment_marker_text(id, doc)};
}

// Each test starts from a project of its own with one commit on main, whose id is kept in `head`.
// Tests compare against `head` to tell whether a sync has moved the branch.
struct GitlabSyncApply : test::GitlabCommandTest {
  std::string head;
  void SetUp() override {
    GitlabCommandTest::SetUp();
    // A skip in the base SetUp ends that function but not this one, so the fake must not be
    // touched after it.
    if (IsSkipped()) return;
    fake.add_group("group", "Group", "jdoe", 40);
    fake.add_project("group", "notes");
    // One file for each fate in a sync: README.md is in no payload and must survive, old.md is
    // there to be deleted, and manifest.json exists already, so writing it has to be an update and
    // not a create.
    head = fake.commit(kApplyProject, "main",
                       {{"README.md", "# Notes\n"}, {".vellumcraft/docs/old.md", "old"},
                        {".vellumcraft/manifest.json", "{}"}});
  }
  // The spaces around owner and repo make every apply built from this also prove that both are
  // trimmed. The expected head is left at its default, so a test that wants the stale check sets
  // it.
  SyncApplyRequest request(std::vector<RepoFileInput> files = workspace_files()) const {
    SyncApplyRequest r;
    r.owner = " group ";
    r.repo = "notes ";
    r.files = std::move(files);
    return r;
  }
  Result<OrderedJson> apply(const SyncApplyRequest &r) { return gitlab_sync_apply(settings(), r); }
  // Keeps the order of sending. Note requests are included, since their paths lie below
  // /issues/<number>.
  std::vector<std::string> issue_requests() const {
    std::vector<std::string> out;
    for (const std::string &line : request_lines()) {
      if (line.find("/issues") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // The branch must exist, as the result is dereferenced without a check.
  std::string current() const { return *fake.branch_head(kApplyProject, "main"); }
  // Answers one matching request with a redirect to a local port that is not the fake's, which
  // makes the call fail without a GitLab status to report. It is used up after one request, so the
  // same call made again reaches the fake.
  void away(const std::string &method, const std::string &path) {
    vc::testing::FakeFault f;
    f.status = 307;
    f.headers = {{"Location", "http://127.0.0.1:9/"}};
    f.times = 1;
    fake.inject(method, path, f);
  }
};

// Preview, apply, then apply again with the numbers the first apply gave:
// the second writes the same issues and notes instead of new ones.
TEST_F(GitlabSyncApply, RoundTrip) {
  // Becomes issue 1. It starts closed and with the label "x", so the upsert has to reopen it and
  // replace its labels, not merely change its text.
  const std::uint64_t d1 = fake.add_issue(kApplyProject, "Old one", "Old" + doc_marker("d1"), {"x"}, "closed");
  fake.add_issue(kApplyProject, "Nine", "Nine" + doc_marker("d9"));
  // A note an earlier try wrote whose answer never came back, and one to delete.
  const std::uint64_t lost = fake.add_note(kApplyProject, d1, "Comment c2 (first try)" + comment_marker_text("c2", "d1"));
  const std::uint64_t doomed = fake.add_note(kApplyProject, d1, "to delete");
  // The preview supplies the head the apply is checked against, as the page would do it.
  const auto seen = gitlab_sync_preview(settings(), "group", "notes", std::nullopt, std::nullopt);
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ((*seen)["headSha"], head);

  SyncApplyRequest r = request();
  r.comment_mode = "discussions";  // GitLab has issues and notes only
  r.expected_head_sha = (*seen)["headSha"].get<std::string>();
  r.commit_message = "  Sync from the test  ";
  // Four kinds of deletion: a path with spaces that is trimmed and deleted, a path the same
  // payload writes, where the write wins, a path the branch does not have, which is dropped, and
  // an empty one, which is ignored.
  r.delete_paths = std::vector<std::string>{" .vellumcraft/docs/old.md ", ".vellumcraft/docs/one.md", "missing.md", ""};
  // The order matters: c1 goes on an issue that exists only once the d2 operation before it has
  // run. The skipped operations stand among working ones to show that a skip neither ends the
  // phase nor adds a mapping.
  r.issue_ops = std::vector<SyncIssueOperationInput>{
      upsert_issue("d1"),                                     // found by its marker: updated and reopened
      upsert_issue("d2"),                                     // new
      upsert_comment("c1", "d2"),                             // on the issue just made
      upsert_comment("c2", "d1"),                             // found by its marker: updated
      TombstoneIssue{"d9", std::nullopt, std::nullopt, "Deleted" + doc_marker("d9")},
      TombstoneComment{"c3", d1, std::nullopt, doomed, std::nullopt, "unused"},
      TombstoneComment{"c4", d1, std::nullopt, std::nullopt, std::nullopt, "skipped: no note id"},
      TombstoneIssue{"d-none", std::nullopt, std::nullopt, "skipped: no issue"},
      upsert_comment("c5", "d-none"),                         // skipped: no issue
  };
  // Drops the preview's requests, which would otherwise show up in the exact request list below.
  fake.clear_requests();
  const auto applied = apply(r);
  ASSERT_TRUE(applied.ok()) << applied.error();
  const std::string synced = current();
  EXPECT_NE(synced, head);
  // The project already had issues 1 and 2, so the new one gets 3. The fake's list is in number
  // order from index 0, hence d2 - 1 below.
  const std::uint64_t d2 = 3;
  const std::uint64_t c1 = fake.issues(kApplyProject)[d2 - 1].notes.at(0).id;
  // Compared as text, so the order of members and entries counts too. Documents follow the order
  // of their operations, the closed d9 included; the deleted comment c3 and the skipped operations
  // give no entry.
  EXPECT_EQ(text(applied), R"({"ok":true,"defaultBranch":"main","headSha":")" + synced +
                               R"(","issueMappings":{"documents":[{"documentId":"d1","issueNumber":1},)"
                               R"({"documentId":"d2","issueNumber":3},{"documentId":"d9","issueNumber":2}],)"
                               R"("comments":[{"commentId":"c1","issueNumber":3,"remoteCommentId":)" +
                               std::to_string(c1) + R"(},{"commentId":"c2","issueNumber":1,"remoteCommentId":)" +
                               std::to_string(lost) + "}]}}");

  // The files: one commit on top of the previewed head.
  EXPECT_EQ(fake.commit_info(synced)->first, "Sync from the test");
  // Exactly one parent, the previewed head: all writes and deletions went into a single commit.
  EXPECT_EQ(fake.commit_info(synced)->second, std::vector<std::string>{head});
  EXPECT_EQ(fake.files_at(kApplyProject, "main"),
            (std::map<std::string, std::string>{{".vellumcraft/docs/one.md", "# One\n"},
                                                {".vellumcraft/manifest.json", workspace_files()[0].content},
                                                {".vellumcraft/workspace.json", workspace_files()[1].content},
                                                {"README.md", "# Notes\n"}}));
  // The issues and notes as GitLab keeps them.
  const auto issues = fake.issues(kApplyProject);
  // Still three: the operations for d-none created nothing.
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].state, "opened");
  EXPECT_EQ(issues[0].title, "Title d1");
  // The old label "x" is gone, since an upsert sends the full label list.
  EXPECT_EQ(issues[0].labels, (std::vector<std::string>{"sync", "vellumcraft"}));
  ASSERT_EQ(issues[0].notes.size(), 1u);  // the lost note updated, the doomed one deleted
  EXPECT_EQ(issues[0].notes[0].id, lost);
  EXPECT_EQ(issues[0].notes[0].body, "Comment c2" + comment_marker_text("c2", "d1"));
  EXPECT_EQ(issues[1].state, "closed");
  // Closing sends a description and a state but no title, so the title stays.
  EXPECT_EQ(issues[1].title, "Nine");
  EXPECT_EQ(issues[1].description, "Deleted" + doc_marker("d9"));
  EXPECT_EQ(issues[2].description, "Body d2" + doc_marker("d2"));
  ASSERT_EQ(issues[2].notes.size(), 1u);
  EXPECT_EQ(issues[2].notes[0].body, "Comment c1" + comment_marker_text("c1", "d2"));
  // The requests of the issue phase: the listing first; the notes of an
  // existing issue are read once, a new issue's never.
  EXPECT_THAT(issue_requests(),
              ElementsAre("GET /projects/group%2Fnotes/issues?state=all&per_page=100&page=1",
                          "PUT /projects/group%2Fnotes/issues/1", "POST /projects/group%2Fnotes/issues",
                          "POST /projects/group%2Fnotes/issues/3/notes",
                          "GET /projects/group%2Fnotes/issues/1/notes?per_page=100&page=1",
                          "PUT /projects/group%2Fnotes/issues/1/notes/" + std::to_string(lost),
                          "PUT /projects/group%2Fnotes/issues/2",
                          "DELETE /projects/group%2Fnotes/issues/1/notes/" + std::to_string(doomed)));
  const auto requests = fake.requests();
  // Gives the body of the first request with this method and path, or an empty string when there
  // was none, which then fails the comparison.
  const auto body_of = [&](const std::string &method, const std::string &path) {
    for (const auto &q : requests) {
      if (q.method == method && q.path == path) return q.body;
    }
    return std::string();
  };
  // The members come in alphabetical order. "reopen" is expected because the issue was closed; the
  // closing request further down has neither title nor labels.
  EXPECT_EQ(body_of("PUT", std::string(kPrefix) + "/issues/1"),
            R"({"description":")" + test::json_escaped("Body d1" + doc_marker("d1")) +
                R"(","labels":"sync,vellumcraft","state_event":"reopen","title":"Title d1"})");
  EXPECT_EQ(body_of("PUT", std::string(kPrefix) + "/issues/2"),
            R"({"description":")" + test::json_escaped("Deleted" + doc_marker("d9")) + R"(","state_event":"close"})");

  // The next sync, with the numbers the first one answered: all updates.
  SyncApplyRequest again = request();
  again.expected_head_sha = synced;
  // Every operation now carries its number, and the counts below show that nothing was created a
  // second time.
  again.issue_ops = std::vector<SyncIssueOperationInput>{
      upsert_issue("d1", 1), upsert_issue("d2", d2), upsert_comment("c1", "d2", d2, c1),
      upsert_comment("c2", "d1", 1, lost)};
  fake.clear_requests();
  const auto second = apply(again);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ((*second)["headSha"], current());
  EXPECT_EQ(fake.issues(kApplyProject).size(), 3u);
  EXPECT_EQ(fake.issues(kApplyProject)[0].notes.size(), 1u);
  EXPECT_EQ(fake.issues(kApplyProject)[2].notes.size(), 1u);
  OrderedJson mappings = (*applied)["issueMappings"];
  // Index 2 is the third document entry, d9. Without it the first answer must equal the second,
  // order included.
  mappings["documents"].erase(2);  // d9 was closed by the first sync only
  EXPECT_EQ(dump_json((*second)["issueMappings"]), dump_json(mappings));
  // Every file is an update that names the file's last commit.
  for (const auto &q : fake.requests()) {
    // The other requests of the apply have no actions; just the commit request is examined.
    if (q.method != "POST" || !q.path.ends_with("/repository/commits")) continue;
    const Json body = parse_json(q.body).value();
    // No commit message was given this time, so the default one with its Unix time is used; the
    // prefix alone is compared because the time varies.
    EXPECT_THAT(body["commit_message"].get<std::string>(), StartsWith("vellumcraft sync unix-"));
    for (const Json &action : body["actions"]) {
      EXPECT_EQ(action["action"], "update");
      // The first sync wrote every file of this payload, so `synced` is the last commit of each.
      // GitLab refuses an update when the file has changed since the commit named here, which is
      // what catches a race.
      EXPECT_EQ(action["last_commit_id"], synced);
    }
  }
}

// The checks before any request, in step order; nothing reaches GitLab.
TEST_F(GitlabSyncApply, Validation) {
  struct Case {
    std::string owner;
    std::vector<RepoFileInput> files;
    std::optional<std::vector<std::string>> deletes;
    std::optional<std::vector<SyncIssueOperationInput>> ops;
    std::optional<std::string> root;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {" ", workspace_files(), std::nullopt, std::nullopt, std::nullopt, "Owner and repo are required"},
      {"group", {}, std::vector<std::string>{}, std::vector<SyncIssueOperationInput>{}, std::nullopt,
       "No files, deletions, or issue operations to sync"},
      {"group", {}, std::nullopt, std::nullopt, std::nullopt, "No files, deletions, or issue operations to sync"},
      {"group", {{".vellumcraft/manifest.json", ""}, {" \t", "x"}}, std::nullopt, std::nullopt, std::nullopt,
       "One or more files had an empty path"},
      {"group", {{" docs/a.md", "1"}, {"docs/a.md  ", "2"}}, std::nullopt, std::nullopt, std::nullopt,
       "Duplicate file path in sync payload: docs/a.md"},
      {"group", {{"docs/a.md", "1"}}, std::nullopt, std::nullopt, std::nullopt, "Sync payload missing root metadata files"},
      {"group", workspace_files(), std::nullopt, std::nullopt, std::string("team/ws"),
       "Sync payload missing root metadata files"},
  };
  for (const Case &c : cases) {
    SyncApplyRequest r = request(c.files);
    r.owner = c.owner;
    r.delete_paths = c.deletes;
    r.issue_ops = c.ops;
    r.remote_root = c.root;
    EXPECT_EQ(text(apply(r)), "error: " + c.expected) << c.expected;
  }
  // Looked at once after the loop, so it covers every row: a single request sent by one of them
  // would fail it.
  EXPECT_TRUE(request_lines().empty());
  // A root written with a trailing slash is that folder.
  SyncApplyRequest r = request(workspace_files("team/ws"));
  r.remote_root = " team/ws/ ";
  EXPECT_TRUE(apply(r).ok());
}

// Goes through four cases on one project: an expected head that never matched, a race on a file
// the sync writes, a race on another file, and no expected head. Each builds on the branch as the
// case before left it.
TEST_F(GitlabSyncApply, StaleHeadWritesNothing) {
  fake.add_issue(kApplyProject, "One", "One" + doc_marker("d1"));
  SyncApplyRequest r = request();
  r.issue_ops = std::vector<SyncIssueOperationInput>{upsert_issue("d1"), upsert_issue("d2")};
  // The state before any sync: one issue with its old title and the first manifest. A partly run
  // sync would change at least one of them.
  const auto untouched = [&] {
    EXPECT_EQ(fake.issues(kApplyProject).size(), 1u);
    EXPECT_EQ(fake.issues(kApplyProject)[0].title, "One");
    EXPECT_EQ(fake.file_at(kApplyProject, "main", ".vellumcraft/manifest.json"), "{}");
  };
  // Compared exactly: letter case counts.
  std::string upper = head;
  // The cast matters because std::toupper is undefined for a negative char.
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r.expected_head_sha = upper;
  fake.clear_requests();
  EXPECT_EQ(text(apply(r)), "error: STALE_HEAD: Remote branch has moved (current: " + head + ", expected: " + upper +
                                "). Please refresh preview.");
  EXPECT_EQ(request_lines().size(), 2u);  // the project and its branch
  untouched();

  // The head moves after the check, before the commit: a collaborator
  // changes the manifest the sync rewrites. GitLab refuses the commit.
  r.expected_head_sha = head;
  std::string theirs;
  // The tree is read after the head check and before the commit, so committing at that moment
  // lands between the two. `theirs` being empty keeps the hook to a single commit even if the tree
  // is read in several pages.
  fake.on_request([&](const vc::testing::FakeRequest &q) {
    if (q.method == "GET" && q.path.ends_with("/repository/tree") && theirs.empty()) {
      theirs = fake.commit(kApplyProject, "main", {{".vellumcraft/manifest.json", "theirs"}});
    }
  });
  const std::string raced = text(apply(r));
  // Removes the hook, so that the following steps run without a rival commit.
  fake.on_request({});
  // The message names the rival's commit as current. The check had still seen the old head, so the
  // branch is read again after GitLab refuses the commit.
  EXPECT_EQ(raced, "error: STALE_HEAD: Remote branch has moved (current: " + theirs + ", expected: " + head +
                       "). Please refresh preview.");
  EXPECT_EQ(current(), theirs);
  EXPECT_EQ(fake.file_at(kApplyProject, "main", ".vellumcraft/manifest.json"), "theirs");
  EXPECT_EQ(fake.issues(kApplyProject).size(), 1u);
  EXPECT_EQ(fake.issues(kApplyProject)[0].title, "One");

  // A collaborator's commit of other files only is kept: the sync's commit
  // goes on top of it and writes over nothing of theirs.
  r.expected_head_sha = theirs;
  std::string other;
  fake.on_request([&](const vc::testing::FakeRequest &q) {
    // This hook fires later than the first one, when the commit request itself arrives, so the
    // payload was built without any knowledge of `other`.
    if (q.method == "POST" && q.path.ends_with("/repository/commits") && other.empty()) {
      other = fake.commit(kApplyProject, "main", {{"their-notes.md", "t"}});
    }
  });
  const auto applied = apply(r);
  fake.on_request({});
  ASSERT_TRUE(applied.ok()) << applied.error();
  // The parent is `other` and not the expected head `theirs`: the commit went onto the branch as
  // it stood when GitLab made it.
  EXPECT_EQ(fake.commit_info(current())->second, std::vector<std::string>{other});
  EXPECT_EQ(fake.file_at(kApplyProject, "main", "their-notes.md"), "t");

  // An empty expected head turns the check off.
  r.expected_head_sha = "";
  r.issue_ops.reset();
  EXPECT_TRUE(apply(r).ok());
}

TEST_F(GitlabSyncApply, WithoutFileChanges) {
  // Deletions of white space only: no commit, no operations, the head as read.
  SyncApplyRequest r = request({});
  // An empty deletion list is refused as nothing to sync, but this one passes: the entries are
  // counted before they are cleaned, and the cleaning then leaves none.
  r.delete_paths = std::vector<std::string>{"  ", "\t"};
  fake.clear_requests();
  EXPECT_EQ(text(apply(r)), R"({"ok":true,"defaultBranch":"main","headSha":")" + head +
                                R"(","issueMappings":{"documents":[],"comments":[]}})");
  // The project and its branch, and nothing more: neither the tree nor the issues are read when
  // there is no work for them.
  EXPECT_EQ(request_lines().size(), 2u);
  // A deletion of a path the branch does not have leaves nothing to commit.
  r.delete_paths = std::vector<std::string>{"missing.md"};
  EXPECT_EQ(text(apply(r)), "error: No file actions to commit");
  // Operations only: the issues are listed, no commit is made.
  r.delete_paths.reset();
  r.issue_ops = std::vector<SyncIssueOperationInput>{upsert_issue("d1"), upsert_comment("c1", "d1")};
  fake.clear_requests();
  const auto applied = apply(r);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ((*applied)["headSha"], head);
  EXPECT_EQ(current(), head);
  // There is no GET of the notes: an issue made in the same run cannot hold an earlier try of the
  // comment.
  EXPECT_THAT(issue_requests(), ElementsAre(HasSubstr("/issues?state=all"), "POST /projects/group%2Fnotes/issues",
                                            "POST /projects/group%2Fnotes/issues/1/notes"));
  // A branch that does not exist ends the command.
  r.branch = "nope";
  EXPECT_EQ(text(apply(r)), "error: Branch `nope` does not exist on GitLab");
}

TEST_F(GitlabSyncApply, OperationFailures) {
  // Issue 1 with one note that carries no marker. A comment upsert without a note id therefore
  // finds no match and has to POST.
  const std::uint64_t one = fake.add_issue(kApplyProject, "One", "One" + doc_marker("d1"));
  const std::uint64_t note = fake.add_note(kApplyProject, one, "note");
  // One operation, the request whose answer is replaced, that answer, and the error the whole
  // apply must end with.
  struct Case {
    SyncIssueOperationInput op;
    std::string method, path;
    int status;
    std::string body;
    std::string expected;
  };
  const std::string issues = std::string(kPrefix) + "/issues";
  const std::string notes = issues + "/1/notes";
  // A success status is not enough: an answer without a whole-number iid, or with just an "id" for
  // an issue, is an error. A stored number is used as it stands: 404 on note 77 or issue 9 is
  // reported, with no search by marker and no new issue or note. Status 499 has no standard reason
  // phrase and shows the text used then.
  const std::vector<Case> cases = {
      {upsert_issue("d2"), "POST", issues, 201, "{}", "GitLab did not return issue iid"},
      {upsert_issue("d1"), "PUT", issues + "/1", 200, R"({"iid":0.5})", "GitLab did not return updated issue iid"},
      {TombstoneIssue{"d1", std::nullopt, std::nullopt, "gone"}, "PUT", issues + "/1", 200, R"({"id":4})",
       "GitLab did not return closed issue iid"},
      {upsert_comment("c1", "d1", 1), "POST", notes, 201, R"({"body":"x"})", "GitLab did not return note id"},
      {upsert_comment("c1", "d1", 1, 77), "PUT", notes + "/77", 404, R"({"message":"404 Note Not Found"})",
       R"(GitLab API request failed (404): {"message":"404 Note Not Found"})"},
      {upsert_issue("d1", 9), "PUT", issues + "/9", 404, R"({"message":"404 Issue Not Found"})",
       R"(GitLab API request failed (404): {"message":"404 Issue Not Found"})"},
      {TombstoneComment{"c1", 1, std::nullopt, note, std::nullopt, ""}, "DELETE", notes + "/" + std::to_string(note),
       403, R"({"message":"403 Forbidden"})", "Failed to delete GitLab note: 403 Forbidden"},
      {TombstoneComment{"c1", 1, std::nullopt, note, std::nullopt, ""}, "DELETE", notes + "/" + std::to_string(note),
       499, "", "Failed to delete GitLab note: 499 <unknown status code>"},
      {upsert_comment("c1", "d1"), "GET", notes, 500, "down", "Failed to list GitLab issue notes (500): down"},
  };
  // The rows share one project. A canned answer takes the place of the fake's own handling, so no
  // row changes the issue or its note for the next.
  for (const Case &c : cases) {
    fault(c.method, c.path, c.status, c.body);
    SyncApplyRequest r = request({});
    r.issue_ops = std::vector<SyncIssueOperationInput>{c.op};
    EXPECT_EQ(text(apply(r)), "error: " + c.expected);
  }
  // A delete that cannot be sent.
  away("DELETE", notes + "/" + std::to_string(note));
  SyncApplyRequest r = request({});
  r.issue_ops = std::vector<SyncIssueOperationInput>{TombstoneComment{"c1", 1, std::nullopt, note, std::nullopt, ""}};
  // No status in brackets follows the words here, which sets a failed call apart from an answer
  // GitLab gave.
  EXPECT_THAT(text(apply(r)), StartsWith("error: GitLab API request failed: "));
  EXPECT_EQ(fake.issues(kApplyProject)[0].notes.size(), 1u);
  // A note GitLab no longer has counts as deleted (a retry after a lost answer).
  EXPECT_TRUE(apply(r).ok());
  EXPECT_TRUE(fake.issues(kApplyProject)[0].notes.empty());
  EXPECT_TRUE(apply(r).ok());

  // The operations before a failure stay; the message is GitLab's alone,
  // and the next preview finds what was written through its marker.
  fault("POST", notes, 500, "boom");
  // The first operation creates issue 2 and the second fails. The count of 2 below also shows that
  // the d2 row earlier left nothing behind.
  r.issue_ops = std::vector<SyncIssueOperationInput>{upsert_issue("d3"), upsert_comment("c9", "d1")};
  EXPECT_EQ(text(apply(r)), "error: GitLab API request failed (500): boom");
  EXPECT_EQ(fake.issues(kApplyProject).size(), 2u);
  const auto seen = gitlab_sync_preview(settings(), " group ", "notes ", std::nullopt, std::nullopt);
  ASSERT_TRUE(seen.ok()) << seen.error();
  bool found = false;
  for (const auto &issue : (*seen)["remoteIssues"]) {
    // Number and marker together: the marker has to be at the very end of the body as GitLab gives
    // it back.
    found = found || (issue["number"] == 2 && issue["body"].get<std::string>().ends_with(doc_marker("d3")));
  }
  EXPECT_TRUE(found) << dump_json((*seen)["remoteIssues"]);

  // The issue listing fails after the commit: the commit stays.
  fault("GET", issues, 502, "bad gateway");
  SyncApplyRequest with_files = request();
  // An empty list, not an absent one: it still starts the issue phase, so the listing is requested
  // and can fail after the commit.
  with_files.issue_ops = std::vector<SyncIssueOperationInput>{};
  EXPECT_EQ(text(apply(with_files)), "error: Failed to list GitLab issues (502): bad gateway");
  EXPECT_NE(current(), head);
  EXPECT_EQ(fake.file_at(kApplyProject, "main", ".vellumcraft/docs/one.md"), "# One\n");
}

}  // namespace
}  // namespace vc::sync::gitlab
