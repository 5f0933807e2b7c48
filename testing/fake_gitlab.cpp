/*
 * Serves an in-memory GitLab over HTTP for tests, with OAuth sign-in, projects, branches, files,
 * commits, issues, notes and events. The server core hands each request to route, which sends
 * /oauth/ paths to route_oauth and, for /api/v4/ paths, turns the token into a username and calls
 * route_api. That in turn tries route_sync for commits and issues before it falls back to 404.
 * Tests seed and inspect the same State through the public methods. One mutex guards State: the
 * public methods that touch it, route_oauth and route_api take the lock, while State's own methods
 * and route_sync run with it already held.
 */
#include "testing/fake_gitlab.h"

#include <httplib.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include "base/base64.h"
#include "base/percent_coding.h"
#include "base/text.h"
#include "testing/fake_server.h"

namespace vc::testing {

using J = OrderedJson;

namespace {

constexpr const char *kRedirectUri = "vellumcraft://oauth/gitlab";
constexpr const char *kInvalidGrant =
    "The provided authorization grant is invalid, expired, revoked, does not match the redirection URI used in the "
    "authorization request, or was issued to another client.";
constexpr const char *kInvalidClient =
    "Client authentication failed due to unknown client, no client authentication included, or unsupported "
    "authentication method.";
// namespace_json adds this to a user's id, and creating a project compares namespace_id with the
// same sum, so both have to use it. A user with id 100 has namespace id 70100. The distance keeps
// these ids apart from group ids, which count up from 100 and are matched against the same
// parameter.
constexpr std::uint64_t kNamespaceIdOffset = 70000;  // user namespaces have ids of their own

void answer(httplib::Response &res, int status, const J &body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void message(httplib::Response &res, int status, const std::string &text) { answer(res, status, {{"message", text}}); }

// Empty fields are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty field.
// The result therefore has at least one element, which namespace_json relies on when it calls
// back().
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Pairs are cut at & and = before anything is decoded, so an encoded separator stays inside its
// value: "a=1%262&b" gives a the value "1&2". A piece without = is dropped, as b is here, and for
// a repeated key the last value wins.
std::map<std::string, std::string> parse_form(const std::string &body) {
  std::map<std::string, std::string> out;
  if (body.empty()) return out;
  for (const std::string &pair : split(body, '&')) {
    const std::size_t eq = pair.find('=');
    // Plus signs become spaces before percent decoding. The other way round, an encoded plus would
    // be lost too; this order turns "a+b%2Bc" into "a b+c".
    auto decode = [](std::string s) {
      std::replace(s.begin(), s.end(), '+', ' ');
      return percent_decode(s);
    };
    if (eq != std::string::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
  }
  return out;
}

// Computes the S256 code challenge of PKCE, which is base64url without padding. The 32 digest
// bytes encode to 44 characters ending in one =, so 43 remain. The padding has to go because
// route_oauth compares the result with the client's challenge as plain text.
std::string base64url_sha256(const std::string &text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
  std::string out = base64_encode(std::string_view(reinterpret_cast<const char *>(digest), sizeof digest));
  for (char &c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// A query value: every byte but the unreserved ones percent-encoded.
std::string percent_encode_query(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // char may be signed, and a byte such as 0xC3 would then be negative and index before the
    // start of the hex table. As an unsigned value it splits into 12 and 3 and gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "2027-01-15T08:00:00.000Z"
std::string iso_time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // gmtime_r writes to the local tm, whereas gmtime would hand out one static buffer shared by all
  // threads. The milliseconds in the format are literal zeros because the clock counts whole
  // seconds.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return text;
}

}  // namespace

// These methods take no lock, since their callers hold the mutex already and std::mutex can't be
// locked twice by one thread. Projects and commits sit in std::map, so a reference to one stays
// valid while others are added; route_sync depends on that when it stores a commit while holding a
// project.
struct FakeGitlab::State {
  struct User {
    std::uint64_t id = 0;
    std::string username;
    std::optional<std::string> name;
  };
  // The parent of a group is not stored. It is found by cutting full_path at its last slash, so
  // "team/sub" belongs to "team" if a group with that path exists.
  struct Group {
    std::uint64_t id = 0;
    std::string full_path;
    std::string name;
    std::map<std::string, int> members;  // username -> access level
  };
  // files is the whole tree at this commit, not a difference from the parent. That lets
  // last_commit_for_path find changes by comparing contents and lets a new commit start from a
  // copy of its parent's map.
  struct Commit {
    std::string id;
    std::string message;
    std::vector<std::string> parents;
    std::map<std::string, std::string> files;
    // A tick number rather than a time. It goes into the hash that forms the id, so two commits
    // with the same message still get different ids.
    std::int64_t at = 0;
  };
  struct Project {
    std::uint64_t id = 0;
    std::string namespace_path;
    std::string path;
    std::string name;
    std::string visibility;
    std::string default_branch;
    std::optional<std::string> description;
    std::map<std::string, std::string> branches;  // name -> commit id
    // The tick of the latest change, used just to order the project listing. The dates in
    // project_json are constants and don't follow it.
    std::int64_t activity = 0;
    // Issues are appended and never removed, which keeps an issue's position equal to iid - 1 and
    // makes size() + 1 the next free iid.
    std::vector<FakeGitlabIssue> issues;  // by iid - 1
    std::string full() const { return namespace_path + "/" + path; }
  };
  // What the token request must match later: the same redirect_uri, and a verifier that hashes to
  // challenge. A spent code stays in the map with used set, so a second exchange is refused.
  struct Code {
    std::string username;
    std::string redirect_uri;
    std::string challenge;
    bool used = false;
  };
  // Revoking sets the flag and leaves the entry in place. The refresh token still points to the
  // access token, and the refresh grant reads this entry with at() to learn the username, even
  // after revoke_token.
  struct OAuthPair {
    std::string username;
    std::string refresh_token;
    bool revoked = false;
  };

  // A push leaves target_type empty and keeps its commit message in target_title. An empty
  // commit_from means the push created the branch and is sent as null.
  struct Event {
    std::uint64_t id = 0;
    std::string project;
    std::string author;
    std::string action;                     // created, commented, pushed, ...
    std::optional<std::string> target_type;  // Issue, MergeRequest, Note; none for a push
    std::string target_title;
    std::optional<std::string> note_body;
    std::string ref, commit_from, commit_to;  // a push
    std::uint64_t target_id = 0;
    std::int64_t at = 0;
  };

  // Mutable so that const readers such as branch_head can lock it.
  mutable std::mutex mutex;
  std::map<std::string, User> users;  // username
  std::vector<std::string> user_order;
  std::map<std::string, std::string> pats;            // token -> username
  std::map<std::string, OAuthPair> oauth_access;      // access token -> pair
  // Each entry must name a key of oauth_access, because the refresh grant looks it up with at().
  // For that reason both maps are written together wherever tokens are issued.
  std::map<std::string, std::string> oauth_refresh;   // refresh token -> access token
  std::map<std::string, Group> groups;                // full path
  std::map<std::string, Project> projects;            // full path
  std::map<std::string, Commit> commits;              // id
  std::map<std::string, Code> codes;
  std::vector<Event> events;  // oldest first
  // The time given to the latest event; record_event uses it to keep times strictly rising.
  std::int64_t event_clock = 0;
  // One counter shared by groups, projects, notes and events, so no two of those get the same
  // number from it. Issue ids are derived from the iid instead.
  std::uint64_t next_id = 100;
  std::uint64_t next_serial = 1;
  // A logical clock that rises with each commit and with most other changes to a project. It
  // orders commits and activity without depending on the real time, where two quick changes could
  // fall in the same second.
  std::int64_t tick = 0;
  std::int64_t lifetime = 7200;
  // Empty until set_clock is called, and the system clock is used while it is.
  std::function<std::int64_t()> now;
  int refreshes = 0;
  std::string web_base;

  // The counter is shared by all prefixes. On a new instance the first sign-in yields code 1,
  // access token 2 and refresh token 3, and a refresh after it yields access token 4 and refresh
  // token 5.
  std::string serial(const std::string &prefix) { return prefix + std::to_string(next_serial++); }

  // The access level of the user in a namespace (its own: owner).
  int access(const std::string &username, const std::string &namespace_path) const {
    // A user's own namespace has no member list, so the owner level is given directly.
    if (namespace_path == username) return 50;
    int level = 0;
    // Membership of a group reaches its subgroups.
    std::string path = namespace_path;
    // Goes up from "team/sub" to "team" and keeps the highest level found. A member with 30 on
    // "team" and 10 on "team/sub" has 30 in the subgroup, since a lower direct level doesn't
    // reduce the inherited one. Intermediate paths without a group entry are passed over.
    while (!path.empty()) {
      const auto g = groups.find(path);
      if (g != groups.end()) {
        const auto m = g->second.members.find(username);
        if (m != g->second.members.end()) level = std::max(level, m->second);
      }
      const std::size_t slash = path.rfind('/');
      path = slash == std::string::npos ? "" : path.substr(0, slash);
    }
    return level;
  }

  // An empty username means an anonymous caller, who sees public projects only. Internal ones are
  // open to any signed-in user, while the remaining visibilities need some access level in the
  // namespace.
  bool can_see(const std::string &username, const Project &p) const {
    return p.visibility == "public" || (!username.empty() && (p.visibility == "internal" || access(username, p.namespace_path) > 0));
  }

  // The key is a full path or a decimal id, as the API accepts both in the same place. A full path
  // contains a slash, so it can't be mistaken for an id. The pointer leads into the map and is
  // null when nothing matches.
  Project *project_by(const std::string &key) {
    const auto it = projects.find(key);
    if (it != projects.end()) return &it->second;
    for (auto &[_, p] : projects) {
      if (std::to_string(p.id) == key) return &p;
    }
    return nullptr;
  }

  // Only namespace_path is read, so route_api can pass an otherwise blank Project to describe a
  // namespace that holds no project. Groups are tried before users.
  J namespace_json(const Project &p) const {
    const auto g = groups.find(p.namespace_path);
    if (g != groups.end()) {
      return {{"id", g->second.id}, {"name", g->second.name}, {"path", split(p.namespace_path, '/').back()},
              {"kind", "group"}, {"full_path", p.namespace_path}, {"parent_id", nullptr}, {"avatar_url", nullptr},
              {"web_url", web_base + "/groups/" + p.namespace_path}};
    }
    const auto u = users.find(p.namespace_path);
    // A namespace that belongs to neither a group nor a known user is reported with id 0, because
    // add_project accepts a namespace path without looking it up.
    const std::uint64_t id = u == users.end() ? 0 : u->second.id + kNamespaceIdOffset;
    return {{"id", id}, {"name", p.namespace_path}, {"path", p.namespace_path}, {"kind", "user"},
            {"full_path", p.namespace_path}, {"parent_id", nullptr}, {"avatar_url", nullptr},
            {"web_url", web_base + "/" + p.namespace_path}};
  }

  // Dates and counters are constants, so replies are the same from run to run. What varies comes
  // from the project itself; empty_repo, for instance, turns false with the first branch.
  J project_json(const Project &p) const {
    J out = J::object();
    out["id"] = p.id;
    out["description"] = p.description ? J(*p.description) : J(nullptr);
    out["name"] = p.name;
    out["name_with_namespace"] = p.namespace_path + " / " + p.name;
    out["path"] = p.path;
    out["path_with_namespace"] = p.full();
    out["created_at"] = "2024-01-01T00:00:00.000Z";
    out["default_branch"] = p.default_branch;
    out["tag_list"] = J::array();
    out["topics"] = J::array();
    out["ssh_url_to_repo"] = "git@127.0.0.1:" + p.full() + ".git";
    out["http_url_to_repo"] = web_base + "/" + p.full() + ".git";
    out["web_url"] = web_base + "/" + p.full();
    out["readme_url"] = nullptr;
    out["forks_count"] = 0;
    out["avatar_url"] = nullptr;
    out["star_count"] = 0;
    out["last_activity_at"] = "2024-01-01T00:00:00.000Z";
    out["namespace"] = namespace_json(p);
    out["empty_repo"] = p.branches.empty();
    out["archived"] = false;
    out["visibility"] = p.visibility;
    return out;
  }

  // Author and dates are constants here. Who pushed, and when, is kept in the push event that goes
  // with the commit.
  J commit_json(const Project &p, const Commit &c) const {
    return {{"id", c.id},
            {"short_id", c.id.substr(0, 8)},
            {"created_at", "2024-01-01T00:00:00.000Z"},
            {"parent_ids", c.parents},
            {"title", c.message},
            {"message", c.message},
            {"author_name", "Fake Author"},
            {"author_email", "author@example.invalid"},
            {"authored_date", "2024-01-01T00:00:00.000Z"},
            {"committer_name", "Fake Author"},
            {"committer_email", "author@example.invalid"},
            {"committed_date", "2024-01-01T00:00:00.000Z"},
            {"web_url", web_base + "/" + p.full() + "/-/commit/" + c.id}};
  }

  // Both lookups use at() and throw for an unknown branch, so callers make sure that it exists:
  // the single read checks first, creation has just stored it, and the listing walks the branches
  // themselves.
  J branch_json(const Project &p, const std::string &name) const {
    const Commit &c = commits.at(p.branches.at(name));
    return {{"name", name},
            {"merged", false},
            {"protected", name == p.default_branch},
            {"default", name == p.default_branch},
            {"developers_can_push", false},
            {"developers_can_merge", false},
            {"can_push", true},
            {"web_url", web_base + "/" + p.full() + "/-/tree/" + name},
            {"commit", commit_json(p, c)}};
  }

  J user_json(const User &u) const {
    return {{"id", u.id},
            {"username", u.username},
            {"name", u.name ? J(*u.name) : J(nullptr)},
            {"state", "active"},
            {"locked", false},
            {"avatar_url", "https://secure.gravatar.invalid/avatar/" + std::to_string(u.id)},
            {"web_url", web_base + "/" + u.username}};
  }

  // full_name goes up one level: "team/sub" gives path "sub" and, with groups named Team and Sub,
  // the full name "Team / Sub". Without a slash, or without an entry for the parent, the group's
  // own name stands alone.
  J group_json(const Group &g) const {
    const std::size_t slash = g.full_path.rfind('/');
    std::string full_name = g.name;
    if (slash != std::string::npos) {
      const auto parent = groups.find(g.full_path.substr(0, slash));
      if (parent != groups.end()) full_name = parent->second.name + " / " + g.name;
    }
    return {{"id", g.id},
            {"web_url", web_base + "/groups/" + g.full_path},
            {"name", g.name},
            {"path", g.full_path.substr(slash == std::string::npos ? 0 : slash + 1)},
            {"description", ""},
            {"visibility", "private"},
            {"full_name", full_name},
            {"full_path", g.full_path},
            {"parent_id", nullptr}};
  }

  // The last commit that changed the file, walking first parents from
  // `from`; none when the file is not there.
  std::optional<std::string> last_commit_for_path(const std::string &from, const std::string &path) const {
    std::string at = from;
    // Returns an optional so that a file which is absent differs from one that is empty. Without
    // that, adding an empty file would look like no change.
    const auto content_at = [&](const std::string &id) -> std::optional<std::string> {
      const auto &files = commits.at(id).files;
      const auto f = files.find(path);
      if (f == files.end()) return std::nullopt;
      return f->second;
    };
    const auto mine = content_at(at);
    if (!mine) return std::nullopt;
    // Steps back while the parent holds the same content. If c1 adds a file, c2 touches another
    // and c3 a third, the walk from c3 passes c2 and ends at c1. It stops at a parent that lacks
    // the file or has other content, or at a commit without parents.
    while (!commits.at(at).parents.empty()) {
      const std::string parent = commits.at(at).parents.front();
      if (content_at(parent) != mine) break;
      at = parent;
    }
    return at;
  }

  // A branch name or a commit id.
  std::optional<std::string> resolve(const Project &p, const std::string &ref) const {
    // Branches come first, so a branch whose name equals a commit id wins. The branch and file
    // endpoints look refs up in the same order.
    if (const auto b = p.branches.find(ref); b != p.branches.end()) return b->second;
    if (commits.count(ref) != 0) return ref;
    return std::nullopt;
  }

  // The id is 5000 plus the iid, so issue 3 has id 5003. note_json and record_issue_event compute
  // the same sum for noteable_id and target_id, and the three must change together.
  J issue_json(const Project &p, const FakeGitlabIssue &issue) const {
    J out = J::object();
    out["id"] = 5000 + issue.iid;
    out["iid"] = issue.iid;
    out["project_id"] = p.id;
    out["title"] = issue.title;
    out["description"] = issue.description ? J(*issue.description) : J(nullptr);
    out["state"] = issue.state;
    out["created_at"] = "2024-01-01T00:00:00.000Z";
    out["updated_at"] = "2024-01-01T00:00:00.000Z";
    out["closed_at"] = issue.state == "closed" ? J("2024-01-01T00:00:00.000Z") : J(nullptr);
    out["labels"] = issue.labels;
    out["milestone"] = nullptr;
    out["assignees"] = J::array();
    out["author"] = {{"id", 1}, {"username", "jdoe"}, {"name", "Jane Doe"}, {"state", "active"}};
    out["type"] = "ISSUE";
    out["user_notes_count"] = issue.notes.size();
    out["confidential"] = false;
    out["web_url"] = web_base + "/" + p.full() + "/-/issues/" + std::to_string(issue.iid);
    return out;
  }

  J note_json(const FakeGitlabIssue &issue, const FakeGitlabNote &note) const {
    return {{"id", note.id},
            {"type", nullptr},
            {"body", note.body},
            {"attachment", nullptr},
            {"author", {{"id", 1}, {"username", "jdoe"}, {"name", "Jane Doe"}, {"state", "active"}}},
            {"created_at", "2024-01-01T00:00:00.000Z"},
            {"updated_at", "2024-01-01T00:00:00.000Z"},
            {"system", false},
            {"noteable_id", 5000 + issue.iid},
            {"noteable_type", "Issue"},
            {"noteable_iid", issue.iid},
            {"resolvable", false},
            {"confidential", false},
            {"internal", false}};
  }

  // Events take the clock's time, at least one second after the last one.
  Event &record_event(const std::string &project, const std::string &author, const std::string &action) {
    Event e;
    e.id = next_id++;
    e.project = project;
    e.author = author;
    e.action = action;
    // With a clock stuck at 1000, three events get 1000, 1001 and 1002, so sorting by created_at
    // gives the order of recording. The chosen time is also saved in event_clock for the next
    // call.
    e.at = event_clock = std::max(now ? now() : system_now(), event_clock + 1);
    events.push_back(std::move(e));
    // The reference points into a vector and lasts only until the next event is added, so callers
    // fill in the remaining fields straight away.
    return events.back();
  }

  // What a user did to an issue, or a comment on it.
  void record_issue_event(const Project &p, const std::string &username, const std::string &action,
                          const FakeGitlabIssue &issue, const std::optional<FakeGitlabNote> &note) {
    Event &e = record_event(p.full(), username, action);
    // The presence of a note decides the kind of event. The title is the issue's in both cases,
    // while the id and body come from the note when there is one.
    e.target_type = note ? "Note" : "Issue";
    e.target_title = issue.title;
    e.target_id = note ? note->id : 5000 + issue.iid;
    if (note) e.note_body = note->body;
  }

  // Turns the stored action into the wording of the API: "commented" becomes "commented on", and
  // an action without an entry in the table, such as "closed", passes through. The author and
  // project are read with at(), so both must be registered before the event is listed.
  J event_json(const Event &e) const {
    static const std::map<std::string, std::string> kNames = {
        {"commented", "commented on"}, {"pushed", "pushed to"}, {"merged", "accepted"}, {"joined", "joined"}};
    std::string action_name = e.action;
    // An empty target_type compares unequal to either name, so a push can't become "opened". A
    // "created" event on some other target keeps its word.
    if (e.action == "created" && (e.target_type == "Issue" || e.target_type == "MergeRequest")) {
      action_name = "opened";
    } else if (const auto it = kNames.find(e.action); it != kNames.end()) {
      action_name = it->second;
    }
    const User &u = users.at(e.author);
    const std::string at = iso_time(e.at);
    const bool note = e.target_type == "Note";
    J out = J::object();
    out["id"] = e.id;
    out["project_id"] = projects.at(e.project).id;
    out["action_name"] = action_name;
    out["target_id"] = e.target_type ? J(e.target_id) : J(nullptr);
    // Stays null for notes and pushes; just the events that target an item of their own carry an
    // iid.
    out["target_iid"] = e.target_type && !note ? J(e.target_id) : J(nullptr);
    out["target_type"] = e.target_type ? J(*e.target_type) : J(nullptr);
    out["author_id"] = u.id;
    out["target_title"] = e.target_type ? J(e.target_title) : J(nullptr);
    out["created_at"] = at;
    out["author"] = user_json(u);
    out["imported"] = false;
    out["imported_from"] = "none";
    if (note) {
      out["note"] = {{"id", e.target_id}, {"type", nullptr}, {"body", e.note_body.value_or("")},
                     {"attachment", nullptr}, {"author", user_json(u)}, {"created_at", at}, {"updated_at", at},
                     {"system", false}, {"noteable_id", e.target_id + 1}, {"noteable_type", "Issue"},
                     {"project_id", projects.at(e.project).id}, {"resolvable", false}, {"confidential", false},
                     {"internal", false}, {"noteable_iid", 1}, {"commands_changes", J::object()}};
    }
    if (e.action == "pushed") {
      // A null commit_from tells the client that the branch is new and there is no earlier head to
      // compare with.
      out["push_data"] = {{"commit_count", 1}, {"action", "pushed"}, {"ref_type", "branch"},
                          {"commit_from", e.commit_from.empty() ? J(nullptr) : J(e.commit_from)},
                          {"commit_to", e.commit_to}, {"ref", e.ref}, {"commit_title", e.target_title},
                          {"ref_count", nullptr}};
    }
    out["author_username"] = u.username;
    return out;
  }

  // Stores the commit but moves no branch; the caller points the branch at the returned id and
  // copies the new tick into the project's activity. The hash covers project, tick and message but
  // not the files, so the id is unique for each call rather than derived from the content.
  std::string add_commit(const std::string &project, const std::optional<std::string> &parent,
                         std::map<std::string, std::string> files, const std::string &text) {
    Commit c;
    if (parent) c.parents.push_back(*parent);
    c.message = text;
    c.files = std::move(files);
    c.at = ++tick;
    c.id = git_object_sha1("commit", project + "\n" + std::to_string(c.at) + "\n" + text);
    // Copied first because c is moved into the map on the next line.
    const std::string id = c.id;
    commits[id] = std::move(c);
    return id;
  }
};

// The state exists before serve starts passing requests to the handler. The address is known only
// once serve returns, so the copy that the JSON builders use for links is set after it. The
// handler keeps this pointer, so the object has to stay where it was built.
FakeGitlab::FakeGitlab() : state_(std::make_unique<State>()), core_(std::make_unique<FakeServerCore>()) {
  web_base_ = core_->serve("gitlab", [this](const FakeRequest &request, httplib::Response &res) { route(request, res); });
  state_->web_base = web_base_;
}

// The server is stopped before any member is destroyed, as a request still in progress would use
// state_.
FakeGitlab::~FakeGitlab() { core_->stop(); }

std::string FakeGitlab::web_base() const { return web_base_; }
std::string FakeGitlab::api_base() const { return web_base_ + "/api/v4"; }

std::uint64_t FakeGitlab::add_user(const std::string &username, const std::optional<std::string> &name,
                                   const std::string &token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &user = fake_account(state_->users, state_->user_order, state_->next_id, username);
  user.username = username;
  user.name = name;
  // Without a token the user exists but has no personal access token, and can come in only through
  // OAuth.
  if (!token.empty()) state_->pats[token] = username;
  return user.id;
}

// Calling it again for the same path keeps the id, replaces the name and adds or updates one
// member, which is how a group gets several. An empty member or a level of 0 or less creates the
// group without adding anyone.
std::uint64_t FakeGitlab::add_group(const std::string &full_path, const std::string &name, const std::string &member,
                                    int access_level) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &group = state_->groups[full_path];
  if (group.id == 0) group.id = state_->next_id++;
  group.full_path = full_path;
  group.name = name;
  if (!member.empty() && access_level > 0) group.members[member] = access_level;
  return group.id;
}

// A personal token is removed, while an OAuth access token is only marked. Its refresh token goes
// on working, so a test can make an access token expire and watch the client refresh it. An
// unknown token changes nothing.
void FakeGitlab::revoke_token(const std::string &token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->pats.erase(token);
  const auto it = state_->oauth_access.find(token);
  if (it != state_->oauth_access.end()) it->second.revoked = true;
}

std::uint64_t FakeGitlab::add_project(const std::string &namespace_path, const std::string &path,
                                      const std::string &visibility, const std::string &default_branch,
                                      const std::optional<std::string> &description) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State::Project p;
  p.id = state_->next_id++;
  p.namespace_path = namespace_path;
  p.path = path;
  p.name = path;
  p.visibility = visibility;
  p.default_branch = default_branch;
  p.description = description;
  p.activity = ++state_->tick;
  const std::uint64_t id = p.id;
  // std::move is just a cast, so p.full() still reads an intact project when the key is built; the
  // contents move at the assignment. The id was copied beforehand because p can't be relied on
  // afterwards. A project already stored under the same path is replaced.
  state_->projects[p.full()] = std::move(p);
  return id;
}

// Lays the given files over the parent's tree, so paths not mentioned are carried along and none
// can be removed this way. A new branch grows from the default branch if that has commits;
// otherwise the commit has no parent. An unknown project throws std::out_of_range.
std::string FakeGitlab::commit(const std::string &project, const std::string &branch,
                               const std::map<std::string, std::string> &files, const std::string &message) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State::Project &p = state_->projects.at(project);
  std::optional<std::string> parent;
  std::map<std::string, std::string> tree;
  const auto head = p.branches.find(branch);
  if (head != p.branches.end()) {
    parent = head->second;
  } else if (const auto base = p.branches.find(p.default_branch); base != p.branches.end()) {
    parent = base->second;
  }
  if (parent) tree = state_->commits.at(*parent).files;
  for (const auto &[k, v] : files) tree[k] = v;
  const std::string id = state_->add_commit(project, parent, std::move(tree), message);
  p.branches[branch] = id;
  p.activity = state_->tick;
  // The call names no author, so the push is credited to the first user. With no users there is no
  // event, because event_json has to find its author.
  if (!state_->user_order.empty()) {
    State::Event &push = state_->record_event(project, state_->user_order.front(), "pushed");
    push.target_title = message;
    push.ref = branch;
    // head was looked up before the branch was stored, and inserting into a std::map leaves
    // iterators valid, so it still tells whether the branch existed. A new branch gets an empty
    // commit_from even though its commit has a parent on the default branch.
    push.commit_from = head != p.branches.end() && parent ? *parent : "";
    push.commit_to = id;
  }
  return id;
}

std::optional<std::string> FakeGitlab::branch_head(const std::string &project, const std::string &branch) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto p = state_->projects.find(project);
  if (p == state_->projects.end()) return std::nullopt;
  const auto b = p->second.branches.find(branch);
  if (b == p->second.branches.end()) return std::nullopt;
  return b->second;
}

std::optional<std::string> FakeGitlab::file_at(const std::string &project, const std::string &branch,
                                               const std::string &path) const {
  // branch_head locks the mutex itself, so it has to run before the lock below is taken. The head
  // may move in between, but commits are never removed, so the id found here stays readable.
  const auto head = branch_head(project, branch);
  if (!head) return std::nullopt;
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto &files = state_->commits.at(*head).files;
  const auto f = files.find(path);
  if (f == files.end()) return std::nullopt;
  return f->second;
}

std::vector<std::string> FakeGitlab::branch_names(const std::string &project) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto &[name, _] : state_->projects.at(project).branches) out.push_back(name);
  return out;
}

