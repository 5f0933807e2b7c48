/*
 * Runs the repository commands against GitLab's REST API: looking at a project, listing and
 * creating branches, listing projects and namespaces, and creating a project. Commands that take
 * names check them before opening a session, then send their requests and hand the answers to
 * separate functions that work on JSON or on a status and body alone, so those can be run without
 * a network. Branch and group listings walk through the pages and gather them in one vector, while
 * the listing of accessible projects fetches one page per call and returns a cursor for the next.
 */
#include "sync/gitlab/repo_commands.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/records.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

// The texts are matched to the fields of ListingMessages by position, so their order here must
// follow its declaration.
constexpr ListingMessages kBranchListing{"Branch listing", "Failed to list GitLab branches",
                                         "Failed to parse GitLab branches JSON response: ",
                                         "GitLab branches response was not an array"};
constexpr ListingMessages kGroupListing{"Group listing", "Failed to list GitLab groups",
                                        "Failed to parse GitLab groups JSON response: ",
                                        "GitLab groups response was not an array"};

// The project path of the commands that take owner and repo, after the
// common argument check.
Result<std::string> project_of(std::string_view owner, std::string_view repo) {
  // The commands that use this call it before opening a session, so refused names cost no request.
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  return join_remote_path(names.owner, names.repo);
}

