/*
 * Drives the GitLab repository commands against a fake server and compares their whole answers, as
 * JSON or error text, with fixed strings. The fixture seeds that server with groups and one
 * project, and the tests then add their own projects, branches and commits. Where an answer is
 * hard to provoke from seeded data, a test plants a status and body for one method and path and
 * calls the command again. The recorded requests show which calls were sent, in what order, and
 * that some inputs are refused before anything goes out. Page and cursor conversions are also
 * checked directly, without a request.
 */
#include "sync/gitlab/repo_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/gitlab/command_test_support.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::text;

// Seeds two nested groups where jdoe has access level 40, and one public project with a single
// commit on `main`. `head` keeps that commit's SHA, so the expected answers can contain it.
struct GitlabRepoCommands : test::GitlabCommandTest {
  std::string head;
  void SetUp() override {
    GitlabCommandTest::SetUp();
    // Returning from a nested SetUp does not end the outer one, so a skip raised in the base has
    // to be checked here before the fake is seeded.
    if (IsSkipped()) return;
    fake.add_group("group", "Group", "jdoe", 40);
    fake.add_group("group/sub", "Sub", "jdoe", 40);
    fake.add_project("group/sub", "site", "public");
    head = fake.commit("group/sub/site", "main", {{"README.md", "x"}});
  }
  // Filters the recorded request lines by substring and keeps their order, so a test can check one
  // kind of request without listing the reads around it.
  std::vector<std::string> lines_with(const std::string &part) const {
    std::vector<std::string> out;
    for (const std::string &line : request_lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

TEST_F(GitlabRepoCommands, EveryCommandNeedsASignIn) {
  // Removes the stored token, so each command has to stop at the sign-in check. The empty request
  // list at the end shows that none of them reached the server first.
  ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
  const std::string want = "error: GitLab not authenticated. Connect in Sync Center.";
  EXPECT_EQ(text(gitlab_repo_probe(settings(), "group/sub", "site", std::nullopt)), want);
  EXPECT_EQ(text(gitlab_repo_list_branches(settings(), "group/sub", "site")), want);
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", "b", std::nullopt)), want);
  EXPECT_EQ(text(gitlab_repo_list_accessible(settings(), std::nullopt)), want);
  EXPECT_EQ(text(gitlab_repo_list_namespaces(settings())), want);
  EXPECT_EQ(text(gitlab_repo_create(settings(), "1", "jdoe", "r", std::nullopt, std::nullopt)), want);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GitlabRepoCommands, Probe) {
  // Owner and repo are trimmed before use. The project path then travels as one segment, which is
  // why its slashes appear as %2F in the request lines.
  EXPECT_EQ(text(gitlab_repo_probe(settings(), " group/sub ", " site ", std::nullopt)),
            R"({"ok":true,"owner":"group/sub","repo":"site","defaultBranch":"main","headSha":")" + head +
                R"(","isPrivate":false,"message":null})");
  // The project record has to come first: with no branch named, its default branch decides which
  // branch is read in the second request.
  EXPECT_THAT(request_lines(), ElementsAre("GET /projects/group%2Fsub%2Fsite",
                                           "GET /projects/group%2Fsub%2Fsite/repository/branches/main"));
  EXPECT_EQ(text(gitlab_repo_probe(settings(), "group/sub", "site", std::string("nope"))),
            "error: Branch `nope` does not exist on GitLab");
  // An owner of spaces counts as missing, because the check is made on the trimmed value.
  EXPECT_EQ(text(gitlab_repo_probe(settings(), " ", "site", std::nullopt)), "error: Owner and repo are required");
}

TEST_F(GitlabRepoCommands, BranchListingPagesAndSorts) {
  fake.add_project("jdoe", "many");
  // Creates b100 to b198, which is 99 branches and one short of a full page of 100. The project
  // has no `main` yet, so the count is exact.
  for (int i = 0; i < 99; ++i) fake.commit("jdoe/many", "b" + std::to_string(100 + i), {{"f", std::to_string(i)}});
  fake.clear_requests();
  auto listed = gitlab_repo_list_branches(settings(), "jdoe", "many");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->size(), 99u);
  // A page with fewer than 100 entries ends the listing, so one request is enough here.
  EXPECT_THAT(request_lines(), ElementsAre("GET /projects/jdoe%2Fmany/repository/branches?per_page=100&page=1"));
  // The hundredth branch fills page 1. A full page can't show whether more follow, so page 2 is
  // requested as well, even though it adds nothing.
  fake.commit("jdoe/many", "main", {{"f", "main"}});
  fake.clear_requests();
  listed = gitlab_repo_list_branches(settings(), "jdoe", "many");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 100u);
  EXPECT_THAT(request_lines(), ElementsAre("GET /projects/jdoe%2Fmany/repository/branches?per_page=100&page=1",
                                           "GET /projects/jdoe%2Fmany/repository/branches?per_page=100&page=2"));

  const std::string path = "/api/v4/projects/group%2Fsub%2Fsite/repository/branches";
  // Two of the five entries are dropped, one without a commit and one with a blank id, because
  // neither has a head to report. The rest sort by byte value, so "Dev" comes before "alpha": D is
  // 68 and a is 97.
  fault("GET", path, 200,
        R"([{"name":"main","commit":{"id":"m"}},{"name":"Dev","commit":{"id":"d"}},{"name":"alpha","commit":{"id":"a"}},)"
        R"({"name":"no-commit"},{"name":"blank","commit":{"id":" "}}])");
  EXPECT_EQ(text(gitlab_repo_list_branches(settings(), "group/sub", "site")),
            R"([{"name":"Dev","headSha":"d"},{"name":"alpha","headSha":"a"},{"name":"main","headSha":"m"}])");
  fault("GET", path, 502, "bad gateway");
  EXPECT_EQ(text(gitlab_repo_list_branches(settings(), "group/sub", "site")),
            "error: Failed to list GitLab branches (502): bad gateway");
  fault("GET", path, 200, "<html>");
  EXPECT_THAT(text(gitlab_repo_list_branches(settings(), "group/sub", "site")),
              StartsWith("error: Failed to parse GitLab branches JSON response: "));
  // An object is valid JSON, so it passes the parse and fails the separate array check with its
  // own message.
  fault("GET", path, 200, "{}");
  EXPECT_EQ(text(gitlab_repo_list_branches(settings(), "group/sub", "site")),
            "error: GitLab branches response was not an array");
}

