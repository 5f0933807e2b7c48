// Publishing a rendered workspace to GitLab Pages: the site's files written
// to one branch of a project as a single commit (nothing deleted), after the
// same checks and stale-head guard as the GitHub publish, with the address
// GitLab Pages serves the project under.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/github/pages.h"
#include "sync/gitlab/client.h"
#include "sync/records.h"

namespace vc::sync::gitlab {

// The one commit of the publish: the files written to the branch with the
// message, giving the new commit's id.
struct PagesCommit {
  std::string project;  // "owner/repo"
  std::string branch;
  std::string message;
  std::vector<RepoFileInput> files;
};
using CommitPagesFiles =
    std::function<Result<std::string>(const HttpClient &client, const GitlabToken &token, const PagesCommit &commit)>;

// "https://<namespace>.<domain>/" for the namespace's own site project
// ("<namespace>.<domain>"), else that address followed by the rest of the
// project path and "/"; empty when the owner or the name is blank.
std::string gitlab_pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain);

Result<OrderedJson> gitlab_pages_publish(const GitlabSettings &settings, const github::PagesPublishRequest &request,
                                         const CommitPagesFiles &commit);

}  // namespace vc::sync::gitlab
