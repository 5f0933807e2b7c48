// Publishing a rendered workspace to the provider's pages as both providers
// do it: the request, the rules of its files (normalised paths, no empty,
// "." or ".." segment, no repeat, a bound on the total size), the commit
// message and the answer. Nothing is deleted on the branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/records.h"

namespace vc::sync {

inline constexpr std::uint64_t kPagesPayloadLimit = 8388608;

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

// The checks of a publish before any request, in order: owner and repo
// ("Owner and repo are required"), files ("No files to publish"), then
// normalize_publish_files. Gives the trimmed names and the files.
struct PublishPayload {
  std::string owner;
  std::string repo;
  std::vector<RepoFileInput> files;
};
Result<PublishPayload> publish_payload(const PagesPublishRequest &request);

// The given message trimmed, else "vellumcraft pages publish unix-<s>".
std::string publish_commit_message(const std::optional<std::string> &given);

// The answer of a publish: ok, defaultBranch, branch, headSha, changedFiles
// and pagesUrl.
OrderedJson pages_publish_json(std::string_view default_branch, std::string_view branch, std::string_view head_sha,
                               std::size_t changed_files, std::string_view site_url);

}  // namespace vc::sync
