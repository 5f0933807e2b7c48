// The commands with which the Sync Center picks or creates the GitHub
// repository and branch a workspace syncs with: probe, branch listing and
// creation, the repositories the account can reach (one page per call), the
// namespaces a repository can be created under, and repository creation.
// Each reads the stored credential afresh and answers one JSON value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"

namespace vc::sync::github {

inline constexpr std::string_view kOwnerAndRepoRequired = "Owner and repo are required";

struct BranchInfo {
  std::string name;
  std::string head_sha;
};

struct AccessibleRepo {
  std::uint64_t id = 0;
  std::string owner;
  std::string name;
  std::optional<std::string> description;
  std::string default_branch;
};

struct AccessibleRepoPage {
  std::vector<AccessibleRepo> repos;
  std::optional<std::string> cursor;
};

struct NamespaceItem {
  std::string id;
  std::string owner;
  std::string label;
  std::string kind;  // "personal" or "organization"
};

// The query of the accessible-repository page (registered with the other
// GraphQL documents).
extern const std::string_view kAccessibleReposQuery;

// The commands.
Result<OrderedJson> github_repo_probe(const GithubSettings &settings, const std::string &owner,
                                      const std::string &repo, const std::optional<std::string> &branch);
Result<OrderedJson> github_repo_list_branches(const GithubSettings &settings, const std::string &owner,
                                              const std::string &repo);
Result<OrderedJson> github_repo_create_branch(const GithubSettings &settings, const std::string &owner,
                                              const std::string &repo, const std::string &branch,
                                              const std::optional<std::string> &from_branch);
Result<OrderedJson> github_repo_list_accessible(const GithubSettings &settings,
                                                const std::optional<std::string> &cursor);
Result<OrderedJson> github_repo_list_namespaces(const GithubSettings &settings);
Result<OrderedJson> github_repo_create(const GithubSettings &settings, const std::string &owner,
                                       const std::string &repo, const std::optional<std::string> &visibility,
                                       const std::optional<std::string> &description);

// How the answers become records, one page at a time (no request).
// The branches of one listing page, in the page's order; `counted` is the
// page's element count (skipped ones included).
std::vector<BranchInfo> branches_of_page(const OrderedJson &page);
// Stable, by name in byte order.
void sort_branches(std::vector<BranchInfo> &branches);
Result<AccessibleRepoPage> accessible_repo_page(const OrderedJson &data);
// Organisations of one /user/orgs page, unsorted.
std::vector<NamespaceItem> organizations_of_page(const OrderedJson &page);
NamespaceItem personal_namespace(const OrderedJson &user, std::string_view login);
// The answer to the create request: the record, or the message.
Result<OrderedJson> repo_create_answer(const GithubSettings &settings, std::string_view owner, std::string_view repo,
                                       int status, std::string_view body);

OrderedJson branches_json(const std::vector<BranchInfo> &branches);
OrderedJson accessible_page_json(const AccessibleRepoPage &page);
OrderedJson namespaces_json(const std::vector<NamespaceItem> &items);

}  // namespace vc::sync::github
