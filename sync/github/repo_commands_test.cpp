/*
 * Runs the repository commands against a fake GitHub server and checks the exact text of each
 * answer, together with the requests behind it where their number or body matters. The fixture
 * seeds the server before each test, and a test then either adds repositories, branches and
 * organisations or plants a canned answer on one path. Successes and failures are compared as one
 * string, because `text` renders a failure as `error: ` plus its message. The request log keeps
 * growing until it is cleared, so a test that counts requests clears it first. The step from page
 * to records is also tested alone, on literal JSON.
 */
#include "sync/github/repo_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"

namespace vc::sync::github {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::text;

// Seeds two private repositories for the signed-in account `octo`: `notes`, with one commit on
// `trunk`, and `empty`, without any. The unusual default branch name shows whether an answer
// really read it or fell back to `main`.
struct RepoCommands : test::GithubCommandTest {
  // SHA of the commit on `trunk`. Expected answers are built from it, so a test must not commit to
  // `trunk` again before comparing.
  std::string head;
  void SetUp() override {
    GithubCommandTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the seeding
    // would run on a fixture that was not set up.
    if (IsSkipped()) return;
    fake.add_repo("octo", "notes", true, "trunk");
    head = fake.commit("octo", "notes", "trunk", {{"README.md", "# Notes\n"}});
    // No commit follows, so this repository has a default branch name but no ref behind it.
    fake.add_repo("octo", "empty", true);
  }
  // Joins the bodies of the POSTs to exactly this path since the log was last cleared. An empty
  // string therefore means that none was sent, and a repeated POST makes an equality check fail.
  std::string post_bodies(const std::string &path) const {
    std::string out;
    for (const auto &r : fake.requests()) {
      if (r.method == "POST" && r.path == path) out += r.body;
    }
    return out;
  }
};

// With the credential deleted, a message about an argument proves that the check ran before the
// credential was read.
TEST_F(RepoCommands, ArgumentChecksComeBeforeTheCredential) {
  // Has to come before the table, because the commands run while its rows are being initialised
  // and not in the loop below.
  ASSERT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
  const GithubSettings s = settings();
  struct Case {
    Result<OrderedJson> reply;
    const char *message;
  };
  // The rows also fix what counts as blank: tab and no-break space do, like a plain space. Names
  // are trimmed before the check, so ` . ` is refused as `.`, while `...` is an ordinary name and
  // gets as far as the credential.
  const Case cases[] = {
      {github_repo_probe(s, " \t", "notes", std::nullopt), "Owner and repo are required"},
      {github_repo_list_branches(s, "octo", "\u00a0"), "Owner and repo are required"},
      {github_repo_create_branch(s, "", "notes", "x", std::nullopt), "Owner and repo are required"},
      {github_repo_create_branch(s, "octo", "notes", "  ", std::nullopt), "Branch name is required"},
      {github_repo_create_branch(s, "octo", "notes", "a/../b", std::nullopt),
       "Invalid branch `a/../b`: empty, `.` and `..` segments are not allowed"},
      {github_repo_create(s, " ", "x", std::nullopt, std::nullopt), "Repository owner is required"},
      {github_repo_create(s, "octo", " ", std::nullopt, std::nullopt), "Repository name is required"},
      {github_repo_create(s, "octo", "a/b", std::nullopt, std::nullopt), "Repository name is invalid"},
      {github_repo_create(s, "octo", "a\\b", std::nullopt, std::nullopt), "Repository name is invalid"},
      {github_repo_create(s, "octo", " . ", std::nullopt, std::nullopt), "Repository name is invalid"},
      {github_repo_create(s, "octo", "..", std::nullopt, std::nullopt), "Repository name is invalid"},
      // With the arguments right, the missing credential is what fails.
      {github_repo_probe(s, "octo", "notes", std::nullopt), "GitHub not authenticated. Connect in Sync Center."},
      {github_repo_list_accessible(s, std::nullopt), "GitHub not authenticated. Connect in Sync Center."},
      {github_repo_list_namespaces(s), "GitHub not authenticated. Connect in Sync Center."},
      {github_repo_create(s, "octo", "...", std::nullopt, std::nullopt),
       "GitHub not authenticated. Connect in Sync Center."},
  };
  for (const Case &c : cases) EXPECT_EQ(text(c.reply), std::string("error: ") + c.message);
  // Neither a bad argument nor the missing credential may cost a request.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RepoCommands, Probe) {
  // Owner and repository are trimmed before use, and the answer carries the trimmed names. Without
  // a branch, the head is that of the default branch.
  EXPECT_EQ(text(github_repo_probe(settings(), "  octo ", " notes", std::nullopt)),
            R"({"ok":true,"owner":"octo","repo":"notes","defaultBranch":"trunk","headSha":")" + head +
                R"(","isPrivate":true,"message":null})");
  // A blank branch counts as none. A repository without commits is a successful probe whose
  // `headSha` is a marker and not a SHA.
  EXPECT_EQ(text(github_repo_probe(settings(), "octo", "empty", "  ")),
            R"({"ok":true,"owner":"octo","repo":"empty","defaultBranch":"main","headSha":"EMPTY_REPO",)"
            R"("isPrivate":true,"message":null})");
  // The branch is trimmed too, so the message names `gone` without its spaces.
  EXPECT_EQ(text(github_repo_probe(settings(), "octo", "notes", " gone ")),
            "error: Branch `gone` does not exist on GitHub");
  // The URL in the message is the repository's own, which shows that the probe fails there and
  // never gets to the branch lookup. Only the start is compared, since the server's body follows.
  EXPECT_THAT(text(github_repo_probe(settings(), "octo", "missing", std::nullopt)),
              StartsWith("error: GitHub API GET " + fake.api_base() + "/repos/octo/missing failed (404): "));
}

