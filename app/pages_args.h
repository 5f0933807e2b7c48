// The arguments of a Pages publish, read alike for GitHub and GitLab.
#pragma once

#include "app/args.h"
#include "sync/core/pages.h"

namespace vc::app {

// owner, repo, branch, commitMessage, files and expectedHeadSha.
Result<sync::PagesPublishRequest> read_pages_publish_request(const Args &args);

}  // namespace vc::app
