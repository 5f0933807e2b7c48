// The workspace listing: which synced workspaces a GitHub repository holds,
// read from the registry under the repository root on a branch, and whether
// the older single-workspace layout is present.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"

namespace vc::sync::github {

Result<OrderedJson> github_repo_workspaces_list(const GithubSettings &settings, const std::string &owner,
                                                const std::string &repo, const std::optional<std::string> &branch,
                                                const std::optional<std::string> &repo_root);

}  // namespace vc::sync::github