TEST_F(GitlabRepoCommands, CreateBranch) {
  const std::string dev = fake.commit("group/sub/site", "dev", {{"d", "1"}});
  // A source of only spaces counts as not given, so the new branch starts at the default branch.
  // The new branch's name is trimmed too.
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", " feat ", std::string("  "))),
            R"({"ok":true,"branch":"feat","headSha":")" + head + R"(","defaultBranch":"main"})");
  const auto posts = lines_with("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], "POST /projects/group%2Fsub%2Fsite/repository/branches");
  // The POST is the last request, so the reported head comes from its answer and not from another
  // read. `ref` carries the source branch's name, not its SHA.
  EXPECT_EQ(fake.requests().back().body, R"({"branch":"feat","ref":"main"})");
  // The head is that of `dev`, the source, while `defaultBranch` still names the project's
  // default.
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", "from-dev", std::string(" dev "))),
            R"({"ok":true,"branch":"from-dev","headSha":")" + dev + R"(","defaultBranch":"main"})");

  fake.clear_requests();
  // The source branch is looked up before anything is created, so an unknown one ends the command
  // without a POST.
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", "x", std::string("ghost"))),
            "error: Branch `ghost` does not exist on GitLab");
  EXPECT_TRUE(lines_with("POST").empty());
  // `feat` exists since the first call in this test. The server's refusal is passed on with its
  // status and body, not reworded.
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", "feat", std::nullopt)),
            R"(error: GitLab API request failed (400): {"message":"Branch already exists"})");
  // The default branch must be readable even when the source is named.
  fault("GET", "/api/v4/projects/group%2Fsub%2Fsite/repository/branches/main", 404, "");
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", "y", std::string("dev"))),
            "error: Branch `main` does not exist on GitLab");
  // A 201 alone is not success: the answer must also carry the commit id, since the caller is
  // promised a head SHA.
  fault("POST", "/api/v4/projects/group%2Fsub%2Fsite/repository/branches", 201, R"({"name":"z","commit":{}})");
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", "z", std::nullopt)),
            "error: GitLab did not return branch head SHA");
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", " ", "z", std::nullopt)),
            "error: Owner and repo are required");
  EXPECT_EQ(text(gitlab_repo_create_branch(settings(), "group/sub", "site", " ", std::nullopt)),
            "error: Branch name is required");
}