// A missing project or branch gives an empty map, the same as a branch without files; branch_head
// tells the two apart.
std::map<std::string, std::string> FakeGitlab::files_at(const std::string &project, const std::string &branch) const {
  const auto head = branch_head(project, branch);
  if (!head) return {};
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->commits.at(*head).files;
}

std::optional<std::pair<std::string, std::vector<std::string>>> FakeGitlab::commit_info(const std::string &id) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto c = state_->commits.find(id);
  if (c == state_->commits.end()) return std::nullopt;
  return std::make_pair(c->second.message, c->second.parents);
}

// Seeds an issue without recording an event, unlike a POST to the API. The returned iid equals the
// size after the append: the first issue is 1.
std::uint64_t FakeGitlab::add_issue(const std::string &project, const std::string &title,
                                    const std::optional<std::string> &description,
                                    const std::vector<std::string> &labels, const std::string &state) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &issues = state_->projects.at(project).issues;
  FakeGitlabIssue issue;
  issue.iid = issues.size() + 1;
  issue.title = title;
  issue.description = description;
  issue.labels = labels;
  issue.state = state;
  issues.push_back(std::move(issue));
  return issues.size();
}

std::uint64_t FakeGitlab::add_note(const std::string &project, std::uint64_t iid, const std::string &body) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::uint64_t id = state_->next_id++;
  // iid counts from 1. Passing 0 wraps to the largest index and at() throws, as it does for an iid
  // past the end.
  state_->projects.at(project).issues.at(iid - 1).notes.push_back({id, body});
  return id;
}

