/*
 * Publishes a set of files to one branch of a GitLab project and reports the address the site is
 * served under. The request is checked first, then a session is opened, the branch and its head
 * are read, the head is compared and the commit is made; a failure at one step returns before the
 * next. The address is worked out from the owner, name and configured domain alone, without asking
 * GitLab.
 */
#include "sync/gitlab/pages.h"

#include "base/text.h"
#include "sync/core/apply.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/commit.h"
#include "sync/gitlab/repo_reads.h"

namespace vc::sync::gitlab {

std::string gitlab_pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain) {
  const std::string_view o = strip_slashes(owner);
  const std::string_view r = strip_slashes(repo);
  if (o.empty() || r.empty()) return {};
  std::string namespace_name;
  std::string path;
  std::size_t start = 0;
  // The first non-blank segment is the namespace and later ones form the path, so "group/ /sub"
  // gives "group" and "sub/".
  while (start <= o.size()) {
    const std::size_t slash = o.find('/', start);
    const std::string_view segment =
        trim_unicode(o.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (!segment.empty()) {
      if (namespace_name.empty()) {
        namespace_name = segment;
      } else {
        path += std::string(segment) + "/";
      }
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (namespace_name.empty()) return {};
  const std::string site = "https://" + namespace_name + "." + std::string(pages_domain) + "/";
  // Case is folded only for the comparison: the address keeps the owner's spelling.
  if (ascii_lower(r) == ascii_lower(namespace_name) + "." + ascii_lower(pages_domain)) return site;
  return site + path + std::string(r) + "/";
}

Result<OrderedJson> gitlab_pages_publish(const GitlabSettings &settings, const PagesPublishRequest &request) {
  VC_TRY(const PublishPayload payload, publish_payload(request));
  const std::string project = join_remote_path(payload.owner, payload.repo);
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  VC_TRY(const RepoInfo info, gitlab_project_info(session.client, settings, session.token, project, request.branch));
  VC_TRY_STATUS(check_expected_head(info.head_sha, request.expected_head_sha));
  std::optional<HeadGuard> guard;
  if (request.expected_head_sha) {
    // The expected head is captured by copy; the error names it beside the head handed to the
    // callback.
    guard = HeadGuard{info.head_sha, [expected = *request.expected_head_sha](const std::string &current) {
                        return stale_head_error(current, expected);
                      }};
  }
  VC_TRY(const std::string head, gitlab_commit_files(session.client, settings, session.token, project, info.branch,
                                                     publish_commit_message(request.commit_message), payload.files,
                                                     {}, guard));
  return pages_publish_json(info.default_branch, info.branch, head, payload.files.size(),
                            gitlab_pages_url(payload.owner, payload.repo, settings.pages_domain));
}

}  // namespace vc::sync::gitlab
