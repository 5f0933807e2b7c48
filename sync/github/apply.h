// The GitHub sync apply: everything the page wants changed on the remote
// side in one call. Checks the payload before anything is sent, reads the
// branch, gives an empty repository its first file, refuses to write over a
// branch that moved since the page's preview ("STALE_HEAD:"), writes the
// files and deletions as one commit through the Git data endpoints, then
// runs the issue operations (issues or discussions).
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/apply.h"
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

inline constexpr std::string_view kSyncBootstrapMessage = "Initial workspace bootstrap";

// The file of an empty repository's first commit, or
// "No files to bootstrap empty repository".
Result<RepoFileInput> no_bootstrap_files_error(const std::optional<RepoFileInput> &file);

Result<OrderedJson> apply_github_sync(const GithubSettings &settings, const SyncApplyRequest &request);

// The command: the engine's answer unchanged.
Result<OrderedJson> github_sync_apply(const GithubSettings &settings, const SyncApplyRequest &request);

}  // namespace vc::sync::github