std::vector<FakeGitlabIssue> FakeGitlab::issues(const std::string &project) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->projects.at(project).issues;
}

// The action is given in its stored form, such as "created" rather than "opened", because
// event_json translates it and the action filter compares the stored word. The target id is a
// fresh number and isn't tied to an existing issue or note.
std::uint64_t FakeGitlab::add_event(const std::string &project, const std::string &author, const std::string &action,
                                    const std::string &target_type, const std::string &target_title,
                                    const std::optional<std::string> &note_body) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State::Event &e = state_->record_event(project, author, action);
  e.target_type = target_type;
  e.target_title = target_title;
  e.note_body = note_body;
  e.target_id = state_->next_id++;
  return e.id;
}

// Changes the expires_in of later token replies and nothing else. Access tokens don't run out with
// time here; they stop working through revoke_token or a refresh.
void FakeGitlab::set_token_lifetime(std::int64_t seconds) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lifetime = seconds;
}

// The clock is called while the mutex is held, so it must not call methods of this object that
// lock it. An empty function brings back the system clock.
void FakeGitlab::set_clock(std::function<std::int64_t()> now) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->now = std::move(now);
}

// Installs a pair as if a sign-in had issued it, filling both maps so that the refresh grant can
// follow the refresh token to its access token.
void FakeGitlab::add_oauth_tokens(const std::string &username, const std::string &access_token,
                                  const std::string &refresh_token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->oauth_access[access_token] = {username, refresh_token, false};
  state_->oauth_refresh[refresh_token] = access_token;
}

