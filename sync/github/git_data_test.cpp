/*
 * Covers writing a commit through GitHub's Git endpoints, on fixed JSON and then end to end
 * against a fake server. The GitData tests compare request bodies and answer reading without any
 * request. The GitDataFake tests run the steps through `write`, then inspect the branch, its files
 * and the order of requests. `write` works from the head recorded in SetUp, so a branch that moves
 * meanwhile is noticed only by the final reference update.
 */
#include "sync/github/git_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"
#include "sync/github/repo_reads.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Folds success and failure into one text, "ok" or the message, so a single comparison prints the
// actual error when it fails. The template below does the same for results that carry a value.
std::string err(const Status &s) { return s.ok() ? "ok" : s.error(); }
template <class T>
std::string err(const Result<T> &r) {
  return r.ok() ? "ok" : r.error();
}

// The whole serialized text is compared, so key order counts, and so does the absence of
// `base_tree`.
TEST(GitData, RequestBodies) {
  // Deletions are trimmed and blanks dropped; written files keep their path.
  EXPECT_EQ(dump_json(tree_request_body("base1", {{" a.md", "b1"}}, {"  docs/old.md ", "   "})),
            R"({"base_tree":"base1","tree":[{"mode":"100644","path":" a.md","sha":"b1","type":"blob"},)"
            R"({"mode":"100644","path":"docs/old.md","sha":null,"type":"blob"}]})");
  // With nothing to write the `tree` key is still sent, as an empty array.
  EXPECT_EQ(dump_json(tree_request_body("", {}, {})), R"({"tree":[]})");
  EXPECT_EQ(dump_json(commit_request_body("m", "t1", "p1")), R"({"message":"m","parents":["p1"],"tree":"t1"})");
  // The marker text and the empty text both mean that there is no parent.
  EXPECT_EQ(dump_json(commit_request_body("m", "t1", "EMPTY_REPO")), R"({"message":"m","parents":[],"tree":"t1"})");
  EXPECT_EQ(dump_json(commit_request_body("m", "t1", "")), R"({"message":"m","parents":[],"tree":"t1"})");
}

TEST(GitData, AnswerReading) {
  const auto base = [](const char *json) { return err(base_tree_answer(OrderedJson::parse(json))); };
  EXPECT_EQ(base(R"({"tree":{"sha":"t9"}})"), "ok");
  EXPECT_EQ(*base_tree_answer(OrderedJson::parse(R"({"tree":{"sha":"t9"}})")), "t9");
  // In order: a tree that is text, a numeric SHA, an empty SHA, an array and a null. Each gives
  // the same message and none may crash the reader.
  for (const char *bad : {R"({"tree":"t9"})", R"({"tree":{"sha":7}})", R"({"tree":{"sha":""}})", "[]", "null"}) {
    EXPECT_EQ(base(bad), "Failed to resolve base tree SHA") << bad;
  }
  EXPECT_EQ(err(sha_answer(OrderedJson::parse(R"({"sha":""})"), "GitHub did not return blob SHA")),
            "GitHub did not return blob SHA");
  EXPECT_EQ(err(update_ref_answer("main", 422, "{\"message\":\"Update is not a fast forward\"}")),
            "Failed to update GitHub ref (main): {\"message\":\"Update is not a fast forward\"}");
  // 204 has an empty body and still succeeds, as the range check looks at the status alone.
  EXPECT_EQ(err(update_ref_answer("main", 204, "")), "ok");
}

struct GitDataFake : test::GithubCommandTest {
  void SetUp() override {
    test::GithubCommandTest::SetUp();
    // The base class may have skipped the test, in which case the fake must not be used.
    if (IsSkipped()) return;
    fake.add_repo("octo", "notes");
    // Committed directly in the fake, so it leaves no entry in the request log.
    head = fake.commit("octo", "notes", "main", {{"keep.md", "k"}, {"docs/old.md", "old"}});
    // Held in an optional so that it can be built here, after the skip check.
    client.emplace(std::move(github_client()).value());
  }
  // The four steps on top of the branch head read before.
  Result<std::string> write(const std::vector<RepoFileInput> &files, const std::vector<std::string> &deletions,
                            const std::string &branch = "main") {
    // `head` is used for the base tree and again as the parent, as in github_commit_files.
    // `branch` can name another branch than the one `head` came from, which the creation test
    // relies on.
    VC_TRY(const std::string base, github_base_tree(*client, settings(), test::kToken, "octo", "notes", head));
    VC_TRY(const std::string tree,
           github_create_tree(*client, settings(), test::kToken, "octo", "notes", base, files, deletions));
    VC_TRY(const std::string commit,
           github_create_commit(*client, settings(), test::kToken, "octo", "notes", "msg", tree, head));
    VC_TRY_STATUS(github_update_ref(*client, settings(), test::kToken, "octo", "notes", branch, commit));
    return commit;
  }
  std::string head;
  std::optional<HttpClient> client;
};

TEST_F(GitDataFake, OneCommitWithFilesAndDeletions) {
  // One new file, one replaced and one deletion whose path needs trimming, all in a single commit.
  const auto commit = write({{"docs/new.md", "héllo"}, {"keep.md", "k2"}}, {"  docs/old.md "});
  ASSERT_TRUE(commit.ok()) << commit.error();
  EXPECT_EQ(fake.branch_head("octo", "notes", "main"), *commit);
  // Comparing the full file map also proves that docs/old.md is gone.
  EXPECT_EQ(fake.files_at("octo", "notes", "main"),
            (std::map<std::string, std::string>{{"docs/new.md", "héllo"}, {"keep.md", "k2"}}));
  EXPECT_THAT(fake.parents_of("octo", "notes", *commit), ElementsAre(head));
  const std::string r = "/repos/octo/notes/git/";
  // Two files mean two blob requests, six requests in all. The indexes below depend on this order:
  // 1 is the first blob, 5 the branch move.
  EXPECT_THAT(request_lines(), ElementsAre("GET " + r + "commits/" + head, "POST " + r + "blobs", "POST " + r + "blobs",
                                           "POST " + r + "trees", "POST " + r + "commits", "PATCH " + r + "refs/heads/main"));
  // Contents travel as text, not Base64; the move is never forced.
  EXPECT_EQ(fake.requests()[1].body, R"({"content":"héllo","encoding":"utf-8"})");
  EXPECT_THAT(fake.requests()[5].body, HasSubstr(R"("force":false)"));
}