TEST_F(GitlabRepoCommands, AccessibleProjects) {
  struct Cursor {
    std::optional<std::string> cursor;
    std::uint32_t page;
  };
  // The cursor is not trimmed, so " 2" falls back to page 1, as do letters and a minus sign. Zero
  // is a valid number and stays 0. 4294967295 is the largest 32-bit value, and one more overflows
  // and gives page 1.
  const Cursor cursors[] = {{std::nullopt, 1}, {"", 1},  {"abc", 1}, {"-2", 1},         {" 2", 1},
                            {"2", 2},          {"+2", 2}, {"0", 0},  {"4294967296", 1}, {"4294967295", 4294967295u}};
  for (const Cursor &c : cursors) EXPECT_EQ(accessible_page_number(c.cursor), c.page) << c.cursor.value_or("<none>");

  // With the seeded group/sub/site this makes 51 projects, one more than a page holds. Page 1 is
  // therefore full and gives the cursor "2", while page 2 holds one project and ends the list.
  for (int i = 0; i < 50; ++i) fake.add_project("jdoe", "p" + std::to_string(i));
  fake.clear_requests();
  auto first = gitlab_repo_list_accessible(settings(), std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)["repos"].size(), 50u);
  EXPECT_EQ((*first)["cursor"], "2");
  EXPECT_EQ((*first)["repos"][0]["owner"], "jdoe");
  EXPECT_EQ((*first)["repos"][0]["name"], "p49");  // most recently active first
  EXPECT_THAT(request_lines(),
              ElementsAre("GET /projects?membership=true&order_by=updated_at&page=1&per_page=50&min_access_level=30&"
                          "archived=false"));
  auto second = gitlab_repo_list_accessible(settings(), std::string("+2"));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)["repos"].size(), 1u);  // group/sub/site
  EXPECT_EQ((*second)["cursor"], nullptr);
  // The fake assigns the project id, so the expected text takes it from the answer; the other
  // fields are fixed.
  EXPECT_EQ(dump_json((*second)["repos"][0]),
            R"({"id":)" + std::to_string((*second)["repos"][0]["id"].get<std::uint64_t>()) +
                R"(,"owner":"group/sub","name":"site","description":null,"defaultBranch":"main","checked":false})");

  // The path is split at its last slash: "a/b/c" gives owner "a/b" and name "c", and "solo" has no
  // owner. A missing id becomes 0 and a missing default branch becomes "main". Two entries are
  // fewer than 50, so there is no next cursor.
  const auto page = accessible_page(
      OrderedJson::parse(R"([{"path_with_namespace":"solo","description":"d"},{"id":5,"path_with_namespace":"a/b/c","default_branch":"dev"}])"),
      3);
  EXPECT_EQ(dump_json(accessible_page_json(page)),
            R"({"repos":[{"id":0,"owner":"","name":"solo","description":"d","defaultBranch":"main","checked":false},)"
            R"({"id":5,"owner":"a/b","name":"c","description":null,"defaultBranch":"dev","checked":false}],"cursor":null})");
  // An answer that is not an array gives an empty page here, not an error.
  EXPECT_TRUE(accessible_page(OrderedJson::object(), 1).repos.empty());
}