int FakeGitlab::refresh_count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->refreshes;
}

void FakeGitlab::inject(const std::string &method, const std::string &path, FakeFault fault) {
  core_->inject(method, path, std::move(fault));
}
void FakeGitlab::on_request(std::function<void(const FakeRequest &)> hook) { core_->on_request(std::move(hook)); }
std::vector<FakeRequest> FakeGitlab::requests() const { return core_->requests(); }
void FakeGitlab::clear_requests() { core_->clear_requests(); }

// Works out who is calling but leaves it to each endpoint whether an anonymous caller is allowed.
// A token that is sent must be valid, though: a bad one gets 401 even for a public project, while
// no token at all goes on with an empty username.
void FakeGitlab::route(const FakeRequest &request, httplib::Response &res) {
  if (request.path.rfind("/oauth/", 0) == 0) return route_oauth(request, res);
  if (request.path.rfind("/api/v4/", 0) != 0) return message(res, 404, "404 Not Found");
  std::string username;
  {
    // The block ends the lock before route_api is called, which takes the same mutex again and
    // would otherwise deadlock.
    std::lock_guard<std::mutex> lock(state_->mutex);
    // GitLab takes a personal access token in PRIVATE-TOKEN and an OAuth
    // token as a bearer token; an OAuth token in PRIVATE-TOKEN is refused.
    if (request.has_header("private-token")) {
      const auto it = state_->pats.find(request.header("private-token"));
      if (it == state_->pats.end()) return message(res, 401, "401 Unauthorized");
      username = it->second;
    } else if (request.has_header("authorization")) {
      const std::string auth = request.header("authorization");
      // Any scheme other than Bearer leaves an empty string, which is then looked up like an
      // unknown token.
      const std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "";
      const auto it = state_->oauth_access.find(token);
      if (it == state_->oauth_access.end() || it->second.revoked) {
        res.set_header("WWW-Authenticate",
                       "Bearer realm=\"Protected by OAuth 2.0\", error=\"invalid_token\", "
                       "error_description=\"Token is expired. You can either do re-authorization or token refresh.\"");
        return message(res, 401, "401 Unauthorized");
      }
      username = it->second.username;
    }
  }
  route_api(request, res, username);
}

