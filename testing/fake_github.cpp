#include "testing/fake_github.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <set>
#include <thread>
#include <utility>
#include <ctime>

#include "base/base64.h"
#include "base/percent_coding.h"
#include "base/text.h"
#include "base/url.h"
#include <httplib.h>

#include "testing/fake_server.h"
#include "testing/test_data.h"

namespace vc::testing {

using J = OrderedJson;

namespace {

constexpr const char *kNotFoundDocs = "https://docs.github.com/rest";
constexpr const char *kRefsDocs = "https://docs.github.com/rest/git/refs#create-a-reference";
constexpr const char *kCreateRepoDocs =
    "https://docs.github.com/rest/repos/repos#create-a-repository-for-the-authenticated-user";
// Starting point of the fake's clock, in seconds since the Unix epoch. It is a constant so that
// the same sequence of calls yields the same commit SHAs in each run.
constexpr std::int64_t kClockStart = 1700000000;

// Turns hex digits into raw bytes, two digits to a byte: "0a41" gives the bytes 10 and 65. Tree
// objects need this because they hold SHAs in binary form.
std::string unhex(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Reads one recorded scenario as ordered JSON, so that answers built from it keep the recorded
// member order. A missing fixture package throws with the install hint, which surfaces in the
// FakeGithub constructor rather than in some later request.
J load_fixture(const std::string &scenario) {
  std::ifstream in(test_data_path("testing/node/node_modules/@octokit/fixtures/scenarios/api.github.com/" +
                                  scenario + "/normalized-fixture.json"));
  if (!in) {
    throw std::runtime_error("FakeGithub: @octokit/fixtures is not installed in testing/node "
                             "(run scripts/install-deps.sh)");
  }
  std::stringstream text;
  text << in.rdbuf();
  return J::parse(text.str());
}

// Replaces every occurrence of `from` with `to` in all strings of the value.
void replace_in_strings(J &value, const std::string &from, const std::string &to) {
  if (value.is_string()) {
    std::string s = value.get<std::string>();
    // The search resumes behind the inserted text. Otherwise a replacement that itself contains
    // `from` would be found again and the loop would not end.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
    value = s;
  } else if (value.is_structured()) {
    // Iterating an object visits its values, so member names are left as they are.
    for (auto &item : value) replace_in_strings(item, from, to);
  }
}

// The contents API's JSON answer holds files up to 1 MB.
constexpr std::size_t kContentsJsonLimit = 1024 * 1024;

// The last line gets its newline too, and empty input gives empty text. 45 bytes encode to 60
// characters, so 46 bytes already take a second line.
std::string base64_lines(const std::string &bytes) {
  // The contents API wraps its Base64 at 60 characters.
  const std::string flat = base64_encode(bytes);
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 60) {
    out += flat.substr(i, 60);
    out += '\n';
  }
  return out;
}

std::vector<std::string> split_path(const std::string &path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing slash yields a final empty part: "a/" gives "a" and
  // "", "/user" gives "" and "user", and empty text gives one empty part.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// Puts back together a branch name or file path that split_path cut up. With the parts of
// "/repos/o/r/git/ref/heads/feature/x", joining from index 7 gives "feature/x"; an index past the
// end gives empty text.
std::string join(const std::vector<std::string> &parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

// Decodes form bodies and query strings alike. A piece without "=" is dropped, and when a name
// occurs twice the later value wins.
std::map<std::string, std::string> parse_form(const std::string &body) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t amp = body.find('&', start);
    // The last pair has no "&" behind it, so it runs to the end of the text.
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(start, amp - start);
    const std::size_t eq = pair.find('=');
    auto decode = [](std::string s) {
      // Plus signs become spaces before percent-decoding. In the other order a "%2B" would first
      // turn into "+" and then wrongly into a space.
      std::replace(s.begin(), s.end(), '+', ' ');
      return percent_decode(s);
    };
    if (eq != std::string::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    start = amp + 1;
  }
  return out;
}

}  // namespace

// Everything the fake remembers, with the helpers that change it or render it as JSON. None of
// these helpers locks; the callers hold `mutex` for as long as they use the state or pointers into
// it.
struct FakeGithub::State {
  struct User {
    std::string login;
    std::optional<std::string> name;
    std::uint64_t id = 0;
    bool org = false;
    std::vector<std::string> members;  // organisations only
  };
  // Pull requests are stored here as well, marked by `pull_request`, since they share the issues'
  // numbers and listing. `number` counts within the repository, while `id` comes from the counter
  // shared by the whole fake.
  struct Issue {
    std::uint64_t number = 0;
    std::uint64_t id = 0;
    std::string title;
    std::string body;
    std::string state = "open";
    std::vector<std::string> labels;
    bool pull_request = false;
  };
  // `author` is a login that is looked up when the comment is rendered, so an unknown author
  // yields a null user rather than a failure.
  struct IssueComment {
    std::uint64_t id = 0;
    std::uint64_t issue_number = 0;
    std::string body;
    std::string author;
  };
  // Threads are one level deep: replies hang on a top-level comment, and the code that adds
  // comments does not attach a reply to a reply.
  struct Comment {
    std::string node_id;
    std::uint64_t database_id = 0;
    std::string body;
    std::vector<Comment> replies;
  };
  struct Discussion {
    std::string node_id;
    std::uint64_t number = 0;
    std::string title;
    std::string body;
    bool closed = false;
    std::string category_id;
    // A tick value, not a time; it serves to list the most recently changed discussion first.
    std::int64_t updated = 0;
    std::vector<Comment> comments;
  };
  struct Category {
    std::string id;
    std::string name;
  };
  // A branch head is a commit made by make_commit, so `objects` holds its text and `snapshots` its
  // files. Readers rely on this and use `at` on snapshots without checking. A repository with no
  // branches counts as empty and is answered differently by many routes.
  struct Repo {
    std::string owner;
    std::string name;
    bool is_private = false;
    std::string default_branch;
    std::uint64_t id = 0;
    // Keyed by the hash of type and content, so equal content is stored once. Blobs, trees and
    // commits share the map; a lookup must also check the type.
    std::map<std::string, std::pair<std::string, std::string>> objects;  // sha -> {type, content}
    std::map<std::string, std::string> branches;                         // name -> commit sha
    std::map<std::string, std::map<std::string, std::string>> snapshots;  // commit sha -> files
    // Holds trees written as a root by write_tree. Subdirectory trees exist in `objects` but get
    // no entry here, so they cannot serve as a commit's tree or as a base tree on their own.
    std::map<std::string, std::map<std::string, std::string>> tree_files;  // tree sha -> files
    std::vector<Issue> issues;
    std::vector<IssueComment> issue_comments;
    // Events are stored fully rendered, so later changes to an issue do not alter an event that
    // already told of it.
    std::vector<J> events;  // newest last
    std::uint64_t last_number = 0;  // issues, pull requests and discussions
    std::optional<std::string> description;
    bool archived = false;
    std::int64_t updated = 0;
    std::vector<Category> categories;
    std::vector<Discussion> discussions;
    std::string node_id() const { return "R_kgDO" + std::to_string(id); }
  };
  // Mutable so that the const inspection methods can lock it too.
  mutable std::mutex mutex;
  std::map<std::string, User> users;
  // The first login in this list is the account that a granted device flow signs in.
  std::vector<std::string> user_order;
  std::map<std::string, std::string> tokens;  // token -> login
  std::map<std::string, Repo> repos;          // "owner/name"
  // Below zero means no limit, zero refuses requests, and a positive value is the number of
  // requests still let through.
  int rate_remaining = -1;
  // The script of the login: each poll that arrives in time takes one entry from the front, which
  // is either "grant" or the OAuth error code to answer.
  std::vector<std::string> device_polls;
  std::string device_token;
  int device_interval = 5;  // seconds between token polls; slow_down adds 5
  // How long one second of the device flow lasts in real time. At 10 ms the starting interval of 5
  // becomes 50 ms, which lets a test exercise the waiting without spending it.
  std::chrono::milliseconds device_second{0};  // 0: the interval is not enforced
  std::optional<std::chrono::steady_clock::time_point> device_last_poll;
  // When set, it answers GraphQL requests in place of builtin_graphql.
  std::function<Json(const Json &, const std::string &)> graphql;
  // One counter for accounts, repositories, issues, comments, discussions and events, so that an
  // id of one kind cannot be mistaken for an id of another.
  std::uint64_t next_id = 1000;
  std::int64_t clock = kClockStart;  // commit times
  std::int64_t tick = 0;              // orders updates (repositories, discussions)
  std::string api_base;
  std::string web_base;

  // Answer shapes from the recorded fixtures.
  J repo_template;
  J ref_template;
  J content_template;
  J create_file_template;
  J issue_template;

  // Takes the first recorded response of each scenario. Where that response is a list, its first
  // element becomes the template.
  void load_templates() {
    repo_template = load_fixture("get-repository")[0]["response"];
    ref_template = load_fixture("git-refs")[0]["response"][0];
    content_template = load_fixture("get-content")[0]["response"][0];
    create_file_template = load_fixture("create-file")[0]["response"];
    issue_template = load_fixture("paginate-issues")[0]["response"][0];
  }

  // Rewrites a recorded answer so that its names and links point at this repository and at the
  // local servers. Without a repository only the hosts are replaced, and the recorded organisation
  // name stays in for the caller to deal with.
  J retarget(J value, const Repo *repo) const {
    if (repo != nullptr) {
      replace_in_strings(value, "octokit-fixture-org/hello-world", repo->owner + "/" + repo->name);
      replace_in_strings(value, "octokit-fixture-org/git-refs", repo->owner + "/" + repo->name);
      replace_in_strings(value, "octokit-fixture-org/create-file", repo->owner + "/" + repo->name);
      replace_in_strings(value, "octokit-fixture-org/paginate-issues", repo->owner + "/" + repo->name);
      // Must follow the full names above. If the bare organisation were replaced first,
      // "octokit-fixture-org/hello-world" would no longer match and the recorded repository name
      // would remain in the links.
      replace_in_strings(value, "octokit-fixture-org", repo->owner);
    }
    replace_in_strings(value, "https://api.github.com", api_base);
    replace_in_strings(value, "https://github.com", web_base);
    return value;
  }

  // Starts from the repository template's owner object. The null repository keeps the recorded
  // organisation name in place, so that the next step can swap it for this login in the links.
  J user_json(const User &user) const {
    J out = retarget(repo_template["owner"], nullptr);
    replace_in_strings(out, "octokit-fixture-org", user.login);
    out["login"] = user.login;
    out["id"] = user.id;
    out["type"] = user.org ? "Organization" : "User";
    out["avatar_url"] = "https://avatars.githubusercontent.com/u/" + std::to_string(user.id) + "?v=4";
    return out;
  }

  J repo_json(const Repo &repo) const {
    J out = retarget(repo_template, &repo);
    out["id"] = repo.id;
    out["name"] = repo.name;
    out["full_name"] = repo.owner + "/" + repo.name;
    out["private"] = repo.is_private;
    out["visibility"] = repo.is_private ? "private" : "public";
    out["default_branch"] = repo.default_branch;
    // Both branches are wrapped in J so that a missing description becomes JSON null instead of an
    // empty string.
    out["description"] = repo.description ? J(*repo.description) : J(nullptr);
    out["archived"] = repo.archived;
    // An owner that was not registered as an account keeps the template's owner object, with the
    // name already replaced by retarget.
    const auto owner = users.find(repo.owner);
    if (owner != users.end()) out["owner"] = user_json(owner->second);
    return out;
  }

  // Stores an object under the SHA of its type and content. Putting the same content again changes
  // nothing and returns the same SHA.
  std::string put_object(Repo &repo, const std::string &type, const std::string &content) {
    const std::string sha = git_object_sha1(type, content);
    repo.objects[sha] = {type, content};
    return sha;
  }

