// Publishing a rendered workspace to GitHub Pages: the site's files written
// to one branch as a single commit on top of its tree (nothing deleted),
// after the same stale-head guard as the sync apply, with the address the
// site is served under.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/pages.h"
#include "sync/github/client.h"

namespace vc::sync::github {

inline constexpr std::string_view kPagesBootstrapMessage = "Initial GitHub Pages bootstrap";

// "https://<owner>.<domain>/" for the owner's site repository, else that
// address followed by "<repo>/".
std::string pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain);

Result<OrderedJson> github_pages_publish(const GithubSettings &settings, const PagesPublishRequest &request);

}  // namespace vc::sync::github
