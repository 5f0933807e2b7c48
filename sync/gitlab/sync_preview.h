// The GitLab sync preview: the default branch, the head of the branch in
// use, the workspace's manifest and record, and every issue of the project,
// for the Sync Center to compare with its local copy. Also the paged issue
// listing the sync apply shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/gitlab/client.h"
#include "sync/records.h"

namespace vc::sync::gitlab {

inline constexpr std::string_view kDefaultRemoteRoot = ".vellumcraft";

// The remote root: trimmed and without its trailing "/", ".vellumcraft" when
// not given or blank. It travels only inside one encoded path segment, so it
// is kept as given otherwise.
std::string gitlab_remote_root(const std::optional<std::string> &remote_root);

// The issues of one listing page: elements without a usable iid are left
// out (they still count towards the page size).
std::vector<RemoteIssue> gitlab_issues_of_page(const OrderedJson &page);

// Every issue of the project (state "all"), in the order GitLab sends them.
Result<std::vector<RemoteIssue>> gitlab_list_issues(const HttpClient &client, const GitlabSettings &settings,
                                                    const GitlabToken &token, std::string_view project);

Result<OrderedJson> gitlab_sync_preview(const GitlabSettings &settings, const std::string &owner,
                                        const std::string &repo, const std::optional<std::string> &branch,
                                        const std::optional<std::string> &remote_root);

}  // namespace vc::sync::gitlab
