/*
 * Turns one sync request into the arguments and the target that run_sync_apply works with.
 * apply_github_sync settles the names, the root, the deletions and the session in that order, then
 * builds a GithubSyncTarget whose overrides reach GitHub for the branch head, the commit and the
 * issue operations. The overrides share one client and token, and each returns a failure as a
 * Result or Status for the engine to pass on.
 */
#include "sync/github/apply.h"

#include "sync/github/auth.h"
#include "sync/github/git_data.h"
#include "sync/github/issue_ops.h"
#include "sync/github/repo_reads.h"
#include "sync/text_rules.h"
#include "sync/workspace_registry.h"

namespace vc::sync::github {
namespace {

class GithubSyncTarget final : public SyncTarget {
 public:
  GithubSyncTarget(const GithubSettings &settings, const GithubSession &session, const OwnerRepo &names,
                   bool discussions)
      : settings_(settings), session_(session), names_(names), discussions_(discussions) {}

  Result<RepoInfo> checked_head(const SyncApplyRequest &request) const override {
    VC_TRY(RepoInfo info, github_bootstrapped_repo_info(session_.client, settings_, session_.token, names_.owner,
                                                         names_.repo, request.branch,
                                                         [&] { return bootstrap_file(request); }, kSyncBootstrapMessage));
    // Runs after the bootstrap, so an empty repository is compared by the head it has just been
    // given. A request that expects "EMPTY_REPO" is therefore refused although the first commit
    // stays.
    VC_TRY_STATUS(check_expected_head(info.head_sha, request.expected_head_sha));
    return info;
  }

  Result<std::string> commit(const RepoInfo &info, const SyncApplyRequest &request, const std::string &message,
                             const std::vector<std::string> &deletions) const override {
    return github_commit_files(session_.client, settings_, session_.token, names_.owner, names_.repo, info, message,
                               request.files, deletions);
  }

  Status issue_phase(const std::vector<SyncIssueOperationInput> &operations, IssueMappings &mappings) const override {
    return apply_issue_operations(session_.client, settings_, session_.token, names_.owner, names_.repo,
                                  discussions_, operations, mappings);
  }

 private:
  // The manifest, else the first file; none without files.
  static Result<RepoFileInput> bootstrap_file(const SyncApplyRequest &request) {
    std::optional<RepoFileInput> chosen;
    for (const RepoFileInput &file : request.files) {
      if (file.path.ends_with("manifest.json")) {
        chosen = file;
        break;
      }
    }
    if (!chosen && !request.files.empty()) chosen = request.files.front();
    return no_bootstrap_files_error(chosen);
  }

  // The target owns none of these three; they must outlive it. In apply_github_sync they do, since
  // the target is a temporary of the return statement.
  const GithubSettings &settings_;
  const GithubSession &session_;
  const OwnerRepo &names_;
  bool discussions_;
};

}  // namespace

Result<RepoFileInput> no_bootstrap_files_error(const std::optional<RepoFileInput> &file) {
  if (file) return *file;
  return Error::invalid_argument("No files to bootstrap empty repository");
}

Result<OrderedJson> apply_github_sync(const GithubSettings &settings, const SyncApplyRequest &request) {
  VC_TRY(const OwnerRepo names, owner_and_repo(request.owner, request.repo));
  VC_TRY(const std::string root, normalize_remote_root(request.remote_root));
  VC_TRY(const std::vector<std::string> deletions, validate_sync_payload(request, root));
  // Comes last so that a bad payload is reported before the credentials are looked at.
  VC_TRY(const GithubSession session, open_github_session());
  return run_sync_apply(GithubSyncTarget(settings, session, names, is_discussions_mode(request.comment_mode)), request,
                        deletions);
}

Result<OrderedJson> github_sync_apply(const GithubSettings &settings, const SyncApplyRequest &request) {
  return apply_github_sync(settings, request);
}

}  // namespace vc::sync::github
