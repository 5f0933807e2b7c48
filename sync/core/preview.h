// The reads both providers answer the Sync Center's comparison with: the
// workspace listing (the registry under a repository root and whether the
// older single-workspace layout is present) and the sync preview (the head,
// the workspace's manifest and record, and the remote items that carry its
// documents). The adapter supplies the reads of one repository (RepoReader).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/repo.h"
#include "sync/records.h"

namespace vc::sync {

// What the listing and the preview read of one repository at a provider.
class RepoReader {
 public:
  virtual ~RepoReader() = default;
  // The record and the head of the branch in use (the default when none).
  virtual Result<RepoInfo> info(const std::optional<std::string> &branch) const = 0;
  // A file's text at a ref; none when missing or empty.
  virtual Result<std::optional<std::string>> read_file(std::string_view ref, std::string_view path) const = 0;
};

// Gives each document of the workspace record that an issue's marker names
// the issue's number and labels (the last such issue wins).
void annotate_remote_workspace(Json &workspace, const std::vector<RemoteIssue> &issues);

// {ok, defaultBranch, headSha, legacyDetected, registry}: the registry at
// <root>/workspaces.json and the legacy <root>/workspace.json. A registry
// nested past the JSON nesting limit fails, naming the file.
Result<OrderedJson> workspace_listing(const RepoReader &repo, const std::optional<std::string> &branch,
                                      std::string_view root);

// {ok, defaultBranch, headSha, remoteManifest, remoteWorkspace,
// remoteIssues}: <root>/manifest.json and <root>/workspace.json, then the
// items `list_items` gives; with `annotate`, the record's documents get the
// numbers and labels of the items that carry their marker. A file that is
// not JSON reads as null; one nested past the JSON nesting limit fails,
// naming the file.
Result<OrderedJson> sync_preview(const RepoReader &repo, const std::optional<std::string> &branch,
                                 std::string_view root,
                                 const std::function<Result<std::vector<RemoteIssue>>()> &list_items, bool annotate);

}  // namespace vc::sync
