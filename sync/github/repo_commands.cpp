#include "sync/github/repo_commands.h"

#include <algorithm>

#include "base/text.h"
#include "sync/github/auth.h"
#include "sync/github/repo_reads.h"
#include "sync/records.h"
#include "sync/text_rules.h"

namespace vc::sync::github {

const std::string_view kAccessibleReposQuery = R"(query($cursor: String) {
  viewer {
    repositories(first: 50, after: $cursor, orderBy: {field: UPDATED_AT, direction: DESC},
                 affiliations: [OWNER, COLLABORATOR, ORGANIZATION_MEMBER]) {
      nodes { databaseId name description defaultBranchRef { name } owner { login } isArchived }
      pageInfo { hasNextPage endCursor }
    }
  }
})";

namespace {

constexpr ListingMessages kBranchListing{"Branch listing", "Failed to list branches",
                                         "Failed to parse GitHub branches JSON response: ",
                                         "GitHub branches response was not an array"};
constexpr ListingMessages kOrgListing{"Organization listing", "Failed to list GitHub organizations",
                                      "Failed to parse GitHub organizations JSON response: ",
                                      "GitHub organizations response was not an array"};

struct OwnerRepo {
  std::string owner;
  std::string repo;
};

// The common argument check of the probe and the branch commands.
Result<OwnerRepo> owner_and_repo(std::string_view owner, std::string_view repo) {
  OwnerRepo out{std::string(trim_unicode(owner)), std::string(trim_unicode(repo))};
  if (out.owner.empty() || out.repo.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  return out;
}

// The credential's token and the command's client.
struct Session {
  std::string token;
  HttpClient client;
};

Result<Session> open_session() {
  VC_TRY(ProviderCredential credential, require_github_credential());
  VC_TRY(HttpClient client, github_client());
  return Session{std::move(credential.token), std::move(client)};
}

// The failure of a result whose value the command does not need.
template <class T>
Status failure_of(Result<T> result) {
  if (!result.ok()) return std::move(result).take_error();
  return {};
}

std::string page_query(std::size_t page) { return "per_page=100&page=" + std::to_string(page); }

bool is_true(const OrderedJson &object, std::string_view name) {
  if (!object.is_object()) return false;
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

const OrderedJson *member(const OrderedJson &object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::vector<BranchInfo> branches_of_page(const OrderedJson &page) {
  std::vector<BranchInfo> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &item : page) {
    std::string name = json_string_member(item, "name").value_or("");
    const OrderedJson *commit = member(item, "commit");
    std::string sha = commit != nullptr ? json_string_member(*commit, "sha").value_or("") : "";
    if (trim_unicode(name).empty() || trim_unicode(sha).empty()) continue;
    out.push_back({std::move(name), std::move(sha)});
  }
  return out;
}

void sort_branches(std::vector<BranchInfo> &branches) {
  std::stable_sort(branches.begin(), branches.end(),
                   [](const BranchInfo &a, const BranchInfo &b) { return a.name < b.name; });
}

OrderedJson branches_json(const std::vector<BranchInfo> &branches) {
  OrderedJson out = OrderedJson::array();
  for (const BranchInfo &b : branches) out.push_back({{"name", b.name}, {"headSha", b.head_sha}});
  return out;
}

Result<OrderedJson> github_repo_probe(const GithubSettings &settings, const std::string &owner,
                                      const std::string &repo, const std::optional<std::string> &branch) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  VC_TRY(const Session session, open_session());
  VC_TRY(const RepoInfo info,
         github_repo_info(session.client, settings, session.token, names.owner, names.repo, branch));
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["owner"] = names.owner;
  out["repo"] = names.repo;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  out["isPrivate"] = info.is_private;
  out["message"] = nullptr;
  return out;
}

Result<OrderedJson> github_repo_list_branches(const GithubSettings &settings, const std::string &owner,
                                              const std::string &repo) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  VC_TRY(const Session session, open_session());
  VC_TRY(const std::string base, repo_path(names.owner, names.repo));
  std::vector<BranchInfo> branches;
  VC_TRY_STATUS(walk_rest_listing(
      session.client, session.token, kBranchListing,
      [&](std::size_t page) { return settings.api_base + base + "/branches?" + page_query(page); },
      [&](const OrderedJson &items) {
        for (BranchInfo &b : branches_of_page(items)) branches.push_back(std::move(b));
      }));
  sort_branches(branches);
  return branches_json(branches);
}

Result<OrderedJson> github_repo_create_branch(const GithubSettings &settings, const std::string &owner,
                                              const std::string &repo, const std::string &branch,
                                              const std::optional<std::string> &from_branch) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  const std::string new_branch(trim_unicode(branch));
  if (new_branch.empty()) return Error::invalid_argument("Branch name is required");
  // A name with an empty, "." or ".." segment could not be read back as a
  // branch (git refuses such refs too).
  VC_TRY_STATUS(failure_of(encode_repo_subpath(new_branch, "branch")));
  VC_TRY(const Session session, open_session());
  VC_TRY(const RepoInfo info,
         github_repo_info(session.client, settings, session.token, names.owner, names.repo, std::nullopt));
  const std::string_view from = from_branch ? trim_unicode(*from_branch) : std::string_view();
  const std::string source = from.empty() ? info.default_branch : std::string(from);
  VC_TRY(const std::string source_sha,
         github_branch_head(session.client, settings, session.token, names.owner, names.repo, source));
  VC_TRY(const std::string base, repo_path(names.owner, names.repo));
  Json body = Json::object();
  body["ref"] = "refs/heads/" + new_branch;
  body["sha"] = source_sha;
  VC_TRY_STATUS(failure_of(
      github_request_json(session.client, session.token, "POST", settings.api_base + base + "/git/refs", body)));
  VC_TRY(const std::string head,
         github_branch_head(session.client, settings, session.token, names.owner, names.repo, new_branch));
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["branch"] = new_branch;
  out["headSha"] = head;
  out["defaultBranch"] = info.default_branch;
  return out;
}

