// A GitHub double on 127.0.0.1 for tests: the REST API and the GraphQL
// endpoint on one server (the API base), the OAuth device-flow endpoints on a
// second one (the web address), so that the request log shows which host
// every request, and every token, went to.
//
// State lives in memory: users and their tokens, organisations, repositories
// holding real Git objects (blobs, trees and commits addressed by the SHA-1
// that git computes), branches, issues and comments, discussions and the
// public event stream. The Git database endpoints (commits, blobs, trees with
// base trees and deletions, refs with GitHub's fast-forward rule) write the
// same objects, so a commit made through the API shows in the contents API,
// which answers a file above 1 MB as GitHub does: empty content and the
// encoding "none" (the blob API gives it). Answer bodies follow
// the recorded answers of the real API shipped in @octokit/fixtures
// (installed into testing/node by scripts/install-deps.sh).
//
// Tests steer it with fault injection per route (status, body, delay, a
// connection dropped after the head), a rate limit, a hook that runs before
// each request (e.g. to move a branch head between two calls), a scripted
// device flow and a GraphQL resolver.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/fake_server.h"

namespace httplib {
struct Response;
}

namespace vc::testing {

class FakeServerCore;

class FakeGithub {
 public:
  FakeGithub();
  ~FakeGithub();
  FakeGithub(const FakeGithub &) = delete;
  FakeGithub &operator=(const FakeGithub &) = delete;

  std::string api_base() const;  // "http://127.0.0.1:<port>"
  std::string web_base() const;
  // The OAuth application the device flow accepts.
  static constexpr const char *kClientId = "Iv1fakeclient0000001";

  // Accounts. A token authenticates as its user; the first user added is
  // also the one the device flow signs in.
  void add_user(const std::string &login, const std::optional<std::string> &name, const std::string &token);
  void add_org(const std::string &login);
  // Membership lets the user see the organisation's private repositories,
  // list it under /user/orgs and create repositories in it.
  void add_org_member(const std::string &org, const std::string &login);
  void revoke_token(const std::string &token);

  // Repositories. A new repository has no commit (the API answers 409 for
  // its refs, as for an empty repository).
  void add_repo(const std::string &owner, const std::string &name, bool is_private = false,
                const std::string &default_branch = "main");
  // Commits the files (path -> content, added to or replacing the branch's
  // tree) on the branch, creating it; returns the commit SHA.
  std::string commit(const std::string &owner, const std::string &repo, const std::string &branch,
                     const std::map<std::string, std::string> &files, const std::string &message = "commit");
  std::optional<std::string> branch_head(const std::string &owner, const std::string &repo,
                                         const std::string &branch) const;
  // The file's content at the branch head, if present.
  std::optional<std::string> file_at(const std::string &owner, const std::string &repo, const std::string &branch,
                                     const std::string &path) const;
  // Git object by SHA-1: {type, content}.
  std::optional<std::pair<std::string, std::string>> object(const std::string &owner, const std::string &repo,
                                                            const std::string &sha) const;
  void set_repo_details(const std::string &owner, const std::string &repo,
                        const std::optional<std::string> &description, bool archived);
  // Issues, listed newest first with Link pagination. Pull requests share
  // the numbers and appear in the issue listing, marked "pull_request".
  std::uint64_t add_issue(const std::string &owner, const std::string &repo, const std::string &title,
                          const std::string &body, const std::vector<std::string> &labels = {});
  std::uint64_t add_pull_request(const std::string &owner, const std::string &repo, const std::string &title);
  void close_issue(const std::string &owner, const std::string &repo, std::uint64_t number);
  // A collaborator's edit of an issue's body on the web page: the page's form
  // sends the text with CRLF line ends, and so the API hands it back.
  void edit_issue_on_web(const std::string &owner, const std::string &repo, std::uint64_t number,
                         const std::string &body);

