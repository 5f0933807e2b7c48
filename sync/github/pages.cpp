/*
 * Publishes a set of files as one commit and reports the address they are served under. The
 * request is validated first, then the session is opened, and only then is the repository read.
 * The head check has to come before the commit, or a stale caller would write over newer work.
 */
#include "sync/github/pages.h"

#include "base/text.h"
#include "sync/core/apply.h"
#include "sync/github/auth.h"
#include "sync/github/git_data.h"
#include "sync/github/repo_reads.h"

namespace vc::sync::github {
namespace {

// The README, else the first file.
RepoFileInput bootstrap_file(const std::vector<RepoFileInput> &files) {
  for (const RepoFileInput &file : files) {
    if (file.path.ends_with("README.md")) return file;
  }
  // Needs a non-empty list, which holds because publish_payload has already refused a request
  // without files.
  return files.front();
}

}  // namespace

std::string pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain) {
  const std::string site = "https://" + std::string(owner) + "." + std::string(pages_domain) + "/";
  // Host names ignore case, so "alice.GitHub.io" is still the owner's site for "Alice". Other
  // repositories keep their spelling in the path.
  if (ascii_lower(repo) == ascii_lower(owner) + "." + ascii_lower(pages_domain)) return site;
  return site + std::string(repo) + "/";
}

Result<OrderedJson> github_pages_publish(const GithubSettings &settings, const PagesPublishRequest &request) {
  VC_TRY(const PublishPayload payload, publish_payload(request));
  VC_TRY(const GithubSession session, open_github_session());
  VC_TRY(const RepoInfo info, github_bootstrapped_repo_info(
                                  session.client, settings, session.token, payload.owner, payload.repo, request.branch,
                                  [&]() -> Result<RepoFileInput> { return bootstrap_file(payload.files); },
                                  kPagesBootstrapMessage));
  VC_TRY_STATUS(check_expected_head(info.head_sha, request.expected_head_sha));
  VC_TRY(const std::string commit,
         github_commit_files(session.client, settings, session.token, payload.owner, payload.repo, info,
                             publish_commit_message(request.commit_message), payload.files, {}));
  return pages_publish_json(info.default_branch, info.branch, commit, payload.files.size(),
                            pages_url(payload.owner, payload.repo, settings.pages_domain));
}

}  // namespace vc::sync::github
