// The workspace folders of a synced repository: the repository root that
// holds the registry (`workspaces.json`) and the legacy `workspace.json`, the
// folder of one workspace, and the rules by which a registry file is read.
// Shared by the workspace listings and sync previews of both providers.
//
// Roots and workspace folders come from the page and from the registry file,
// which any collaborator with push access can edit. They are used as paths
// inside the repository only: a value with an empty, "." or ".." segment, a
// leading "/" or a backslash is refused, so that no entry can point a
// preview or an apply at files outside the folder it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sync/records.h"

namespace vc::sync {

inline constexpr std::string_view kDefaultRepoRoot = ".vellumcraft";

// The repository root of a workspace listing: trimmed, stripped of every
// leading and trailing "/", ".vellumcraft" when nothing is left; refused
// (invalid argument, naming `repoRoot`) when unsafe.
Result<std::string> normalize_repo_root(const std::optional<std::string> &repo_root);

// The folder of one workspace for a preview or an apply: trimmed, without
// its trailing "/" (a folder named "ws/one/" is ws/one, not a path with an
// empty segment), ".vellumcraft" when blank; refused (naming `remoteRoot`)
// when unsafe.
Result<std::string> normalize_remote_root(const std::optional<std::string> &remote_root);

// The text without its trailing "/".
std::string_view without_trailing_slashes(std::string_view root);

// Whether `root` is a relative folder of the repository: non-empty "/"-
// separated segments, none of them "." or "..", and no backslash.
bool is_safe_repo_folder(std::string_view root);

// A remote sync file's text (`path` names it) as JSON: none when there is
// no text or the text is not JSON. Text nested past the JSON nesting limit
// fails, naming the file: "Failed to read `<path>`: <reason>".
Result<std::optional<Json>> read_remote_sync_json(const std::optional<std::string> &text, std::string_view path);

// The registry in `text` (the file `<repo_root>/workspaces.json`), read by
// the registry rules, or none when the text is not JSON, not an object or
// has no `workspaces` array; it fails as read_remote_sync_json does. An entry
// whose folder is unsafe is kept, with the reason in `refused`.
Result<std::optional<WorkspaceRegistry>> read_workspace_registry(std::string_view text, std::string_view repo_root);

}  // namespace vc::sync