  // Writes the tree objects of a flat file map; returns the root tree SHA.
  std::string write_tree(Repo &repo, const std::map<std::string, std::string> &files) {
    // Only this outer call records the flat file map; the recursion runs in write_tree_objects, so
    // subdirectories stay out of `tree_files`.
    const std::string sha = write_tree_objects(repo, files);
    repo.tree_files[sha] = files;
    return sha;
  }
  // Builds one directory level and recurses into the rest. The path "a/b/c.txt" becomes "b/c.txt"
  // under directory "a", then "c.txt" under "b". Children are written before the parent, because
  // the parent's content includes their SHAs. Files get mode 100644 whatever they were before.
  std::string write_tree_objects(Repo &repo, const std::map<std::string, std::string> &files) {
    std::map<std::string, std::map<std::string, std::string>> dirs;
    struct Entry {
      std::string name;
      std::string mode;
      std::string sha;
      bool dir;
    };
    std::vector<Entry> entries;
    for (const auto &[path, content] : files) {
      const std::size_t slash = path.find('/');
      if (slash == std::string::npos) {
        entries.push_back({path, "100644", put_object(repo, "blob", content), false});
      } else {
        dirs[path.substr(0, slash)][path.substr(slash + 1)] = content;
      }
    }
    for (const auto &[name, sub] : dirs) entries.push_back({name, "40000", write_tree_objects(repo, sub), true});
    // Git sorts a directory as if its name ended in "/". File "a.txt" therefore precedes directory
    // "a", since "." sorts before "/", although plain names would order them the other way.
    // Another order would give a tree SHA that differs from Git's.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
      return (a.dir ? a.name + "/" : a.name) < (b.dir ? b.name + "/" : b.name);
    });
    std::string tree;
    for (const Entry &e : entries) {
      tree += e.mode + " " + e.name;
      // Appended as a single character: a "\0" string literal would be taken as an empty C string
      // and add nothing.
      tree.push_back('\0');
      tree += unhex(e.sha);
    }
    return put_object(repo, "tree", tree);
  }

  // Lays `changes` over the files at the branch head and moves the branch to the new commit. Files
  // not mentioned are kept, and nothing can be deleted this way. A branch that does not exist yet
  // starts from no files and gets a commit without parents, which is also how a repository stops
  // being empty.
  std::string commit_files(Repo &repo, const std::string &branch, const std::map<std::string, std::string> &changes,
                           const std::string &message) {
    std::map<std::string, std::string> files;
    std::optional<std::string> parent;
    if (const auto head = repo.branches.find(branch); head != repo.branches.end()) {
      parent = head->second;
      // A copy, so that the snapshot of the old commit stays as it was.
      files = repo.snapshots[head->second];
    }
    for (const auto &[path, content] : changes) files[path] = content;
    const std::string tree = write_tree(repo, files);
    const std::string sha = make_commit(repo, tree, parent ? std::vector<std::string>{*parent} : std::vector<std::string>{},
                                        message);
    repo.branches[branch] = sha;
    return sha;
  }

  // A commit object over a tree the fake wrote; records its files.
  std::string make_commit(Repo &repo, const std::string &tree, const std::vector<std::string> &parents,
                          const std::string &message) {
    // The clock moves on with each commit. As the time is part of the hashed text, two commits
    // with equal tree, parents and message still get different SHAs.
    const std::string who = "Fake GitHub <fake@example.invalid> " + std::to_string(clock++) + " +0000";
    std::string body = "tree " + tree + "\n";
    for (const std::string &parent : parents) body += "parent " + parent + "\n";
    body += "author " + who + "\ncommitter " + who + "\n\n" + message + "\n";
    const std::string sha = put_object(repo, "commit", body);
    // Lets file reads go by path without walking tree objects. The tree must have come from
    // write_tree, otherwise the snapshot would be empty; the route that creates commits checks
    // this first.
    repo.snapshots[sha] = repo.tree_files[tree];
    repo.updated = ++tick;
    return sha;
  }

  // The tree and parents of a commit object.
  static std::pair<std::string, std::vector<std::string>> commit_links(const std::string &body) {
    std::pair<std::string, std::vector<std::string>> out;
    std::istringstream in(body);
    std::string line;
    // Reading stops at the blank line that ends the headers, so a message line that starts with
    // "parent " is not taken for a link.
    while (std::getline(in, line) && !line.empty()) {
      if (line.rfind("tree ", 0) == 0) out.first = line.substr(5);
      if (line.rfind("parent ", 0) == 0) out.second.push_back(line.substr(7));
    }
    return out;
  }

  // Whether `ancestor` is `commit` or one of its ancestors.
  bool descends(const Repo &repo, const std::string &commit, const std::string &ancestor) const {
    // Walks the history through the parents with an explicit stack. A commit counts as its own
    // ancestor, so moving a branch to the commit it is on passes as a fast-forward.
    std::vector<std::string> todo{commit};
    std::set<std::string> seen;
    while (!todo.empty()) {
      const std::string sha = todo.back();
      todo.pop_back();
      if (sha == ancestor) return true;
      // Merged histories reach the same commit by several paths; each commit is expanded once.
      if (!seen.insert(sha).second) continue;
      const auto o = repo.objects.find(sha);
      if (o == repo.objects.end() || o->second.first != "commit") continue;
      for (const std::string &p : commit_links(o->second.second).second) todo.push_back(p);
    }
    return false;
  }

  // Formats in UTC, which the trailing "Z" promises, whatever the time zone of the test machine.
  std::string iso_time(std::int64_t seconds) const {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
  }

  // An event of the repository's public stream, as GitHub writes it.
  void add_event(Repo &repo, const std::string &type, const std::string &login, J payload) {
    // Stays an empty object when the login is not a registered account.
    J actor = J::object();
    if (const auto user = users.find(login); user != users.end()) {
      actor = {{"id", user->second.id},
               {"login", login},
               {"display_login", login},
               {"gravatar_id", ""},
               {"url", api_base + "/users/" + login},
               {"avatar_url", "https://avatars.githubusercontent.com/u/" + std::to_string(user->second.id) + "?"}};
    }
    // The id is sent as a string. The clock advances here as well, so a later event bears a later
    // time than the commits and events before it.
    repo.events.push_back({{"id", std::to_string(next_id++)},
                           {"type", type},
                           {"actor", actor},
                           {"repo", {{"id", repo.id},
                                     {"name", repo.owner + "/" + repo.name},
                                     {"url", api_base + "/repos/" + repo.owner + "/" + repo.name}}},
                           {"payload", std::move(payload)},
                           {"public", !repo.is_private},
                           {"created_at", iso_time(clock++)}});
  }

  // The members set below come from the stored issue; the others, such as the recorded timestamps,
  // keep the fixture's values.
  J issue_json(const Repo &repo, const Issue &it) const {
    J issue = retarget(issue_template, &repo);
    issue["id"] = it.id;
    issue["number"] = it.number;
    issue["title"] = it.title;
    issue["body"] = it.body;
    issue["state"] = it.state;
    J labels = J::array();
    for (const auto &l : it.labels) labels.push_back({{"name", l}, {"color", "ededed"}, {"default", false}});
    issue["labels"] = labels;
    const std::string repo_api = api_base + "/repos/" + repo.owner + "/" + repo.name;
    const std::string repo_web = web_base + "/" + repo.owner + "/" + repo.name;
    const std::string number = std::to_string(it.number);
    issue["url"] = repo_api + "/issues/" + number;
    issue["html_url"] = repo_web + (it.pull_request ? "/pull/" : "/issues/") + number;
    // Listings mix both kinds, and the presence of `pull_request` is what lets a client tell them
    // apart.
    if (it.pull_request) {
      issue["pull_request"] = {{"url", repo_api + "/pulls/" + number},
                               {"html_url", repo_web + "/pull/" + number},
                               {"diff_url", repo_web + "/pull/" + number + ".diff"},
                               {"patch_url", repo_web + "/pull/" + number + ".patch"},
                               {"merged_at", nullptr}};
    }
    return issue;
  }

  // Built by hand, without a recorded template. Both times are the fixed start of the clock, so
  // editing a comment does not show in `updated_at`.
  J issue_comment_json(const Repo &repo, const IssueComment &c) const {
    const std::string repo_api = api_base + "/repos/" + repo.owner + "/" + repo.name;
    const std::string html = web_base + "/" + repo.owner + "/" + repo.name + "/issues/" +
                             std::to_string(c.issue_number) + "#issuecomment-" + std::to_string(c.id);
    J user = J(nullptr);
    if (const auto u = users.find(c.author); u != users.end()) user = user_json(u->second);
    return {{"url", repo_api + "/issues/comments/" + std::to_string(c.id)},
            {"html_url", html},
            {"issue_url", repo_api + "/issues/" + std::to_string(c.issue_number)},
            {"id", c.id},
            {"node_id", "IC_kwDO" + std::to_string(c.id)},
            {"user", user},
            {"created_at", iso_time(kClockStart)},
            {"updated_at", iso_time(kClockStart)},
            {"author_association", "OWNER"},
            {"body", c.body}};
  }

  // The owner, or a member of the owning organisation.
  bool can_write(const Repo &repo, const std::string &login) const {
    // An empty login stands for an anonymous caller. The same rule also decides who can see a
    // private repository, since the fake knows no read-only access.
    if (login.empty()) return false;
    if (login == repo.owner) return true;
    const auto owner = users.find(repo.owner);
    if (owner == users.end() || !owner->second.org) return false;
    const auto &members = owner->second.members;
    return std::find(members.begin(), members.end(), login) != members.end();
  }

  // Defined further down, after the paging and error helpers it uses.
  J builtin_graphql(const J &body, const std::string &login);

  // The commit a ref names: a branch, or a commit SHA.
  std::optional<std::string> resolve(const Repo &repo, const std::string &ref) const {
    // An empty ref means the default branch. Branch names are tried before commit SHAs, and a name
    // that is neither yields nothing.
    const std::string name = ref.empty() ? repo.default_branch : ref;
    if (const auto b = repo.branches.find(name); b != repo.branches.end()) return b->second;
    if (repo.snapshots.count(name) != 0) return name;
    return std::nullopt;
  }
};

FakeGithub::FakeGithub()
    : state_(std::make_unique<State>()), core_(std::make_unique<FakeServerCore>("application/json; charset=utf-8")) {
  // Loaded before the servers start, so that no route can run without its templates.
  state_->load_templates();
  // `serve` returns the server's base address, which is kept because answers build their links
  // from it.
  state_->api_base =
      core_->serve("api", [this](const FakeRequest &request, httplib::Response &res) { handle_api(request, res); });
  state_->web_base =
      core_->serve("web", [this](const FakeRequest &request, httplib::Response &res) { handle_web(request, res); });
}

// The servers stop before the state their routes use goes away.
FakeGithub::~FakeGithub() { core_->stop(); }

// Read without the lock: both addresses are set in the constructor and not changed by the methods
// below.
std::string FakeGithub::api_base() const { return state_->api_base; }
std::string FakeGithub::web_base() const { return state_->web_base; }

void FakeGithub::add_user(const std::string &login, const std::optional<std::string> &name, const std::string &token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &user = fake_account(state_->users, state_->user_order, state_->next_id, login);
  user.login = login;
  user.name = name;
  // A token is added beside earlier ones, so one login can hold several. With an empty token the
  // account exists but cannot sign in through this call.
  if (!token.empty()) state_->tokens[token] = login;
}

// Organisations are not put into `user_order`, so a device flow cannot end up signed in as one.
void FakeGithub::add_org(const std::string &login) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &user = state_->users[login];
  // A zero id marks an entry that was just created; repeating the call keeps the id and the
  // members.
  if (user.id == 0) user.id = state_->next_id++;
  user.login = login;
  user.org = true;
}

// Later requests that send this token get 401. An unknown token is ignored.
void FakeGithub::revoke_token(const std::string &token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->tokens.erase(token);
}

// The new repository has no branches, and the API treats it as empty until a first commit. The
// owner need not be a registered account.
void FakeGithub::add_repo(const std::string &owner, const std::string &name, bool is_private,
                          const std::string &default_branch) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &repo = state_->repos[owner + "/" + name];
  repo.owner = owner;
  repo.name = name;
  repo.is_private = is_private;
  repo.default_branch = default_branch;
  repo.id = state_->next_id++;
  // A tick rather than a time, so that repositories made in quick succession still have a definite
  // order.
  repo.updated = ++state_->tick;
}

void FakeGithub::add_org_member(const std::string &org, const std::string &login) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // An unknown organisation throws std::out_of_range, so a wrong test setup fails at once. The
  // same holds for the other `at` lookups in these setup methods.
  state_->users.at(org).members.push_back(login);
}

void FakeGithub::set_repo_details(const std::string &owner, const std::string &repo,
                                  const std::optional<std::string> &description, bool archived) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &r = state_->repos.at(owner + "/" + repo);
  r.description = description;
  r.archived = archived;
}

// Commits as if someone had pushed from elsewhere, but records no push event. The files are laid
// over those already on the branch, and the new commit's SHA is returned.
std::string FakeGithub::commit(const std::string &owner, const std::string &repo, const std::string &branch,
                               const std::map<std::string, std::string> &files, const std::string &message) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = state_->repos.find(owner + "/" + repo);
  if (it == state_->repos.end()) throw std::runtime_error("FakeGithub::commit: no repository " + owner + "/" + repo);
  return state_->commit_files(it->second, branch, files, message);
}