TEST_F(RepoCommands, BranchListingPagesAndSorts) {
  // Committing to a new name creates the branch. The mixed case shows the sort order: by bytes, so
  // `Dev` comes before `alpha`.
  for (const std::string name : {"main", "Dev", "alpha"}) fake.commit("octo", "notes", name, {{"f", name}});
  EXPECT_EQ(text(github_repo_list_branches(settings(), "octo", "notes")),
            R"([{"name":"Dev","headSha":")" + *fake.branch_head("octo", "notes", "Dev") + R"("},)" +
                R"({"name":"alpha","headSha":")" + *fake.branch_head("octo", "notes", "alpha") + R"("},)" +
                R"({"name":"main","headSha":")" + *fake.branch_head("octo", "notes", "main") + R"("},)" +
                R"({"name":"trunk","headSha":")" + head + R"("}])");

  // 100 branches cost a second request that answers an empty page; 99 one.
  for (int i = 0; i < 96; ++i) fake.commit("octo", "notes", "b" + std::to_string(1000 + i), {{"f", "x"}});
  // Drops the requests made so far, so that only the next listing is counted. The four branches
  // above plus these 96 make exactly 100, a full page, after which the listing can't know whether
  // more follow.
  fake.clear_requests();
  ASSERT_TRUE(github_repo_list_branches(settings(), "octo", "notes").ok());
  EXPECT_THAT(request_lines(), ElementsAre("GET /repos/octo/notes/branches?per_page=100&page=1",
                                           "GET /repos/octo/notes/branches?per_page=100&page=2"));
  // A fresh repository has no branch until the first commit, so the loop leaves exactly 99. That
  // is one short of a full page, which ends the listing without a second request.
  fake.add_repo("octo", "ninety-nine");
  for (int i = 0; i < 99; ++i) fake.commit("octo", "ninety-nine", "b" + std::to_string(1000 + i), {{"f", "x"}});
  fake.clear_requests();
  auto listed = github_repo_list_branches(settings(), "octo", "ninety-nine");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 99u);
  EXPECT_EQ(fake.requests().size(), 1u);
}

