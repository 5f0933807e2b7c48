#include "sync/gitlab/commit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_gitlab.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vc::testing::FakeFault;
using vc::testing::FakeGitlab;

constexpr const char *kCommitPat = "glpat-committoken00000000000";
constexpr const char *kNotesProject = "group/notes";
constexpr const char *kTree = "/api/v4/projects/group%2Fnotes/repository/tree";
constexpr const char *kNotesCommits = "/api/v4/projects/group%2Fnotes/repository/commits";

struct GitlabCommit : ::testing::Test {
  FakeGitlab fake;
  GitlabSettings settings = gitlab_settings_for(fake.web_base());
  HttpClient client = gitlab_client(std::chrono::milliseconds(3000)).value();
  const GitlabToken token{GitlabToken::Kind::Pat, kCommitPat};
  std::string head;
  void SetUp() override {
    fake.add_user("jdoe", "Jane Doe", kCommitPat);
    fake.add_group("group", "Group", "jdoe", 40);
    fake.add_project("group", "notes");
    head = fake.commit(kNotesProject, "main", {{"docs/a.md", "a"}, {"docs/b.md", "b"}, {"keep.md", "k"}});
  }
  void fault(const std::string &method, const std::string &path, int status, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    FakeFault f;
    f.status = status;
    f.body = std::move(body);
    f.headers = std::move(headers);
    f.times = 1;
    fake.inject(method, path, f);
  }
  Result<std::string> commit(const std::vector<RepoFileInput> &files, const std::vector<std::string> &deletions,
                             const std::optional<HeadGuard> &guard = std::nullopt, const std::string &branch = "main") {
    return gitlab_commit_files(client, settings, token, kNotesProject, branch, "sync", files, deletions, guard);
  }
  // The actions of the last commit request.
  Json posted_actions() const {
    for (const auto &r : fake.requests()) {
      if (r.method == "POST" && r.path == kNotesCommits) return parse_json(r.body).value()["actions"];
    }
    return nullptr;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto &r : fake.requests()) out.push_back(r.method + " " + r.path.substr(7) + (r.query.empty() ? "" : "?" + r.query));
    return out;
  }
  HeadGuard guard_at(const std::string &checked) const {
    return HeadGuard{checked, [](const std::string &current) { return Error::failed_precondition("moved to " + current); }};
  }
};

TEST_F(GitlabCommit, FilesBecomeCreateOrUpdateAndDeletionsOfExistingFilesDelete) {
  const auto made = commit({{" docs/a.md ", "A2"}, {"docs/new.md", "n"}, {"  ", "skipped"}},
                           {"docs/b.md", " docs ", "gone.md", "  "});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(fake.branch_head(kNotesProject, "main"), *made);
  EXPECT_EQ(fake.commit_info(*made)->first, "sync");
  EXPECT_EQ(fake.commit_info(*made)->second, std::vector<std::string>{head});
  EXPECT_EQ(dump_json(posted_actions()),
            R"([{"action":"update","content":"A2","encoding":"text","file_path":"docs/a.md"},)"
            R"({"action":"create","content":"n","encoding":"text","file_path":"docs/new.md"},)"
            R"({"action":"delete","file_path":"docs/b.md"}])");
  EXPECT_EQ(fake.files_at(kNotesProject, "main"),
            (std::map<std::string, std::string>{{"docs/a.md", "A2"}, {"docs/new.md", "n"}, {"keep.md", "k"}}));
  EXPECT_THAT(lines(), ElementsAre("GET /projects/group%2Fnotes/repository/tree?ref=main&recursive=true&per_page=100&page=1",
                                   "POST /projects/group%2Fnotes/repository/commits"));
  // The body: members in ascending order.
  EXPECT_THAT(fake.requests().back().body, StartsWith(R"({"actions":[)"));
  EXPECT_THAT(fake.requests().back().body, HasSubstr(R"(],"branch":"main","commit_message":"sync"})"));
}

