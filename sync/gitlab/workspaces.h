// The workspace listing: which synced workspaces a GitLab project holds,
// read from the registry under the repository root on a branch, and whether
// the older single-workspace layout is present.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "sync/gitlab/client.h"

namespace vc::sync::gitlab {

Result<OrderedJson> gitlab_repo_workspaces_list(const GitlabSettings &settings, const std::string &owner,
                                                const std::string &repo, const std::optional<std::string> &branch,
                                                const std::optional<std::string> &repo_root);

}  // namespace vc::sync::gitlab