TEST_F(GitDataFake, EmptyRepositoryMarkerSendsNothing) {
  const auto base = github_base_tree(*client, settings(), test::kToken, "octo", "notes", "EMPTY_REPO");
  ASSERT_TRUE(base.ok());
  // The empty text is a success value here, not a failure to find the tree.
  EXPECT_EQ(*base, "");
  EXPECT_TRUE(fake.requests().empty());
}

// A collaborator's commit that lands between the read of the head and the
// move of the branch is kept: the move is refused as no fast-forward.
TEST_F(GitDataFake, HeadMovedBetweenReadAndMoveIsRefused) {
  std::string theirs;
  fake.on_request([&](const vc::testing::FakeRequest &r) {
    // Fires when the commit object is requested, which is after the base tree was read and before
    // the branch moves. The check on `theirs` lets it happen once.
    if (r.method == "POST" && r.path == "/repos/octo/notes/git/commits" && theirs.empty()) {
      theirs = fake.commit("octo", "notes", "main", {{"theirs.md", "t"}});
    }
  });
  // This commit's parent is still the old head, while the branch already points to `theirs`, so it
  // is no descendant of the tip.
  const auto commit = write({{"mine.md", "m"}}, {});
  EXPECT_THAT(err(commit), HasSubstr("Failed to update GitHub ref (main): {\"message\":\"Update is not a fast forward\""));
  EXPECT_EQ(fake.branch_head("octo", "notes", "main"), theirs);
  EXPECT_EQ(fake.file_at("octo", "notes", "main", "theirs.md"), "t");
  EXPECT_EQ(fake.file_at("octo", "notes", "main", "mine.md"), std::nullopt);
}

TEST_F(GitDataFake, FailuresOfEachStep) {
  // A blob answer without a SHA ends before the tree request.
  fault("POST", "/repos/octo/notes/git/blobs", 201, R"({"url":"x"})");
  EXPECT_EQ(err(write({{"a.md", "a"}}, {})), "GitHub did not return blob SHA");
  EXPECT_EQ(request_lines().back(), "POST /repos/octo/notes/git/blobs");
  // With no files there are no blob requests, so the chain goes from the base tree straight to
  // this fault. Each fault must be used up by one call, or the next case would stop at the earlier
  // step.
  fault("POST", "/repos/octo/notes/git/trees", 201, R"({"sha":""})");
  EXPECT_EQ(err(write({}, {})), "GitHub did not return new tree SHA");
  fault("POST", "/repos/octo/notes/git/commits", 201, R"({})");
  EXPECT_EQ(err(write({}, {})), "GitHub did not return new commit SHA");
  fault("GET", "/repos/octo/notes/git/commits/" + head, 200, R"({"tree":"abc"})");
  EXPECT_EQ(err(write({}, {})), "Failed to resolve base tree SHA");
  // A refused move names the branch and carries the body, cut to an
  // excerpt; a body that cannot be read leaves nothing after the colon.
  fault("PATCH", "/repos/octo/notes/git/refs/heads/main", 422, std::string(500, 'x'));
  // The 500 characters are cut to kErrorExcerptBytes, and the dots mark the cut.
  EXPECT_EQ(err(write({}, {})), "Failed to update GitHub ref (main): " + std::string(kErrorExcerptBytes, 'x') + "...");
  vc::testing::FakeFault dropped;
  dropped.status = 422;
  // The status still arrives but the body does not, so the message is that of a refused move and
  // not of a failed request.
  dropped.drop = true;
  dropped.times = 1;
  fake.inject("PATCH", "/repos/octo/notes/git/refs/heads/main", dropped);
  EXPECT_EQ(err(write({}, {})), "Failed to update GitHub ref (main): ");
  // Nothing of this reached the branch; a request without any answer is a
  // transport failure.
  EXPECT_EQ(fake.branch_head("octo", "notes", "main"), head);
  // Points the client at a port where no server is expected, so that no response head arrives at
  // all.
  GithubSettings closed = settings();
  closed.api_base = "http://127.0.0.1:1";
  EXPECT_THAT(err(github_update_ref(*client, closed, test::kToken, "octo", "notes", "main", head)),
              ::testing::StartsWith("GitHub API request failed: "));
}

TEST_F(GitDataFake, MissingBranchIsCreated) {
  // Only the PATCH is answered by the fault; the POST that creates the reference reaches the fake
  // itself. The slash in the name checks that it stays a separator in the URL.
  fault("PATCH", "/repos/octo/notes/git/refs/heads/site/pages", 404, R"({"message":"Not Found"})");
  const auto commit = write({{"index.html", "<p>"}}, {}, "site/pages");
  ASSERT_TRUE(commit.ok()) << commit.error();
  EXPECT_EQ(fake.branch_head("octo", "notes", "site/pages"), *commit);
  // The last request is the creation, with the full reference name and the commit that the refused
  // PATCH had carried.
  EXPECT_EQ(fake.requests().back().body, R"({"ref":"refs/heads/site/pages","sha":")" + *commit + "\"}");
}

}  // namespace
}  // namespace vc::sync::github