TEST_F(GitlabCommit, TreeListingPagesAndTreatsAMissingTreeAsEmpty) {
  // A page of exactly 100 elements (one blob, a folder, and entries that are
  // passed over) asks for a second page; its files count as existing.
  Json page = Json::array();
  page.push_back(Json{{"type", "blob"}, {"path", "docs/a.md"}});
  page.push_back(Json{{"type", "tree"}, {"path", "docs"}});
  page.push_back(Json{{"type", "blob"}, {"path", "  "}});
  page.push_back(Json{{"type", "blob"}});
  while (page.size() < 100) page.push_back("junk");
  fault("GET", kTree, 200, dump_json(page));
  const auto paged = commit({{"docs/a.md", "A"}, {"fresh.md", "F"}}, {"docs"});
  ASSERT_TRUE(paged.ok()) << paged.error();
  EXPECT_THAT(lines(), ElementsAre(HasSubstr("tree?ref=main&recursive=true&per_page=100&page=1"),
                                   HasSubstr("tree?ref=main&recursive=true&per_page=100&page=2"),
                                   StartsWith("POST ")));
  EXPECT_EQ(dump_json(posted_actions()),
            R"([{"action":"update","content":"A","encoding":"text","file_path":"docs/a.md"},)"
            R"({"action":"create","content":"F","encoding":"text","file_path":"fresh.md"}])");

  // A project without commits: its tree is not found, every file is
  // created, deletions are dropped; only deletions leave nothing to commit.
  fake.add_project("group", "fresh");
  fake.clear_requests();
  const auto first = gitlab_commit_files(client, settings, token, "group/fresh", "main", "first",
                                         {{"a.md", "a"}}, {"b.md"});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(fake.files_at("group/fresh", "main"), (std::map<std::string, std::string>{{"a.md", "a"}}));
  fake.clear_requests();
  EXPECT_EQ(commit({}, {"gone.md", "docs", " "}).error(), "No file actions to commit");
  EXPECT_THAT(lines(), ElementsAre(StartsWith("GET ")));
}

TEST_F(GitlabCommit, Failures) {
  struct Case {
    std::string method, path;
    int status;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"GET", kTree, 500, "boom", "Failed to list GitLab repository tree (500): boom"},
      {"GET", kTree, 200, "{oops", "Failed to parse GitLab tree JSON response: "},
      {"GET", kTree, 200, R"({"a":1})", "GitLab repository tree response was not an array"},
      {"POST", kNotesCommits, 201, R"({"id":"  "})", "GitLab did not return commit SHA"},
      {"POST", kNotesCommits, 201, R"({"short_id":"abc"})", "GitLab did not return commit SHA"},
      {"POST", kNotesCommits, 400, R"({"message":"A file with this name already exists"})",
       R"(GitLab API request failed (400): {"message":"A file with this name already exists"})"},
  };
  for (const Case &c : cases) {
    fault(c.method, c.path, c.status, c.body);
    const auto made = commit({{"docs/a.md", "A"}}, {});
    ASSERT_FALSE(made.ok()) << c.body;
    EXPECT_THAT(made.error(), StartsWith(c.expected)) << c.body;
    fake.clear_requests();
  }
  EXPECT_EQ(fake.branch_head(kNotesProject, "main"), head);
  // A listing that fails sends no commit.
  fault("GET", kTree, 503, "");
  EXPECT_EQ(commit({{"docs/a.md", "A"}}, {}).error(), "Failed to list GitLab repository tree (503): empty response");
  EXPECT_THAT(lines(), ElementsAre(StartsWith("GET ")));
  // A request that cannot be sent (the answer sends the client to a closed port).
  fault("GET", kTree, 307, "", {{"Location", "http://127.0.0.1:9/"}});
  EXPECT_THAT(commit({{"docs/a.md", "A"}}, {}).error(), StartsWith("GitLab API request failed: "));
  // An answer that breaks off in its body.
  FakeFault cut;
  cut.drop = true;
  cut.times = 1;
  fake.inject("GET", kTree, cut);
  EXPECT_THAT(commit({{"docs/a.md", "A"}}, {}).error(), StartsWith("Failed to read GitLab API response: "));
  EXPECT_EQ(fake.branch_head(kNotesProject, "main"), head);
}

