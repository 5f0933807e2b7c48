// A GitLab double on 127.0.0.1 for tests: the REST API under "/api/v4" and
// the OAuth endpoints ("/oauth/authorize", "/oauth/token") on one server, as
// on a GitLab instance, built on the fakes' shared server core (request
// log, hook, fault injection).
//
// State lives in memory: users with their personal access tokens, groups
// (with subgroups, by full path), projects with branches whose commits hold
// whole file trees, and the OAuth application. A personal access token is
// accepted only in PRIVATE-TOKEN and an OAuth access token only as
// "Authorization: Bearer", as GitLab does. Listings page by the "page" and
// "per_page" parameters and answer GitLab's pagination headers (x-page,
// x-per-page, x-total, x-total-pages, x-next-page, x-prev-page, Link).
// The token endpoint answers the authorization-code grant (the PKCE S256
// challenge verified) and the refresh grant (which revokes the old pair).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// An issue of a fake GitLab project with its notes, as the tests inspect it.
struct FakeGitlabNote {
  std::uint64_t id = 0;
  std::string body;
};
struct FakeGitlabIssue {
  std::uint64_t iid = 0;
  std::string title;
  std::optional<std::string> description;
  std::string state;  // "opened" or "closed"
  std::vector<std::string> labels;
  std::vector<FakeGitlabNote> notes;
};

class FakeGitlab {
 public:
  FakeGitlab();
  ~FakeGitlab();
  FakeGitlab(const FakeGitlab &) = delete;
  FakeGitlab &operator=(const FakeGitlab &) = delete;

  std::string web_base() const;  // "http://127.0.0.1:<port>"
  std::string api_base() const;  // web_base() + "/api/v4"

  // The registered OAuth application.
  static constexpr const char *kClientId = "fake-gitlab-application-id-0001";
  static constexpr const char *kClientSecret = "gloas-fake-secret-000000000000000000";

  // Accounts: a user with a personal access token (empty: none). Returns
  // the user's id. The first user added is the one who approves OAuth
  // sign-ins at /oauth/authorize.
  std::uint64_t add_user(const std::string &username, const std::optional<std::string> &name,
                         const std::string &token);
  // A group by its full path ("team" or "team/sub"), with the user as a
  // member of the given access level (30 developer, 40 maintainer, 50 owner;
  // 0: not a member). Returns the group's id.
  std::uint64_t add_group(const std::string &full_path, const std::string &name, const std::string &member = "",
                          int access_level = 50);
  void revoke_token(const std::string &token);

  // Projects under a user's or group's full path. A new project has no
  // commit and so no branch.
  std::uint64_t add_project(const std::string &namespace_path, const std::string &path,
                            const std::string &visibility = "private", const std::string &default_branch = "main",
                            const std::optional<std::string> &description = std::nullopt);
  // Commits the files (added to or replacing the branch's tree) on the
  // branch, creating it from the default branch's tree when new; returns
  // the commit id.
  std::string commit(const std::string &project, const std::string &branch,
                     const std::map<std::string, std::string> &files, const std::string &message = "commit");
  std::optional<std::string> branch_head(const std::string &project, const std::string &branch) const;
  std::optional<std::string> file_at(const std::string &project, const std::string &branch,
                                     const std::string &path) const;
  std::vector<std::string> branch_names(const std::string &project) const;
  // The files of a branch's head, by path.
  std::map<std::string, std::string> files_at(const std::string &project, const std::string &branch) const;
  // The commit's message and parent ids.
  std::optional<std::pair<std::string, std::vector<std::string>>> commit_info(const std::string &id) const;

  // Issues and notes. The commits API ("POST .../repository/commits" with
  // create, update, delete and move actions) refuses an action whose
  // last_commit_id is not the last commit of its file on the branch, as
  // GitLab does.
  std::uint64_t add_issue(const std::string &project, const std::string &title,
                          const std::optional<std::string> &description, const std::vector<std::string> &labels = {},
                          const std::string &state = "opened");
  std::uint64_t add_note(const std::string &project, std::uint64_t iid, const std::string &body);
  std::vector<FakeGitlabIssue> issues(const std::string &project) const;

  // The project's event stream, newest first at GET .../events: what a user
  // did, as GitLab records it. `action` is GitLab's ("created", "commented",
  // "closed", ...); a created Issue or MergeRequest reads "opened", a
  // comment "commented on" a Note carrying its body. Commits made through
  // the fake record a push of their first user. Returns the event's id.
  std::uint64_t add_event(const std::string &project, const std::string &author, const std::string &action,
                          const std::string &target_type, const std::string &target_title,
                          const std::optional<std::string> &note_body = std::nullopt);

  // OAuth: tokens handed out by the token endpoint live this long.
  void set_token_lifetime(std::int64_t seconds);
  // Unix seconds of created_at in token answers (the system clock if unset).
  void set_clock(std::function<std::int64_t()> now);
  // Registers an OAuth pair as if the token endpoint had handed it out.
  void add_oauth_tokens(const std::string &username, const std::string &access_token,
                        const std::string &refresh_token);
  // How many refresh grants the token endpoint has answered with new tokens.
  int refresh_count() const;

  // Faults for requests whose method and path (as sent, without the query)
  // match exactly; see FakeGithub.
  void inject(const std::string &method, const std::string &path, FakeFault fault);
  void on_request(std::function<void(const FakeRequest &)> hook);
  std::vector<FakeRequest> requests() const;
  void clear_requests();

 private:
  struct State;
  void route(const FakeRequest &request, httplib::Response &res);
  void route_oauth(const FakeRequest &request, httplib::Response &res);
  void route_api(const FakeRequest &request, httplib::Response &res, const std::string &username);
  // The commits API, issues and notes of a project; false when the request
  // is none of theirs.
  bool route_sync(const FakeRequest &request, httplib::Response &res, const std::string &username,
                  const std::vector<std::string> &parts, const OrderedJson &body);
  std::unique_ptr<State> state_;
  std::unique_ptr<FakeServerCore> core_;
  std::string web_base_;
};

}  // namespace vc::testing