// The lock is held for the whole request, so checking a code or refresh token and spending it
// can't be split by a second request using the same one.
void FakeGitlab::route_oauth(const FakeRequest &request, httplib::Response &res) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State &s = *state_;
  const auto oauth_error = [&](int status, const std::string &error, const std::string &description) {
    answer(res, status, {{"error", error}, {"error_description", description}});
  };
  if (request.method == "GET" && request.path == "/oauth/authorize") {
    const auto q = parse_form(request.query);
    const auto get = [&](const char *k) {
      const auto it = q.find(k);
      return it == q.end() ? std::string() : it->second;
    };
    if (get("client_id") != kClientId || get("redirect_uri") != kRedirectUri) {
      // GitLab shows an error page rather than redirecting to an address it
      // cannot trust.
      return oauth_error(400, "invalid_client", kInvalidClient);
    }
    const std::string back = std::string(kRedirectUri) + "?";
    // From here on the redirect address is known to match, so errors travel back to the client in
    // the redirect, together with its state. Having no users counts as an error too, as there
    // would be nobody to sign in.
    if (get("response_type") != "code" || get("code_challenge").empty() || get("code_challenge_method") != "S256" ||
        s.user_order.empty()) {
      res.status = 302;
      res.set_header("Location", back + "error=invalid_request&error_description=" +
                                     percent_encode_query("The request is missing a required parameter.") +
                                     "&state=" + percent_encode_query(get("state")));
      return;
    }
    const std::string code = s.serial("fake-gitlab-code-");
    // There is no login page: the first user approves at once. The redirect address and challenge
    // are kept for the checks in the token request.
    s.codes[code] = {s.user_order.front(), get("redirect_uri"), get("code_challenge"), false};
    res.status = 302;
    res.set_header("Location", back + "code=" + code + "&state=" + percent_encode_query(get("state")));
    return;
  }
  if (request.method != "POST" || request.path != "/oauth/token") return message(res, 404, "404 Not Found");
  const auto form = parse_form(request.body);
  const auto field = [&](const char *k) {
    const auto it = form.find(k);
    return it == form.end() ? std::string() : it->second;
  };
  if (field("client_id") != kClientId || field("client_secret") != kClientSecret) {
    return oauth_error(401, "invalid_client", kInvalidClient);
  }
  std::string username;
  const std::string grant = field("grant_type");
  if (grant == "authorization_code") {
    const auto code = s.codes.find(field("code"));
    // The test for end() comes first because the others read the entry. An unknown code, a spent
    // one, a different redirect address and a wrong verifier all get the same answer.
    if (code == s.codes.end() || code->second.used || code->second.redirect_uri != field("redirect_uri") ||
        base64url_sha256(field("code_verifier")) != code->second.challenge) {
      return oauth_error(400, "invalid_grant", kInvalidGrant);
    }
    // Marked only after every check has passed, so a failed attempt doesn't spend the code.
    code->second.used = true;
    username = code->second.username;
  } else if (grant == "refresh_token") {
    const auto refresh = s.oauth_refresh.find(field("refresh_token"));
    if (refresh == s.oauth_refresh.end()) return oauth_error(400, "invalid_grant", kInvalidGrant);
    // A refresh token is good once; the old access token stops working.
    const std::string old_access = refresh->second;
    // old_access was copied out because erasing destroys the entry that refresh points to.
    s.oauth_refresh.erase(refresh);
    // The entry is there because tokens are stored in both maps together and access tokens are
    // marked rather than erased.
    auto &pair = s.oauth_access.at(old_access);
    pair.revoked = true;
    username = pair.username;
    ++s.refreshes;
  } else {
    return oauth_error(400, "unsupported_grant_type",
                       "The authorization grant type is not supported by the authorization server.");
  }
  const std::string access = s.serial("fake-gitlab-oauth-access-");
  const std::string refresh = s.serial("fake-gitlab-oauth-refresh-");
  // Both directions are stored so that route can find the user by access token and the next
  // refresh can find this pair.
  s.oauth_access[access] = {username, refresh, false};
  s.oauth_refresh[refresh] = access;
  answer(res, 200,
         {{"access_token", access},
          {"token_type", "Bearer"},
          {"expires_in", s.lifetime},
          {"refresh_token", refresh},
          {"scope", "read_user api"},
          {"created_at", s.now ? s.now() : system_now()}});
}

namespace {

// "page" and "per_page" of a listing, with GitLab's defaults and cap.
struct Paging {
  std::size_t page = 1;
  std::size_t per_page = 20;
};

// Missing, zero, negative and unreadable numbers fall back to the defaults, and per_page is
// capped: 500 becomes 100 and 0 becomes 20. Both results are therefore at least 1, which
// answer_page needs for its division and for page - 1.
Paging paging_of(const std::map<std::string, std::string> &query) {
  Paging p;
  const auto number = [&](const char *k, std::size_t fallback) {
    const auto it = query.find(k);
    if (it == query.end()) return fallback;
    try {
      const long v = std::stol(it->second);
      return v > 0 ? static_cast<std::size_t>(v) : fallback;
    } catch (...) {
      return fallback;
    }
  };
  p.page = number("page", 1);
  p.per_page = std::min<std::size_t>(number("per_page", 20), 100);
  return p;
}

// One page of the items, with GitLab's pagination headers.
void answer_page(httplib::Response &res, const std::string &url, const std::vector<J> &items, const Paging &p) {
  const std::size_t total = items.size();
  // Rounds up: 45 items at 20 per page give (45 + 19) / 20 = 3 pages. An empty listing still
  // counts as one page, so the "last" link points to page 1.
  const std::size_t pages = std::max<std::size_t>(1, (total + p.per_page - 1) / p.per_page);
  J out = J::array();
  // Page 3 of those 45 items runs from index 40 to 44. A page past the end starts beyond total and
  // gives an empty array with status 200.
  for (std::size_t i = (p.page - 1) * p.per_page; i < total && i < p.page * p.per_page; ++i) out.push_back(items[i]);
  res.set_header("x-page", std::to_string(p.page));
  res.set_header("x-per-page", std::to_string(p.per_page));
  res.set_header("x-total", std::to_string(total));
  res.set_header("x-total-pages", std::to_string(pages));
  // On the last page the header is sent with an empty value rather than left out, and x-prev-page
  // does the same on the first.
  res.set_header("x-next-page", p.page < pages ? std::to_string(p.page + 1) : "");
  res.set_header("x-prev-page", p.page > 1 ? std::to_string(p.page - 1) : "");
  const auto link = [&](std::size_t page, const char *rel) {
    return "<" + url + "?page=" + std::to_string(page) + "&per_page=" + std::to_string(p.per_page) + ">; rel=\"" +
           rel + "\"";
  };
  std::string links;
  if (p.page > 1) links += link(p.page - 1, "prev") + ", ";
  if (p.page < pages) links += link(p.page + 1, "next") + ", ";
  // These two links are always present, so the separator added after "prev" and "next" is always
  // followed by another link.
  links += link(1, "first") + ", " + link(pages, "last");
  res.set_header("Link", links);
  answer(res, 200, out);
}

}  // namespace