TEST_F(GitlabCommit, GuardedCommitCarriesEachFilesLastCommitAndFailsWhenTheHeadMoved) {
  const std::string second = fake.commit(kNotesProject, "main", {{"docs/b.md", "b2"}});
  fake.clear_requests();
  const auto made = commit({{"docs/a.md", "A"}, {"docs/b.md", "B"}, {"docs/c.md", "C"}}, {"keep.md"}, guard_at(second));
  ASSERT_TRUE(made.ok()) << made.error();
  // The tree and the last commits are read at the checked head.
  EXPECT_THAT(lines(), ElementsAre("GET /projects/group%2Fnotes/repository/tree?ref=" + second +
                                       "&recursive=true&per_page=100&page=1",
                                   "HEAD /projects/group%2Fnotes/repository/files/docs%2Fa.md?ref=" + second,
                                   "HEAD /projects/group%2Fnotes/repository/files/docs%2Fb.md?ref=" + second,
                                   "HEAD /projects/group%2Fnotes/repository/files/keep.md?ref=" + second,
                                   "POST /projects/group%2Fnotes/repository/commits"));
  const Json actions = posted_actions();
  EXPECT_EQ(actions[0]["last_commit_id"], head);    // docs/a.md last changed by the first commit
  EXPECT_EQ(actions[1]["last_commit_id"], second);  // docs/b.md by the second
  EXPECT_FALSE(actions[2].contains("last_commit_id"));
  EXPECT_EQ(actions[3]["last_commit_id"], head);

  // A collaborator's commit lands between the check and the commit: the
  // commit fails with the caller's failure and writes nothing.
  struct Race {
    std::map<std::string, std::string> theirs;
    std::vector<RepoFileInput> files;
    std::vector<std::string> deletions;
  };
  const std::vector<Race> races = {
      {{{"docs/a.md", "their a"}}, {{"docs/a.md", "mine"}}, {}},  // a file we update
      {{{"docs/new.md", "their new"}}, {{"docs/new.md", "mine"}}, {}},  // a file we create
      {{{"docs/a.md", "their a, again"}}, {}, {"docs/a.md"}},  // a file we delete
  };
  for (const Race &race : races) {
    const std::string checked = *fake.branch_head(kNotesProject, "main");
    std::string theirs;
    fake.on_request([&](const vc::testing::FakeRequest &r) {
      if (r.method == "POST" && r.path == kNotesCommits && theirs.empty()) theirs = fake.commit(kNotesProject, "main", race.theirs);
    });
    const auto raced = commit(race.files, race.deletions, guard_at(checked));
    fake.on_request({});
    ASSERT_FALSE(raced.ok()) << dump_json(Json(race.theirs));
    EXPECT_EQ(raced.error(), "moved to " + theirs);
    EXPECT_EQ(fake.branch_head(kNotesProject, "main"), theirs);
    for (const auto &[path, content] : race.theirs) EXPECT_EQ(fake.file_at(kNotesProject, "main", path), content);
  }

  // A commit GitLab refuses for another reason, the head unmoved, keeps its message.
  fault("POST", kNotesCommits, 400, R"({"message":"nope"})");
  EXPECT_EQ(commit({{"docs/a.md", "A"}}, {}, guard_at(*fake.branch_head(kNotesProject, "main"))).error(),
            R"(GitLab API request failed (400): {"message":"nope"})");
  // A last commit GitLab does not name fails before the commit.
  fault("HEAD", "/api/v4/projects/group%2Fnotes/repository/files/docs%2Fa.md", 200, "");
  fake.clear_requests();
  EXPECT_EQ(commit({{"docs/a.md", "A"}}, {}, guard_at(*fake.branch_head(kNotesProject, "main"))).error(),
            "GitLab did not return the last commit of `docs/a.md`");
  EXPECT_EQ(lines().back().rfind("HEAD ", 0), 0u);
}

}  // namespace
}  // namespace vc::sync::gitlab
