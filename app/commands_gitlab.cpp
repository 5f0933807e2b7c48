/*
 * Connects the GitLab sync, sign-in and pages functions to the command dispatcher. An arm reads
 * its arguments, builds the GitLab settings where the call needs them, and passes the result of
 * one sync function to inv.reply. Commands with a common argument shape use the arm templates,
 * which take gitlab_settings and the sync function as template arguments; arms are written out
 * here only where the arguments or the call differ. The table names each command with its mode,
 * and gitlab_commands hands it out.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "app/pages_args.h"
#include "app/provider_arms.h"
#include "app/sync_contract.h"
#include "config/settings.h"
#include "sync/gitlab/apply.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/client.h"
#include "sync/gitlab/collab_feed.h"
#include "sync/gitlab/pages.h"
#include "sync/gitlab/repo_commands.h"
#include "sync/gitlab/sync_preview.h"
#include "sync/gitlab/workspaces.h"

namespace vc::app {
namespace {

// The GitLab instance and OAuth application from the build settings.
sync::gitlab::GitlabSettings gitlab_settings() {
  // Read again on each call and not kept here, so a command works with the settings in effect when
  // it runs.
  const config::BuildSettings settings = config::effective_settings();
  // The web base has to come first: this call produces the whole settings value, and the client
  // and pages fields are then set on top of it. In the other order they would be overwritten.
  sync::gitlab::GitlabSettings out = sync::gitlab::gitlab_settings_for(settings.gitlab_web_base);
  out.client_id = settings.gitlab_client_id;
  out.client_secret = settings.gitlab_client_secret;
  out.pages_domain = settings.gitlab_pages_domain;
  return out;
}

// Storing the token needs no instance settings, so this arm, like the one that clears it, does not
// build them.
void arm_gitlab_auth_set_pat(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string token, inv, args.string("token"));
  inv.reply.finish(sync::gitlab::gitlab_auth_set_pat(token));
}

void arm_gitlab_auth_clear_pat(Invoke &inv) { inv.reply.finish(sync::gitlab::gitlab_auth_clear_pat()); }

// The ids and names are required, the last two arguments optional. The first argument that cannot
// be read answers the call and ends the arm, so no project is requested with part of its
// arguments. The reading order therefore also decides which error a caller sees when several are
// wrong.
void arm_gitlab_repo_create(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string namespace_id, inv, args.string("namespaceId"));
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::optional<std::string> visibility, inv, args.optional_string("visibility"));
  VC_ARG(std::optional<std::string> description, inv, args.optional_string("description"));
  inv.reply.finish(
      sync::gitlab::gitlab_repo_create(gitlab_settings(), namespace_id, owner, repo, visibility, description));
}

// Takes the full argument set of a preview but hands only the repository, branch and remote root
// to the sync function.
void arm_gitlab_sync_preview(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::optional<std::string> branch, inv, args.optional_string("branch"));
  VC_ARG(std::optional<std::string> remote_root, inv, args.optional_string("remoteRoot"));
  // Accepted as for GitHub and not used: GitLab carries comments as notes,
  // and the page compares on its side.
  VC_ARG([[maybe_unused]] std::optional<std::string> comment_mode, inv, args.optional_string("commentMode"));
  // Read as any JSON value, so its shape is not checked here.
  VC_ARG([[maybe_unused]] std::optional<Json> local_manifest, inv, args.optional_any("localManifest"));
  inv.reply.finish(sync::gitlab::gitlab_sync_preview(gitlab_settings(), owner, repo, branch, remote_root));
}

// Fills one request from the arguments in turn and calls the sync function only when all of them
// have been read, so a half-filled request never leaves this arm.
void arm_gitlab_sync_apply(Invoke &inv) {
  Args args(inv);
  sync::SyncApplyRequest request;
  // VC_ARG assigns to an existing field here, where the other arms use it to declare a variable.
  VC_ARG(request.owner, inv, args.string("owner"));
  VC_ARG(request.repo, inv, args.string("repo"));
  VC_ARG(request.branch, inv, args.optional_string("branch"));
  VC_ARG(request.remote_root, inv, args.optional_string("remoteRoot"));
  VC_ARG(request.comment_mode, inv, args.optional_string("commentMode"));
  VC_ARG(request.expected_head_sha, inv, args.optional_string("expectedHeadSha"));
  VC_ARG(request.commit_message, inv, args.optional_string("commitMessage"));
  // files must be present, while deletePaths and issueOps may be left out. The reader passed along
  // turns each entry into its typed form.
  VC_ARG(request.files, inv, args.list<sync::RepoFileInput>("files", sync::read_repo_file_input));
  VC_ARG(request.delete_paths, inv, args.optional_string_list("deletePaths"));
  VC_ARG(request.issue_ops, inv,
         args.optional_list<sync::SyncIssueOperationInput>("issueOps", sync::read_sync_issue_operation));
  inv.reply.finish(sync::gitlab::gitlab_sync_apply(gitlab_settings(), request));
}

// Storing or clearing the token and starting the OAuth sign-in are Sync; the other commands are
// Async. A new command whose arguments fit one of the templates needs only a row here, with its
// sync function as the second template argument. The argument and result types in a row are plain
// text, so they must be kept in step with the arm by hand.
constexpr CommandEntry kCommands[] = {
    {"gitlab_auth_set_pat", Mode::Sync, arm_gitlab_auth_set_pat, {"gitlab-sync", "{ token: string }", "null"}},
    {"gitlab_auth_clear_pat", Mode::Sync, arm_gitlab_auth_clear_pat, {"gitlab-sync", kNoArgs, "null"}},
    {"gitlab_auth_status", Mode::Async, arm_settings_only<gitlab_settings, sync::gitlab::gitlab_auth_status>, {"gitlab-sync", kNoArgs, "ProviderAuthStatus"}},
    {"gitlab_auth_begin_oauth", Mode::Sync, arm_settings_only<gitlab_settings, sync::gitlab::gitlab_auth_begin_oauth>, {"gitlab-sync", kNoArgs, "GitLabOAuthStart"}},
    {"gitlab_auth_complete_oauth", Mode::Async, arm_complete_oauth<gitlab_settings, sync::gitlab::gitlab_auth_complete_oauth>,
     {"gitlab-sync", kCompleteOAuthArgs, "ProviderAuthStatus"}},
    {"gitlab_repo_probe", Mode::Async, arm_repo_branch<gitlab_settings, sync::gitlab::gitlab_repo_probe>, {"gitlab-sync", kProbeArgs, "RepoProbe"}},
    {"gitlab_repo_list_branches", Mode::Async, arm_repo<gitlab_settings, sync::gitlab::gitlab_repo_list_branches>,
     {"gitlab-sync", kRepoArgs, "BranchInfo[]"}},
    {"gitlab_repo_create_branch", Mode::Async, arm_create_branch<gitlab_settings, sync::gitlab::gitlab_repo_create_branch>,
     {"gitlab-sync", kCreateBranchArgs, "BranchCreateResult"}},
    {"gitlab_repo_list_accessible", Mode::Async, arm_list_accessible<gitlab_settings, sync::gitlab::gitlab_repo_list_accessible>,
     {"gitlab-sync", "{ cursor?: string }", "AccessibleRepoPage"}},
    {"gitlab_repo_list_namespaces", Mode::Async, arm_settings_only<gitlab_settings, sync::gitlab::gitlab_repo_list_namespaces>,
     {"gitlab-sync", kNoArgs, "NamespaceItem[]"}},
    {"gitlab_repo_create", Mode::Async, arm_gitlab_repo_create,
     {"gitlab-sync", "{ namespaceId: string; owner: string; repo: string; visibility?: string; description?: string }", "RepoCreateResult"}},
    {"gitlab_repo_workspaces_list", Mode::Async, arm_workspaces_list<gitlab_settings, sync::gitlab::gitlab_repo_workspaces_list>,
     {"gitlab-sync", kWorkspacesArgs, "RemoteWorkspaceList"}},
    {"gitlab_sync_preview", Mode::Async, arm_gitlab_sync_preview,
     {"gitlab-sync", kPreviewArgs, "SyncPreviewResult"}},
    {"gitlab_sync_apply", Mode::Async, arm_gitlab_sync_apply, {"gitlab-sync", kApplyArgs, "SyncApplyResult"}},
    {"gitlab_pages_publish", Mode::Async, arm_pages_publish<gitlab_settings, sync::gitlab::gitlab_pages_publish>,
     {"gitlab-sync", kPagesPublishArgs, "PagesPublishResult"}},
    {"gitlab_collab_feed", Mode::Async, arm_repo<gitlab_settings, sync::gitlab::gitlab_collab_feed>,
     {"gitlab-sync", kRepoArgs, "{ events: CollabFeedItem[] }"}},
};

}  // namespace

// Points at the static table above, so callers may keep the span.
std::span<const CommandEntry> gitlab_commands() { return kCommands; }

}  // namespace vc::app