// Matches the path segment by segment, with the number of segments and the method as part of each
// condition, and a request that fits no branch ends in the 404 at the bottom. The mutex is held
// throughout, including the call to route_sync.
void FakeGitlab::route_api(const FakeRequest &request, httplib::Response &res, const std::string &username) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State &s = *state_;
  std::vector<std::string> parts = split(request.path.substr(std::string("/api/v4/").size()), '/');
  // Decoding after the split keeps an encoded slash inside its segment: projects/octo%2Fr/issues
  // becomes "projects", "octo/r" and "issues". Decoding first would give four segments and match
  // the wrong endpoint.
  for (std::string &part : parts) part = percent_decode(part);
  const auto query = parse_form(request.query);
  const auto q = [&](const char *k) {
    const auto it = query.find(k);
    return it == query.end() ? std::string() : it->second;
  };
  J body = J::object();
  // Only a body declared as JSON is parsed. Otherwise body stays an empty object and param takes
  // its values from the query.
  if (!request.body.empty() && request.header("content-type").rfind("application/json", 0) == 0) {
    try {
      body = J::parse(request.body);
    } catch (...) {
      return answer(res, 400, {{"error", "invalid JSON"}});
    }
  }
  // The body wins over the query. Values that aren't strings are turned into their JSON text, so
  // true and 70100 can be compared as "true" and "70100" wherever they came from.
  const auto param = [&](const char *k) -> std::string {
    if (body.is_object() && body.contains(k)) {
      const J &v = body[k];
      return v.is_string() ? v.get<std::string>() : v.dump();
    }
    return q(k);
  };
  // Built from the path as it was sent, so paging links keep the encoded slashes that the split
  // above depends on.
  const std::string url = web_base_ + request.path;
  const auto &m = request.method;
  const std::size_t n = parts.size();

  if (n == 1 && parts[0] == "user" && m == "GET") {
    if (username.empty()) return message(res, 401, "401 Unauthorized");
    return answer(res, 200, s.user_json(s.users.at(username)));
  }
  if (n == 2 && parts[0] == "namespaces" && m == "GET") {
    if (username.empty()) return message(res, 401, "401 Unauthorized");
    const auto u = s.users.find(parts[1]);
    if (u != s.users.end() && parts[1] == username) {
      // A Project with just its namespace set is enough for namespace_json. Personal namespaces
      // are shown to their owner only; another user's name goes on to the group lookup and
      // normally ends in 404.
      State::Project personal;
      personal.namespace_path = username;
      return answer(res, 200, s.namespace_json(personal));
    }
    const auto g = s.groups.find(parts[1]);
    if (g != s.groups.end() && s.access(username, g->first) > 0) {
      State::Project in_group;
      in_group.namespace_path = g->first;
      return answer(res, 200, s.namespace_json(in_group));
    }
    return message(res, 404, "404 Namespace Not Found");
  }
  if (n == 1 && parts[0] == "groups" && m == "GET") {
    if (username.empty()) return message(res, 401, "401 Unauthorized");
    // The default of 10 leaves out groups in which the user has level 0, that is, no membership at
    // all.
    const int min_level = q("min_access_level").empty() ? 10 : std::stoi(q("min_access_level"));
    std::vector<std::pair<std::string, J>> found;
    for (const auto &[path, g] : s.groups) {
      if (s.access(username, path) >= min_level) found.emplace_back(g.name, s.group_json(g));
    }
    // GitLab orders groups by name.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<J> items;
    for (auto &f : found) items.push_back(std::move(f.second));
    return answer_page(res, url, items, paging_of(query));
  }
  if (n == 1 && parts[0] == "projects" && m == "GET") {
    if (username.empty()) return message(res, 401, "401 Unauthorized");
    // The default here is 0, unlike for groups, so public and internal projects the user doesn't
    // belong to are listed as well unless membership=true is given.
    const int min_level = q("min_access_level").empty() ? 0 : std::stoi(q("min_access_level"));
    std::vector<const State::Project *> found;
    for (const auto &[_, p] : s.projects) {
      const int level = s.access(username, p.namespace_path);
      if (q("membership") == "true" && level == 0) continue;
      if (level < min_level || !s.can_see(username, p)) continue;
      found.push_back(&p);
    }
    // Most recently changed first. The pointers lead into the project map and stay valid because
    // the lock is held until the reply is built.
    std::stable_sort(found.begin(), found.end(),
                     [](const State::Project *a, const State::Project *b) { return a->activity > b->activity; });
    std::vector<J> items;
    for (const auto *p : found) items.push_back(s.project_json(*p));
    return answer_page(res, url, items, paging_of(query));
  }
  if (n == 1 && parts[0] == "projects" && m == "POST") {
    if (username.empty()) return message(res, 401, "401 Unauthorized");
    const std::string name = param("name");
    const std::string path = param("path").empty() ? name : param("path");
    std::string namespace_path;
    const std::string namespace_id = param("namespace_id");
    if (namespace_id.empty()) {
      namespace_path = username;
    } else {
      // A namespace id may mean a user or a group, so both are searched: 70100 finds the user with
      // id 100, while a plain 100 could only be a group. An id that matches neither gives 404.
      for (const auto &[_, u] : s.users) {
        if (std::to_string(u.id + kNamespaceIdOffset) == namespace_id) namespace_path = u.username;
      }
      for (const auto &[p, g] : s.groups) {
        if (std::to_string(g.id) == namespace_id) namespace_path = p;
      }
      if (namespace_path.empty()) return message(res, 404, "404 Namespace Not Found");
    }
    // Level 30 is the least that may create a project, a branch or a commit. A user's own
    // namespace always passes with 50.
    if (s.access(username, namespace_path) < 30) {
      return message(res, 403, "403 Forbidden");
    }
    if (name.empty()) return answer(res, 400, {{"error", "name is missing"}});
    // Has to be checked before the project is stored, as the assignment below would silently
    // replace an existing one.
    if (s.projects.count(namespace_path + "/" + path) != 0) {
      return answer(res, 400, {{"message",
                                {{"project_namespace.name", {"has already been taken"}},
                                 {"name", {"has already been taken"}},
                                 {"path", {"has already been taken"}}}}});
    }
    State::Project p;
    p.id = s.next_id++;
    p.namespace_path = namespace_path;
    p.path = path;
    p.name = name;
    p.visibility = param("visibility").empty() ? "private" : param("visibility");
    p.default_branch = "main";
    if (body.is_object() && body.contains("description") && body["description"].is_string()) {
      p.description = body["description"].get<std::string>();
    }
    p.activity = ++s.tick;
    // Without a readme the project has no branches and is reported as an empty repository. The
    // first commit sent through the API can then create a branch of any name.
    if (param("initialize_with_readme") == "true") {
      p.branches["main"] = s.add_commit(p.full(), std::nullopt, {{"README.md", "# " + name + "\n"}}, "Initial commit");
    }
    // The path is copied because p is moved into the map, and the reply is built from the stored
    // project.
    const std::string full = p.full();
    s.projects[full] = std::move(p);
    return answer(res, 201, s.project_json(s.projects.at(full)));
  }
  if (n >= 2 && parts[0] == "projects") {
    State::Project *p = s.project_by(parts[1]);
    // A project the caller can't see gets the same answer as one that doesn't exist, so its
    // existence isn't revealed. Everything below, route_sync included, relies on this check.
    if (p == nullptr || !s.can_see(username, *p)) return message(res, 404, "404 Project Not Found");
    if (n == 2 && m == "GET") return answer(res, 200, s.project_json(*p));
    if (n == 3 && parts[2] == "events" && m == "GET") {
      // One target type per request, of GitLab's names; newest first.
      static const std::map<std::string, std::string> kTargets = {
          {"issue", "Issue"}, {"milestone", "Milestone"}, {"merge_request", "MergeRequest"}, {"note", "Note"},
          {"project", "Project"}, {"snippet", "Snippet"}, {"user", "User"}, {"wiki", "WikiPage::Meta"},
          {"design", "DesignManagement::Design"}};
      // An absent parameter and an invalid one both miss the table, so the count below tells them
      // apart: the first means no filter, the second gives 400.
      const auto target = kTargets.find(q("target_type"));
      if (query.count("target_type") != 0 && target == kTargets.end()) {
        return answer(res, 400, {{"error", "target_type does not have a valid value"}});
      }
      std::vector<J> items;
      for (auto e = s.events.rbegin(); e != s.events.rend(); ++e) {
        if (e->project != p->full()) continue;
        // Compares the stored action, so a new issue is found with action=created although the
        // reply calls it "opened".
        if (query.count("action") != 0 && e->action != q("action")) continue;
        // Pushes have no target type and therefore drop out as soon as a target_type is asked for.
        if (target != kTargets.end() && e->target_type != target->second) continue;
        items.push_back(s.event_json(*e));
      }
      return answer_page(res, url, items, paging_of(query));
    }
    if (n >= 4 && parts[2] == "repository" && parts[3] == "branches") {
      if (n == 4 && m == "GET") {
        std::vector<J> items;
        for (const auto &[name, _] : p->branches) items.push_back(s.branch_json(*p, name));
        return answer_page(res, url, items, paging_of(query));
      }
      if (n == 4 && m == "POST") {
        if (s.access(username, p->namespace_path) < 30) return message(res, 403, "403 Forbidden");
        const std::string branch = param("branch");
        const std::string ref = param("ref");
        if (branch.empty()) return answer(res, 400, {{"error", "branch is missing"}});
        if (ref.empty()) return answer(res, 400, {{"error", "ref is missing"}});
        if (p->branches.count(branch) != 0) return message(res, 400, "Branch already exists");
        std::string target;
        if (const auto b = p->branches.find(ref); b != p->branches.end()) {
          target = b->second;
        } else if (s.commits.count(ref) != 0) {
          target = ref;
        } else {
          return message(res, 400, "Invalid reference name: " + ref);
        }
        // The new branch shares the existing commit; no commit is made and no event is recorded.
        // The tick moves on so that the project rises to the top of the listing.
        p->branches[branch] = target;
        p->activity = ++s.tick;
        return answer(res, 201, s.branch_json(*p, branch));
      }
      if (n == 5 && m == "GET") {
        // Must come before branch_json, which throws for a branch that isn't there.
        if (p->branches.count(parts[4]) == 0) return message(res, 404, "404 Branch Not Found");
        return answer(res, 200, s.branch_json(*p, parts[4]));
      }
    }
    if (n == 5 && parts[2] == "repository" && parts[3] == "files" && (m == "GET" || m == "HEAD")) {
      const std::string ref = q("ref");
      if (ref.empty()) return answer(res, 400, {{"error", "ref is missing, ref is empty"}});
      std::string commit_id;
      if (const auto b = p->branches.find(ref); b != p->branches.end()) {
        commit_id = b->second;
      } else if (s.commits.count(ref) != 0) {
        commit_id = ref;
      } else {
        return message(res, 404, "404 Commit Not Found");
      }
      const auto &files = s.commits.at(commit_id).files;
      // The file path is a single segment here: docs%2Fa.md was decoded to "docs/a.md" after the
      // split. With plain slashes there would be more than five segments, and this branch wouldn't
      // match.
      const auto f = files.find(parts[4]);
      if (f == files.end()) return message(res, 404, "404 File Not Found");
      const std::string &content = f->second;
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char *>(content.data()), content.size(), digest);
      std::string sha256;
      static const char *hex = "0123456789abcdef";
      for (unsigned char d : digest) {
        sha256 += hex[d >> 4];
        sha256 += hex[d & 0xF];
      }
      const std::size_t slash = parts[4].rfind('/');
      // commit_id is the commit that was read, and last is the one that gave the file its present
      // content. A client sends the latter back as last_commit_id when it commits, where
      // route_sync checks it with the same walk.
      const std::string last = s.last_commit_for_path(commit_id, parts[4]).value_or(commit_id);
      if (m == "HEAD") {
        // The file's record travels in headers.
        res.status = 200;
        res.set_header("X-Gitlab-Blob-Id", git_object_sha1("blob", content));
        res.set_header("X-Gitlab-Commit-Id", commit_id);
        res.set_header("X-Gitlab-Content-Sha256", sha256);
        res.set_header("X-Gitlab-Encoding", "base64");
        res.set_header("X-Gitlab-File-Name", parts[4].substr(slash == std::string::npos ? 0 : slash + 1));
        res.set_header("X-Gitlab-File-Path", parts[4]);
        res.set_header("X-Gitlab-Last-Commit-Id", last);
        res.set_header("X-Gitlab-Ref", ref);
        res.set_header("X-Gitlab-Size", std::to_string(content.size()));
        return;
      }
      return answer(res, 200,
                    {{"file_name", parts[4].substr(slash == std::string::npos ? 0 : slash + 1)},
                     {"file_path", parts[4]},
                     {"size", content.size()},
                     {"encoding", "base64"},
                     {"content_sha256", sha256},
                     {"ref", ref},
                     {"blob_id", git_object_sha1("blob", content)},
                     {"commit_id", commit_id},
                     {"last_commit_id", last},
                     {"execute_filemode", false},
                     {"content", base64_encode(content)}});
    }
    if (n == 4 && parts[2] == "repository" && parts[3] == "tree" && m == "GET") {
      std::string ref = q("ref").empty() ? p->default_branch : q("ref");
      // A project without commits has no default branch to find, so its tree gives 404 rather than
      // an empty list.
      const auto at = s.resolve(*p, ref);
      if (!at) return message(res, 404, "404 Tree Not Found");
      const bool recursive = q("recursive") == "true";
      std::string prefix = q("path");
      // The slash makes the prefix match whole folder names: "docs" becomes "docs/" and doesn't
      // take in "docs-b.md". An empty prefix matches every path.
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
      // Keyed by full path, so a folder reached through several files is listed once and the
      // entries come out sorted by path.
      std::map<std::string, J> entries;
      for (const auto &[path, content] : s.commits.at(*at).files) {
        if (path.rfind(prefix, 0) != 0) continue;
        const std::string rest = path.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        // Without recursive, anything deeper than one level is reduced to its top folder:
        // "docs/sub/c.md" listed from the root adds just "docs". The folder's id is a hash of its
        // path and doesn't change with its contents.
        if (slash != std::string::npos && !recursive) {
          const std::string dir = prefix + rest.substr(0, slash);
          entries[dir] = {{"id", git_object_sha1("tree", dir)}, {"name", rest.substr(0, slash)}, {"type", "tree"},
                          {"path", dir}, {"mode", "040000"}};
          continue;
        }
        // Here "docs/sub/c.md" adds "docs", then "docs/sub", and below them the file itself.
        if (recursive) {
          // Every folder on the way is listed too.
          for (std::size_t at = rest.find('/'); at != std::string::npos; at = rest.find('/', at + 1)) {
            const std::string dir = prefix + rest.substr(0, at);
            const std::size_t cut = dir.rfind('/');
            entries[dir] = {{"id", git_object_sha1("tree", dir)},
                            {"name", dir.substr(cut == std::string::npos ? 0 : cut + 1)},
                            {"type", "tree"}, {"path", dir}, {"mode", "040000"}};
          }
        }
        const std::size_t cut = path.rfind('/');
        entries[path] = {{"id", git_object_sha1("blob", content)},
                         {"name", path.substr(cut == std::string::npos ? 0 : cut + 1)},
                         {"type", "blob"}, {"path", path}, {"mode", "100644"}};
      }
      std::vector<J> items;
      for (auto &[_, e] : entries) items.push_back(std::move(e));
      return answer_page(res, url, items, paging_of(query));
    }
    // Returns false when it knows no such endpoint, and the request then ends in the 404 below.
    if (route_sync(request, res, username, parts, body)) return;
  }
  message(res, 404, "404 Not Found");
}