Result<AccessibleRepoPage> accessible_repo_page(const OrderedJson &data) {
  const OrderedJson *viewer = member(data, "viewer");
  const OrderedJson *repositories = viewer != nullptr && viewer->is_object() ? member(*viewer, "repositories")
                                                                              : nullptr;
  if (repositories == nullptr) return Error::unavailable("GraphQL missing viewer.repositories");
  AccessibleRepoPage page;
  if (const OrderedJson *nodes = member(*repositories, "nodes"); nodes != nullptr && nodes->is_array()) {
    for (const OrderedJson &node : *nodes) {
      if (is_true(node, "isArchived")) continue;
      AccessibleRepo repo;
      repo.id = json_u64_member(node, "databaseId").value_or(0);
      if (const OrderedJson *o = member(node, "owner")) repo.owner = json_string_member(*o, "login").value_or("");
      repo.name = json_string_member(node, "name").value_or("");
      repo.description = json_string_member(node, "description");
      const OrderedJson *ref = member(node, "defaultBranchRef");
      repo.default_branch = ref != nullptr ? json_string_member(*ref, "name").value_or("main") : "main";
      page.repos.push_back(std::move(repo));
    }
  }
  if (const OrderedJson *info = member(*repositories, "pageInfo"); info != nullptr && is_true(*info, "hasNextPage")) {
    page.cursor = json_string_member(*info, "endCursor");
  }
  return page;
}

OrderedJson accessible_page_json(const AccessibleRepoPage &page) {
  OrderedJson repos = OrderedJson::array();
  for (const AccessibleRepo &r : page.repos) {
    OrderedJson item = OrderedJson::object();
    item["id"] = r.id;
    item["owner"] = r.owner;
    item["name"] = r.name;
    item["description"] = r.description ? OrderedJson(*r.description) : OrderedJson(nullptr);
    item["defaultBranch"] = r.default_branch;
    item["checked"] = false;
    repos.push_back(std::move(item));
  }
  OrderedJson out = OrderedJson::object();
  out["repos"] = std::move(repos);
  out["cursor"] = page.cursor ? OrderedJson(*page.cursor) : OrderedJson(nullptr);
  return out;
}

Result<OrderedJson> github_repo_list_accessible(const GithubSettings &settings,
                                                const std::optional<std::string> &cursor) {
  VC_TRY(const Session session, open_session());
  Json variables = Json::object();
  variables["cursor"] = cursor ? Json(*cursor) : Json(nullptr);
  VC_TRY(const OrderedJson data,
         github_graphql(session.client, settings.api_base, session.token, kAccessibleReposQuery, variables));
  VC_TRY(const AccessibleRepoPage page, accessible_repo_page(data));
  return accessible_page_json(page);
}

NamespaceItem personal_namespace(const OrderedJson &user, std::string_view login) {
  return {json_string_member(user, "node_id").value_or(std::string(login)), std::string(login),
          std::string(login) + " (personal)", "personal"};
}

std::vector<NamespaceItem> organizations_of_page(const OrderedJson &page) {
  std::vector<NamespaceItem> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &org : page) {
    const auto login = json_string_member(org, "login");
    if (!login || trim_unicode(*login).empty()) continue;
    out.push_back({json_string_member(org, "node_id").value_or(*login), *login, *login + " (organization)",
                   "organization"});
  }
  return out;
}