TEST_F(GitlabRepoCommands, Namespaces) {
  // "Beta" and "beta" differ only in case, to exercise the sort on near-equal names. The guest
  // group has access level 10, below the 30 the request asks for, so it must not appear.
  fake.add_group("Beta", "Beta", "jdoe", 30);
  fake.add_group("beta", "beta", "jdoe", 30);
  fake.add_group("alpha", "Alpha", "jdoe", 30);
  fake.add_group("guest-only", "Guest", "jdoe", 10);
  auto listed = gitlab_repo_list_namespaces(settings());
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> owners;
  for (const auto &item : *listed) owners.push_back(item["owner"].get<std::string>());
  // The personal namespace stays first, outside the sort. The groups follow without regard to
  // case, or "Beta" would come before "alpha".
  EXPECT_THAT(owners, ElementsAre("jdoe", "alpha", "Beta", "beta", "group", "group/sub"));
  // The personal namespace carries the id of the user's namespace, which a
  // project can be created in (not the user's id).
  const std::string own_id = (*listed)[0]["id"].get<std::string>();
  EXPECT_NE(own_id, std::to_string(user_id));
  EXPECT_EQ(dump_json((*listed)[0]), R"({"id":")" + own_id + R"x(","owner":"jdoe","label":"Jane Doe (jdoe)","kind":"personal"})x");
  // The comparison starts at "owner" to skip the id, which the fake assigns.
  EXPECT_EQ(dump_json((*listed)[5]).substr(dump_json((*listed)[5]).find("\"owner\"")),
            R"x("owner":"group/sub","label":"Group / Sub (group/sub)","kind":"group"})x");
  EXPECT_THAT(lines_with("/groups"),
              ElementsAre("GET /groups?min_access_level=30&all_available=false&per_page=100&page=1"));
  // Creating a project with the listed id proves that the listing and the create command agree on
  // what that id means.
  EXPECT_THAT(text(gitlab_repo_create(settings(), own_id, "jdoe", "mine", std::nullopt, std::nullopt)),
              StartsWith(R"({"ok":true,"provider":"gitlab","owner":"jdoe","repo":"mine")"));

  // Without a display name, the label uses the username in its place.
  fault("GET", "/api/v4/user", 200, R"({"id":9,"username":"jdoe"})");
  listed = gitlab_repo_list_namespaces(settings());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ((*listed)[0]["label"], "jdoe (jdoe)");
  // An id and a non-blank username are both required. Without either one the whole listing fails;
  // it does not return the groups alone.
  for (const char *user : {R"({"username":"jdoe"})", R"({"id":9,"username":" "})"}) {
    fault("GET", "/api/v4/user", 200, user);
    EXPECT_EQ(text(gitlab_repo_list_namespaces(settings())),
              "error: GitLab token is valid but user namespace could not be resolved");
  }
  // The first group lacks `full_path`, so `path` stands in. The groups with id 0 and with a blank
  // path are dropped. The last has no full name, so its path serves as both parts of the label.
  const auto groups = groups_of_page(OrderedJson::parse(
      R"([{"id":1,"path":"p","full_name":"P"},{"id":0,"full_path":"zero"},{"id":2,"full_path":" "},{"id":3,"full_path":"a/b"}])"));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].owner, "p");
  EXPECT_EQ(groups[0].label, "P (p)");
  EXPECT_EQ(groups[1].label, "a/b (a/b)");

  const std::string path = "/api/v4/groups";
  fault("GET", path, 500, "");
  EXPECT_EQ(text(gitlab_repo_list_namespaces(settings())), "error: Failed to list GitLab groups (500): empty response");
  fault("GET", path, 200, "x");
  EXPECT_THAT(text(gitlab_repo_list_namespaces(settings())),
              StartsWith("error: Failed to parse GitLab groups JSON response: "));
  // `null` parses as JSON, so it is reported as a wrong shape and not as a parse failure.
  fault("GET", path, 200, "null");
  EXPECT_EQ(text(gitlab_repo_list_namespaces(settings())), "error: GitLab groups response was not an array");
}

