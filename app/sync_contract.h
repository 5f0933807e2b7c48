// The argument objects of the sync commands, alike for GitHub and GitLab
// (app/contract.h).
#pragma once

#include <string_view>

namespace vc::app {

// The one shape here without owner and repo. A question mark after a name marks an optional field,
// so all four of these are required.
inline constexpr std::string_view kCompleteOAuthArgs =
    "{ code: string; state: string; codeVerifier: string; redirectUri: string }";
inline constexpr std::string_view kRepoArgs = "{ owner: string; repo: string }";
inline constexpr std::string_view kProbeArgs = "{ owner: string; repo: string; branch?: string }";
// Here branch is required, unlike in the other shapes that have it; only fromBranch may be left
// out.
inline constexpr std::string_view kCreateBranchArgs =
    "{ owner: string; repo: string; branch: string; fromBranch?: string }";
inline constexpr std::string_view kWorkspacesArgs =
    "{ owner: string; repo: string; branch?: string; repoRoot?: string }";
// The local manifest is taken in any shape and not used.
inline constexpr std::string_view kPreviewArgs =
    "{ owner: string; repo: string; branch?: string; remoteRoot?: string; commentMode?: string;"
    "  localManifest?: unknown }";
// Adjacent literals join into one string, so each piece must end with its own semicolon. Unlike
// the preview, this shape requires files.
inline constexpr std::string_view kApplyArgs =
    "{ owner: string; repo: string; branch?: string; remoteRoot?: string; commentMode?: string;"
    "  expectedHeadSha?: string; commitMessage?: string; files: RepoFileInput[]; deletePaths?: string[];"
    "  issueOps?: SyncIssueOperationInput[] }";
// Takes files as the apply shape does, but has no deletePaths or issueOps.
inline constexpr std::string_view kPagesPublishArgs =
    "{ owner: string; repo: string; branch?: string; commitMessage?: string; files: RepoFileInput[];"
    "  expectedHeadSha?: string }";

}  // namespace vc::app