// The pointer leads into `object` and is good only while that value lives unchanged. Null means a
// missing member or a value that is no object.
const OrderedJson *member(const OrderedJson &object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Reads `commit.id`, the shape shared by a listed branch and the answer to creating one. A missing
// level gives an empty string rather than a failure.
std::string commit_id(const OrderedJson &item) {
  const OrderedJson *commit = member(item, "commit");
  return commit != nullptr ? json_string_member(*commit, "id").value_or("") : "";
}

// Decimal digits with at most one leading "+", no larger than `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
  // One sign is removed, so "+7" reads as 7, while "+" and "++7" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying, since the product itself could wrap. With a maximum
    // of 4294967295 and 429496729 read so far, a next digit 5 gives the limit 429496729 and
    // passes; a 6 gives 429496728 and is refused. `max` must be at least 9, or the subtraction
    // would wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// Compares exactly, so the text must already be normalised. Other text, like absence, gives no
// value and leaves the fallback to the caller.
std::optional<std::string> parse_gitlab_visibility(const std::optional<std::string> &normalized) {
  if (normalized && (*normalized == "public" || *normalized == "internal" || *normalized == "private")) {
    return normalized;
  }
  return std::nullopt;
}

// Returns the parsed id on success; the error comes only for text that is not an unsigned 64-bit
// number. "+42" gives 42, while "", "4 2" and 18446744073709551616 fail.
Result<std::uint64_t> invalid_namespace_id_error(std::string_view text) {
  const auto value = read_unsigned(text, std::numeric_limits<std::uint64_t>::max());
  if (!value) return Error::invalid_argument("Namespace id is invalid");
  return *value;
}

// A missing or unreadable cursor starts the listing at page 1 instead of failing: "3" gives 3,
// while "x" and "4294967296", one above the 32-bit range, give 1.
std::uint32_t accessible_page_number(const std::optional<std::string> &cursor) {
  if (!cursor) return 1;
  const auto value = read_unsigned(*cursor, std::numeric_limits<std::uint32_t>::max());
  return value ? static_cast<std::uint32_t>(*value) : 1;
}

Result<OrderedJson> gitlab_repo_probe(const GitlabSettings &settings, const std::string &owner,
                                      const std::string &repo, const std::optional<std::string> &branch) {
  VC_TRY(const std::string project, project_of(owner, repo));
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  VC_TRY(const GitlabProjectInfo info, gitlab_project_info(session.client, settings, session.token, project, branch));
  return probe_json(trim_unicode(owner), trim_unicode(repo), info);
}

std::vector<BranchInfo> branches_of_page(const OrderedJson &page) {
  // The qualifier is needed: inside this namespace the one-argument function of the same name
  // hides the shared one.
  return vc::sync::branches_of_page(page, commit_id);
}

Result<OrderedJson> gitlab_repo_list_branches(const GitlabSettings &settings, const std::string &owner,
                                              const std::string &repo) {
  VC_TRY(const std::string project, project_of(owner, repo));
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  VC_TRY(const std::string base, project_url(settings, project));
  std::vector<BranchInfo> branches;
  VC_TRY_STATUS(walk_listing(
      gitlab_api(session.client, session.token), kBranchListing,
      [&](std::size_t page) { return base + "/repository/branches?per_page=100&page=" + std::to_string(page); },
      [&](const OrderedJson &items) {
        for (BranchInfo &b : branches_of_page(items)) branches.push_back(std::move(b));
      }));
  // Sorted once after the last page, because sorting page by page would not order branches across
  // pages.
  sort_branches(branches);
  return branches_json(branches);
}

Result<OrderedJson> gitlab_repo_create_branch(const GitlabSettings &settings, const std::string &owner,
                                              const std::string &repo, const std::string &branch,
                                              const std::optional<std::string> &from_branch) {
  VC_TRY(const std::string project, project_of(owner, repo));
  const std::string new_branch(trim_unicode(branch));
  if (new_branch.empty()) return Error::invalid_argument("Branch name is required");
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  VC_TRY(const GitlabProjectInfo info,
         gitlab_project_info(session.client, settings, session.token, project, std::nullopt));
  const std::string_view from = from_branch ? trim_unicode(*from_branch) : std::string_view();
  // A blank source counts as none, so " " in a project whose default is main branches off main.
  const std::string source = from.empty() ? info.default_branch : std::string(from);
  // Reading the source's head first makes a failure there return before anything is posted.
  VC_TRY(const std::string source_head, gitlab_branch_head(session.client, settings, session.token, project, source));
  VC_TRY(const std::string base, project_url(settings, project));
  const Json body{{"branch", new_branch}, {"ref", source}};
  VC_TRY(const OrderedJson answer,
         gitlab_api(session.client, session.token).json("POST", base + "/repository/branches", body));
  const std::string head = commit_id(answer);
  // An answer without `commit.id` is reported as a failure instead of handing on a blank head.
  if (trim_unicode(head).empty()) return Error::unavailable("GitLab did not return branch head SHA");
  return branch_created_json(new_branch, head, info.default_branch);
}

// Entries with missing fields are kept with fallbacks, not dropped. The size of the result thus
// equals the number of entries GitLab sent, which the full-page test at the end relies on.
AccessibleRepoPage accessible_page(const OrderedJson &answer, std::uint32_t page_number) {
  AccessibleRepoPage page;
  if (answer.is_array()) {
    for (const OrderedJson &item : answer) {
      AccessibleRepo repo;
      repo.id = json_u64_member(item, "id").value_or(0);
      const std::string full = json_string_member(item, "path_with_namespace").value_or("");
      // Splits at the last slash because groups can be nested: "group/sub/site" gives owner
      // "group/sub" and name "site".
      const std::size_t slash = full.rfind('/');
      if (slash == std::string::npos) {
        repo.name = full;
      } else {
        repo.owner = full.substr(0, slash);
        repo.name = full.substr(slash + 1);
      }
      repo.default_branch = json_string_member(item, "default_branch").value_or("main");
      repo.description = json_string_member(item, "description");
      page.repos.push_back(std::move(repo));
    }
  }
  // A full page may have a successor, so it gets a cursor; a shorter one ends the listing. If the
  // last page happens to be full, one more call returns an empty page without a cursor. The sum is
  // made in 64 bits so that the largest page number does not wrap to 0.
  if (page.repos.size() >= kAccessiblePageSize) page.cursor = std::to_string(std::uint64_t{page_number} + 1);
  return page;
}

Result<OrderedJson> gitlab_repo_list_accessible(const GitlabSettings &settings,
                                                const std::optional<std::string> &cursor) {
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  const std::uint32_t page_number = accessible_page_number(cursor);
  // The page size must be the one accessible_page compares against: asking for fewer entries would
  // make a full page look like the last. Only the parsed page number enters the URL, not the
  // cursor's own text.
  const std::string url = settings.api_base + "/projects?membership=true&order_by=updated_at&page=" +
                          std::to_string(page_number) + "&per_page=" + std::to_string(kAccessiblePageSize) +
                          "&min_access_level=30&archived=false";
  VC_TRY(const OrderedJson answer, gitlab_api(session.client, session.token).json("GET", url));
  return accessible_page_json(accessible_page(answer, page_number));
}

// Id 0 stands for a missing id as well. Without a display name the username takes its place, so
// "dev" is labelled "dev (dev)". The id returned is the user's, which gitlab_repo_list_namespaces
// replaces.
Result<NamespaceItem> personal_namespace(const OrderedJson &user) {
  const std::uint64_t id = json_u64_member(user, "id").value_or(0);
  const std::string username = json_string_member(user, "username").value_or("");
  if (id == 0 || trim_unicode(username).empty()) {
    return Error::unavailable("GitLab token is valid but user namespace could not be resolved");
  }
  const std::string name = json_string_member(user, "name").value_or(username);
  return NamespaceItem{std::to_string(id), username, name + " (" + username + ")", "personal"};
}

std::vector<NamespaceItem> groups_of_page(const OrderedJson &page) {
  std::vector<NamespaceItem> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &group : page) {
    const std::uint64_t id = json_u64_member(group, "id").value_or(0);
    auto path = json_string_member(group, "full_path");
    if (!path) path = json_string_member(group, "path");
    // A group needs both an id and a path to be offered as a place for a project, so one lacking
    // either is skipped and the rest of the page is still used.
    if (id == 0 || !path || trim_unicode(*path).empty()) continue;
    const std::string label = json_string_member(group, "full_name").value_or(*path) + " (" + *path + ")";
    out.push_back({std::to_string(id), *path, label, "group"});
  }
  return out;
}

