#include "sync/gitlab/pages.h"

#include "base/text.h"
#include "sync/github/apply.h"
#include "sync/github/repo_commands.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/commit.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

// White space trimmed, then every leading and trailing "/" taken off.
std::string_view strip_slashes(std::string_view text) {
  text = trim_unicode(text);
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('/') - first + 1);
}

}  // namespace

std::string gitlab_pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain) {
  const std::string_view o = strip_slashes(owner);
  const std::string_view r = strip_slashes(repo);
  if (o.empty() || r.empty()) return {};
  std::string namespace_name;
  std::string path;
  std::size_t start = 0;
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
  if (ascii_lower(r) == ascii_lower(namespace_name) + "." + ascii_lower(pages_domain)) return site;
  return site + path + std::string(r) + "/";
}

Result<OrderedJson> gitlab_pages_publish(const GitlabSettings &settings, const github::PagesPublishRequest &request) {
  const std::string owner(trim_unicode(request.owner));
  const std::string repo(trim_unicode(request.repo));
  if (owner.empty() || repo.empty()) return Error::invalid_argument(std::string(github::kOwnerAndRepoRequired));
  if (request.files.empty()) return Error::invalid_argument("No files to publish");
  VC_TRY(const std::vector<RepoFileInput> files, github::normalize_publish_files(request.files));
  const std::string project = join_remote_path(owner, repo);

  VC_TRY(const GitlabToken token, gitlab_access_token(settings));
  VC_TRY(const HttpClient client, gitlab_client());
  VC_TRY(const GitlabProjectInfo info, gitlab_project_info(client, settings, token, project, request.branch));
  VC_TRY_STATUS(github::check_expected_head(info.head_sha, request.expected_head_sha));

  const auto trimmed = trim_optional_string(request.commit_message);
  const std::string message = trimmed && !trimmed->empty() ? *trimmed : "vellumcraft pages publish " + unix_stamp();
  std::optional<HeadGuard> guard;
  if (request.expected_head_sha) {
    guard = HeadGuard{info.head_sha, [expected = *request.expected_head_sha](const std::string &current) {
                        return github::stale_head_error(current, expected);
                      }};
  }
  VC_TRY(const std::string head,
         gitlab_commit_files(client, settings, token, project, info.branch, message, files, {}, guard));

  return github::pages_publish_json(info.default_branch, info.branch, head, files.size(),
                                    gitlab_pages_url(owner, repo, settings.pages_domain));
}

}  // namespace vc::sync::gitlab
