/*
 * Checks the GitLab double from outside, by sending it real HTTP requests and comparing statuses,
 * headers and JSON bodies. Each test builds its own FakeGitlab, seeds it through the fake's
 * methods, then talks to it with gitlab_get for reads and send for requests with a JSON body.
 * Several tests cross-check both views: what was posted over HTTP is read back through the fake's
 * methods, and what was seeded directly is read over HTTP.
 */
#include "testing/fake_gitlab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/http_client.h"

namespace vc::testing {
namespace {

using ::testing::ElementsAre;

// Only a failed transport counts as an error here: a refusal such as 401 or 404 comes back as a
// normal response for the caller to compare. A failed fetch records a non-fatal failure and yields
// an empty response, so the calling test runs on.
HttpResponse gitlab_get(const std::string &url, const std::string &pat) {
  HttpClientOptions options;
  // Bounds each request, so a server that never answers fails the test after five seconds instead
  // of hanging it.
  options.timeout = std::chrono::milliseconds(5000);
  auto client = HttpClient::build(options).value();
  HttpRequest request;
  request.url = url;
  request.headers.push_back({"PRIVATE-TOKEN", pat});
  auto response = client.fetch(request);
  EXPECT_TRUE(response.ok()) << response.error();
  return response.ok() ? *response : HttpResponse{};
}

std::string header(const HttpResponse &r, const char *name) {
  const std::string *value = r.header(name);
  return value == nullptr ? "<none>" : *value;
}

// Listings page as GitLab's do: page and per_page, and the headers that
// describe the pages.
TEST(FakeGitlab, PagesListingsWithGitlabHeaders) {
  FakeGitlab fake;
  fake.add_user("jdoe", std::nullopt, "pat");
  fake.add_project("jdoe", "p");
  // Makes five branches, b0 to b4, each created by its first commit. Nothing is committed to main,
  // so it does not exist as a branch and the total stays 5.
  for (int i = 0; i < 5; ++i) fake.commit("jdoe/p", "b" + std::to_string(i), {{"f", "x"}});
  const std::string url = fake.api_base() + "/projects/jdoe%2Fp/repository/branches";
  // Five branches at two per page make pages of 2, 2 and 1, so page 2 is full and has a neighbour
  // on both sides.
  const HttpResponse middle = gitlab_get(url + "?per_page=2&page=2", "pat");
  EXPECT_EQ(middle.status, 200);
  EXPECT_EQ(OrderedJson::parse(middle.body).size(), 2u);
  EXPECT_EQ(header(middle, "x-total"), "5");
  EXPECT_EQ(header(middle, "x-total-pages"), "3");
  EXPECT_EQ(header(middle, "x-next-page"), "3");
  EXPECT_EQ(header(middle, "x-prev-page"), "1");
  // The whole text is compared, so the order prev, next, first, last matters, as does page before
  // per_page, although the request put per_page first. The project path keeps its %2F in the
  // links.
  EXPECT_EQ(header(middle, "link"),
            "<" + fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=1&per_page=2>; rel=\"prev\", <" +
                fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=3&per_page=2>; rel=\"next\", <" +
                fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=1&per_page=2>; rel=\"first\", <" +
                fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=3&per_page=2>; rel=\"last\"");
  const HttpResponse last = gitlab_get(url + "?per_page=2&page=3", "pat");
  EXPECT_EQ(OrderedJson::parse(last.body).size(), 1u);
  // The last page still sends x-next-page, but empty.
  EXPECT_EQ(header(last, "x-next-page"), "");
  // Twenty per page unless asked, a hundred at most.
  EXPECT_EQ(header(gitlab_get(url, "pat"), "x-per-page"), "20");
  EXPECT_EQ(header(gitlab_get(url + "?per_page=500", "pat"), "x-per-page"), "100");
  EXPECT_EQ(gitlab_get(url, "wrong").status, 401);
}

// The event stream filters by one action and one target type of GitLab's
// names (a list of types is refused, as GitLab's parameter check does);
// newest first, with a comment's note and a push's data.
TEST(FakeGitlab, ProjectEvents) {
  FakeGitlab fake;
  fake.add_user("jdoe", "Jane Doe", "pat");
  // An empty token means ann cannot sign in to the API; she is here only as the author of an
  // event.
  fake.add_user("ann", std::nullopt, "");
  fake.add_project("jdoe", "p");
  fake.add_project("jdoe", "hidden");
  // Must be set before the first commit, because the commit records an event too. The expected
  // times below derive from this value.
  fake.set_clock([] { return std::int64_t{1800000000}; });
  // Records a push by the first user, jdoe, which makes it the oldest of the three events listed
  // below.
  const std::string head = fake.commit("jdoe/p", "main", {{"f", "x"}}, "First");
  fake.add_event("jdoe/p", "ann", "created", "Issue", "Crash");
  fake.add_event("jdoe/p", "jdoe", "commented", "Note", "Crash", "Seen it");
  // Belongs to another project and must not appear in the listing, which is why the size below is
  // 3 and not 4.
  fake.add_event("jdoe/hidden", "jdoe", "created", "Issue", "Elsewhere");
  const std::string url = fake.api_base() + "/projects/jdoe%2Fp/events";

  const auto all = OrderedJson::parse(gitlab_get(url, "pat").body);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["action_name"], "commented on");
  EXPECT_EQ(all[0]["target_type"], "Note");
  EXPECT_EQ(all[0]["note"]["body"], "Seen it");
  EXPECT_EQ(all[0]["author"]["username"], "jdoe");
  // The fixed clock reads 08:00:00 UTC on that day. The comment is the third event recorded, and
  // it comes out two seconds later, so events made under one clock value still have distinct
  // times.
  EXPECT_EQ(all[0]["created_at"], "2027-01-15T08:00:02.000Z");
  EXPECT_EQ(all[1]["action_name"], "opened");
  EXPECT_EQ(all[1]["target_title"], "Crash");
  EXPECT_EQ(all[1]["author_username"], "ann");
  EXPECT_EQ(all[2]["action_name"], "pushed to");
  // A push has no target, so its type is null and the details are in push_data.
  EXPECT_TRUE(all[2]["target_type"].is_null());
  EXPECT_EQ(all[2]["push_data"]["commit_to"], head);
  EXPECT_EQ(all[2]["push_data"]["commit_title"], "First");