// Gives nothing both for a missing repository and for a missing branch, unlike the methods that
// throw on a missing repository.
std::optional<std::string> FakeGithub::branch_head(const std::string &owner, const std::string &repo,
                                                   const std::string &branch) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto it = state_->repos.find(owner + "/" + repo);
  if (it == state_->repos.end()) return std::nullopt;
  const auto b = it->second.branches.find(branch);
  if (b == it->second.branches.end()) return std::nullopt;
  return b->second;
}

std::optional<std::string> FakeGithub::file_at(const std::string &owner, const std::string &repo,
                                               const std::string &branch, const std::string &path) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto it = state_->repos.find(owner + "/" + repo);
  if (it == state_->repos.end()) return std::nullopt;
  // Goes through resolve, so `branch` may also be a commit SHA, and empty text means the default
  // branch.
  const auto commit = state_->resolve(it->second, branch);
  if (!commit) return std::nullopt;
  const auto &files = it->second.snapshots.at(*commit);
  const auto f = files.find(path);
  if (f == files.end()) return std::nullopt;
  return f->second;
}

// Returns the type and the raw content of a stored Git object; for a tree the content is binary.
std::optional<std::pair<std::string, std::string>> FakeGithub::object(const std::string &owner,
                                                                      const std::string &repo,
                                                                      const std::string &sha) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto it = state_->repos.find(owner + "/" + repo);
  if (it == state_->repos.end()) return std::nullopt;
  const auto o = it->second.objects.find(sha);
  if (o == it->second.objects.end()) return std::nullopt;
  return o->second;
}

// Puts an issue in place quietly: unlike the API route, it records no event. Its number comes from
// the counter shared with pull requests and discussions, so after issue 1 a new discussion is 2.
std::uint64_t FakeGithub::add_issue(const std::string &owner, const std::string &repo, const std::string &title,
                                    const std::string &body, const std::vector<std::string> &labels) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &r = state_->repos.at(owner + "/" + repo);
  State::Issue issue;
  issue.number = ++r.last_number;
  issue.id = state_->next_id++;
  issue.title = title;
  issue.body = body;
  issue.labels = labels;
  r.issues.push_back(issue);
  return issue.number;
}

std::uint64_t FakeGithub::add_pull_request(const std::string &owner, const std::string &repo,
                                           const std::string &title) {
  const std::uint64_t number = add_issue(owner, repo, title, "");
  // Taken after add_issue has returned, because add_issue locks the same mutex and a std::mutex
  // cannot be locked twice by one thread.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->repos.at(owner + "/" + repo).issues.back().pull_request = true;
  return number;
}

// Changes the state without recording an event. A number that does not exist has no effect.
void FakeGithub::close_issue(const std::string &owner, const std::string &repo, std::uint64_t number) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (auto &issue : state_->repos.at(owner + "/" + repo).issues) {
    if (issue.number == number) issue.state = "closed";
  }
}

// Stores the body with CRLF line ends, as text edited in a browser form arrives. Clients that
// compare bodies must cope with this.
void FakeGithub::edit_issue_on_web(const std::string &owner, const std::string &repo, std::uint64_t number,
                                   const std::string &body) {
  std::string crlf;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A newline that already follows a carriage return is left alone: "a\nb\r\nc" becomes
    // "a\r\nb\r\nc".
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) crlf += '\r';
    crlf += body[i];
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (auto &issue : state_->repos.at(owner + "/" + repo).issues) {
    if (issue.number == number) issue.body = crlf;
  }
}

// Returns the node id, which createDiscussion expects as its category.
std::string FakeGithub::add_discussion_category(const std::string &owner, const std::string &repo,
                                                const std::string &name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &r = state_->repos.at(owner + "/" + repo);
  r.categories.push_back({"DIC_kwDO" + std::to_string(state_->next_id++), name});
  return r.categories.back().id;
}

std::uint64_t FakeGithub::add_discussion(const std::string &owner, const std::string &repo, const std::string &title,
                                         const std::string &body, bool closed) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &r = state_->repos.at(owner + "/" + repo);
  State::Discussion d;
  d.node_id = "D_kwDO" + std::to_string(state_->next_id++);
  d.number = ++r.last_number;
  d.title = title;
  d.body = body;
  d.closed = closed;
  // Files the discussion under the first category added. A repository without categories leaves
  // the id empty.
  d.category_id = r.categories.empty() ? "" : r.categories.front().id;
  d.updated = ++state_->tick;
  r.discussions.push_back(d);
  return d.number;
}

// Returns the new comment's node id, which can be passed as `reply_to` in a later call. The parent
// must be a top-level comment of the same discussion; a reply's id, an unknown id or an unknown
// discussion throws. The discussion's place in the update order does not change, in contrast to a
// comment added through GraphQL.
std::string FakeGithub::add_discussion_comment(const std::string &owner, const std::string &repo,
                                               std::uint64_t number, const std::string &body,
                                               const std::optional<std::string> &reply_to) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &r = state_->repos.at(owner + "/" + repo);
  for (auto &d : r.discussions) {
    if (d.number != number) continue;
    State::Comment c;
    c.database_id = state_->next_id++;
    c.node_id = "DC_kwDO" + std::to_string(c.database_id);
    c.body = body;
    if (!reply_to) {
      d.comments.push_back(c);
      return c.node_id;
    }
    for (auto &parent : d.comments) {
      if (parent.node_id == *reply_to) {
        parent.replies.push_back(c);
        return c.node_id;
      }
    }
    throw std::runtime_error("FakeGithub::add_discussion_comment: no comment " + *reply_to);
  }
  throw std::runtime_error("FakeGithub::add_discussion_comment: no discussion " + std::to_string(number));
}

std::optional<FakeGithub::DiscussionView> FakeGithub::discussion(const std::string &owner, const std::string &repo,
                                                                 std::uint64_t number) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const auto &d : state_->repos.at(owner + "/" + repo).discussions) {
    // Hands out a copy, so the caller can use it after the lock is released.
    if (d.number == number) return DiscussionView{d.node_id, d.number, d.title, d.body, d.closed};
  }
  return std::nullopt;
}

// Flattens the threads: a comment comes first, then its replies, which carry the comment's node id
// as their parent. An unknown discussion gives an empty list.
std::vector<FakeGithub::DiscussionCommentView> FakeGithub::discussion_comments(const std::string &owner,
                                                                              const std::string &repo,
                                                                              std::uint64_t number) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<DiscussionCommentView> out;
  for (const auto &d : state_->repos.at(owner + "/" + repo).discussions) {
    if (d.number != number) continue;
    for (const auto &c : d.comments) {
      out.push_back({c.node_id, c.database_id, c.body, std::nullopt});
      for (const auto &r : c.replies) out.push_back({r.node_id, r.database_id, r.body, c.node_id});
    }
  }
  return out;
}

std::vector<FakeGithub::IssueView> FakeGithub::issues(const std::string &owner, const std::string &repo) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<IssueView> out;
  for (const auto &i : state_->repos.at(owner + "/" + repo).issues) {
    // Pull requests sit in the same list and are left out here, whereas the API's issue listing
    // includes them.
    if (!i.pull_request) out.push_back({i.number, i.title, i.body, i.state, i.labels});
  }
  return out;
}

// Covers the whole repository in order of creation; the issue number in each view tells where a
// comment belongs.
std::vector<FakeGithub::IssueCommentView> FakeGithub::issue_comments(const std::string &owner,
                                                                     const std::string &repo) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<IssueCommentView> out;
  for (const auto &c : state_->repos.at(owner + "/" + repo).issue_comments) out.push_back({c.id, c.issue_number, c.body});
  return out;
}

std::uint64_t FakeGithub::add_issue_comment(const std::string &owner, const std::string &repo, std::uint64_t number,
                                            const std::string &body) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto &r = state_->repos.at(owner + "/" + repo);
  State::IssueComment c;
  c.id = state_->next_id++;
  c.issue_number = number;
  c.body = body;
  // Comments added this way are attributed to the repository owner.
  c.author = owner;
  r.issue_comments.push_back(c);
  return c.id;
}

// Accepts branch names only, not SHAs. A missing branch gives an empty map, the same as a branch
// without files.
std::map<std::string, std::string> FakeGithub::files_at(const std::string &owner, const std::string &repo,
                                                        const std::string &branch) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto &r = state_->repos.at(owner + "/" + repo);
  const auto head = r.branches.find(branch);
  if (head == r.branches.end()) return {};
  return r.snapshots.at(head->second);
}

// Reads the parents from the stored commit text, in commit order. The list is empty for a root
// commit and also when the SHA is unknown or names another kind of object.
std::vector<std::string> FakeGithub::parents_of(const std::string &owner, const std::string &repo,
                                                const std::string &sha) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto &r = state_->repos.at(owner + "/" + repo);
  const auto o = r.objects.find(sha);
  if (o == r.objects.end() || o->second.first != "commit") return {};
  return State::commit_links(o->second.second).second;
}

void FakeGithub::add_event(const std::string &owner, const std::string &repo, const Json &event) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Stored as given and treated as the newest event, since the listing goes by order of insertion
  // and not by `created_at`.
  state_->repos.at(owner + "/" + repo).events.push_back(J(event));
}

std::string FakeGithub::repo_node_id(const std::string &owner, const std::string &repo) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->repos.at(owner + "/" + repo).node_id();
}

// Gives "owner/name" keys in sorted order, because the repositories live in a std::map.
std::vector<std::string> FakeGithub::repo_names() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto &[key, repo] : state_->repos) out.push_back(key);
  return out;
}

// The server core keeps the faults, so the state's mutex is not needed here.
void FakeGithub::inject(const std::string &method, const std::string &path, FakeFault fault) {
  core_->inject(method, path, std::move(fault));
}

// With 1, the next request is served and reports 0 remaining, and the one after it gets 403. Zero
// refuses at once, and a negative value lifts the limit.
void FakeGithub::set_rate_limit(int remaining) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->rate_remaining = remaining;
}

void FakeGithub::on_request(std::function<void(const FakeRequest &)> hook) { core_->on_request(std::move(hook)); }

// Starts the login script afresh. The interval and the last poll are reset too, so a lengthened
// interval from an earlier flow does not carry over.
void FakeGithub::script_device_flow(std::vector<std::string> polls, const std::string &token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->device_polls = std::move(polls);
  state_->device_token = token;
  state_->device_interval = 5;
  state_->device_last_poll.reset();
}

// Zero turns the check off, and then polls are answered from the script however fast they come.
void FakeGithub::enforce_device_interval(std::chrono::milliseconds second) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->device_second = second;
}

// Shows the interval in flow seconds, including what slow_down answers have added to it.
int FakeGithub::device_interval() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->device_interval;
}

// The resolver runs while route_api holds the state's mutex, so it must not call methods of this
// class that lock it; that would deadlock. Passing an empty function brings back the built-in
// answers.
void FakeGithub::set_graphql_resolver(std::function<Json(const Json &, const std::string &)> resolver) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->graphql = std::move(resolver);
}

std::vector<FakeRequest> FakeGithub::requests() const { return core_->requests(); }

void FakeGithub::clear_requests() { core_->clear_requests(); }

}  // namespace vc::testing