TEST_F(GitlabRepoCommands, CreateChecksInOrder) {
  struct Case {
    std::string namespace_id, owner, repo, want;
  };
  // Only the first row has several bad fields, and it shows that the namespace is checked first.
  // The owner " // " is empty once spaces and slashes are stripped. 18446744073709551616 is 2^64,
  // one above the largest unsigned 64-bit value.
  const Case cases[] = {
      {" ", "", "", "Namespace is required"},
      {"1", " // ", "r", "Repository owner/group is required"},
      {"1", "team", " ", "Repository name is required"},
      {"1", "team", "a/b", "Repository name is invalid"},
      {"1", "team", "a\\b", "Repository name is invalid"},
      {"1", "team", "..", "Repository name is invalid"},
      {"abc", "team", "r", "Namespace id is invalid"},
      {"-5", "team", "r", "Namespace id is invalid"},
      {"1.5", "team", "r", "Namespace id is invalid"},
      {"18446744073709551616", "team", "r", "Namespace id is invalid"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(text(gitlab_repo_create(settings(), c.namespace_id, c.owner, c.repo, std::nullopt, std::nullopt)),
              "error: " + c.want)
        << c.namespace_id << " " << c.owner << " " << c.repo;
  }
  // Each refusal above happens locally, before any request.
  EXPECT_TRUE(fake.requests().empty());
  // Despite its name, the function returns the parsed number when the text is valid; a leading
  // plus is accepted.
  EXPECT_EQ(invalid_namespace_id_error("+42").value(), 42u);
}

TEST_F(GitlabRepoCommands, CreateProject) {
  const std::uint64_t team = fake.add_group("team", "Team", "jdoe", 40);
  // Each argument carries padding that must be removed: spaces and a plus on the id, slashes
  // around the owner, and a capital and a trailing space in the visibility.
  auto created = gitlab_repo_create(settings(), " +" + std::to_string(team) + " ", " /team/ ", " notes ",
                                    std::string("Internal "), std::string("  "));
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(dump_json(*created), R"({"ok":true,"provider":"gitlab","owner":"team","repo":"notes","defaultBranch":"main",)"
                                 R"("cloneUrl":")" + fake.web_base() + R"(/team/notes.git","webUrl":")" +
                                     fake.web_base() + R"(/team/notes","message":"Repository created"})");
  // The exact body shows that the id is sent as a number and that a blank description is left out,
  // not sent as an empty string.
  EXPECT_EQ(fake.requests().back().body,
            R"({"initialize_with_readme":true,"name":"notes","namespace_id":)" + std::to_string(team) +
                R"(,"path":"notes","visibility":"internal"})");
  // Creating the project with a README gives it a first commit, so `main` exists and has a head.
  EXPECT_EQ(fake.file_at("team/notes", "main", "README.md"), "# notes\n");

  // An unknown, empty or absent visibility must become "private", so a bad value can't expose a
  // project. The names p-secret, p- and p-none differ, so no round collides with an earlier one.
  for (const std::optional<std::string> &v : {std::optional<std::string>("secret"), std::optional<std::string>(""),
                                               std::optional<std::string>()}) {
    fake.clear_requests();
    (void)gitlab_repo_create(settings(), std::to_string(team), "team", "p-" + v.value_or("none"), v, std::string(" d "));
    EXPECT_THAT(fake.requests().back().body, HasSubstr(R"("description":"d")"));
    EXPECT_THAT(fake.requests().back().body, HasSubstr(R"("visibility":"private")"));
  }

  EXPECT_EQ(text(gitlab_repo_create(settings(), std::to_string(team), "team", "notes", std::nullopt, std::nullopt)),
            "error: Repository `notes` already exists in the selected namespace.");
  // The taken-name text is found inside a nested message and whatever its case, so this answer
  // gets the same friendly error as the real duplicate above.
  fault("POST", "/api/v4/projects", 400, R"({"message":{"path":["HAS ALREADY BEEN TAKEN"]}})");
  EXPECT_EQ(text(gitlab_repo_create(settings(), "1", "team", "x", std::nullopt, std::nullopt)),
            "error: Repository `x` already exists in the selected namespace.");
  // Other 400 answers keep their status and body, so the user sees GitLab's own reason.
  fault("POST", "/api/v4/projects", 400, R"({"message":"name is too long"})");
  EXPECT_EQ(text(gitlab_repo_create(settings(), "1", "team", "x", std::nullopt, std::nullopt)),
            R"(error: Failed to create GitLab repository (400): {"message":"name is too long"})");
  // Access level 20 lets jdoe see the group but not create in it, which has its own message.
  const std::uint64_t watched = fake.add_group("watched", "Watched", "jdoe", 20);
  EXPECT_EQ(text(gitlab_repo_create(settings(), std::to_string(watched), "watched", "x", std::nullopt, std::nullopt)),
            "error: Permission denied creating repository in selected namespace.");
  // A success status with an empty body is still an error, since the record can't be built from
  // it.
  fault("POST", "/api/v4/projects", 201, "");
  EXPECT_THAT(text(gitlab_repo_create(settings(), "1", "team", "x", std::nullopt, std::nullopt)),
              StartsWith("error: Failed to parse GitLab repository create JSON response: "));
}

}  // namespace
}  // namespace vc::sync::gitlab