Result<OrderedJson> gitlab_repo_list_namespaces(const GitlabSettings &settings) {
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  const RestApi api = gitlab_api(session.client, session.token);
  VC_TRY(const OrderedJson user, api.json("GET", settings.api_base + "/user"));
  VC_TRY(NamespaceItem personal, personal_namespace(user));
  // A project is created in a namespace, and a user's own namespace has an
  // id of its own, not the user's id: ask GitLab for it.
  VC_TRY(const std::string user_path, path_segment(personal.owner, "namespace"));
  VC_TRY(const OrderedJson own, api.json("GET", settings.api_base + "/namespaces/" + user_path));
  const std::uint64_t own_id = json_u64_member(own, "id").value_or(0);
  if (own_id == 0) return Error::unavailable("GitLab token is valid but user namespace could not be resolved");
  // From here the item carries the namespace's id, the kind that gitlab_repo_create sends as
  // `namespace_id`.
  personal.id = std::to_string(own_id);
  std::vector<NamespaceItem> groups;
  VC_TRY_STATUS(walk_listing(
      api, kGroupListing,
      [&](std::size_t page) {
        return settings.api_base + "/groups?min_access_level=30&all_available=false&per_page=100&page=" +
               std::to_string(page);
      },
      [&](const OrderedJson &items) {
        for (NamespaceItem &g : groups_of_page(items)) groups.push_back(std::move(g));
      }));
  return namespaces_json(std::move(personal), std::move(groups));
}

// Turns the raw answer into a result, handling the two refusals with wording of their own before
// the general one, which carries the status and an excerpt of the body.
Result<OrderedJson> repo_create_answer(const GitlabSettings &settings, std::string_view owner, std::string_view repo,
                                       int status, std::string_view body) {
  if (status < 200 || status > 299) {
    // Status 400 covers other refusals too, so the body's text decides; it is lowered first to
    // match in any letter case.
    if (status == 400 && ascii_lower(body).find("has already been taken") != std::string::npos) {
      return Error::already_exists("Repository `" + std::string(repo) + "` already exists in the selected namespace.");
    }
    if (status == 403) {
      return Error::permission_denied("Permission denied creating repository in selected namespace.");
    }
    return Error{http_status_error_code(status), "Failed to create GitLab repository (" + std::to_string(status) +
                                                    "): " + gitlab_error_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) {
    return Error::unavailable("Failed to parse GitLab repository create JSON response: " + parsed.error());
  }
  return repo_created_json("gitlab", settings.web_base, owner, repo, *parsed, "web_url");
}

// The namespace id decides where the project is created. The owner is not sent: it is checked,
// stripped of outer slashes and used only in building the result. Arguments are checked before the
// session is opened.
Result<OrderedJson> gitlab_repo_create(const GitlabSettings &settings, const std::string &namespace_id,
                                       const std::string &owner, const std::string &repo,
                                       const std::optional<std::string> &visibility,
                                       const std::optional<std::string> &description) {
  const std::string_view id_text = trim_unicode(namespace_id);
  std::string_view owner_text = trim_unicode(owner);
  while (!owner_text.empty() && owner_text.front() == '/') owner_text.remove_prefix(1);
  while (!owner_text.empty() && owner_text.back() == '/') owner_text.remove_suffix(1);
  const std::string name(trim_unicode(repo));
  if (id_text.empty()) return Error::invalid_argument("Namespace is required");
  if (owner_text.empty()) return Error::invalid_argument("Repository owner/group is required");
  VC_TRY_STATUS(check_new_repo_name(name));
  VC_TRY(const std::uint64_t id, invalid_namespace_id_error(id_text));
  // Absent or unrecognised visibility becomes private, so a mistyped value does not expose the
  // project.
  const std::string chosen = parse_gitlab_visibility(normalize_visibility(visibility)).value_or("private");
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  Json body = Json::object();
  body["name"] = name;
  body["path"] = name;
  body["namespace_id"] = id;
  body["visibility"] = chosen;
  // The readme gives the new project a first commit and with it a branch; the commands that read a
  // branch head fail on a project without one.
  body["initialize_with_readme"] = true;
  if (const auto text = trim_optional_string(description); text && !text->empty()) {
    description_member_mut(body) = *text;
  }
  const RestApi api = gitlab_api(session.client, session.token);
  // Sent as a raw request because repo_create_answer needs the status and body of a refusal to
  // choose its message.
  HttpRequest request = api.request("POST", settings.api_base + "/projects");
  set_json_body(request, body);
  VC_TRY(const Answer answer, api.send(request));
  return repo_create_answer(settings, owner_text, name, answer.status, answer.body);
}

}  // namespace vc::sync::gitlab
