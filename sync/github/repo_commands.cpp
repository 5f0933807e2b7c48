/*
 * Carries out the repository commands for GitHub: probing a repository, listing and creating
 * branches, listing repositories and namespaces, and creating a repository. A command checks its
 * arguments first where it has any to check, then opens a session, sends its requests, and passes
 * the result to a shared function that builds the JSON record. REST listings are walked to their
 * end inside one call, while the repository listing returns one GraphQL page and a cursor for the
 * next. Turning answers into records is kept in functions that need no network, so they can be run
 * on any reply.
 */
#include "sync/github/repo_commands.h"

#include <algorithm>

#include "base/text.h"
#include "sync/github/auth.h"
#include "sync/github/repo_reads.h"
#include "sync/records.h"
#include "sync/text_rules.h"

namespace vc::sync::github {

// accessible_repo_page reads these members by name, so a field renamed or dropped here must be
// changed there too. The order puts the most recently updated repositories on the first page.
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

// The failure of a result whose value the command does not need.
template <class T>
Status failure_of(Result<T> result) {
  // Turns any Result into a Status so that VC_TRY_STATUS can pass the error on; on success the
  // value is dropped.
  if (!result.ok()) return std::move(result).take_error();
  return {};
}

std::string page_query(std::size_t page) { return "per_page=100&page=" + std::to_string(page); }

// Only a JSON true counts. A missing member, null or the text "true" gives false, and the type
// check comes before get<bool>(), which throws on other types.
bool is_true(const OrderedJson &object, std::string_view name) {
  if (!object.is_object()) return false;
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The pointer leads into the object passed in and lasts no longer than it. A member that is
// present but null gives a non-null pointer to a JSON null, so callers still have to check the
// type.
const OrderedJson *member(const OrderedJson &object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::vector<BranchInfo> branches_of_page(const OrderedJson &page) {
  // The call is qualified because the function of the same name in this namespace hides the shared
  // one. GitHub nests the SHA under "commit"; if it is missing, the empty text is passed on, and a
  // branch with a blank SHA is not listed.
  return vc::sync::branches_of_page(page, [](const OrderedJson &item) {
    const OrderedJson *commit = member(item, "commit");
    return commit != nullptr ? json_string_member(*commit, "sha").value_or("") : std::string();
  });
}

Result<OrderedJson> github_repo_probe(const GithubSettings &settings, const std::string &owner,
                                      const std::string &repo, const std::optional<std::string> &branch) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  VC_TRY(const GithubSession session, open_github_session());
  VC_TRY(const RepoInfo info,
         github_repo_info(session.client, settings, session.token, names.owner, names.repo, branch));
  return probe_json(names.owner, names.repo, info);
}

Result<OrderedJson> github_repo_list_branches(const GithubSettings &settings, const std::string &owner,
                                              const std::string &repo) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  VC_TRY(const GithubSession session, open_github_session());
  VC_TRY(const std::string base, repo_path(names.owner, names.repo));
  std::vector<BranchInfo> branches;
  VC_TRY_STATUS(walk_listing(
      github_api(session.client, session.token), kBranchListing,
      [&](std::size_t page) { return settings.api_base + base + "/branches?" + page_query(page); },
      [&](const OrderedJson &items) {
        for (BranchInfo &b : branches_of_page(items)) branches.push_back(std::move(b));
      }));
  // Sorted after the walk, since a single page holds only part of the branches.
  sort_branches(branches);
  return branches_json(branches);
}

// Creates a branch in three steps: look up the head commit of the source branch, post a new ref on
// that commit, then read the new branch's head back for the answer.
Result<OrderedJson> github_repo_create_branch(const GithubSettings &settings, const std::string &owner,
                                              const std::string &repo, const std::string &branch,
                                              const std::optional<std::string> &from_branch) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  const std::string new_branch(trim_unicode(branch));
  if (new_branch.empty()) return Error::invalid_argument("Branch name is required");
  // A name with an empty, "." or ".." segment could not be read back as a
  // branch (git refuses such refs too).
  VC_TRY_STATUS(failure_of(encode_subpath(new_branch, "branch")));
  VC_TRY(const GithubSession session, open_github_session());
  // Asked without a branch because the default branch is what matters: it is the source when none
  // is named, and it goes into the answer.
  VC_TRY(const RepoInfo info,
         github_repo_info(session.client, settings, session.token, names.owner, names.repo, std::nullopt));
  // A missing source and one of blanks alike mean the default branch; " dev " means "dev".
  const std::string_view from = from_branch ? trim_unicode(*from_branch) : std::string_view();
  const std::string source = from.empty() ? info.default_branch : std::string(from);
  // A failure here returns before anything has been written to the repository.
  VC_TRY(const std::string source_sha,
         github_branch_head(session.client, settings, session.token, names.owner, names.repo, source));
  VC_TRY(const std::string base, repo_path(names.owner, names.repo));
  Json body = Json::object();
  // The refs endpoint wants the full ref name, so the branch "docs/a" is sent as
  // "refs/heads/docs/a".
  body["ref"] = "refs/heads/" + new_branch;
  body["sha"] = source_sha;
  VC_TRY_STATUS(failure_of(
      github_request_json(session.client, session.token, "POST", settings.api_base + base + "/git/refs", body)));
  // The head in the answer is what GitHub now reports for the new branch, not a copy of
  // source_sha.
  VC_TRY(const std::string head,
         github_branch_head(session.client, settings, session.token, names.owner, names.repo, new_branch));
  return branch_created_json(new_branch, head, info.default_branch);
}