  // Discussions, over the built-in GraphQL endpoint. A repository has no
  // categories until one is added; discussions go into the first category.
  // Discussion numbers are shared with issues, as on GitHub.
  std::string add_discussion_category(const std::string &owner, const std::string &repo, const std::string &name);
  std::uint64_t add_discussion(const std::string &owner, const std::string &repo, const std::string &title,
                               const std::string &body, bool closed = false);
  // A comment on the discussion, or a reply to the comment whose node id is
  // given; returns the new comment's node id.
  std::string add_discussion_comment(const std::string &owner, const std::string &repo, std::uint64_t number,
                                     const std::string &body, const std::optional<std::string> &reply_to = {});
  // {node id, number, title, body, closed} of a discussion, if any.
  struct DiscussionView {
    std::string node_id;
    std::uint64_t number = 0;
    std::string title;
    std::string body;
    bool closed = false;
  };
  std::optional<DiscussionView> discussion(const std::string &owner, const std::string &repo,
                                           std::uint64_t number) const;
  struct DiscussionCommentView {
    std::string node_id;
    std::uint64_t database_id = 0;
    std::string body;
    std::optional<std::string> reply_to;  // the parent comment's node id
  };
  // Comments first, each followed by its replies.
  std::vector<DiscussionCommentView> discussion_comments(const std::string &owner, const std::string &repo,
                                                         std::uint64_t number) const;
  std::string repo_node_id(const std::string &owner, const std::string &repo) const;

  // Issues (pull requests left out) in creation order, and issue comments.
  struct IssueView {
    std::uint64_t number = 0;
    std::string title;
    std::string body;
    std::string state;
    std::vector<std::string> labels;
  };
  std::vector<IssueView> issues(const std::string &owner, const std::string &repo) const;
  struct IssueCommentView {
    std::uint64_t id = 0;
    std::uint64_t issue_number = 0;
    std::string body;
  };
  std::vector<IssueCommentView> issue_comments(const std::string &owner, const std::string &repo) const;
  std::uint64_t add_issue_comment(const std::string &owner, const std::string &repo, std::uint64_t number,
                                  const std::string &body);
  // Every file at the branch head (empty when the branch does not exist).
  std::map<std::string, std::string> files_at(const std::string &owner, const std::string &repo,
                                              const std::string &branch) const;
  // The parents of a commit object.
  std::vector<std::string> parents_of(const std::string &owner, const std::string &repo, const std::string &sha) const;

  // The repository's public event stream (GET /repos/o/r/events, newest
  // first). Branch moves through the API, issue changes and issue comments
  // add events by themselves; add_event appends any event object as given.
  void add_event(const std::string &owner, const std::string &repo, const Json &event);
  // The repositories' names as the fake holds them ("owner/name").
  std::vector<std::string> repo_names() const;

  // Faults for requests whose method and path (as sent, without the query)
  // match exactly.
  void inject(const std::string &method, const std::string &path, FakeFault fault);
  // After `remaining` more API requests, every API request answers GitHub's
  // rate-limit 403.
  void set_rate_limit(int remaining);
  // Runs before each request is answered (after it was logged).
  void on_request(std::function<void(const FakeRequest &)> hook);

  // Device flow: the answers to successive token polls, each one of
  // "authorization_pending", "slow_down", "expired_token", "access_denied"
  // or "grant" (which hands out `token`, registered for the first user).
  // Each slow_down, scripted or not, adds 5 seconds to the interval for the
  // rest of the flow and names the new interval in its answer.
  void script_device_flow(std::vector<std::string> polls, const std::string &token);
  // As GitHub does: a token poll that comes sooner than the interval after
  // the one before is answered slow_down (the script waits). `second` is how
  // long one second of the interval lasts here, so that tests run fast.
  void enforce_device_interval(std::chrono::milliseconds second);
  // The current interval between token polls, in (the fake's) seconds.
  int device_interval() const;
  std::string device_code() const { return "fake-device-code-0001"; }
  std::string user_code() const { return "WDJB-MJHT"; }

  // Answers POST /graphql in place of the built-in endpoint (which answers
  // viewer, the repository listing and the Discussions operations): receives
  // the request body, returns the answer.
  void set_graphql_resolver(std::function<Json(const Json &request, const std::string &login)> resolver);

  std::vector<FakeRequest> requests() const;
  void clear_requests();

 private:
  struct State;
  // The API server: the rate limit and the token, then route_api.
  void handle_api(const FakeRequest &request, httplib::Response &res);
  void route_api(const FakeRequest &request, httplib::Response &res, const std::string &login);
  void handle_web(const FakeRequest &request, httplib::Response &res);
  std::unique_ptr<State> state_;
  std::unique_ptr<FakeServerCore> core_;
};

}  // namespace vc::testing