// Must be called with the mutex held and only for a project that exists and is visible, since the
// result of project_by is used without a check. True means that res has been filled in, with an
// error or a result; false means that nothing here matched.
bool FakeGitlab::route_sync(const FakeRequest &request, httplib::Response &res, const std::string &username,
                            const std::vector<std::string> &parts, const OrderedJson &body) {
  State &s = *state_;
  State::Project &p = *s.project_by(parts[1]);
  const std::string &m = request.method;
  const std::size_t n = parts.size();
  const auto query = parse_form(request.query);
  // Accepts only JSON strings from the body. A number, a null or a value in the query counts as
  // absent, unlike with param in route_api.
  const auto text = [&](const char *k) -> std::optional<std::string> {
    if (body.is_object() && body.contains(k) && body[k].is_string()) return body[k].get<std::string>();
    return std::nullopt;
  };
  const auto paging = [&] { return paging_of(query); };
  const std::string url = web_base_ + request.path;

  if (n == 4 && parts[2] == "repository" && parts[3] == "commits" && m == "POST") {
    if (username.empty()) { message(res, 401, "401 Unauthorized"); return true; }
    if (s.access(username, p.namespace_path) < 30) { message(res, 403, "403 Forbidden"); return true; }
    const auto branch = text("branch");
    const auto commit_message = text("commit_message");
    if (!branch) { answer(res, 400, {{"error", "branch is missing"}}); return true; }
    if (!commit_message) { answer(res, 400, {{"error", "commit_message is missing"}}); return true; }
    if (!body.contains("actions") || !body["actions"].is_array() || body["actions"].empty()) {
      answer(res, 400, {{"error", "actions is missing"}});
      return true;
    }
    // A commit may go to an existing branch, or to any name while the project has no branches yet,
    // which makes it the first commit. Once there are branches, a new one has to be created
    // through the branches endpoint first.
    std::optional<std::string> parent;
    if (const auto b = p.branches.find(*branch); b != p.branches.end()) {
      parent = b->second;
    } else if (!p.branches.empty()) {
      message(res, 400, "You can only create or edit files when you are on a branch");
      return true;
    }
    // The actions work on a copy. An error in any of them returns before the copy is stored, so a
    // commit applies as a whole or not at all.
    std::map<std::string, std::string> tree = parent ? s.commits.at(*parent).files : std::map<std::string, std::string>();
    // Each action is checked against the tree as the actions before it left it.
    for (const J &action : body["actions"]) {
      const auto field = [&](const char *k) -> std::optional<std::string> {
        if (action.is_object() && action.contains(k) && action[k].is_string()) return action[k].get<std::string>();
        return std::nullopt;
      };
      const std::string kind = field("action").value_or("");
      const std::string path = field("file_path").value_or("");
      if (path.empty()) { answer(res, 400, {{"error", "actions[file_path] is missing"}}); return true; }
      if (kind != "create" && kind != "update" && kind != "delete" && kind != "move") {
        answer(res, 400, {{"error", "actions[action] does not have a valid value"}});
        return true;
      }
      std::optional<std::string> content = field("content");
      if (content && field("encoding") == "base64") {
        auto decoded = base64_decode(*content);
        if (!decoded.ok()) { message(res, 400, "Invalid base64"); return true; }
        content = std::move(decoded).value();
      }
      // The file that must already exist: the old path for a move, otherwise the path itself. A
      // move without previous_path looks for an empty name and is answered as a missing file.
      const std::string checked = kind == "move" ? field("previous_path").value_or("") : path;
      if (kind != "create" && tree.count(checked) == 0) {
        message(res, 400, "A file with this name doesn't exist");
        return true;
      }
      // Checked against the working copy, so deleting a path and creating it again in one commit
      // is accepted. A move onto its own path is refused because the file is still there at this
      // point.
      if ((kind == "create" || kind == "move") && tree.count(path) != 0) {
        message(res, 400, "A file with this name already exists");
        return true;
      }
      // Detects edits made on top of an outdated version. If the client read the file at c1 and c2
      // has changed it since, the walk from the head returns c2 and the commit is refused. The
      // comparison uses the parent commit rather than the working copy, so earlier actions in the
      // same request don't count as changes.
      if (const auto last = field("last_commit_id"); last && kind != "create" && parent) {
        if (s.last_commit_for_path(*parent, checked) != *last) {
          message(res, 400, "The file has changed since you started editing it: " + checked);
          return true;
        }
      }
      if (kind == "delete") {
        tree.erase(path);
      } else if (kind == "move") {
        // Copied before the old entry is erased. A move without content keeps the text; with
        // content it renames and edits in one step.
        const std::string kept = tree.at(checked);
        tree.erase(checked);
        tree[path] = content.value_or(kept);
      } else {
        // Create and update without content write an empty file.
        tree[path] = content.value_or("");
      }
    }
    const std::string id = s.add_commit(p.full(), parent, std::move(tree), *commit_message);
    // The branch moves only after the commit is stored, because readers look up a branch head with
    // at(). The activity takes the tick that add_commit has just set.
    p.branches[*branch] = id;
    p.activity = s.tick;
    State::Event &push = s.record_event(p.full(), username, "pushed");
    push.target_title = *commit_message;
    push.ref = *branch;
    push.commit_from = parent.value_or("");
    push.commit_to = id;
    J out = s.commit_json(p, s.commits.at(id));
    out["stats"] = {{"additions", 0}, {"deletions", 0}, {"total", 0}};
    out["status"] = nullptr;
    out["project_id"] = p.id;
    out["last_pipeline"] = nullptr;
    answer(res, 201, out);
    return true;
  }

  if (n < 3 || parts[2] != "issues") return false;
  // Anonymous callers may read, since route_api has already checked that the project is visible to
  // them. Every other method needs a user, who becomes the author of the recorded event.
  if (username.empty() && m != "GET") { message(res, 401, "401 Unauthorized"); return true; }
  // A string is split at commas, trimmed, and cleared of blanks and repeats: "bug, ui,,bug" gives
  // "bug" and "ui". An array is taken in order with its strings unchanged. Anything else, null
  // included, gives no labels.
  const auto labels_of = [&](const J &value) {
    std::vector<std::string> out;
    if (value.is_string()) {
      for (std::string label : split(value.get<std::string>(), ',')) {
        label = std::string(trim_unicode(label));
        if (!label.empty() && std::find(out.begin(), out.end(), label) == out.end()) out.push_back(label);
      }
    } else if (value.is_array()) {
      for (const J &label : value) {
        if (label.is_string()) out.push_back(label.get<std::string>());
      }
    }
    return out;
  };
  if (n == 3 && m == "GET") {
    // Compared with the stored words "opened" and "closed"; any other value except "all" matches
    // nothing and gives an empty list.
    const std::string state = query.count("state") != 0 ? query.at("state") : "all";
    std::vector<J> items;
    // Newest first, as GitLab orders issues by default.
    for (auto it = p.issues.rbegin(); it != p.issues.rend(); ++it) {
      if (state == "all" || state == it->state) items.push_back(s.issue_json(p, *it));
    }
    answer_page(res, url, items, paging());
    return true;
  }
  if (n == 3 && m == "POST") {
    const auto title = text("title");
    if (!title || title->empty()) { answer(res, 400, {{"error", "title is missing"}}); return true; }
    FakeGitlabIssue issue;
    issue.iid = p.issues.size() + 1;
    issue.title = *title;
    issue.description = text("description");
    issue.state = "opened";
    if (body.contains("labels")) issue.labels = labels_of(body["labels"]);
    p.issues.push_back(std::move(issue));
    p.activity = ++s.tick;
    // Uses the stored issue, as the local one has been moved from.
    s.record_issue_event(p, username, "created", p.issues.back(), std::nullopt);
    answer(res, 201, s.issue_json(p, p.issues.back()));
    return true;
  }
  // Stays 0 if the segment isn't a number or is too large, and 0 is no valid iid, so "abc" ends in
  // the same 404 as an iid past the end.
  std::uint64_t iid = 0;
  try {
    iid = std::stoull(parts[3]);
  } catch (...) {
  }
  if (iid == 0 || iid > p.issues.size()) { message(res, 404, "404 Issue Not Found"); return true; }
  // The reference stays valid because nothing below adds an issue to the vector.
  FakeGitlabIssue &issue = p.issues[iid - 1];
  if (n == 4 && m == "GET") { answer(res, 200, s.issue_json(p, issue)); return true; }
  if (n == 4 && m == "PUT") {
    if (const auto title = text("title")) issue.title = *title;
    // A field that is absent leaves the issue as it was. A description that is present but null
    // clears it, because text returns nothing for a value that isn't a string.
    if (body.contains("description")) issue.description = text("description");
    if (body.contains("labels")) issue.labels = labels_of(body["labels"]);
    // Only a close or reopen is recorded as an event; other edits just raise the project's
    // activity, and an unknown state_event is ignored.
    if (const auto event = text("state_event")) {
      if (*event == "close") issue.state = "closed";
      if (*event == "reopen") issue.state = "opened";
      if (*event == "close" || *event == "reopen") {
        s.record_issue_event(p, username, *event == "close" ? "closed" : "reopened", issue, std::nullopt);
      }
    }
    p.activity = ++s.tick;
    answer(res, 200, s.issue_json(p, issue));
    return true;
  }
  if (n < 5 || parts[4] != "notes") return false;
  if (n == 5 && m == "GET") {
    std::vector<J> items;
    // Newest first, as GitLab sorts notes by default.
    for (auto it = issue.notes.rbegin(); it != issue.notes.rend(); ++it) items.push_back(s.note_json(issue, *it));
    answer_page(res, url, items, paging());
    return true;
  }
  if (n == 5 && m == "POST") {
    const auto text_body = text("body");
    if (!text_body || text_body->empty()) { answer(res, 400, {{"error", "body is missing"}}); return true; }
    // Note ids come from the shared counter rather than from the position, because notes can be
    // deleted and the others must keep their ids.
    issue.notes.push_back({s.next_id++, *text_body});
    s.record_issue_event(p, username, "commented", issue, issue.notes.back());
    answer(res, 201, s.note_json(issue, issue.notes.back()));
    return true;
  }
  if (n != 6) return false;
  // Ids are compared as text, so a segment that isn't a number simply matches no note and needs no
  // parsing.
  const auto note = std::find_if(issue.notes.begin(), issue.notes.end(),
                                 [&](const FakeGitlabNote &x) { return std::to_string(x.id) == parts[5]; });
  if (note == issue.notes.end()) { message(res, 404, "404 Note Not Found"); return true; }
  if (m == "GET") { answer(res, 200, s.note_json(issue, *note)); return true; }
  if (m == "PUT") {
    const auto text_body = text("body");
    if (!text_body || text_body->empty()) { answer(res, 400, {{"error", "body is missing"}}); return true; }
    note->body = *text_body;
    answer(res, 200, s.note_json(issue, *note));
    return true;
  }
  if (m == "DELETE") {
    issue.notes.erase(note);
    // The reply has no body, as status 204 requires.
    res.status = 204;
    return true;
  }
  return false;
}

}  // namespace vc::testing