// Reads one page out of the GraphQL data. Missing repositories are an error, since the answer is
// then not the one asked for; a missing nodes list only gives an empty page.
Result<AccessibleRepoPage> accessible_repo_page(const OrderedJson &data) {
  const OrderedJson *viewer = member(data, "viewer");
  const OrderedJson *repositories = viewer != nullptr && viewer->is_object() ? member(*viewer, "repositories")
                                                                              : nullptr;
  if (repositories == nullptr) return Error::unavailable("GraphQL missing viewer.repositories");
  AccessibleRepoPage page;
  if (const OrderedJson *nodes = member(*repositories, "nodes"); nodes != nullptr && nodes->is_array()) {
    for (const OrderedJson &node : *nodes) {
      // Archived repositories are left out after the page was fetched, so a page can hold fewer
      // than 50 entries, or none, and still have a successor. The end of the list shows in the
      // cursor, not in the number of entries.
      if (is_true(node, "isArchived")) continue;
      AccessibleRepo repo;
      repo.id = json_u64_member(node, "databaseId").value_or(0);
      if (const OrderedJson *o = member(node, "owner")) repo.owner = json_string_member(*o, "login").value_or("");
      repo.name = json_string_member(node, "name").value_or("");
      // Stays optional, so that a repository without a description differs from one whose
      // description is empty.
      repo.description = json_string_member(node, "description");
      const OrderedJson *ref = member(node, "defaultBranchRef");
      // GitHub gives a null defaultBranchRef for a repository without commits; "main" then fills
      // in.
      repo.default_branch = ref != nullptr ? json_string_member(*ref, "name").value_or("main") : "main";
      page.repos.push_back(std::move(repo));
    }
  }
  // GitHub sends an endCursor on the last page as well. Copying it only when hasNextPage is true
  // leaves the cursor empty there, which tells the caller to stop.
  if (const OrderedJson *info = member(*repositories, "pageInfo"); info != nullptr && is_true(*info, "hasNextPage")) {
    page.cursor = json_string_member(*info, "endCursor");
  }
  return page;
}

Result<OrderedJson> github_repo_list_accessible(const GithubSettings &settings,
                                                const std::optional<std::string> &cursor) {
  VC_TRY(const GithubSession session, open_github_session());
  Json variables = Json::object();
  // A null cursor asks for the first page; later calls pass the cursor of the page before.
  variables["cursor"] = cursor ? Json(*cursor) : Json(nullptr);
  VC_TRY(const OrderedJson data,
         github_graphql(session.client, settings.api_base, session.token, kAccessibleReposQuery, variables));
  VC_TRY(const AccessibleRepoPage page, accessible_repo_page(data));
  return accessible_page_json(page);
}

NamespaceItem personal_namespace(const OrderedJson &user, std::string_view login) {
  // The login takes the place of a missing node id, so the entry has an id either way.
  return {json_string_member(user, "node_id").value_or(std::string(login)), std::string(login),
          std::string(login) + " (personal)", "personal"};
}