namespace vc::testing {
namespace {

void answer(httplib::Response &res, int status, const J &body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

// One answer for unknown routes, missing things and private repositories the caller may not see,
// so the caller cannot tell these cases apart.
void not_found(httplib::Response &res) {
  answer(res, 404, {{"message", "Not Found"}, {"documentation_url", kNotFoundDocs}});
}

// An absent parameter and an empty one both give empty text.
std::string query_value(const std::string &query, const std::string &name) {
  const auto form = parse_form(query);
  const auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

}  // namespace


namespace {

// The page size a connection field asks for: the number after "first:" that
// follows the field's name in the document.
std::size_t first_of(const std::string &query, const std::string &field, std::size_t fallback) {
  // This is a text search, not a parser: "discussions(first: 20" gives 20, while "first: $count"
  // has no digits and gives the fallback. The opening parenthesis in the search keeps a longer
  // field name that starts the same from matching.
  const std::size_t at = query.find(field + "(");
  if (at == std::string::npos) return fallback;
  const std::size_t first = query.find("first:", at);
  if (first == std::string::npos) return fallback;
  std::size_t i = first + 6;
  while (i < query.size() && query[i] == ' ') ++i;
  std::size_t n = 0;
  // Tells a written "first: 0", which is honoured, from a missing number.
  bool digits = false;
  while (i < query.size() && is_ascii_digit(static_cast<unsigned char>(query[i]))) {
    n = n * 10 + static_cast<std::size_t>(query[i] - '0');
    digits = true;
    ++i;
  }
  return digits ? n : fallback;
}

// Opaque cursors, as GitHub's are: Base64 of an offset.
std::string cursor_for(std::size_t offset) { return base64_encode("cursor:v2:" + std::to_string(offset)); }
// Anything that is not a cursor of this fake, null included, means offset 0, so a first request
// without a cursor starts at the beginning.
std::size_t offset_of(const J &cursor) {
  if (!cursor.is_string()) return 0;
  auto text = base64_decode(cursor.get<std::string>());
  if (!text.ok() || text->rfind("cursor:v2:", 0) != 0) return 0;
  // 10 is the length of the prefix "cursor:v2:".
  return std::stoul(text->substr(10));
}

// One page of a connection: nodes [offset, offset + first) and pageInfo.
J connection(const std::vector<J> &all, const J &after, std::size_t first) {
  // With 25 nodes, a cursor for 20 and a page size of 10, the page holds nodes 20 to 24,
  // `hasNextPage` is false and `endCursor` encodes 25. A cursor past the end is clamped and gives
  // an empty page with a null `endCursor`.
  const std::size_t start = std::min(offset_of(after), all.size());
  const std::size_t end = std::min(start + first, all.size());
  J nodes = J::array();
  for (std::size_t i = start; i < end; ++i) nodes.push_back(all[i]);
  J info = {{"hasNextPage", end < all.size()}, {"endCursor", end > start ? J(cursor_for(end)) : J(nullptr)}};
  return {{"nodes", nodes}, {"pageInfo", info}};
}

// Clients get a plausible source location, but it is a fixed one and says nothing about the actual
// query.
J graphql_error(const std::string &type, const J &path, const std::string &message) {
  return {{"type", type}, {"path", path}, {"locations", {{{"line", 2}, {"column", 3}}}}, {"message", message}};
}

}  // namespace

// Recognises an operation by searching the query text for field names, so the order of the checks
// matters and the selection set is not honoured: the answer has fixed members. Arguments are read
// from `variables`; of the values written in the query itself, only page sizes count. Failures are
// returned as GraphQL errors in the body, which the caller sends with status 200.
J FakeGithub::State::builtin_graphql(const J &body, const std::string &login) {
  const std::string query = body["query"].get<std::string>();
  const J variables = body.contains("variables") && body["variables"].is_object() ? body["variables"] : J::object();
  // A variable that was not sent reads as null, the same as one sent as null.
  const auto var = [&](const char *name) { return variables.contains(name) ? variables[name] : J(nullptr); };
  const auto has = [&](const char *text) { return query.find(text) != std::string::npos; };
  const auto discussion_json = [](const Discussion &d) {
    return J{{"id", d.node_id}, {"number", d.number}, {"title", d.title}, {"body", d.body}, {"isClosed", d.closed}};
  };
  const auto comment_json = [](const Comment &c) {
    return J{{"id", c.node_id}, {"databaseId", c.database_id}, {"body", c.body}};
  };
  // Private repositories can be seen by those who can write to them, as on the REST side.
  const auto visible = [&](const Repo &repo) { return !repo.is_private || can_write(repo, login); };
  // Returns pointers into the state. They hold until discussions or repositories are added or
  // removed, so the code below uses them at once.
  const auto find_discussion = [&](const std::string &node_id) -> std::pair<Repo *, Discussion *> {
    for (auto &[key, repo] : repos) {
      for (auto &d : repo.discussions) {
        if (d.node_id == node_id && visible(repo)) return {&repo, &d};
      }
    }
    return {nullptr, nullptr};
  };

  // Mutations first: their selections name the fields the queries look for.
  // The comment with the node id in any visible discussion: {discussion, comment, parent or null}.
  struct FoundComment {
    // The comment points at the match, whether top-level or reply; a null comment means that
    // nothing was found, and a null parent marks a top-level comment.
    Discussion *discussion = nullptr;
    Comment *comment = nullptr;
    Comment *parent = nullptr;
  };
  const auto find_comment = [&](const J &id) {
    FoundComment out;
    if (!id.is_string()) return out;
    for (auto &[key, repo] : repos) {
      if (!visible(repo)) continue;
      for (auto &d : repo.discussions) {
        for (auto &c : d.comments) {
          if (c.node_id == id.get<std::string>()) return FoundComment{&d, &c, nullptr};
          for (auto &r : c.replies) {
            if (r.node_id == id.get<std::string>()) return FoundComment{&d, &r, &c};
          }
        }
      }
    }
    return out;
  };
  // A failed mutation answers with its own member set to null, next to a NOT_FOUND error that
  // quotes the id.
  const auto unresolved = [&](const char *mutation, const J &id) {
    return J{{"data", {{mutation, nullptr}}},
             {"errors", {graphql_error("NOT_FOUND", {mutation},
                                       "Could not resolve to a node with the global id of '" +
                                           (id.is_string() ? id.get<std::string>() : id.dump()) + "'")}}};
  };
  // The parenthesis is part of the search, so the word must be used as a field with arguments and
  // not merely as a prefix of the operation's name.
  if (has("addDiscussionComment(")) {
    auto [repo, d] = find_discussion(var("discussionId").is_string() ? var("discussionId").get<std::string>() : "");
    if (d == nullptr) return unresolved("addDiscussionComment", var("discussionId"));
    Comment c;
    c.database_id = next_id++;
    c.node_id = "DC_kwDO" + std::to_string(c.database_id);
    c.body = var("body").is_string() ? var("body").get<std::string>() : "";
    // Without `replyToId` the comment opens a new thread.
    if (var("replyToId").is_null()) {
      d->comments.push_back(c);
    } else {
      const FoundComment parent = find_comment(var("replyToId"));
      // The lookup spans the visible repositories, so a parent found in another discussion has to
      // be turned down here.
      if (parent.comment == nullptr || parent.discussion != d) return unresolved("addDiscussionComment", var("replyToId"));
      // A non-null parent means the target is itself a reply, and threads do not go deeper.
      if (parent.parent != nullptr) {
        return {{"data", {{"addDiscussionComment", nullptr}}},
                {"errors", {{{"type", "UNPROCESSABLE"}, {"path", {"addDiscussionComment"}},
                             {"message", "Parent comment is already in a thread, cannot reply to it."}}}}};
      }
      parent.comment->replies.push_back(c);
    }
    // Brings the discussion to the top of the listing, which is ordered by this tick.
    d->updated = ++tick;
    return {{"data", {{"addDiscussionComment", {{"comment", {{"id", c.node_id}, {"databaseId", c.database_id}}}}}}}};
  }
  if (has("updateDiscussionComment(")) {
    const FoundComment found = find_comment(var("commentId"));
    if (found.comment == nullptr) return unresolved("updateDiscussionComment", var("commentId"));
    // Without a string body the text stays as it is, and the mutation still succeeds. The
    // discussion's update order is not touched.
    if (var("body").is_string()) found.comment->body = var("body").get<std::string>();
    return {{"data", {{"updateDiscussionComment",
                       {{"comment", {{"id", found.comment->node_id}, {"databaseId", found.comment->database_id}}}}}}}};
  }
  if (has("deleteDiscussionComment(")) {
    const FoundComment found = find_comment(var("id"));
    if (found.comment == nullptr) return unresolved("deleteDiscussionComment", var("id"));
    // Copied before erasing: `found.comment` points into the list that remove_if rearranges, so
    // reading the id through it would compare against shifted elements.
    const std::string gone = found.comment->node_id;
    // Replies live inside their parent, so erasing a top-level comment removes its whole thread.
    auto &list = found.parent != nullptr ? found.parent->replies : found.discussion->comments;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Comment &c) { return c.node_id == gone; }), list.end());
    return {{"data", {{"deleteDiscussionComment", {{"clientMutationId", nullptr}}}}}};
  }
  if (has("createDiscussion")) {
    const J input = {{"repositoryId", var("repositoryId")}, {"categoryId", var("categoryId")},
                     {"title", var("title")}, {"body", var("body")}};
    Repo *target = nullptr;
    for (auto &[key, repo] : repos) {
      // Compared as JSON values, so a missing or non-string id matches no repository and ends in
      // the error below.
      if (input["repositoryId"] == J(repo.node_id()) && visible(repo)) target = &repo;
    }
    const auto fail = [&](const std::string &message) {
      return J{{"data", {{"createDiscussion", nullptr}}},
               {"errors", {graphql_error("NOT_FOUND", {"createDiscussion"}, message)}}};
    };
    if (target == nullptr) {
      return fail("Could not resolve to a node with the global id of '" + input["repositoryId"].dump() + "'");
    }
    // The category must belong to the target repository; one from another repository is reported
    // as unresolved.
    const Category *category = nullptr;
    for (const auto &c : target->categories) {
      if (input["categoryId"] == J(c.id)) category = &c;
    }
    if (category == nullptr) {
      return fail("Could not resolve to a node with the global id of '" + input["categoryId"].dump() + "'");
    }
    // A title made up of white space alone counts as blank, Unicode spaces included.
    if (!input["title"].is_string() || trim_unicode(input["title"].get<std::string>()).empty()) {
      return {{"data", {{"createDiscussion", nullptr}}},
              {"errors", {{{"type", "UNPROCESSABLE"}, {"path", {"createDiscussion"}}, {"message", "Title can't be blank"}}}}};
    }
    Discussion d;
    d.node_id = "D_kwDO" + std::to_string(next_id++);
    d.number = ++target->last_number;
    d.title = input["title"].get<std::string>();
    d.body = input["body"].is_string() ? input["body"].get<std::string>() : "";
    d.category_id = category->id;
    d.updated = ++tick;
    target->discussions.push_back(d);
    return {{"data", {{"createDiscussion", {{"discussion", discussion_json(d)}}}}}};
  }
  // The parenthesis keeps "updateDiscussionComment(" from matching here.
  if (has("updateDiscussion(")) {
    auto [repo, d] = find_discussion(var("discussionId").is_string() ? var("discussionId").get<std::string>() : "");
    if (d == nullptr) {
      return {{"data", {{"updateDiscussion", nullptr}}},
              {"errors", {graphql_error("NOT_FOUND", {"updateDiscussion"},
                                        "Could not resolve to a node with the global id of '" +
                                            var("discussionId").dump() + "'")}}};
    }
    // Title and body change only when sent as strings, so a client can update one and leave the
    // other.
    if (var("title").is_string()) d->title = var("title").get<std::string>();
    if (var("body").is_string()) d->body = var("body").get<std::string>();
    d->updated = ++tick;
    return {{"data", {{"updateDiscussion", {{"discussion", discussion_json(*d)}}}}}};
  }

  if (has("viewer")) {
    if (!has("repositories(")) return {{"data", {{"viewer", {{"login", login}}}}}};
    // Lists what the caller can write to: their own repositories and those of organisations they
    // belong to. Public repositories of others are not included.
    std::vector<const Repo *> mine;
    for (const auto &[key, repo] : repos) {
      if (can_write(repo, login)) mine.push_back(&repo);
    }
    // Most recently updated first; the ticks are distinct for updates made one after the other, so
    // the order does not depend on the speed of the test.
    std::stable_sort(mine.begin(), mine.end(), [](const Repo *a, const Repo *b) { return a->updated > b->updated; });
    std::vector<J> nodes;
    for (const Repo *repo : mine) {
      // A repository without commits has a null `defaultBranchRef`, although its default branch
      // name is already set.
      const bool empty = repo->branches.empty();
      nodes.push_back({{"databaseId", repo->id},
                       {"name", repo->name},
                       {"description", repo->description ? J(*repo->description) : J(nullptr)},
                       {"defaultBranchRef", empty ? J(nullptr) : J{{"name", repo->default_branch}}},
                       {"owner", {{"login", repo->owner}}},
                       {"isArchived", repo->archived}});
    }
    return {{"data", {{"viewer", {{"repositories", connection(nodes, var("cursor"), first_of(query, "repositories", 30))}}}}}};
  }

