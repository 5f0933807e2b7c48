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
#include "sync/core/repo.h"
#include "sync/github/client.h"

namespace vc::sync::github {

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
// The branches of one listing page, in the page's order.
std::vector<BranchInfo> branches_of_page(const OrderedJson &page);
Result<AccessibleRepoPage> accessible_repo_page(const OrderedJson &data);
// Organisations of one /user/orgs page, unsorted.
std::vector<NamespaceItem> organizations_of_page(const OrderedJson &page);
NamespaceItem personal_namespace(const OrderedJson &user, std::string_view login);
// The answer to the create request: the record, or the message.
Result<OrderedJson> repo_create_answer(const GithubSettings &settings, std::string_view owner, std::string_view repo,
                                       int status, std::string_view body);

}  // namespace vc::sync::github
