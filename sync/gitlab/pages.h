// Publishing a rendered workspace to GitLab Pages: the site's files written
// to one branch of a project as a single commit (nothing deleted), after the
// shared checks and stale-head guard, with the address
// GitLab Pages serves the project under.
//
// With an expected head, the commit is also guarded against a collaborator's
// commit after the check: each file it updates names its last commit as of
// the checked head, and GitLab's refusal of a file changed since then is the
// stale-head failure.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/pages.h"
#include "sync/gitlab/client.h"

namespace vc::sync::gitlab {

// "https://<namespace>.<domain>/" for the namespace's own site project
// ("<namespace>.<domain>"), else that address followed by the rest of the
// project path and "/"; empty when the owner or the name is blank.
std::string gitlab_pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain);

Result<OrderedJson> gitlab_pages_publish(const GitlabSettings &settings, const PagesPublishRequest &request);

}  // namespace vc::sync::gitlab