  // From here on the queries start at a repository. Other queries get an error without `data`,
  // which makes an unsupported query visible in a test.
  if (!has("repository(")) {
    return {{"errors", {{{"message", "The fake GitHub does not answer this query"}}}}};
  }
  // The repository's name is read from the variable `repo`, so a query that names the variable
  // differently ends up in the not-found answer.
  const std::string owner = var("owner").is_string() ? var("owner").get<std::string>() : "";
  const std::string name = var("repo").is_string() ? var("repo").get<std::string>() : "";
  const auto found = repos.find(owner + "/" + name);
  // An invisible private repository gets the same error as one that does not exist.
  if (found == repos.end() || !visible(found->second)) {
    return {{"data", {{"repository", nullptr}}},
            {"errors", {graphql_error("NOT_FOUND", {"repository"},
                                      "Could not resolve to a Repository with the name '" + owner + "/" + name +
                                          "'.")}}};
  }
  Repo &repo = found->second;
  if (has("discussionCategories")) {
    std::vector<J> nodes;
    for (const auto &c : repo.categories) nodes.push_back({{"id", c.id}, {"name", c.name}});
    // Takes the first page and hands on its nodes alone; there is no cursor or `pageInfo` for
    // categories.
    const J page = connection(nodes, nullptr, first_of(query, "discussionCategories", 10));
    return {{"data", {{"repository", {{"id", repo.node_id()}, {"discussionCategories", {{"nodes", page["nodes"]}}}}}}}};
  }
  if (has("discussions(")) {
    std::vector<const Discussion *> order;
    // Sorts pointers, so that the stored order, which is the order of creation, stays untouched.
    for (const auto &d : repo.discussions) order.push_back(&d);
    std::stable_sort(order.begin(), order.end(),
                     [](const Discussion *a, const Discussion *b) { return a->updated > b->updated; });
    std::vector<J> nodes;
    for (const Discussion *d : order) nodes.push_back(discussion_json(*d));
    return {{"data", {{"repository", {{"discussions", connection(nodes, var("cursor"), first_of(query, "discussions", 10))}}}}}};
  }
  if (has("discussion(")) {
    const J number = var("number");
    const Discussion *d = nullptr;
    for (const auto &item : repo.discussions) {
      // The sign is checked before the unsigned conversion, since -1 would otherwise turn into a
      // huge number.
      if (number.is_number_integer() && number.get<std::int64_t>() >= 0 &&
          item.number == number.get<std::uint64_t>()) {
        d = &item;
      }
    }
    if (d == nullptr) {
      return {{"data", {{"repository", {{"discussion", nullptr}}}}},
              {"errors", {graphql_error("NOT_FOUND", {"repository", "discussion"},
                                        "Could not resolve to a Discussion with the number of " + number.dump() +
                                            ".")}}};
    }
    // A query without a comments connection wants the discussion itself; with one, the answer
    // holds the page of comments instead.
    if (!has("comments(")) return {{"data", {{"repository", {{"discussion", discussion_json(*d)}}}}}};
    const std::size_t replies_first = first_of(query, "replies", 10);
    std::vector<J> nodes;
    for (const auto &c : d->comments) {
      J node = comment_json(c);
      std::vector<J> replies;
      for (const auto &r : c.replies) replies.push_back(comment_json(r));
      // Replies are cut to the requested page size and come without `pageInfo`, so a client sees
      // just the first page of a thread.
      node["replies"] = {{"nodes", connection(replies, nullptr, replies_first)["nodes"]}};
      nodes.push_back(node);
    }
    return {{"data", {{"repository", {{"discussion", {{"comments", connection(nodes, var("cursor"), first_of(query, "comments", 10))}}}}}}}};
  }
  return {{"errors", {{{"message", "The fake GitHub does not answer this query"}}}}};
}

// Runs the checks common to the whole API in order: rate limit, then token, then the route. The
// lock is confined to the inner block because route_api takes the same mutex itself.
void FakeGithub::handle_api(const FakeRequest &request, httplib::Response &res) {
  // Remains empty when no authorization header is sent; routes treat that as an anonymous caller.
  std::string login;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Checked before the token, so even a request with bad credentials meets the limit first. The
    // count stays at zero until set_rate_limit changes it.
    if (state_->rate_remaining == 0) {
      res.set_header("x-ratelimit-limit", "5000");
      res.set_header("x-ratelimit-remaining", "0");
      res.set_header("x-ratelimit-reset", std::to_string(kClockStart + 3600));
      answer(res, 403,
             {{"message", "API rate limit exceeded for user ID 1."},
              {"documentation_url",
               "https://docs.github.com/rest/overview/resources-in-the-rest-api#rate-limiting"}});
      return;
    }
    // Negative means unlimited and is not counted down; the header then shows a constant 4999.
    if (state_->rate_remaining > 0) --state_->rate_remaining;
    res.set_header("x-ratelimit-limit", "5000");
    res.set_header("x-ratelimit-remaining",
                   std::to_string(state_->rate_remaining < 0 ? 4999 : state_->rate_remaining));
    const std::string auth = request.header("authorization");
    if (!auth.empty()) {
      std::string token;
      // Both header forms are accepted, "Bearer <token>" and "token <token>".
      if (auth.rfind("Bearer ", 0) == 0) token = auth.substr(7);
      if (auth.rfind("token ", 0) == 0) token = auth.substr(6);
      const auto it = state_->tokens.find(token);
      // An unknown token is refused even where an anonymous request would be served, for example
      // on a public repository.
      if (it == state_->tokens.end()) {
        answer(res, 401, {{"message", "Bad credentials"}, {"documentation_url", kNotFoundDocs}});
        return;
      }
      login = it->second;
    }
  }
  route_api(request, res, login);
}

// Plays the OAuth device login: one route hands out the codes, the other is polled for the token.
// The lock is held for the whole request because interval, last poll and script change together.
void FakeGithub::handle_web(const FakeRequest &request, httplib::Response &res) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto form = parse_form(request.body);
  const auto field = [&](const char *name) {
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  // The comparison is exact, so a longer Accept list counts as not asking for JSON.
  const bool json = request.header("accept") == "application/json";
  const auto reply = [&](const J &body) {
    if (json) return answer(res, 200, body);
    // Without Accept: application/json GitHub answers form-encoded.
    std::string text;
    for (const auto &[k, v] : body.items()) {
      if (!text.empty()) text += '&';
      // Strings go out without quotes and other values as their JSON text, so the interval appears
      // as "interval=5".
      text += k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
    }
    res.status = 200;
    res.set_content(text, "application/x-www-form-urlencoded; charset=utf-8");
  };
  // OAuth errors travel with status 200, and the client has to look at the `error` member.
  const auto oauth_error = [&](const std::string &error, const std::string &description) {
    J body = {{"error", error},
                 {"error_description", description},
                 {"error_uri", "https://docs.github.com/developers/apps/authorizing-oauth-apps#error-codes-for-the-device-flow"}};
    if (error == "slow_down") {
      // Each slow_down lengthens the interval for the rest of the flow; the
      // answer names the new one.
      state_->device_interval += 5;
      body["interval"] = state_->device_interval;
    }
    reply(body);
  };
  if (request.method != "POST") return not_found(res);
  if (request.path == "/login/device/code") {
    if (field("client_id") != kClientId) return oauth_error("unauthorized_client", "The client_id is not valid.");
    // A new code starts a new flow at the base interval, while the script of polls is left as it
    // is.
    state_->device_interval = 5;
    state_->device_last_poll = std::chrono::steady_clock::now();  // the first poll waits too
    return reply({{"device_code", "fake-device-code-0001"},
                  {"user_code", "WDJB-MJHT"},
                  {"verification_uri", state_->web_base + "/login/device"},
                  {"expires_in", 899},
                  {"interval", 5}});
  }
  if (request.path == "/login/oauth/access_token") {
    if (field("client_id") != kClientId) return oauth_error("incorrect_client_credentials", "The client_id is not valid.");
    if (field("grant_type") != "urn:ietf:params:oauth:grant-type:device_code") {
      return oauth_error("unsupported_grant_type", "The grant type is not supported.");
    }
    if (field("device_code") != "fake-device-code-0001") {
      return oauth_error("incorrect_device_code", "The device_code provided is not valid.");
    }
    // A poll sooner than the interval after the one before is answered
    // slow_down, whatever the script holds.
    const auto now = std::chrono::steady_clock::now();
    // The poll is recorded before it is judged, so one that comes too early also restarts the
    // wait.
    const auto last = std::exchange(state_->device_last_poll, now);
    // With flow seconds of 10 ms the first wait is 5 x 10 = 50 ms; after one slow_down the
    // interval is 10 and the wait 100 ms. An early poll returns here and so uses up no entry of
    // the script.
    if (state_->device_second.count() > 0 && last && now - *last < state_->device_interval * state_->device_second) {
      return oauth_error("slow_down", "Too many requests have been made in the same timeframe.");
    }
    // A script that has run out, or was not set, looks like an expired code.
    if (state_->device_polls.empty()) return oauth_error("expired_token", "The device code has expired.");
    const std::string next = state_->device_polls.front();
    state_->device_polls.erase(state_->device_polls.begin());
    if (next == "grant") {
      // The token becomes valid for the API from this moment and belongs to the first user added.
      if (!state_->user_order.empty()) state_->tokens[state_->device_token] = state_->user_order.front();
      return reply({{"access_token", state_->device_token}, {"token_type", "bearer"}, {"scope", "repo,user,read:org"}});
    }
    // Entries other than "grant" are sent as the error code, for instance "authorization_pending".
    // A scripted "slow_down" also lengthens the interval, as an early poll does.
    return oauth_error(next, "The device flow answered " + next + ".");
  }
  not_found(res);
}