  // Runs one filtered query and returns the action names in the order listed, so ElementsAre
  // checks both the selection and the order.
  const auto kinds = [&](const std::string &query) {
    std::vector<std::string> out;
    for (const auto &e : OrderedJson::parse(gitlab_get(url + query, "pat").body)) out.push_back(e["action_name"].get<std::string>());
    return out;
  };
  // The filter words differ from the names in the answer: "created" selects an event that reads
  // "opened", and "issue" matches the target type "Issue".
  EXPECT_THAT(kinds("?action=created&target_type=issue"), ElementsAre("opened"));
  EXPECT_THAT(kinds("?action=commented&target_type=note"), ElementsAre("commented on"));
  // The only Note was recorded as "commented", so asking for created notes finds nothing. Both
  // filters have to match.
  EXPECT_THAT(kinds("?action=created&target_type=note"), ElementsAre());
  EXPECT_THAT(kinds("?action=pushed"), ElementsAre("pushed to"));
  const HttpResponse listed = gitlab_get(url + "?action=created&target_type=issue,merge_request,note", "pat");
  EXPECT_EQ(listed.status, 400);
  EXPECT_EQ(listed.body, R"({"error":"target_type does not have a valid value"})");
  EXPECT_EQ(gitlab_get(fake.api_base() + "/projects/jdoe%2Fnone/events", "pat").status, 404);
}

TEST(FakeGitlab, RepositoryTree) {
  FakeGitlab fake;
  fake.add_user("jdoe", std::nullopt, "pat");
  fake.add_project("jdoe", "p");
  // Only files are committed. The directories a and a/b exist because file paths run through them.
  fake.commit("jdoe/p", "main", {{"a/b/c.md", "1"}, {"a/d.md", "2"}, {"top.md", "3"}});
  // Renders each entry as its type and full path, such as "blob a/d.md", in the order listed.
  const auto paths = [&](const std::string &query) {
    std::vector<std::string> out;
    for (const auto &e : OrderedJson::parse(gitlab_get(fake.api_base() + "/projects/jdoe%2Fp/repository/tree" + query, "pat").body)) {
      out.push_back(e["type"].get<std::string>() + " " + e["path"].get<std::string>());
    }
    return out;
  };
  // Without a path or ref, the top level of the default branch is listed, and both files under a
  // fold into the single entry "tree a".
  EXPECT_THAT(paths(""), ElementsAre("tree a", "blob top.md"));
  // The listing starts below a, so a itself is absent, while paths stay relative to the repository
  // root.
  EXPECT_THAT(paths("?path=a&recursive=true"), ElementsAre("tree a/b", "blob a/b/c.md", "blob a/d.md"));
  EXPECT_EQ(gitlab_get(fake.api_base() + "/projects/jdoe%2Fp/repository/tree?ref=nope", "pat").status, 404);
}

// Like gitlab_get, this returns refusals as normal responses and turns only a failed transport
// into a test failure. The body is sent for every method, DELETE included.
HttpResponse send(const std::string &method, const std::string &url, const std::string &pat, const Json &body) {
  auto client = HttpClient::build({}).value();
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = {{"PRIVATE-TOKEN", pat}, {"Content-Type", "application/json"}};
  request.body = dump_json(body);
  auto response = client.fetch(request);
  EXPECT_TRUE(response.ok()) << response.error();
  return response.ok() ? *response : HttpResponse{};
}

// The commits API checks each action against the tree as the actions before
// it left it, and a last_commit_id against the file's last commit.
TEST(FakeGitlab, CommitsApiActions) {
  FakeGitlab fake;
  fake.add_user("jdoe", std::nullopt, "pat");
  fake.add_project("jdoe", "p");
  // After these two commits, the last commit of a.md is first and that of b.md is second. The
  // checks of last_commit_id below depend on the two files differing.
  const std::string first = fake.commit("jdoe/p", "main", {{"a.md", "a"}, {"b.md", "b"}});
  const std::string second = fake.commit("jdoe/p", "main", {{"b.md", "b2"}});
  const std::string url = fake.api_base() + "/projects/jdoe%2Fp/repository/commits";
  const auto commit = [&](const Json &actions) {
    return send("POST", url, "pat", Json{{"branch", "main"}, {"commit_message", "m"}, {"actions", actions}});
  };
  struct Case {
    Json action;
    std::string refusal;
  };
  // The cases can share one tree because a refused commit changes nothing. In the last one, first
  // is a real commit but no longer the latest for b.md, which second changed.
  const std::vector<Case> refusals = {
      {{{"action", "create"}, {"file_path", "a.md"}, {"content", "x"}}, "A file with this name already exists"},
      {{{"action", "update"}, {"file_path", "c.md"}, {"content", "x"}}, "A file with this name doesn't exist"},
      {{{"action", "delete"}, {"file_path", "c.md"}}, "A file with this name doesn't exist"},
      {{{"action", "move"}, {"file_path", "b.md"}, {"previous_path", "a.md"}}, "A file with this name already exists"},
      {{{"action", "update"}, {"file_path", "b.md"}, {"content", "x"}, {"last_commit_id", first}},
       "The file has changed since you started editing it: b.md"},
  };
  for (const Case &c : refusals) {
    const HttpResponse refused = commit(Json::array({c.action}));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, dump_json(Json{{"message", c.refusal}}));
  }
  // After five refusals the head has not moved.
  EXPECT_EQ(fake.branch_head("jdoe/p", "main"), second);
  // The actions build on each other: a.md is updated, then moved with its new content to c.md. Its
  // last_commit_id is first, although the branch head is second, because the check goes by file
  // and second touched only b.md.
  const HttpResponse made = commit(Json::array(
      {Json{{"action", "update"}, {"file_path", "a.md"}, {"content", "YQ=="}, {"encoding", "base64"}, {"last_commit_id", first}},
       Json{{"action", "move"}, {"file_path", "c.md"}, {"previous_path", "a.md"}},
       Json{{"action", "delete"}, {"file_path", "b.md"}, {"last_commit_id", second}},
       Json{{"action", "create"}, {"file_path", "d/e.md"}, {"content", "e"}}}));
  ASSERT_EQ(made.status, 201) << made.body;
  const Json answer = parse_json(made.body).value();
  EXPECT_EQ(fake.branch_head("jdoe/p", "main"), answer["id"]);
  EXPECT_EQ(answer["parent_ids"], Json::array({second}));
  // The base64 content was stored decoded and went along with the move; a.md and b.md are gone.
  EXPECT_EQ(fake.files_at("jdoe/p", "main"), (std::map<std::string, std::string>{{"c.md", "a"}, {"d/e.md", "e"}}));
  // A file's record names the last commit that changed it, also in the
  // headers of a HEAD request.
  const std::string file = fake.api_base() + "/projects/jdoe%2Fp/repository/files/d%2Fe.md?ref=" + second + "x";
  // The ref is a commit id with one character too many, so it names no commit.
  EXPECT_EQ(gitlab_get(file, "pat").status, 404);
  // A HEAD answer has no body, so the last commit id can be read only from its headers.
  HttpRequest head;
  head.method = "HEAD";
  head.url = fake.api_base() + "/projects/jdoe%2Fp/repository/files/c.md?ref=main";
  head.headers = {{"PRIVATE-TOKEN", "pat"}};
  const auto headed = HttpClient::build({}).value().fetch(head);
  ASSERT_TRUE(headed.ok()) << headed.error();
  EXPECT_EQ(header(*headed, "x-gitlab-last-commit-id"), answer["id"].get<std::string>());
  // Asked at second, a.md still reports first, since second left that file alone.
  EXPECT_EQ(parse_json(gitlab_get(fake.api_base() + "/projects/jdoe%2Fp/repository/files/a.md?ref=" + second, "pat").body)
                .value()["last_commit_id"],
            first);
}