OrderedJson namespaces_json(const std::vector<NamespaceItem> &items) {
  OrderedJson out = OrderedJson::array();
  for (const NamespaceItem &n : items) {
    out.push_back({{"id", n.id}, {"owner", n.owner}, {"label", n.label}, {"kind", n.kind}});
  }
  return out;
}

Result<OrderedJson> github_repo_list_namespaces(const GithubSettings &settings) {
  VC_TRY(const Session session, open_session());
  VC_TRY(const OrderedJson user, github_current_user(session.client, settings, session.token));
  const std::string login = json_string_member(user, "login").value_or("");
  if (trim_unicode(login).empty()) return Error::unavailable("GitHub token is valid but user login was missing");
  std::vector<NamespaceItem> orgs;
  VC_TRY_STATUS(walk_rest_listing(
      session.client, session.token, kOrgListing,
      [&](std::size_t page) { return settings.api_base + "/user/orgs?" + page_query(page); },
      [&](const OrderedJson &items) {
        for (NamespaceItem &n : organizations_of_page(items)) orgs.push_back(std::move(n));
      }));
  std::stable_sort(orgs.begin(), orgs.end(), [](const NamespaceItem &a, const NamespaceItem &b) {
    return compare_names_case_insensitive(a.owner, b.owner);
  });
  std::vector<NamespaceItem> all{personal_namespace(user, login)};
  all.insert(all.end(), orgs.begin(), orgs.end());
  return namespaces_json(all);
}

Result<OrderedJson> repo_create_answer(const GithubSettings &settings, std::string_view owner, std::string_view repo,
                                       int status, std::string_view body) {
  const std::string full = std::string(owner) + "/" + std::string(repo);
  if (status < 200 || status > 299) {
    if (status == 422 && ascii_lower(body).find("already exists") != std::string::npos) {
      return Error::already_exists("Repository `" + full + "` already exists. Choose another name.");
    }
    if (status == 403) {
      return Error::permission_denied("Permission denied creating `" + full +
                                      "`. Check your token scopes and namespace access.");
    }
    return Error{http_status_error_code(status), "Failed to create GitHub repository (" + std::to_string(status) +
                                                    "): " + error_body_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) {
    return Error::unavailable("Failed to parse GitHub repository create JSON response: " + parsed.error());
  }
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["provider"] = "github";
  out["owner"] = std::string(owner);
  out["repo"] = std::string(repo);
  out["defaultBranch"] = json_string_member(*parsed, "default_branch").value_or("main");
  out["cloneUrl"] = settings.web_base + "/" + full + ".git";
  const auto html = json_string_member(*parsed, "html_url");
  out["webUrl"] = html ? OrderedJson(*html) : OrderedJson(nullptr);
  out["message"] = "Repository created";
  return out;
}

Result<OrderedJson> github_repo_create(const GithubSettings &settings, const std::string &owner,
                                       const std::string &repo, const std::optional<std::string> &visibility,
                                       const std::optional<std::string> &description) {
  const std::string name_owner(trim_unicode(owner));
  const std::string name(trim_unicode(repo));
  if (name_owner.empty()) return Error::invalid_argument("Repository owner is required");
  if (name.empty()) return Error::invalid_argument("Repository name is required");
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
    return Error::invalid_argument("Repository name is invalid");
  }
  const bool is_public = normalize_visibility(visibility) == "public";
  VC_TRY(const Session session, open_session());
  VC_TRY(const OrderedJson user, github_current_user(session.client, settings, session.token));
  const std::string login = json_string_member(user, "login").value_or("");
  std::string path;
  if (!login.empty() && ascii_lower(login) == ascii_lower(name_owner)) {
    path = "/user/repos";
  } else {
    // The owner is one path segment; "." and ".." name no organisation.
    VC_TRY_STATUS(failure_of(repo_path(name_owner, name)));
    path = "/orgs/" + encode_path_segment(name_owner) + "/repos";
  }
  Json body = Json::object();
  body["name"] = name;
  body["private"] = !is_public;
  body["auto_init"] = true;
  if (const auto text = trim_optional_string(description); text && !text->empty()) {
    description_member_mut(body) = *text;
  }
  HttpRequest request = github_request("POST", settings.api_base + path, session.token);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = dump_json(body);
  VC_TRY(const Answer answer, exchange(session.client, request, "GitHub API request failed: ",
                                       "Failed to read GitHub API response: "));
  return repo_create_answer(settings, name_owner, name, answer.status, answer.body);
}

}  // namespace vc::sync::github
