/*
 * Checks the input of a pages publish and builds its commit message and answer, without sending a
 * request. publish_payload checks the names, then that there are files, and hands these to
 * normalize_publish_files, which gives cleaned copies or the first error met. The total size is
 * judged after the loop, so a bad path is reported ahead of a payload that is too large.
 */
#include "sync/core/pages.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "base/text.h"
#include "sync/core/repo.h"
#include "sync/text_rules.h"

namespace vc::sync {

Result<std::vector<RepoFileInput>> normalize_publish_files(const std::vector<RepoFileInput> &files) {
  std::vector<RepoFileInput> out;
  out.reserve(files.size());
  std::unordered_set<std::string> seen;
  seen.reserve(files.size());
  std::uint64_t total = 0;
  for (const RepoFileInput &file : files) {
    std::string path(trim_unicode(file.path));
    // Done before slashes are stripped and segments split, so that `..\x` is caught as a `..`
    // segment and `a\b` as a repeat of `a/b`.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string::npos) return Error::invalid_argument("File path is empty");
    path = path.substr(first, path.find_last_not_of('/') - first + 1);
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      // The ends are already stripped, so an empty segment here comes from a doubled slash inside
      // the path.
      if (segment.empty() || segment == "." || segment == "..") {
        return Error::invalid_argument("Invalid file path segment: `" + segment + "`");
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // Compares normalised paths byte by byte, so names that differ only in case are separate
    // files.
    if (!seen.insert(path).second) return Error::invalid_argument("Duplicate file path in publish payload: " + path);
    const std::uint64_t size = file.content.size();
    // Stops at the largest 64-bit value instead of wrapping, since a wrapped total could come out
    // small and pass the limit below.
    total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + size;
    out.push_back({std::move(path), file.content});
  }
  if (total > kPagesPayloadLimit) {
    return Error::resource_exhausted("Publish payload too large (" + std::to_string(total) + " bytes). Limit is " +
                                     std::to_string(kPagesPayloadLimit) + " bytes.");
  }
  return out;
}

Result<PublishPayload> publish_payload(const PagesPublishRequest &request) {
  VC_TRY(OwnerRepo names, owner_and_repo(request.owner, request.repo));
  if (request.files.empty()) return Error::invalid_argument("No files to publish");
  VC_TRY(std::vector<RepoFileInput> files, normalize_publish_files(request.files));
  return PublishPayload{std::move(names.owner), std::move(names.repo), std::move(files)};
}

std::string publish_commit_message(const std::optional<std::string> &given) {
  // An absent message and one left empty by trimming both get the stamped default.
  const auto trimmed = trim_optional_string(given);
  return trimmed && !trimmed->empty() ? *trimmed : "vellumcraft pages publish " + unix_stamp();
}

OrderedJson pages_publish_json(std::string_view default_branch, std::string_view branch, std::string_view head_sha,
                               std::size_t changed_files, std::string_view site_url) {
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = std::string(default_branch);
  out["branch"] = std::string(branch);
  out["headSha"] = std::string(head_sha);
  out["changedFiles"] = static_cast<std::uint64_t>(changed_files);
  out["pagesUrl"] = std::string(site_url);
  return out;
}

}  // namespace vc::sync