// Issues and notes in GitLab's shapes: labels as one comma-separated text,
// state events, notes newest first.
TEST(FakeGitlab, IssuesAndNotes) {
  FakeGitlab fake;
  fake.add_user("jdoe", std::nullopt, "pat");
  fake.add_project("jdoe", "p");
  const std::string issues = fake.api_base() + "/projects/jdoe%2Fp/issues";
  const HttpResponse created =
      send("POST", issues, "pat", Json{{"title", "T"}, {"description", "D"}, {"labels", "b, a,b"}});
  ASSERT_EQ(created.status, 201);
  const Json issue = parse_json(created.body).value();
  EXPECT_EQ(issue["iid"], 1);
  // The labels text "b, a,b" is split at commas, trimmed and stripped of duplicates. First
  // appearance sets the order, so "b" stays ahead of "a".
  EXPECT_EQ(issue["labels"], Json::array({"b", "a"}));
  EXPECT_EQ(issue["state"], "opened");
  // The request takes the verb "close", while the stored state reads "closed".
  EXPECT_EQ(send("PUT", issues + "/1", "pat", Json{{"state_event", "close"}}).status, 200);
  EXPECT_EQ(fake.issues("jdoe/p")[0].state, "closed");
  // The project has one issue, so iid 2 is unknown, and even an empty update gets 404.
  EXPECT_EQ(send("PUT", issues + "/2", "pat", Json::object()).status, 404);
  const HttpResponse note = send("POST", issues + "/1/notes", "pat", Json{{"body", "first"}});
  ASSERT_EQ(note.status, 201);
  const std::uint64_t id = parse_json(note.body).value()["id"].get<std::uint64_t>();
  // Added directly, not over HTTP, yet it has to show up in the HTTP listing, ahead of the older
  // note.
  fake.add_note("jdoe/p", 1, "second");
  const Json listed = parse_json(gitlab_get(issues + "/1/notes", "pat").body).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["body"], "second");
  EXPECT_EQ(listed[1]["noteable_type"], "Issue");
  EXPECT_EQ(send("PUT", issues + "/1/notes/" + std::to_string(id), "pat", Json{{"body", "edited"}}).status, 200);
  EXPECT_EQ(send("DELETE", issues + "/1/notes/" + std::to_string(id), "pat", Json::object()).status, 204);
  // The note is already gone, so a second delete answers 404 and not 204 again.
  EXPECT_EQ(send("DELETE", issues + "/1/notes/" + std::to_string(id), "pat", Json::object()).status, 404);
  ASSERT_EQ(fake.issues("jdoe/p")[0].notes.size(), 1u);
  // The note left over shows that the delete took the one with the given id and not simply the
  // newest.
  EXPECT_EQ(fake.issues("jdoe/p")[0].notes[0].body, "second");
}

}  // namespace
}  // namespace vc::testing