// Feeds the listing canned answers to fix which elements it keeps and how each kind of failure is
// worded.
TEST_F(RepoCommands, BranchListingAnswers) {
  const std::string path = "/repos/octo/notes/branches";
  struct Case {
    int status;
    std::string body;
    std::string reply;  // a prefix when it ends with '*'
  };
  // In the first row ` b ` sorts first because a space is below the letters, and the two entries
  // named `a` both stay, in the order received (`s2`, then `s3`). In the failure rows the body is
  // trimmed before it is quoted, and an empty one is replaced by `empty response`.
  const Case cases[] = {
      // Names kept as received (untrimmed); elements without a name or a
      // commit SHA, and blank ones, are left out.
      {200,
       R"([{"name":" b ","commit":{"sha":"s1"}},{"name":"a","commit":{}},{"name":"c"},{"commit":{"sha":"s"}},)"
       R"({"name":"d","commit":{"sha":" "}},{"name":"a","commit":{"sha":"s2"}},{"name":"a","commit":{"sha":"s3"}},7])",
       R"([{"name":" b ","headSha":"s1"},{"name":"a","headSha":"s2"},{"name":"a","headSha":"s3"}])"},
      {500, "  oops  ", "error: Failed to list branches (500): oops"},
      {404, "", "error: Failed to list branches (404): empty response"},
      {200, "{nope", "error: Failed to parse GitHub branches JSON response: *"},
      {200, R"({"name":"main"})", "error: GitHub branches response was not an array"},
  };
  for (const Case &c : cases) {
    fault("GET", path, c.status, c.body);
    const std::string reply = text(github_repo_list_branches(settings(), "octo", "notes"));
    // A trailing `*` marks a message that ends in the JSON parser's own words, which the test does
    // not pin down.
    if (c.reply.ends_with('*')) {
      EXPECT_THAT(reply, StartsWith(c.reply.substr(0, c.reply.size() - 1)));
      // `last read` is how the parser introduces its quote of the input; that excerpt must stay
      // out of the reply.
      EXPECT_THAT(reply, ::testing::Not(HasSubstr("last read")));
    } else {
      EXPECT_EQ(reply, c.reply);
    }
  }
  // A body cut short after the head, and a host that does not answer.
  vc::testing::FakeFault cut;
  // The status is a success, so the failure can only come from reading the body, and its message
  // differs from that of a refused status.
  cut.status = 200;
  cut.drop = true;
  cut.times = 1;
  fake.inject("GET", path, cut);
  EXPECT_THAT(text(github_repo_list_branches(settings(), "octo", "notes")),
              StartsWith("error: Failed to read GitHub API response: "));
  // Changes a local copy only. Nothing is expected to listen on port 1 of the loopback address, so
  // the request fails before any answer and gets the third wording.
  GithubSettings dead = settings();
  dead.api_base = "http://127.0.0.1:1";
  EXPECT_THAT(text(github_repo_list_branches(dead, "octo", "notes")), StartsWith("error: GitHub API request failed: "));
}

TEST_F(RepoCommands, CreateBranch) {
  // Gives `dev` a head different from that of `trunk`, so the SHA in an answer tells which source
  // was used.
  const std::string dev = fake.commit("octo", "notes", "dev", {{"dev.md", "x"}});
  // A blank source is the default branch.
  EXPECT_EQ(text(github_repo_create_branch(settings(), " octo", "notes", " feature/one ", " ")),
            R"({"ok":true,"branch":"feature/one","headSha":")" + head + R"(","defaultBranch":"trunk"})");
  // The request needs the full ref name. The branch was trimmed and its slash kept, so `
  // feature/one ` goes out as `refs/heads/feature/one`.
  EXPECT_EQ(post_bodies("/repos/octo/notes/git/refs"), R"({"ref":"refs/heads/feature/one","sha":")" + head + "\"}");
  // The source is trimmed as well. `defaultBranch` still reports `trunk`, whatever source the new
  // branch came from.
  EXPECT_EQ(text(github_repo_create_branch(settings(), "octo", "notes", "two", " dev ")),
            R"({"ok":true,"branch":"two","headSha":")" + dev + R"(","defaultBranch":"trunk"})");
  // Checks the server's state too, since the reply alone would not prove that the ref was created
  // there.
  EXPECT_EQ(fake.branch_head("octo", "notes", "two"), dev);

  // A missing source fails before any ref is created.
  fake.clear_requests();
  EXPECT_EQ(text(github_repo_create_branch(settings(), "octo", "notes", "three", "nope")),
            "error: Branch `nope` does not exist on GitHub");
  // Empty because the log was cleared just before the call, so the failed source lookup sent no
  // POST.
  EXPECT_EQ(post_bodies("/repos/octo/notes/git/refs"), "");
  // An existing branch: the API's refusal, as the JSON request words it.
  EXPECT_EQ(text(github_repo_create_branch(settings(), "octo", "notes", "two", std::nullopt)),
            "error: GitHub API POST " + fake.api_base() +
                R"(/repos/octo/notes/git/refs failed (422): {"message":"Reference already exists",)"
                R"("documentation_url":"https://docs.github.com/rest/git/refs#create-a-reference"})");
}