std::vector<NamespaceItem> organizations_of_page(const OrderedJson &page) {
  std::vector<NamespaceItem> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &org : page) {
    const auto login = json_string_member(org, "login");
    // Without a login an organization can be neither shown nor used as an owner, so it is skipped
    // and the rest of the page is kept.
    if (!login || trim_unicode(*login).empty()) continue;
    out.push_back({json_string_member(org, "node_id").value_or(*login), *login, *login + " (organization)",
                   "organization"});
  }
  return out;
}

Result<OrderedJson> github_repo_list_namespaces(const GithubSettings &settings) {
  VC_TRY(const GithubSession session, open_github_session());
  VC_TRY(const OrderedJson user, github_current_user(session.client, settings, session.token));
  const std::string login = json_string_member(user, "login").value_or("");
  // The personal namespace is built from the login, so a blank one ends the command before the
  // organizations are asked for.
  if (trim_unicode(login).empty()) return Error::unavailable("GitHub token is valid but user login was missing");
  std::vector<NamespaceItem> orgs;
  VC_TRY_STATUS(walk_listing(
      github_api(session.client, session.token), kOrgListing,
      [&](std::size_t page) { return settings.api_base + "/user/orgs?" + page_query(page); },
      [&](const OrderedJson &items) {
        for (NamespaceItem &n : organizations_of_page(items)) orgs.push_back(std::move(n));
      }));
  return namespaces_json(personal_namespace(user, login), std::move(orgs));
}

// Maps the answer to a create request onto a record or an error. It takes a plain status and body,
// so it can be tried without a server.
Result<OrderedJson> repo_create_answer(const GithubSettings &settings, std::string_view owner, std::string_view repo,
                                       int status, std::string_view body) {
  const std::string full = std::string(owner) + "/" + std::string(repo);
  if (status < 200 || status > 299) {
    // GitHub uses 422 for other rejected input too, so the body has to say that the name is taken.
    // The comparison ignores case; any other 422 falls through to the general message with an
    // excerpt of the body.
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
  // The repository does exist at this point; the owner and name passed in go into the record along
  // with GitHub's answer.
  return repo_created_json("github", settings.web_base, owner, repo, *parsed, "html_url");
}

// Creates a repository for the signed-in user or for an organization. GitHub has a separate
// endpoint for each, so the user is fetched first and the login compared with the wanted owner.
Result<OrderedJson> github_repo_create(const GithubSettings &settings, const std::string &owner,
                                       const std::string &repo, const std::optional<std::string> &visibility,
                                       const std::optional<std::string> &description) {
  const std::string name_owner(trim_unicode(owner));
  const std::string name(trim_unicode(repo));
  if (name_owner.empty()) return Error::invalid_argument("Repository owner is required");
  VC_TRY_STATUS(check_new_repo_name(name));
  // Anything that does not normalise to "public" creates a private repository, so an unknown value
  // does not expose one.
  const bool is_public = normalize_visibility(visibility) == "public";
  VC_TRY(const GithubSession session, open_github_session());
  VC_TRY(const OrderedJson user, github_current_user(session.client, settings, session.token));
  const std::string login = json_string_member(user, "login").value_or("");
  std::string path;
  // GitHub logins ignore case, so "Octo" and "octo" are the same account. With an empty login the
  // owner is treated as an organization.
  if (!login.empty() && ascii_lower(login) == ascii_lower(name_owner)) {
    path = "/user/repos";
  } else {
    // The owner is one path segment; "." and ".." name no organisation.
    VC_TRY_STATUS(failure_of(repo_path(name_owner, name)));
    path = "/orgs/" + encode_path_component(name_owner) + "/repos";
  }
  Json body = Json::object();
  body["name"] = name;
  body["private"] = !is_public;
  // Makes GitHub add a first commit, so the new repository has a branch whose head can be read or
  // branched from.
  body["auto_init"] = true;
  // A blank description is left out of the request, not sent as empty text.
  if (const auto text = trim_optional_string(description); text && !text->empty()) {
    description_member_mut(body) = *text;
  }
  const RestApi api = github_api(session.client, session.token);
  HttpRequest request = api.request("POST", settings.api_base + path);
  set_json_body(request, body);
  // The plain answer is taken here, without a check of its status, because repo_create_answer has
  // its own messages for 403 and 422.
  VC_TRY(const Answer answer, api.send(request));
  return repo_create_answer(settings, name_owner, name, answer.status, answer.body);
}

}  // namespace vc::sync::github
