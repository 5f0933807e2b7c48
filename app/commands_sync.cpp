#include "app/args.h"
#include "app/command_table.h"
#include "app/pages_args.h"
#include "app/provider_arms.h"
#include "app/sync_contract.h"
#include "config/settings.h"
#include "sync/commands.h"

namespace vc::app {

Result<sync::PagesPublishRequest> read_pages_publish_request(const Args &args) {
  sync::PagesPublishRequest request;
  VC_TRY(request.owner, args.string("owner"));
  VC_TRY(request.repo, args.string("repo"));
  VC_TRY(request.branch, args.optional_string("branch"));
  VC_TRY(request.commit_message, args.optional_string("commitMessage"));
  VC_TRY(request.files, args.list<sync::RepoFileInput>("files", sync::read_repo_file_input));
  VC_TRY(request.expected_head_sha, args.optional_string("expectedHeadSha"));
  return request;
}
namespace {

// The GitHub addresses and OAuth application from the build settings.
sync::github::GithubSettings github_settings() {
  const config::BuildSettings settings = config::effective_settings();
  return {settings.github_api_base, settings.github_web_base, settings.github_client_id,
          settings.github_pages_domain};
}

void arm_github_auth_set_pat(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string token, inv, args.string("token"));
  inv.reply.finish(sync::github::github_auth_set_pat(token));
}

void arm_github_auth_clear_pat(Invoke &inv) { inv.reply.finish(sync::github::github_auth_clear_pat()); }

void arm_github_auth_sign_in_check(Invoke &inv) {
  inv.reply.finish(Result<OrderedJson>(sync::github::github_auth_sign_in_check(github_settings())));
}

void arm_github_repo_create(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::optional<std::string> visibility, inv, args.optional_string("visibility"));
  VC_ARG(std::optional<std::string> description, inv, args.optional_string("description"));
  inv.reply.finish(sync::github::github_repo_create(github_settings(), owner, repo, visibility, description));
}

void arm_github_sync_preview(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::optional<std::string> branch, inv, args.optional_string("branch"));
  VC_ARG(std::optional<std::string> remote_root, inv, args.optional_string("remoteRoot"));
  VC_ARG(std::optional<std::string> comment_mode, inv, args.optional_string("commentMode"));
  // Accepted in any shape and not used: the page compares on its side.
  VC_ARG([[maybe_unused]] std::optional<Json> local_manifest, inv, args.optional_any("localManifest"));
  inv.reply.finish(
      sync::github::github_sync_preview(github_settings(), owner, repo, branch, remote_root, comment_mode));
}

void arm_github_sync_apply(Invoke &inv) {
  Args args(inv);
  sync::SyncApplyRequest request;
  VC_ARG(request.owner, inv, args.string("owner"));
  VC_ARG(request.repo, inv, args.string("repo"));
  VC_ARG(request.branch, inv, args.optional_string("branch"));
  VC_ARG(request.remote_root, inv, args.optional_string("remoteRoot"));
  VC_ARG(request.comment_mode, inv, args.optional_string("commentMode"));
  VC_ARG(request.commit_message, inv, args.optional_string("commitMessage"));
  VC_ARG(request.files, inv, args.list<sync::RepoFileInput>("files", sync::read_repo_file_input));
  VC_ARG(request.delete_paths, inv, args.optional_string_list("deletePaths"));
  VC_ARG(request.issue_ops, inv,
         args.optional_list<sync::SyncIssueOperationInput>("issueOps", sync::read_sync_issue_operation));
  VC_ARG(request.expected_head_sha, inv, args.optional_string("expectedHeadSha"));
  inv.reply.finish(sync::github::github_sync_apply(github_settings(), request));
}

constexpr CommandEntry kCommands[] = {
    {"github_auth_set_pat", Mode::Sync, arm_github_auth_set_pat, {"github-sync", "{ token: string }", "null"}},
    {"github_auth_clear_pat", Mode::Sync, arm_github_auth_clear_pat, {"github-sync", kNoArgs, "null"}},
    {"github_auth_status", Mode::Async, arm_settings_only<github_settings, sync::github::github_auth_status>, {"github-sync", kNoArgs, "ProviderAuthStatus"}},
    {"github_auth_begin_oauth", Mode::Async, arm_settings_only<github_settings, sync::github::github_auth_begin_oauth>, {"github-sync", kNoArgs, "DeviceFlowStart"}},
    {"github_auth_complete_oauth", Mode::Async, arm_complete_oauth<github_settings, sync::github::github_auth_complete_oauth>,
     {"github-sync", kCompleteOAuthArgs, "ProviderAuthStatus"}},
    {"github_auth_sign_in_check", Mode::Sync, arm_github_auth_sign_in_check, {"github-sync", kNoArgs, "string | null"}},
    {"github_repo_probe", Mode::Async, arm_repo_branch<github_settings, sync::github::github_repo_probe>, {"github-sync", kProbeArgs, "RepoProbe"}},
    {"github_repo_list_branches", Mode::Async, arm_repo<github_settings, sync::github::github_repo_list_branches>,
     {"github-sync", kRepoArgs, "BranchInfo[]"}},
    {"github_repo_create_branch", Mode::Async, arm_create_branch<github_settings, sync::github::github_repo_create_branch>,
     {"github-sync", kCreateBranchArgs, "BranchCreateResult"}},
    {"github_repo_list_accessible", Mode::Async, arm_list_accessible<github_settings, sync::github::github_repo_list_accessible>,
     {"github-sync", "{ cursor?: string }", "AccessibleRepoPage"}},
    {"github_repo_list_namespaces", Mode::Async, arm_settings_only<github_settings, sync::github::github_repo_list_namespaces>,
     {"github-sync", kNoArgs, "NamespaceItem[]"}},
    {"github_repo_create", Mode::Async, arm_github_repo_create,
     {"github-sync", "{ owner: string; repo: string; visibility?: string; description?: string }", "RepoCreateResult"}},
    {"github_repo_workspaces_list", Mode::Async, arm_workspaces_list<github_settings, sync::github::github_repo_workspaces_list>,
     {"github-sync", kWorkspacesArgs, "RemoteWorkspaceList"}},
    {"github_sync_preview", Mode::Async, arm_github_sync_preview,
     {"github-sync", kPreviewArgs, "SyncPreviewResult"}},
    {"github_sync_apply", Mode::Async, arm_github_sync_apply, {"github-sync", kApplyArgs, "SyncApplyResult"}},
    {"github_pages_publish", Mode::Async, arm_pages_publish<github_settings, sync::github::github_pages_publish>,
     {"github-sync", kPagesPublishArgs, "PagesPublishResult"}},
    {"github_collab_feed", Mode::Async, arm_repo<github_settings, sync::github::github_collab_feed>,
     {"github-sync", kRepoArgs, "{ events: CollabFeedItem[] }"}},
};

}  // namespace

std::span<const CommandEntry> sync_commands() { return kCommands; }

}  // namespace vc::app