TEST_F(RepoCommands, AccessibleRepositories) {
  // `octo` belongs to `team` but not to `others`, so `team/handbook` must be listed and the
  // private `others/secret` must not.
  fake.add_org("team");
  fake.add_org_member("team", "octo");
  fake.add_repo("team", "handbook");
  fake.commit("team", "handbook", "main", {{"a.md", "a"}});
  fake.set_repo_details("team", "handbook", "The team's handbook", false);
  fake.add_repo("octo", "old");
  // The last argument archives the repository, which keeps `octo/old` out of the list although the
  // account owns it.
  fake.set_repo_details("octo", "old", std::nullopt, true);
  fake.add_org("others");
  fake.add_repo("others", "secret", true);

  // Most recently updated first; archived ones left out; an empty
  // repository has no default branch ref and lists "main".
  const std::string page = text(github_repo_list_accessible(settings(), std::nullopt));
  const OrderedJson json = OrderedJson::parse(page);
  // Five repositories exist; without the archived `old` and the unreachable `secret`, three
  // remain.
  ASSERT_EQ(json["repos"].size(), 3u) << page;
  // The server assigns the id, so it is copied from the answer itself; this comparison fixes the
  // other members and their order.
  EXPECT_EQ(dump_json(json["repos"][0]),
            R"({"id":)" + json["repos"][0]["id"].dump() +
                R"(,"owner":"team","name":"handbook","description":"The team's handbook","defaultBranch":"main","checked":false})");
  EXPECT_EQ(json["repos"][1]["name"], "empty");
  // `notes` comes last because its commit was made before `empty` was added.
  EXPECT_EQ(json["repos"][2]["defaultBranch"], "trunk");
  EXPECT_TRUE(json["cursor"].is_null());
  const auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The first page sends the cursor as an explicit null and does not leave the variable out.
  EXPECT_EQ(Json::parse(sent[0].body)["variables"], Json::parse(R"({"cursor":null})"));

  // The cursor goes out as given.
  ASSERT_TRUE(github_repo_list_accessible(settings(), " c ").ok());
  // Unlike names and branches, the cursor is not trimmed: it is a token of the API and has to go
  // back unchanged.
  EXPECT_EQ(Json::parse(fake.requests().back().body)["variables"], Json::parse(R"({"cursor":" c "})"));
}

// Needs no server: each row is the `data` part of a GraphQL answer, paired with the page or the
// message it must give.
TEST(AccessibleRepoPage, Shapes) {
  struct Case {
    const char *data;
    const char *page;  // or the message
  };
  // In the first row a missing or negative id becomes 0, a missing owner an empty string, and a
  // description that is a number null; `isArchived` as the string `yes` does not count as
  // archived. `Y3` is dropped because `hasNextPage` is false. A null `repositories` is an empty
  // page, whereas a missing one is an error.
  const Case cases[] = {
      {R"({"viewer":{"repositories":{"nodes":[{"name":"a","owner":{"login":"o"},"defaultBranchRef":null},)"
       R"({"databaseId":-1,"name":"b","isArchived":"yes","description":5}],)"
       R"("pageInfo":{"hasNextPage":true,"endCursor":"Y1"}}}})",
       R"({"repos":[{"id":0,"owner":"o","name":"a","description":null,"defaultBranch":"main","checked":false},)"
       R"({"id":0,"owner":"","name":"b","description":null,"defaultBranch":"main","checked":false}],"cursor":"Y1"})"},
      // All archived: an empty page that still carries the cursor.
      {R"({"viewer":{"repositories":{"nodes":[{"isArchived":true}],"pageInfo":{"hasNextPage":true,"endCursor":"Y2"}}}})",
       R"({"repos":[],"cursor":"Y2"})"},
      {R"({"viewer":{"repositories":{"nodes":null,"pageInfo":{"hasNextPage":false,"endCursor":"Y3"}}}})",
       R"({"repos":[],"cursor":null})"},
      {R"({"viewer":{"repositories":null}})", R"({"repos":[],"cursor":null})"},
      {R"({"viewer":{}})", "GraphQL missing viewer.repositories"},
      {R"({"viewer":null})", "GraphQL missing viewer.repositories"},
      {R"(null)", "GraphQL missing viewer.repositories"},
  };
  for (const Case &c : cases) {
    auto page = accessible_repo_page(OrderedJson::parse(c.data));
    EXPECT_EQ(page.ok() ? dump_json(accessible_page_json(*page)) : page.error(), c.page) << c.data;
  }
}

TEST_F(RepoCommands, Namespaces) {
  // `gamma` gets no membership, so it must not show up in the listing.
  for (const std::string org : {"beta", "Alpha", "alpha", "gamma"}) {
    fake.add_org(org);
    if (org != "gamma") fake.add_org_member(org, "octo");
  }
  const OrderedJson listed = OrderedJson::parse(text(github_repo_list_namespaces(settings())));
  std::vector<std::string> labels;
  // Joins label and kind so that one list checks both, along with the order: the personal
  // namespace first, then the organisations sorted without regard to case.
  for (const auto &n : listed) labels.push_back(n["label"].get<std::string>() + "|" + n["kind"].get<std::string>());
  // Alpha and alpha are equal keys: the API's order (by id) stays.
  EXPECT_THAT(labels, ElementsAre("octo (personal)|personal", "Alpha (organization)|organization",
                                  "alpha (organization)|organization", "beta (organization)|organization"));

  struct Case {
    const char *user;  // the /user answer, or null for the fake's own
    const char *orgs;  // or null when the listing is never reached
    int orgs_status;
    const char *reply;
  };
  // An organisation without a usable login is left out, and one without `node_id` uses its login
  // as id, as `z` does. A blank user login ends the command before the organisations are asked
  // for, even with a `node_id` present. The raw strings with labels need the `J` delimiter,
  // because `(personal)` is followed by a quote, which would end a plain one.
  const Case cases[] = {
      {R"({"login":"octo"})", R"([{"login":" "},{"node_id":"x"},{"login":"z"},{"login":"y","node_id":"O_y"}])", 200,
       R"J([{"id":"octo","owner":"octo","label":"octo (personal)","kind":"personal"},)J"
       R"J({"id":"O_y","owner":"y","label":"y (organization)","kind":"organization"},)J"
       R"J({"id":"z","owner":"z","label":"z (organization)","kind":"organization"}])J"},
      {R"({"login":" ","node_id":"U_1"})", nullptr, 0, "error: GitHub token is valid but user login was missing"},
      {R"([])", nullptr, 0, "error: GitHub token is valid but user login was missing"},
      {nullptr, "busy", 502, "error: Failed to list GitHub organizations (502): busy"},
      {nullptr, "<html>", 200, "error: Failed to parse GitHub organizations JSON response: *"},
      {nullptr, "{}", 200, "error: GitHub organizations response was not an array"},
  };
  for (const Case &c : cases) {
    // Rows without a canned user let the fake answer, so they get past the login check and reach
    // the organisation listing.
    if (c.user) fault("GET", "/user", 200, c.user);
    if (c.orgs) fault("GET", "/user/orgs", c.orgs_status, c.orgs);
    const std::string reply = text(github_repo_list_namespaces(settings()));
    const std::string want = c.reply;
    if (want.ends_with('*')) {
      EXPECT_THAT(reply, StartsWith(want.substr(0, want.size() - 1)));
    } else {
      EXPECT_EQ(reply, want);
    }
    fake.clear_requests();
  }
}

TEST_F(RepoCommands, CreateRepository) {
  // The three owners differ in access: `octo` is a member of `team`, not of `closed`, and the
  // `nobody` used further down does not exist.
  fake.add_org("team");
  fake.add_org_member("team", "octo");
  fake.add_org("closed");
  // The signed-in login in another letter case posts to /user/repos.
  EXPECT_EQ(text(github_repo_create(settings(), " OCTO ", " fresh ", std::nullopt, "  ")),
            R"({"ok":true,"provider":"github","owner":"OCTO","repo":"fresh","defaultBranch":"main","cloneUrl":")" +
                fake.web_base() + R"(/OCTO/fresh.git","webUrl":")" + fake.web_base() +
                R"(/octo/fresh","message":"Repository created"})");
  // The blank description is left out of the body, and a missing visibility means private. In the
  // reply above, `cloneUrl` keeps the owner as typed (`OCTO`), while `webUrl` has the server's
  // spelling (`octo`).
  EXPECT_EQ(post_bodies("/user/repos"), R"({"auto_init":true,"name":"fresh","private":true})");
  // `auto_init` makes the server commit a README, so the new repository already has a head on
  // `main`.
  EXPECT_TRUE(fake.file_at("octo", "fresh", "main", "README.md").has_value());

  struct Visibility {
    std::optional<std::string> given;
    bool is_private;
  };
  // Only `public`, trimmed and in any letter case, makes a public repository. Every other value
  // here, `internal` and blank included, gives a private one.
  const Visibility visibilities[] = {{" PuBlic ", false}, {"public", false}, {"internal", true},
                                     {"private", true},   {"", true},        {std::nullopt, true}};
  int n = 0;
  for (const Visibility &v : visibilities) {
    // Each round needs a new name, since the repositories of earlier rounds stay on the server and
    // would be refused as duplicates.
    const std::string name = "v" + std::to_string(n++);
    // Otherwise the bodies of earlier rounds would be joined to this one.
    fake.clear_requests();
    ASSERT_TRUE(github_repo_create(settings(), "team", name, v.given, " A  notebook ").ok()) << name;
    // `team` is not the signed-in login, so the request goes to the organisation's path. The
    // description loses its outer spaces but keeps the two inside.
    EXPECT_EQ(post_bodies("/orgs/team/repos"),
              R"({"auto_init":true,"description":"A  notebook","name":")" + name + R"(","private":)" +
                  (v.is_private ? "true" : "false") + "}");
  }

  struct Refusal {
    std::string owner;
    std::string repo;
    // Without a value the fake decides by its own state, as for `closed` and `nobody`.
    std::optional<std::pair<int, std::string>> answer;  // injected on /orgs/team/repos
    std::string reply;
  };
  // `octo/FRESH` collides with the `fresh` created above, as names are compared without regard to
  // case. A 422 gets the friendly wording only if its message says `already exists`, in any letter
  // case; another 422 is passed on with its body. An empty 201 is a parse failure, although the
  // status reports success.
  const Refusal refusals[] = {
      {"octo", "FRESH", std::nullopt, "Repository `octo/FRESH` already exists. Choose another name."},
      {"team", "x", std::pair{422, R"({"message":"Name ALREADY Exists here"})"},
       "Repository `team/x` already exists. Choose another name."},
      {"team", "x", std::pair{422, R"({"message":"Validation Failed"})"},
       R"(Failed to create GitHub repository (422): {"message":"Validation Failed"})"},
      {"closed", "x", std::nullopt,
       "Permission denied creating `closed/x`. Check your token scopes and namespace access."},
      {"nobody", "x", std::nullopt, R"(Failed to create GitHub repository (404): {"message":"Not Found",)"
                                    R"("documentation_url":"https://docs.github.com/rest"})"},
      {"team", "x", std::pair{201, ""}, "Failed to parse GitHub repository create JSON response: *"},
      {".", "x", std::nullopt, "Invalid owner `.`: empty, `.` and `..` are not allowed"},
  };
  for (const Refusal &r : refusals) {
    if (r.answer) fault("POST", "/orgs/team/repos", r.answer->first, r.answer->second);
    const std::string reply = text(github_repo_create(settings(), r.owner, r.repo, std::nullopt, std::nullopt));
    if (r.reply.ends_with('*')) {
      EXPECT_THAT(reply, StartsWith("error: " + r.reply.substr(0, r.reply.size() - 1)));
    } else {
      EXPECT_EQ(reply, "error: " + r.reply);
    }
  }
  // A 2xx answer without the optional members.
  fault("POST", "/orgs/team/repos", 201, "{}");
  // `cloneUrl` is built from the web base and the given names, so it survives an empty object, and
  // the default branch falls back to `main`. `webUrl` comes from the answer alone and is null
  // here.
  EXPECT_EQ(text(github_repo_create(settings(), "team", "bare", std::nullopt, std::nullopt)),
            R"({"ok":true,"provider":"github","owner":"team","repo":"bare","defaultBranch":"main","cloneUrl":")" +
                fake.web_base() + R"(/team/bare.git","webUrl":null,"message":"Repository created"})");
}

}  // namespace
}  // namespace vc::sync::github
