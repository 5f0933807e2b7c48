// The commands with which the Sync Center picks or creates the GitLab
// project and branch a workspace syncs with: probe, branch listing and
// creation, the projects the account can work in (one page per call), the
// namespaces a project can be created in, and project creation. They answer
// with the shared repository records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/repo.h"
#include "sync/gitlab/client.h"

namespace vc::sync::gitlab {

inline constexpr std::size_t kAccessiblePageSize = 50;

// The visibility when it is exactly "public", "internal" or "private".
std::optional<std::string> parse_gitlab_visibility(const std::optional<std::string> &normalized);
// Digits with at most one leading "+", within the unsigned 64-bit range.
Result<std::uint64_t> invalid_namespace_id_error(std::string_view text);
// The page a `cursor` asks for: 1 unless it reads as an unsigned 32-bit
// number (digits with at most one leading "+").
std::uint32_t accessible_page_number(const std::optional<std::string> &cursor);

// The commands.
Result<OrderedJson> gitlab_repo_probe(const GitlabSettings &settings, const std::string &owner,
                                      const std::string &repo, const std::optional<std::string> &branch);
Result<OrderedJson> gitlab_repo_list_branches(const GitlabSettings &settings, const std::string &owner,
                                              const std::string &repo);
Result<OrderedJson> gitlab_repo_create_branch(const GitlabSettings &settings, const std::string &owner,
                                              const std::string &repo, const std::string &branch,
                                              const std::optional<std::string> &from_branch);
Result<OrderedJson> gitlab_repo_list_accessible(const GitlabSettings &settings,
                                                const std::optional<std::string> &cursor);
Result<OrderedJson> gitlab_repo_list_namespaces(const GitlabSettings &settings);
Result<OrderedJson> gitlab_repo_create(const GitlabSettings &settings, const std::string &namespace_id,
                                       const std::string &owner, const std::string &repo,
                                       const std::optional<std::string> &visibility,
                                       const std::optional<std::string> &description);

// How the answers become records, one page at a time (no request).
std::vector<BranchInfo> branches_of_page(const OrderedJson &page);
AccessibleRepoPage accessible_page(const OrderedJson &answer, std::uint32_t page_number);
Result<NamespaceItem> personal_namespace(const OrderedJson &user);
std::vector<NamespaceItem> groups_of_page(const OrderedJson &page);
Result<OrderedJson> repo_create_answer(const GitlabSettings &settings, std::string_view owner, std::string_view repo,
                                       int status, std::string_view body);

}  // namespace vc::sync::gitlab
