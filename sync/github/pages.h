// Publishing a rendered workspace to GitHub Pages: the site's files written
// to one branch as a single commit on top of its tree (nothing deleted),
// after the same stale-head guard as the sync apply, with the address the
// site is served under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

inline constexpr std::uint64_t kPagesPayloadLimit = 8388608;
inline constexpr std::string_view kPagesBootstrapMessage = "Initial GitHub Pages bootstrap";

struct PagesPublishRequest {
  std::string owner;
  std::string repo;
  std::optional<std::string> branch;
  std::optional<std::string> commit_message;
  std::vector<RepoFileInput> files;
  std::optional<std::string> expected_head_sha;
};

// The files with normalised paths, checked for empty, "." and ".."
// segments, repeats and the total size; no request.
Result<std::vector<RepoFileInput>> normalize_publish_files(const std::vector<RepoFileInput> &files);

// "https://<owner>.<domain>/" for the owner's site repository, else that
// address followed by "<repo>/".
std::string pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain);

// The answer of a publish: ok, defaultBranch, branch, headSha, changedFiles
// and pagesUrl.
OrderedJson pages_publish_json(std::string_view default_branch, std::string_view branch, std::string_view head_sha,
                               std::size_t changed_files, std::string_view site_url);

Result<OrderedJson> github_pages_publish(const GithubSettings &settings, const PagesPublishRequest &request);

}  // namespace vc::sync::github