// Matches the path and method against one block after another, and the first match answers and
// returns. Account-wide routes come first, then the repository is looked up and its visibility
// checked once for the routes below. The lock is held throughout, so a request sees and changes
// the state as one step.
void FakeGithub::route_api(const FakeRequest &request, httplib::Response &res, const std::string &login) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto can_write = [this](const State::Repo &repo, const std::string &who) {
    return state_->can_write(repo, who);
  };
  const auto graphql = [this](const J &body, const std::string &who) { return state_->builtin_graphql(body, who); };
  // One page of a listing, chosen by "per_page" (default 30, at most 100)
  // and "page", with GitHub's Link header.
  const auto paginate = [this](const FakeRequest &req, httplib::Response &out, const J &items) {
    const std::string per_text = query_value(req.query, "per_page");
    const std::string page_text = query_value(req.query, "page");
    // The page size is kept within 1 and 100, so "per_page=0" gives 1 and "per_page=500" gives
    // 100. The lower bound also keeps the division below from dividing by zero.
    const std::size_t per_page = std::clamp<std::size_t>(per_text.empty() ? 30 : std::stoul(per_text), 1, 100);
    // Page 0 counts as page 1; with unsigned arithmetic `page - 1` would otherwise wrap around.
    const std::size_t page = std::max<std::size_t>(page_text.empty() ? 1 : std::stoul(page_text), 1);
    // Rounds up: 65 items at 30 a page give (65 + 29) / 30 = 3 pages. An empty listing still has
    // one page.
    const std::size_t last = std::max<std::size_t>(1, (items.size() + per_page - 1) / per_page);
    J slice = J::array();
    // Page 3 of those 65 items holds indexes 60 to 64. A page past the end is an empty array, not
    // an error.
    for (std::size_t i = (page - 1) * per_page; i < items.size() && i < page * per_page; ++i) slice.push_back(items[i]);
    const auto link = [&](std::size_t p, const char *rel) {
      return "<" + state_->api_base + req.path + "?per_page=" + std::to_string(per_page) +
             "&page=" + std::to_string(p) + ">; rel=\"" + rel + "\"";
    };
    std::vector<std::string> links;
    // Page 2 of 3 carries four links: prev, next, last and first. A listing that fits on one page
    // has none and gets no Link header.
    if (page > 1) links.push_back(link(page - 1, "prev"));
    if (page < last) links.push_back(link(page + 1, "next"));
    if (page < last) links.push_back(link(last, "last"));
    if (page > 1) links.push_back(link(1, "first"));
    std::string header;
    for (const auto &l : links) header += (header.empty() ? "" : ", ") + l;
    if (!header.empty()) out.set_header("Link", header);
    answer(out, 200, slice);
  };
  std::vector<std::string> parts = split_path(request.path);
  // Decoded after splitting, so an escaped slash does not create a new part: "feature%2Fx" stays
  // one part that reads "feature/x", and join later yields the same name as for a plain slash.
  for (auto &p : parts) p = percent_decode(p);
  // parts[0] is the empty text before the leading "/".
  const std::string &method = request.method;

  if (request.path == "/user" && method == "GET") {
    if (login.empty()) {
      return answer(res, 401, {{"message", "Requires authentication"}, {"documentation_url", kNotFoundDocs}});
    }
    const auto &user = state_->users.at(login);
    J out = state_->user_json(user);
    // The REST answer for the account itself adds the display name, which user_json leaves out
    // because owner objects do not carry it.
    out["name"] = user.name ? J(*user.name) : J(nullptr);
    return answer(res, 200, out);
  }

  if (request.path == "/graphql" && method == "POST") {
    if (login.empty()) {
      return answer(res, 401, {{"message", "This endpoint requires you to be authenticated."},
                               {"documentation_url", "https://docs.github.com/graphql"}});
    }
    // Parsing with exceptions off returns a discarded value for bad JSON, which the next check
    // turns into an error answer.
    const J body = J::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("query")) {
      return answer(res, 200, {{"errors", {{{"message", "Problems parsing JSON"}}}}});
    }
    // A resolver set by the test replaces the built-in answers entirely; it receives the whole
    // request body and the caller's login.
    if (state_->graphql) return answer(res, 200, J(state_->graphql(Json(body), login)));
    return answer(res, 200, graphql(body, login));
  }

  if (request.path == "/user/orgs" && method == "GET") {
    if (login.empty()) {
      return answer(res, 401, {{"message", "Requires authentication"}, {"documentation_url", kNotFoundDocs}});
    }
    std::vector<const State::User *> orgs;
    for (const auto &[name, user] : state_->users) {
      if (user.org && std::find(user.members.begin(), user.members.end(), login) != user.members.end()) {
        orgs.push_back(&user);
      }
    }
    // By id, which is the order of creation, because the map would list the organisations by name.
    std::sort(orgs.begin(), orgs.end(), [](const State::User *a, const State::User *b) { return a->id < b->id; });
    J items = J::array();
    for (const State::User *org : orgs) {
      const std::string api = state_->api_base + "/orgs/" + org->login;
      items.push_back({{"login", org->login},
                       {"id", org->id},
                       {"node_id", "O_kgDO" + std::to_string(org->id)},
                       {"url", api},
                       {"repos_url", api + "/repos"},
                       {"events_url", api + "/events"},
                       {"hooks_url", api + "/hooks"},
                       {"issues_url", api + "/issues"},
                       {"members_url", api + "/members{/member}"},
                       {"public_members_url", api + "/public_members{/member}"},
                       {"avatar_url", "https://avatars.githubusercontent.com/u/" + std::to_string(org->id) + "?v=4"},
                       {"description", nullptr}});
    }
    return paginate(request, res, items);
  }

  // Creation under the caller's account and under an organisation share the code below; they
  // differ in who becomes the owner and in the membership check.
  const bool user_repos = request.path == "/user/repos";
  const bool org_repos = parts.size() == 4 && parts[1] == "orgs" && parts[3] == "repos";
  if ((user_repos || org_repos) && method == "POST") {
    if (login.empty()) {
      return answer(res, 401, {{"message", "Requires authentication"}, {"documentation_url", kNotFoundDocs}});
    }
    std::string owner = login;
    if (org_repos) {
      const auto org = state_->users.find(parts[2]);
      // A plain user's name in the organisation route is treated as not found.
      if (org == state_->users.end() || !org->second.org) return not_found(res);
      const auto &members = org->second.members;
      if (std::find(members.begin(), members.end(), login) == members.end()) {
        return answer(res, 403, {{"message", "You need admin access to the organization before adding a "
                                             "repository to it."},
                                 {"documentation_url", kCreateRepoDocs}});
      }
      owner = org->second.login;
    }
    const J body = J::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      return answer(res, 400, {{"message", "Problems parsing JSON"}, {"documentation_url", kCreateRepoDocs}});
    }
    std::string name = body.contains("name") && body["name"].is_string() ? body["name"].get<std::string>() : "";
    if (name.empty()) {
      return answer(res, 422, {{"message", "Repository creation failed."},
                               {"errors", {{{"resource", "Repository"}, {"code", "missing_field"}, {"field", "name"}}}},
                               {"documentation_url", kCreateRepoDocs}});
    }
    // GitHub replaces every character outside letters, digits, ".", "-"
    // and "_" with "-".
    for (char &c : name) {
      // "my repo!" becomes "my-repo-". The rest of the route works with the changed name, and the
      // client learns of it from the answer.
      if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '-';
    }
    // Runs after the replacement, so "my repo" collides with an existing "my-repo". The map's keys
    // are case-sensitive, hence the scan that compares owner and name in lower case.
    for (const auto &[key, existing] : state_->repos) {
      if (ascii_lower(existing.owner) == ascii_lower(owner) && ascii_lower(existing.name) == ascii_lower(name)) {
        return answer(res, 422, {{"message", "Repository creation failed."},
                                 {"errors", {{{"resource", "Repository"},
                                              {"code", "custom"},
                                              {"field", "name"},
                                              {"message", "name already exists on this account"}}}},
                                 {"documentation_url", kCreateRepoDocs}});
      }
    }
    auto &repo = state_->repos[owner + "/" + name];
    repo.owner = owner;
    repo.name = name;
    // Public unless `private` is the JSON value true; a string "true" does not count.
    repo.is_private = body.contains("private") && body["private"].is_boolean() && body["private"].get<bool>();
    repo.default_branch = "main";
    repo.id = state_->next_id++;
    repo.updated = ++state_->tick;
    if (body.contains("description") && body["description"].is_string()) {
      repo.description = body["description"].get<std::string>();
    }
    // Without `auto_init` the repository stays empty, and most Git routes answer 409 until it has
    // a commit. With it, "main" starts with a README that holds the name as a heading.
    if (body.contains("auto_init") && body["auto_init"].is_boolean() && body["auto_init"].get<bool>()) {
      state_->commit_files(repo, "main", {{"README.md", "# " + name + "\n"}}, "Initial commit");
    }
    return answer(res, 201, state_->repo_json(repo));
  }

  if (parts.size() < 4 || parts[1] != "repos") return not_found(res);
  const auto repo_it = state_->repos.find(parts[2] + "/" + parts[3]);
  if (repo_it == state_->repos.end()) return not_found(res);
  State::Repo &repo = repo_it->second;
  // Answers 404 so as not to reveal that the repository exists. Below this line a private
  // repository implies a caller with write access, so the 403 answers concern public ones.
  if (repo.is_private && !can_write(repo, login)) return not_found(res);

  if (parts.size() == 4 && method == "GET") return answer(res, 200, state_->repo_json(repo));

  const std::string section = parts.size() > 4 ? parts[4] : "";
  // GET /repos/o/r/git/ref/heads/<branch>
  if (section == "git" && parts.size() >= 8 && parts[5] == "ref" && parts[6] == "heads" && method == "GET") {
    // An empty repository gives 409, a missing branch in a repository with commits 404; clients
    // can use the difference to decide whether a first commit is needed.
    if (repo.branches.empty()) {
      return answer(res, 409, {{"message", "Git Repository is empty."},
                               {"documentation_url", "https://docs.github.com/rest/git/refs#get-a-reference"}});
    }
    // Branch names may contain slashes, so the remaining parts are joined: ".../heads/feature/x"
    // asks for "feature/x".
    const std::string branch = join(parts, 7);
    const auto head = repo.branches.find(branch);
    if (head == repo.branches.end()) return not_found(res);
    J out = state_->retarget(state_->ref_template, &repo);
    out["ref"] = "refs/heads/" + branch;
    out["url"] = state_->api_base + "/repos/" + repo.owner + "/" + repo.name + "/git/refs/heads/" + branch;
    out["object"]["sha"] = head->second;
    out["object"]["url"] = state_->api_base + "/repos/" + repo.owner + "/" + repo.name + "/git/commits/" + head->second;
    return answer(res, 200, out);
  }

  if (section == "contents" && parts.size() >= 6) {
    const std::string path = join(parts, 5);
    // Describes one file for both reading and writing; the read route then adds the content and
    // its encoding. The blob SHA is computed from the content, so it equals the one stored in the
    // tree.
    const auto content_json = [&](const std::string &file_path, const std::string &content, const std::string &ref) {
      J out = state_->retarget(state_->content_template, &repo);
      const std::string sha = git_object_sha1("blob", content);
      // For a file at the top level rfind returns npos, and adding 1 wraps to 0, which keeps the
      // whole path as the name.
      const std::string name = file_path.substr(file_path.rfind('/') + 1);
      const std::string api = state_->api_base + "/repos/" + repo.owner + "/" + repo.name;
      const std::string html = state_->web_base + "/" + repo.owner + "/" + repo.name + "/blob/" + ref + "/" + file_path;
      out["name"] = name;
      out["path"] = file_path;
      out["sha"] = sha;
      out["size"] = content.size();
      out["url"] = api + "/contents/" + file_path + "?ref=" + ref;
      out["html_url"] = html;
      out["git_url"] = api + "/git/blobs/" + sha;
      out["download_url"] = nullptr;
      out["_links"] = {{"self", out["url"]}, {"git", out["git_url"]}, {"html", html}};
      return out;
    };
    if (method == "GET") {
      if (repo.branches.empty()) {
        return answer(res, 404, {{"message", "This repository is empty."}, {"documentation_url", kNotFoundDocs}});
      }
      // `ref` may be a branch or a commit SHA; when it is absent the default branch is read.
      const std::string ref = query_value(request.query, "ref");
      const auto commit = state_->resolve(repo, ref);
      if (!commit) {
        return answer(res, 404, {{"message", "No commit found for the ref " + ref}, {"documentation_url", kNotFoundDocs}});
      }
      const auto &files = repo.snapshots.at(*commit);
      // Looks for an exact file path. A directory has no entry in the flat map and so gives 404.
      const auto f = files.find(path);
      if (f == files.end()) return not_found(res);
      J out = content_json(path, f->second, ref.empty() ? repo.default_branch : ref);
      // Above 1 MB the JSON answer carries no content: only the raw media
      // type or the blob gives the file.
      const bool large = f->second.size() > kContentsJsonLimit;
      // A file of exactly 1,048,576 bytes is still sent inline. One byte more leaves the content
      // empty with encoding "none", and the client has to fetch the blob by its SHA.
      out["content"] = large ? std::string() : base64_lines(f->second);
      out["encoding"] = large ? "none" : "base64";
      return answer(res, 200, out);
    }
    if (method == "PUT") {
      // A caller who is not signed in sees 404, as if the route did not exist.
      if (login.empty()) return not_found(res);
      const J body = J::parse(request.body, nullptr, false);
      if (body.is_discarded() || !body.is_object() || !body.contains("message") || !body.contains("content")) {
        return answer(res, 422, {{"message", "Invalid request."}, {"documentation_url", kNotFoundDocs}});
      }
      auto decoded = base64_decode(body["content"].get<std::string>());
      if (!decoded.ok()) {
        return answer(res, 422, {{"message", "content is not valid Base64"}, {"documentation_url", kNotFoundDocs}});
      }
      // Without a branch the write goes to the default one. A branch that does not exist yet is
      // created by commit_files, starting without files or parents.
      const std::string branch = body.contains("branch") ? body["branch"].get<std::string>() : repo.default_branch;
      std::optional<std::string> existing;
      if (const auto head = repo.branches.find(branch); head != repo.branches.end()) {
        const auto &files = repo.snapshots.at(head->second);
        if (const auto f = files.find(path); f != files.end()) existing = git_object_sha1("blob", f->second);
      }
      // Guards against overwriting a change the client has not seen: replacing a file requires the
      // SHA of its current blob. A missing SHA gives 422 and an outdated one 409, while a new file
      // needs none.
      if (existing && !body.contains("sha")) {
        return answer(res, 422, {{"message", "Invalid request.\n\n\"sha\" wasn't supplied."},
                                 {"documentation_url", kNotFoundDocs}});
      }
      if (existing && body["sha"].get<std::string>() != *existing) {
        return answer(res, 409, {{"message", path + " does not match " + body["sha"].get<std::string>()},
                                 {"documentation_url", kNotFoundDocs}});
      }
      // One request makes one commit with one changed file and moves the branch at once. No push
      // event is recorded on this path.
      const std::string commit =
          state_->commit_files(repo, branch, {{path, *decoded}}, body["message"].get<std::string>());
      J out = state_->retarget(state_->create_file_template, &repo);
      out["content"] = content_json(path, *decoded, branch);
      out["commit"]["sha"] = commit;
      out["commit"]["message"] = body["message"];
      // 200 for a replaced file, 201 for a new one.
      return answer(res, existing ? 200 : 201, out);
    }
  }

  // Listings with Link pagination.
  if ((section == "issues" || section == "branches") && parts.size() == 5 && method == "GET") {
    J items = J::array();
    if (section == "issues") {
      const std::string wanted = query_value(request.query, "state");
      // Walks the list backwards so that the newest comes first. Pull requests are included and
      // can be told by their `pull_request` member.
      for (auto it = repo.issues.rbegin(); it != repo.issues.rend(); ++it) {
        // Without a `state` parameter the open ones are listed, and "all" turns the filter off.
        if (wanted != "all" && it->state != (wanted.empty() ? "open" : wanted)) continue;
        J issue = state_->issue_json(repo, *it);
        items.push_back(issue);
      }
    } else {
      // Branches come in name order, as the map holds them.
      for (const auto &[name, sha] : repo.branches) {
        items.push_back({{"name", name},
                         {"commit", {{"sha", sha},
                                     {"url", state_->api_base + "/repos/" + repo.owner + "/" + repo.name +
                                                 "/commits/" + sha}}},
                         {"protected", false}});
      }
    }
    return paginate(request, res, items);
  }

  // POST /repos/o/r/git/refs
  if (section == "git" && parts.size() == 6 && parts[5] == "refs" && method == "POST") {
    if (!can_write(repo, login)) {
      return answer(res, repo.is_private ? 404 : 403,
                    repo.is_private ? J{{"message", "Not Found"}, {"documentation_url", kNotFoundDocs}}
                                    : J{{"message", "Resource not accessible by personal access token"},
                                        {"documentation_url", kRefsDocs}});
    }
    const J body = J::parse(request.body, nullptr, false);
    // A missing or non-string member becomes empty text, which the checks below then refuse, so a
    // malformed body needs no check of its own.
    const std::string ref = body.is_object() && body.contains("ref") && body["ref"].is_string()
                                ? body["ref"].get<std::string>() : "";
    const std::string sha = body.is_object() && body.contains("sha") && body["sha"].is_string()
                                ? body["sha"].get<std::string>() : "";
    // At least two slashes are required: "refs/heads/x" has them, "refs/x" does not.
    if (ref.rfind("refs/", 0) != 0 || std::count(ref.begin(), ref.end(), '/') < 2) {
      return answer(res, 422, {{"message", "Reference name is invalid"}, {"documentation_url", kRefsDocs}});
    }
    if (repo.branches.empty()) {
      return answer(res, 409, {{"message", "Git Repository is empty."}, {"documentation_url", kRefsDocs}});
    }
    const std::string branch = ref.substr(std::string("refs/heads/").size());
    if (ref.rfind("refs/heads/", 0) == 0 && repo.branches.count(branch) != 0) {
      return answer(res, 422, {{"message", "Reference already exists"}, {"documentation_url", kRefsDocs}});
    }
    // Insisting on a commit keeps the rule that a branch head has a snapshot, on which the file
    // reads depend.
    const auto object = repo.objects.find(sha);
    if (object == repo.objects.end() || object->second.first != "commit") {
      return answer(res, 422, {{"message", "Object does not exist"}, {"documentation_url", kRefsDocs}});
    }
    repo.branches[branch] = sha;
    J out = state_->retarget(state_->ref_template, &repo);
    out["ref"] = ref;
    out["url"] = state_->api_base + "/repos/" + repo.owner + "/" + repo.name + "/git/" + ref;
    out["object"]["sha"] = sha;
    out["object"]["url"] = state_->api_base + "/repos/" + repo.owner + "/" + repo.name + "/git/commits/" + sha;
    return answer(res, 201, out);
  }

  const auto parse_body = [&]() { return J::parse(request.body, nullptr, false); };
  const std::string repo_api = state_->api_base + "/repos/" + repo.owner + "/" + repo.name;
  // Writes need push access; others see 403 (404 for a private repository,
  // handled above).
  const auto refuse_write = [&](const char *docs) {
    return answer(res, 403, {{"message", "Resource not accessible by personal access token"},
                             {"documentation_url", docs}});
  };
  const auto empty_repo = [&](const char *docs) {
    return answer(res, 409, {{"message", "Git Repository is empty."}, {"documentation_url", docs}});
  };
  const auto unprocessable = [&](const std::string &message, const char *docs) {
    return answer(res, 422, {{"message", message}, {"documentation_url", docs}, {"status", "422"}});
  };
  // Rebuilds the API's view from the stored commit text, so it serves commits made through the API
  // as well as those made by the test. The SHA must name an existing commit, which the callers
  // check beforehand. The dates are the fixed start of the clock.
  const auto commit_json = [&](const std::string &sha) {
    const std::string &body = repo.objects.at(sha).second;
    const auto [tree, parents] = State::commit_links(body);
    // The first blank line ends the headers, so blank lines within the message stay part of it.
    const std::size_t blank = body.find("\n\n");
    std::string message = blank == std::string::npos ? "" : body.substr(blank + 2);
    // Takes off the one newline that make_commit appended; a newline the client sent itself
    // remains.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    const J who = {{"name", "Fake GitHub"}, {"email", "fake@example.invalid"}, {"date", state_->iso_time(kClockStart)}};
    J parent_list = J::array();
    for (const auto &p : parents) {
      parent_list.push_back({{"sha", p},
                             {"url", repo_api + "/git/commits/" + p},
                             {"html_url", state_->web_base + "/" + repo.owner + "/" + repo.name + "/commit/" + p}});
    }
    return J{{"sha", sha},
             {"node_id", "C_kwDO" + sha.substr(0, 12)},
             {"url", repo_api + "/git/commits/" + sha},
             {"html_url", state_->web_base + "/" + repo.owner + "/" + repo.name + "/commit/" + sha},
             {"author", who},
             {"committer", who},
             {"tree", {{"sha", tree}, {"url", repo_api + "/git/trees/" + tree}}},
             {"message", message},
             {"parents", parent_list},
             {"verification", {{"verified", false}, {"reason", "unsigned"}, {"signature", nullptr}, {"payload", nullptr}}}};
  };
  constexpr const char *kCommitDocs = "https://docs.github.com/rest/git/commits#create-a-commit";
  constexpr const char *kBlobDocs = "https://docs.github.com/rest/git/blobs#create-a-blob";
  constexpr const char *kTreeDocs = "https://docs.github.com/rest/git/trees#create-a-tree";
  constexpr const char *kUpdateRefDocs = "https://docs.github.com/rest/git/refs#update-a-reference";
  constexpr const char *kIssuesDocs = "https://docs.github.com/rest/issues/issues#update-an-issue";
  constexpr const char *kCommentsDocs = "https://docs.github.com/rest/issues/comments#update-an-issue-comment";

  // GET /repos/o/r/git/commits/<sha>
  if (section == "git" && parts.size() == 7 && parts[5] == "commits" && method == "GET") {
    if (repo.branches.empty()) return empty_repo("https://docs.github.com/rest/git/commits#get-a-commit-object");
    const auto o = repo.objects.find(parts[6]);
    // The type matters because the three kinds of object share one map: a blob's SHA is not found
    // here.
    if (o == repo.objects.end() || o->second.first != "commit") return not_found(res);
    return answer(res, 200, commit_json(parts[6]));
  }

  // GET /repos/o/r/git/blobs/<sha>: the content in Base64, whatever its size.
  if (section == "git" && parts.size() == 7 && parts[5] == "blobs" && method == "GET") {
    if (repo.branches.empty()) return empty_repo("https://docs.github.com/rest/git/blobs#get-a-blob");
    const auto o = repo.objects.find(parts[6]);
    if (o == repo.objects.end() || o->second.first != "blob") return not_found(res);
    return answer(res, 200, {{"sha", parts[6]},
                             {"node_id", "B_kwDO" + parts[6].substr(0, 12)},
                             {"size", o->second.second.size()},
                             {"url", repo_api + "/git/blobs/" + parts[6]},
                             {"content", base64_lines(o->second.second)},
                             {"encoding", "base64"}});
  }

  // POST /repos/o/r/git/blobs
  if (section == "git" && parts.size() == 6 && parts[5] == "blobs" && method == "POST") {
    // The write routes check push access first, then whether the repository is empty, then the
    // body. A request with several problems gets the answer for the earliest of these.
    if (!can_write(repo, login)) return refuse_write(kBlobDocs);
    if (repo.branches.empty()) return empty_repo(kBlobDocs);
    const J body = parse_body();
    if (body.is_discarded() || !body.is_object() || !body.contains("content") || !body["content"].is_string()) {
      return unprocessable("Invalid request.\n\n\"content\" wasn't supplied.", kBlobDocs);
    }
    std::string content = body["content"].get<std::string>();
    // Text is taken as UTF-8 unless an encoding is named. Binary files have to come as Base64,
    // because JSON strings cannot carry arbitrary bytes.
    const std::string encoding = body.contains("encoding") && body["encoding"].is_string()
                                     ? body["encoding"].get<std::string>() : "utf-8";
    if (encoding == "base64") {
      auto decoded = base64_decode(content);
      if (!decoded.ok()) return unprocessable("content is not valid Base64", kBlobDocs);
      content = *decoded;
    } else if (encoding != "utf-8") {
      return unprocessable("encoding must be one of: utf-8, base64", kBlobDocs);
    }
    // The blob belongs to no file yet; it shows up in a branch after a tree, a commit and a ref
    // update have taken it in.
    const std::string sha = state_->put_object(repo, "blob", content);
    return answer(res, 201, {{"url", repo_api + "/git/blobs/" + sha}, {"sha", sha}});
  }

  // POST /repos/o/r/git/trees: entries on top of base_tree; sha null deletes.
  if (section == "git" && parts.size() == 6 && parts[5] == "trees" && method == "POST") {
    if (!can_write(repo, login)) return refuse_write(kTreeDocs);
    if (repo.branches.empty()) return empty_repo(kTreeDocs);
    const J body = parse_body();
    if (body.is_discarded() || !body.is_object() || !body.contains("tree") || !body["tree"].is_array()) {
      return unprocessable("Invalid request.\n\n\"tree\" wasn't supplied.", kTreeDocs);
    }
    // The new tree is worked out as a flat map from path to content. With `base_tree` it starts
    // from those files, without it the tree holds just the entries sent.
    std::map<std::string, std::string> files;
    if (body.contains("base_tree")) {
      // The base has to be the SHA of a root tree, as found in a commit or returned by this route;
      // the SHA of a commit is refused.
      const auto base = body["base_tree"].is_string() ? repo.tree_files.find(body["base_tree"].get<std::string>())
                                                      : repo.tree_files.end();
      if (base == repo.tree_files.end()) return unprocessable("Invalid tree info", kTreeDocs);
      files = base->second;
    }
    for (const J &entry : body["tree"]) {
      const std::string path = entry.is_object() && entry.contains("path") && entry["path"].is_string()
                                   ? entry["path"].get<std::string>() : "";
      // Refuses "/a", "a/", "a//b", "a/./b" and "a/../b", since a path has to consist of real
      // names from the root of the repository.
      bool malformed = path.empty() || path.front() == '/' || path.back() == '/';
      for (const std::string &segment : split_path(path)) {
        if (segment == "." || segment == "..") malformed = true;
      }
      if (path.find("//") != std::string::npos) malformed = true;
      if (malformed) return unprocessable("tree.path contains a malformed path component", kTreeDocs);
      const J sha = entry.contains("sha") ? entry["sha"] : J(nullptr);
      if (sha.is_null() && !entry.contains("content")) {
        // Deletes a single file. A path that is not in the map, which includes the name of a
        // directory, fails the whole request, so nothing is written for a partly valid list.
        if (files.erase(path) == 0) return unprocessable("GitRPC::BadObjectState", kTreeDocs);
        continue;
      }
      if (entry.contains("content") && entry["content"].is_string()) {
        // Inline content takes precedence over a SHA in the same entry and is stored as a blob
        // right away.
        files[path] = entry["content"].get<std::string>();
        state_->put_object(repo, "blob", files[path]);
        continue;
      }
      // The content must have been uploaded before. Trees cannot be grafted in by SHA, since the
      // flat map holds files only.
      const auto blob = sha.is_string() ? repo.objects.find(sha.get<std::string>()) : repo.objects.end();
      if (blob == repo.objects.end() || blob->second.first != "blob") {
        return unprocessable("tree.sha " + (sha.is_string() ? sha.get<std::string>() : sha.dump()) +
                                 " is not a valid blob",
                             kTreeDocs);
      }
      // The content is copied, and write_tree hashes it again, which gives the same SHA because
      // equal content has an equal hash.
      files[path] = blob->second.second;
    }
    const std::string sha = state_->write_tree(repo, files);
    // The top level of the new tree, as GitHub lists it.
    J entries = J::array();
    const std::string &object = repo.objects.at(sha).second;
    // Walks the binary tree object: mode, space, name, NUL, then 20 raw SHA bytes. For "100644
    // a.txt" the space is at 6 and the NUL at 12, so the next entry starts at 12 + 21 = 33.
    for (std::size_t at = 0; at < object.size();) {
      const std::size_t space = object.find(' ', at);
      // Searched from the space onward, so the first NUL found ends the name; the SHA behind it
      // may contain zero bytes and is skipped by its length.
      const std::size_t nul = object.find('\0', space);
      const std::string mode = object.substr(at, space - at);
      const std::string name = object.substr(space + 1, nul - space - 1);
      const std::string entry_sha = hex_text(reinterpret_cast<const unsigned char *>(object.data() + nul + 1), 20);
      const bool dir = mode == "40000";
      // Git stores a directory's mode as "40000", while the API shows it with a leading zero.
      J e = {{"path", name}, {"mode", dir ? "040000" : mode}, {"type", dir ? "tree" : "blob"}, {"sha", entry_sha}};
      // The size is reported for files only. Their blobs were stored by write_tree, so the lookup
      // cannot miss.
      if (!dir) e["size"] = repo.objects.at(entry_sha).second.size();
      e["url"] = repo_api + (dir ? "/git/trees/" : "/git/blobs/") + entry_sha;
      entries.push_back(e);
      at = nul + 21;
    }
    return answer(res, 201, {{"sha", sha}, {"url", repo_api + "/git/trees/" + sha}, {"tree", entries}, {"truncated", false}});
  }

  // POST /repos/o/r/git/commits
  if (section == "git" && parts.size() == 6 && parts[5] == "commits" && method == "POST") {
    if (!can_write(repo, login)) return refuse_write(kCommitDocs);
    if (repo.branches.empty()) return empty_repo(kCommitDocs);
    const J body = parse_body();
    if (body.is_discarded() || !body.is_object() || !body.contains("message") || !body["message"].is_string() ||
        !body.contains("tree") || !body["tree"].is_string()) {
      return unprocessable("Invalid request.\n\n\"message\", \"tree\" weren't supplied.", kCommitDocs);
    }
    const std::string tree = body["tree"].get<std::string>();
    // The tree must be a recorded root tree, because make_commit copies its file map as the
    // commit's snapshot.
    if (repo.tree_files.count(tree) == 0) return unprocessable("Tree SHA does not exist", kCommitDocs);
    std::vector<std::string> parents;
    // Parents are optional, and leaving them out makes a root commit. The order is kept, so the
    // first parent stays first.
    if (body.contains("parents")) {
      if (!body["parents"].is_array()) return unprocessable("Invalid request.\n\nFor 'properties/parents', is not an array.", kCommitDocs);
      for (const J &p : body["parents"]) {
        const auto o = p.is_string() ? repo.objects.find(p.get<std::string>()) : repo.objects.end();
        if (o == repo.objects.end() || o->second.first != "commit") {
          return unprocessable("Parent SHA does not exist or is not a commit object", kCommitDocs);
        }
        parents.push_back(p.get<std::string>());
      }
    }
    // No branch moves here. The commit can be read by its SHA at once, but a branch shows it only
    // after a ref has been created or updated.
    const std::string sha = state_->make_commit(repo, tree, parents, body["message"].get<std::string>());
    return answer(res, 201, commit_json(sha));
  }

  // PATCH /repos/o/r/git/refs/heads/<branch>: a fast-forward unless forced.
  if (section == "git" && parts.size() >= 8 && parts[5] == "refs" && parts[6] == "heads" && method == "PATCH") {
    if (!can_write(repo, login)) return refuse_write(kUpdateRefDocs);
    const std::string branch = join(parts, 7);
    const J body = parse_body();
    const std::string sha = body.is_object() && body.contains("sha") && body["sha"].is_string()
                                ? body["sha"].get<std::string>() : "";
    const bool force = body.is_object() && body.contains("force") && body["force"].is_boolean() &&
                       body["force"].get<bool>();
    const auto head = repo.branches.find(branch);
    // This route moves existing branches; creating one goes through the POST to refs.
    if (head == repo.branches.end()) return unprocessable("Reference does not exist", kUpdateRefDocs);
    const auto o = repo.objects.find(sha);
    if (o == repo.objects.end() || o->second.first != "commit") return unprocessable("Object does not exist", kUpdateRefDocs);
    // The new commit must have the current head among its ancestors. If someone else has pushed in
    // the meantime, the client's commit lacks that head and is refused, unless `force` drops the
    // commits in between.
    if (!force && !state_->descends(repo, sha, head->second)) {
      return unprocessable("Update is not a fast forward", kUpdateRefDocs);
    }
    // Copied before the head changes, since the push event reports the old SHA as well as the new
    // one.
    const std::string before = head->second;
    head->second = sha;
    repo.updated = ++state_->tick;
    // GitHub's push events carry the ref and both heads, not the commits.
    state_->add_event(repo, "PushEvent", login,
                      {{"repository_id", repo.id}, {"push_id", state_->next_id++}, {"ref", "refs/heads/" + branch},
                       {"head", sha}, {"before", before}});
    J out = state_->retarget(state_->ref_template, &repo);
    out["ref"] = "refs/heads/" + branch;
    out["url"] = repo_api + "/git/refs/heads/" + branch;
    out["object"]["sha"] = sha;
    out["object"]["url"] = repo_api + "/git/commits/" + sha;
    return answer(res, 200, out);
  }

  // Issues: POST /issues, PATCH /issues/<n>.
  const auto find_issue = [&](const std::string &text) -> State::Issue * {
    // Accepts plain digits, at most 18 of them: that keeps the value within 64 bits, so stoull
    // cannot overflow. The result points into the issue list and must not be kept across an
    // addition to it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return nullptr;
    const std::uint64_t number = std::stoull(text);
    for (auto &issue : repo.issues) {
      if (issue.number == number) return &issue;
    }
    return nullptr;
  };
  // Drops repeated labels and keeps the order of first appearance: a, b, a gives a, b. On failure
  // the output may be partly filled, so callers work on an issue that is not stored yet.
  const auto string_labels = [](const J &value, std::vector<std::string> &out) {
    if (!value.is_array()) return false;
    out.clear();
    for (const J &l : value) {
      if (!l.is_string()) return false;
      if (std::find(out.begin(), out.end(), l.get<std::string>()) == out.end()) out.push_back(l.get<std::string>());
    }
    return true;
  };
  // Renders the issue at the time of the call, so it has to run after the change that it reports.
  const auto issue_event = [&](const State::Issue &issue, const std::string &action) {
    state_->add_event(repo, "IssuesEvent", login, {{"action", action}, {"issue", state_->issue_json(repo, issue)}});
  };
  if (section == "issues" && parts.size() == 5 && method == "POST") {
    // Opening an issue requires being signed in, not push access, whereas editing one below does
    // require it.
    if (login.empty()) return not_found(res);
    const J body = parse_body();
    if (body.is_discarded() || !body.is_object() || !body.contains("title") || !body["title"].is_string() ||
        body["title"].get<std::string>().empty()) {
      return unprocessable("Invalid request.\n\n\"title\" wasn't supplied.", kIssuesDocs);
    }
    State::Issue issue;
    issue.number = ++repo.last_number;
    issue.id = state_->next_id++;
    issue.title = body["title"].get<std::string>();
    issue.body = body.contains("body") && body["body"].is_string() ? body["body"].get<std::string>() : "";
    if (body.contains("labels") && !string_labels(body["labels"], issue.labels)) {
      return unprocessable("Invalid request.\n\nFor 'items', is not a string.", kIssuesDocs);
    }
    // Stored after the last check, so a refused request leaves no half-made issue in the list.
    repo.issues.push_back(issue);
    issue_event(issue, "opened");
    return answer(res, 201, state_->issue_json(repo, issue));
  }
  if (section == "issues" && parts.size() == 6 && parts[5] != "comments" && method == "PATCH") {
    if (!can_write(repo, login)) return refuse_write(kIssuesDocs);
    State::Issue *issue = find_issue(parts[5]);
    if (issue == nullptr) return not_found(res);
    const J body = parse_body();
    if (body.is_discarded() || !body.is_object()) return unprocessable("Problems parsing JSON", kIssuesDocs);
    // Changes go into a copy first. If the state or the labels turn out to be invalid, the stored
    // issue keeps its title and body as well.
    State::Issue changed = *issue;
    if (body.contains("title") && body["title"].is_string()) changed.title = body["title"].get<std::string>();
    if (body.contains("body") && body["body"].is_string()) changed.body = body["body"].get<std::string>();
    if (body.contains("state")) {
      if (!body["state"].is_string() || (body["state"] != "open" && body["state"] != "closed")) {
        return unprocessable("Invalid request.\n\nstate is not included in the list.", kIssuesDocs);
      }
      changed.state = body["state"].get<std::string>();
    }
    if (body.contains("labels") && !string_labels(body["labels"], changed.labels)) {
      return unprocessable("Invalid request.\n\nFor 'items', is not a string.", kIssuesDocs);
    }
    // Remembered because the event depends on the transition: open to closed records "closed",
    // closed to open "reopened". Editing the title, or sending the state it already has, records
    // nothing.
    const std::string before = issue->state;
    *issue = changed;
    if (before != issue->state) issue_event(*issue, issue->state == "closed" ? "closed" : "reopened");
    return answer(res, 200, state_->issue_json(repo, *issue));
  }
  // Issue comments: GET/POST /issues/<n>/comments, PATCH/DELETE /issues/comments/<id>.
  if (section == "issues" && parts.size() == 7 && parts[6] == "comments" && (method == "GET" || method == "POST")) {
    // Works for pull requests too, which are kept in the same list and take comments the same way.
    const State::Issue *issue = find_issue(parts[5]);
    if (issue == nullptr) return not_found(res);
    if (method == "GET") {
      J items = J::array();
      for (const auto &c : repo.issue_comments) {
        // Comments are stored for the repository as a whole and filtered here, oldest first.
        if (c.issue_number == issue->number) items.push_back(state_->issue_comment_json(repo, c));
      }
      return paginate(request, res, items);
    }
    if (login.empty()) return not_found(res);
    const J body = parse_body();
    if (body.is_discarded() || !body.is_object() || !body.contains("body") || !body["body"].is_string()) {
      return unprocessable("Invalid request.\n\n\"body\" wasn't supplied.", kCommentsDocs);
    }
    State::IssueComment c;
    c.id = state_->next_id++;
    c.issue_number = issue->number;
    c.body = body["body"].get<std::string>();
    c.author = login;
    repo.issue_comments.push_back(c);
    // Rendered once, so the event and the answer carry the same comment.
    const J comment = state_->issue_comment_json(repo, c);
    state_->add_event(repo, "IssueCommentEvent", login,
                      {{"action", "created"}, {"issue", state_->issue_json(repo, *issue)}, {"comment", comment}});
    return answer(res, 201, comment);
  }
  if (section == "issues" && parts.size() == 7 && parts[5] == "comments" && (method == "PATCH" || method == "DELETE")) {
    const std::string &id_text = parts[6];
    auto found = repo.issue_comments.end();
    // The same digit and length rule as in find_issue; text that fails it leaves `found` at the
    // end and so gives 404.
    if (!id_text.empty() && id_text.size() <= 18 && id_text.find_first_not_of("0123456789") == std::string::npos) {
      const std::uint64_t id = std::stoull(id_text);
      found = std::find_if(repo.issue_comments.begin(), repo.issue_comments.end(),
                           [&](const State::IssueComment &c) { return c.id == id; });
    }
    if (found == repo.issue_comments.end()) return not_found(res);
    // The author may change their own comment, and anyone with push access may change others'. An
    // unknown id has already been answered with 404 by then.
    if (login.empty() || (found->author != login && !can_write(repo, login))) return refuse_write(kCommentsDocs);
    if (method == "DELETE") {
      repo.issue_comments.erase(found);
      // A deletion answers 204 without a body, so nothing is left for a client to parse.
      res.status = 204;
      return;
    }
    const J body = parse_body();
    if (body.is_discarded() || !body.is_object() || !body.contains("body") || !body["body"].is_string()) {
      return unprocessable("Invalid request.\n\n\"body\" wasn't supplied.", kCommentsDocs);
    }
    // The author, id and issue stay the same, and unlike creating a comment, editing one records
    // no event.
    found->body = body["body"].get<std::string>();
    return answer(res, 200, state_->issue_comment_json(repo, *found));
  }

  // GET /repos/o/r/events: newest first.
  if (section == "events" && parts.size() == 5 && method == "GET") {
    J items = J::array();
    // Goes by the order in which events were added, so page 1 holds the latest even when a test
    // supplied events with older times.
    for (auto it = repo.events.rbegin(); it != repo.events.rend(); ++it) items.push_back(*it);
    return paginate(request, res, items);
  }

  // Reached when the repository exists but the path or the method matched none of the blocks
  // above.
  not_found(res);
}

}  // namespace vc::testing
