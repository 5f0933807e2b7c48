// The GitHub sync preview: everything a repository holds for one synced
// workspace (default branch, head commit, manifest, workspace record, and
// the issues or discussions that carry its documents), for the front end to
// compare with its local copy. Also the paged issue listing the issue phase
// shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

// Every issue of the repository (state "all"), pull requests left out.
Result<std::vector<RemoteIssue>> github_list_issues(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo);

// The issues of one listing page.
std::vector<RemoteIssue> issues_of_page(const OrderedJson &page);

Result<OrderedJson> github_sync_preview(const GithubSettings &settings, const std::string &owner,
                                        const std::string &repo, const std::optional<std::string> &branch,
                                        const std::optional<std::string> &remote_root,
                                        const std::optional<std::string> &comment_mode);

}  // namespace vc::sync::github
