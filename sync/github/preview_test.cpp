/*
 * Runs github_sync_preview against a fake GitHub and compares whole answers. Each test fills
 * repositories in the fake, may queue faulty replies for a path, calls the preview through the
 * fixture, and checks the answer, the recorded requests or both. The order of the setup calls
 * matters, because issues, pull requests and discussions of a repository draw their numbers from
 * one counter, and the expected texts spell those numbers out.
 */
#include "sync/github/preview.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"

namespace vc::sync::github {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using test::text;

// A body that ties an issue or discussion to a document: the preview finds the document through
// the documentId in the HTML comment, not through the title.
std::string marker(const std::string &document_id) {
  return "Body\n\n<!-- qel:document documentId=\"" + document_id + "\" -->";
}

// Adds to the shared command fixture a short way to call the preview and a compact text form of
// its answer, so that a case fits in one row of a table.
struct Preview : test::GithubCommandTest {
  // The branch comes last here so that it can be left out, while github_sync_preview takes it
  // before the folder and the mode.
  Result<OrderedJson> preview(const std::string &repo, const std::optional<std::string> &root,
                              const std::optional<std::string> &mode, const std::optional<std::string> &branch = {}) {
    return github_sync_preview(settings(), "octo", repo, branch, root, mode);
  }
  // The answer without its head: manifest | workspace | items, each item
  // as number:state:labels:title.
  static std::string summary(const Result<OrderedJson> &r) {
    // An error is turned into text as well, so a failed preview shows its message in the
    // comparison and the members below are read only from a successful answer.
    if (!r.ok()) return "error: " + r.error();
    std::string items;
    for (const auto &i : (*r)["remoteIssues"]) {
      std::string labels;
      for (const auto &l : i["labels"]) labels += (labels.empty() ? "" : ",") + l.get<std::string>();
      // Items are parted by spaces and labels by commas, as in "4:open:docs,ui:New one". An item
      // without labels keeps both colons: "1:open::First".
      items += (items.empty() ? "" : " ") + i["number"].dump() + ":" + i["state"].get<std::string>() + ":" + labels +
               ":" + i["title"].get<std::string>();
    }
    return dump_json((*r)["remoteManifest"]) + " | " + dump_json((*r)["remoteWorkspace"]) + " | " + items;
  }
};

// The same repositories read in both modes.
TEST_F(Preview, CasesInBothModes) {
  // No commit is added, so this repository has no branch head; the preview must still succeed,
  // with "EMPTY_REPO" in place of a SHA.
  fake.add_repo("octo", "empty");

  fake.add_repo("octo", "bare");
  fake.commit("octo", "bare", "main", {{"README.md", "x"}});
  fake.add_issue("octo", "bare", "First", "no marker");
  fake.add_discussion_category("octo", "bare", "General");
  // The issue above took number 1, so this discussion is number 2. The last argument makes it
  // closed, which the discussions row expects as "2:closed::Talk".
  fake.add_discussion("octo", "bare", "Talk", "t", true);

  // The older single-workspace layout: the files lie directly under the
  // default root. Its manifest is no JSON; members come back in key order.
  fake.add_repo("octo", "legacy");
  fake.commit("octo", "legacy", "main",
              {{".vellumcraft/manifest.json", "{oops"},
               {".vellumcraft/workspace.json",
                R"({"name":"W","documents":{"d1":{"title":"One","remoteIssueNumber":99},"d2":"text","d3":{}}})"}});
  // The file gives d1 the issue number 99. In issues mode the marker in this issue replaces it
  // with 1 and adds the label "stale"; in discussions mode 99 must stay.
  fake.add_issue("octo", "legacy", "Old one", marker("d1"), {"Stale"});
  fake.add_issue("octo", "legacy", "Plain", "no marker at all", {"x"});
  fake.add_issue("octo", "legacy", "String doc", marker("d2"));
  // Labels are trimmed, lowercased and freed of duplicates, so these three become "docs,ui".
  fake.add_issue("octo", "legacy", "New one", marker("d1"), {" Docs", "ui", "docs"});
  // It takes number 5 and must not show up among the issues; the discussion added below therefore
  // gets 6.
  fake.add_pull_request("octo", "legacy", "A pull request");
  fake.close_issue("octo", "legacy", 2);
  fake.add_discussion_category("octo", "legacy", "Ideas");
  fake.add_discussion("octo", "legacy", "About d1", marker("d1"));

  // A workspace in nested folders with a manifest that is an array.
  fake.add_repo("octo", "nested");
  // The manifest need not be an object to be passed on: the array comes back whole, with the
  // members of its object in key order. The documents array in the workspace file has no entry to
  // annotate.
  fake.commit("octo", "nested", "main",
              {{"team/notes/workspaces/k/manifest.json", R"([{"z":1,"a":2}])"},
               {"team/notes/workspaces/k/workspace.json", R"({"documents":["d1"]})"}});
  fake.add_issue("octo", "nested", "Doc", marker("d1"));

  struct Case {
    std::string repo;
    std::optional<std::string> root;
    std::string issues;       // issues mode
    std::string discussions;  // discussions mode
  };
  // The blank folder of "bare" counts as not given, and the padded one of "nested" is trimmed
  // before it is used.
  const Case cases[] = {
      {"empty", std::nullopt, "null | null | ", "null | null | "},
      {"bare", "  ", "null | null | 1:open::First", "null | null | 2:closed::Talk"},
      // Of the two issues naming d1 the later in the listing (newest first)
      // wins; the string document, the array of documents and the issue
      // without a marker change nothing.
      {"legacy", std::nullopt,
       R"(null | {"documents":{"d1":{"remoteIssueLabels":["stale"],"remoteIssueNumber":1,"title":"One"},)"
       R"("d2":"text","d3":{}},"name":"W"} | 4:open:docs,ui:New one 3:open::String doc 2:closed:x:Plain )"
       "1:open:stale:Old one",
       R"(null | {"documents":{"d1":{"remoteIssueNumber":99,"title":"One"},"d2":"text","d3":{}},"name":"W"} | )"
       "6:open::About d1"},
      {"nested", " team/notes/workspaces/k ",
       R"([{"a":2,"z":1}] | {"documents":["d1"]} | 1:open::Doc)",
       R"([{"a":2,"z":1}] | {"documents":["d1"]} | )"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(summary(preview(c.repo, c.root, std::nullopt)), c.issues) << c.repo;
    // Spaces and capitals around the mode name are on purpose: this spelling must still select
    // discussions.
    EXPECT_EQ(summary(preview(c.repo, c.root, " Discussions ")), c.discussions) << c.repo;
  }
  // The record's members and their order.
  EXPECT_EQ(text(preview("empty", std::nullopt, "issues")),
            R"({"ok":true,"defaultBranch":"main","headSha":"EMPTY_REPO","remoteManifest":null,)"
            R"("remoteWorkspace":null,"remoteIssues":[]})");
  EXPECT_EQ(text(preview("bare", std::nullopt, "discussions")),
            R"({"ok":true,"defaultBranch":"main","headSha":")" + *fake.branch_head("octo", "bare", "main") +
                R"(","remoteManifest":null,"remoteWorkspace":null,"remoteIssues":[{"number":2,"title":"Talk",)"
                R"("body":"t","state":"closed","labels":[]}]})");
  // Only "discussions" itself selects discussions mode.
  EXPECT_EQ(summary(preview("bare", std::nullopt, "discussion")), "null | null | 1:open::First");
}

// 250 entries of each kind need more than one page, so a page that is lost, repeated or read out
// of order changes the list of numbers.
TEST_F(Preview, EveryIssueAndDiscussionOnceAcrossPages) {
  fake.add_repo("octo", "big");
  fake.commit("octo", "big", "main", {{"README.md", "x"}});
  fake.add_discussion_category("octo", "big", "General");
  for (int i = 0; i < 250; ++i) fake.add_issue("octo", "big", "Issue " + std::to_string(i), "");
  for (int i = 0; i < 250; ++i) fake.add_discussion("octo", "big", "Discussion " + std::to_string(i), "");

  // Reads the answer without checking it, so each use below comes after an ASSERT_TRUE on the
  // result.
  const auto numbers = [](const Result<OrderedJson> &r) {
    std::vector<std::uint64_t> out;
    for (const auto &i : (*r)["remoteIssues"]) out.push_back(i["number"].get<std::uint64_t>());
    return out;
  };
  // Drops what was recorded so far, so that the count below covers this one preview.
  fake.clear_requests();
  const auto issues = preview("big", std::nullopt, std::nullopt);
  ASSERT_TRUE(issues.ok()) << issues.error();
  std::vector<std::uint64_t> want;
  for (std::uint64_t n = 250; n >= 1; --n) want.push_back(n);  // newest first
  EXPECT_EQ(numbers(issues), want);
  const auto sent = fake.requests();
  // At 100 per page, 250 issues come as 100, 100 and 50, which makes three requests.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto &r) { return r.path == "/repos/octo/big/issues"; }),
            3);

  fake.clear_requests();
  const auto discussions = preview("big", std::nullopt, "discussions");
  ASSERT_TRUE(discussions.ok()) << discussions.error();
  want.clear();
  // The 250 issues used up numbers 1 to 250, so the discussions run from 251 to 500.
  for (std::uint64_t n = 500; n >= 251; --n) want.push_back(n);  // most recently updated first
  EXPECT_EQ(numbers(discussions), want);
  std::vector<Json> cursors;
  for (const auto &r : fake.requests()) {
    // The GraphQL path is the same for each page; only the cursor in the request body tells them
    // apart.
    if (r.path == "/graphql") cursors.push_back(Json::parse(r.body)["variables"]["cursor"]);
  }
  ASSERT_EQ(cursors.size(), 3u);
  // The first query has a null cursor, meaning the start of the list. The two later cursors must
  // differ, or the same page would have been asked for twice.
  EXPECT_TRUE(cursors[0].is_null());
  EXPECT_NE(cursors[1], cursors[2]);
}

TEST_F(Preview, IssueListing) {
  fake.add_repo("octo", "r");
  fake.commit("octo", "r", "main", {{"README.md", "x"}});
  const std::string path = "/repos/octo/r/issues";
  // A full page of pull requests yields nothing but asks for the next page.
  std::string prs = "[";
  for (int i = 0; i < 100; ++i) prs += std::string(i ? "," : "") + R"({"number":)" + std::to_string(i + 1) + R"(,"pull_request":{}})";
  prs += "]";
  fault("GET", path, 200, prs);
  // Answers the second request. A title that is a number and a null body become empty text; labels
  // may be strings or objects with a name, and others are ignored. Of the entries only 7 and 8
  // survive: numbers that are zero, missing or negative, the null pull_request and the bare string
  // are dropped.
  fault("GET", path, 200,
        R"([{"number":7,"title":5,"body":null,"labels":["Docs",{"name":" docs "},7,{"name":"UI"},{"id":1}]},)"
        R"({"number":0,"title":"zero"},{"title":"none"},{"number":-3},{"number":8,"state":"closed","labels":{}},)"
        R"({"number":9,"pull_request":null}, "text"])");
  fake.clear_requests();
  const auto answer = preview("r", std::nullopt, std::nullopt);
  // "Docs" and " docs " merge into one label, and a labels member that is an object gives an empty
  // list. A missing state stays empty and is not taken for "open".
  EXPECT_EQ(dump_json((*answer)["remoteIssues"]),
            R"([{"number":7,"title":"","body":"","state":"","labels":["docs","ui"]},)"
            R"({"number":8,"title":"","body":"","state":"closed","labels":[]}])");
  std::vector<std::string> issue_requests;
  for (const std::string &line : request_lines()) {
    if (line.starts_with("GET " + path)) issue_requests.push_back(line);
  }
  // The first page added no issue, yet page 2 was asked for: the walk must go by what the server
  // sent, not by what was kept.
  EXPECT_THAT(issue_requests, ElementsAre("GET " + path + "?state=all&per_page=100&page=1",
                                          "GET " + path + "?state=all&per_page=100&page=2"));

  struct Case {
    int status;
    std::string body;
    std::string reply;  // a prefix when it ends with '*'
  };
  // A refused status, a body that is no JSON, and JSON of the wrong shape each have their own
  // message. The row with '*' leaves out the parser's wording after the prefix.
  const Case cases[] = {
      {410, R"({"message":"Issues are disabled for this repo"})",
       R"(error: Failed to list issues (410): {"message":"Issues are disabled for this repo"})"},
      {200, "nope", "error: Failed to parse GitHub issues JSON response: *"},
      {200, "{}", "error: GitHub issues response was not an array"},
  };
  for (const Case &c : cases) {
    fault("GET", path, c.status, c.body);
    const std::string reply = text(preview("r", std::nullopt, std::nullopt));
    if (c.reply.ends_with('*')) {
      EXPECT_THAT(reply, StartsWith(c.reply.substr(0, c.reply.size() - 1)));
    } else {
      EXPECT_EQ(reply, c.reply);
    }
  }
  // The status is 200 but the reply breaks off, so this must be reported as a failed read, not as
  // bad JSON or an empty listing.
  vc::testing::FakeFault cut;
  cut.status = 200;
  cut.drop = true;
  cut.times = 1;
  fake.inject("GET", path, cut);
  EXPECT_THAT(text(preview("r", std::nullopt, std::nullopt)), StartsWith("error: Failed to read GitHub API response: "));

  // The listing has no page cap; a server that answers the same full page
  // whatever page is asked for ends it at the second page.
  std::string same = "[";
  for (int i = 0; i < 100; ++i) same += std::string(i ? "," : "") + R"({"number":)" + std::to_string(i + 1) + "}";
  // With -1 the fault goes on answering, where the earlier ones were used up by one request each.
  // Page 2 then repeats the numbers 1 to 100.
  fault("GET", path, 200, same + "]", -1);
  fake.clear_requests();
  EXPECT_EQ(text(preview("r", std::nullopt, std::nullopt)),
            "error: GitHub issue listing stopped: a page brought nothing new");
  EXPECT_EQ(request_lines().size(), 6u);  // repository, branch, two files, two pages
}

TEST_F(Preview, RefusalsAndFailures) {
  fake.add_repo("octo", "r");
  fake.commit("octo", "r", "main", {{"README.md", "x"}});
  fake.clear_requests();
  // The end of the message is shared by the refused folders. The message quotes the folder after
  // trimming, so " /abs " appears as `/abs`.
  const std::string tail = "`: use a folder inside the repository, without empty, `.` or `..` segments, a leading "
                           "`/` or backslashes";
  struct Case {
    std::optional<std::string> root;
    std::string reply;
  };
  const Case refused[] = {
      {" /abs ", "error: Invalid remoteRoot `/abs" + tail},
      {"../../etc", "error: Invalid remoteRoot `../../etc" + tail},
      {"a\\..\\b", "error: Invalid remoteRoot `a\\..\\b" + tail},
  };
  for (const Case &c : refused) EXPECT_EQ(text(preview("r", c.root, std::nullopt)), c.reply);
  // Both the owner and the folder are bad here; the owner's message wins because it is checked
  // first.
  EXPECT_EQ(text(github_sync_preview(settings(), " ", "r", std::nullopt, "../x", std::nullopt)),
            "error: Owner and repo are required");
  // None of the refusals above may reach GitHub: the arguments are checked before any request goes
  // out.
  EXPECT_TRUE(fake.requests().empty());

  // A folder written with a trailing slash is that folder.
  ASSERT_TRUE(preview("r", " notes/ ", std::nullopt).ok());
  EXPECT_THAT(request_lines(), Contains(StartsWith("GET /repos/octo/r/contents/notes/manifest.json")));
  fake.clear_requests();

  // The branch name is trimmed too, so the message names `gone` without spaces.
  EXPECT_EQ(text(preview("r", std::nullopt, std::nullopt, " gone ")), "error: Branch `gone` does not exist on GitHub");
  // A file that is absent gives null in the preview, but a server error on the same path must fail
  // it. Otherwise an outage would look like a repository without a manifest.
  fault("GET", "/repos/octo/r/contents/.vellumcraft/manifest.json", 500, "x");
  EXPECT_EQ(text(preview("r", std::nullopt, std::nullopt)),
            "error: Failed to read `.vellumcraft/manifest.json` from GitHub (500): x");
  // Discussions of a repository the token cannot see: GitHub's GraphQL error.
  fault("POST", "/graphql", 200,
        R"({"data":{"repository":null},"errors":[{"type":"NOT_FOUND","message":"Could not resolve to a Repository with the name 'octo/r'."}]})");
  EXPECT_EQ(text(preview("r", std::nullopt, "discussions")),
            "error: GitHub GraphQL error: Could not resolve to a Repository with the name 'octo/r'.");
  // A repository object without discussions is an error; read as an empty list, it would tell the
  // front end that nothing exists remotely.
  fault("POST", "/graphql", 200, R"({"data":{"repository":{}}})");
  EXPECT_EQ(text(preview("r", std::nullopt, "discussions")), "error: GitHub GraphQL response missing discussions");
  // This comes last because the calls before it need the token; without it the preview stops at
  // opening the session.
  ASSERT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
  EXPECT_EQ(text(preview("r", std::nullopt, std::nullopt)), "error: GitHub not authenticated. Connect in Sync Center.");
}

}  // namespace
}  // namespace vc::sync::github
