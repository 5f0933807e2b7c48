#include "sync/github/pages.h"

#include <limits>
#include <unordered_set>

#include "base/text.h"
#include "sync/github/apply.h"
#include "sync/github/auth.h"
#include "sync/github/git_data.h"
#include "sync/github/repo_commands.h"
#include "sync/github/repo_reads.h"
#include "sync/text_rules.h"

namespace vc::sync::github {

Result<std::vector<RepoFileInput>> normalize_publish_files(const std::vector<RepoFileInput> &files) {
  std::vector<RepoFileInput> out;
  out.reserve(files.size());
  std::unordered_set<std::string> seen;
  seen.reserve(files.size());
  std::uint64_t total = 0;
  for (const RepoFileInput &file : files) {
    std::string path(trim_unicode(file.path));
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string::npos) return Error::invalid_argument("File path is empty");
    path = path.substr(first, path.find_last_not_of('/') - first + 1);
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (segment.empty() || segment == "." || segment == "..") {
        return Error::invalid_argument("Invalid file path segment: `" + segment + "`");
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (!seen.insert(path).second) return Error::invalid_argument("Duplicate file path in publish payload: " + path);
    const std::uint64_t size = file.content.size();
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

std::string pages_url(std::string_view owner, std::string_view repo, std::string_view pages_domain) {
  const std::string site = "https://" + std::string(owner) + "." + std::string(pages_domain) + "/";
  if (ascii_lower(repo) == ascii_lower(owner) + "." + ascii_lower(pages_domain)) return site;
  return site + std::string(repo) + "/";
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

Result<OrderedJson> github_pages_publish(const GithubSettings &settings, const PagesPublishRequest &request) {
  const std::string owner(trim_unicode(request.owner));
  const std::string repo(trim_unicode(request.repo));
  if (owner.empty() || repo.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  if (request.files.empty()) return Error::invalid_argument("No files to publish");
  VC_TRY(const std::vector<RepoFileInput> files, normalize_publish_files(request.files));

  VC_TRY(const ProviderCredential credential, require_github_credential());
  VC_TRY(const HttpClient client, github_client());
  const std::string &token = credential.token;
  VC_TRY(RepoInfo info, github_repo_info(client, settings, token, owner, repo, request.branch));
  const std::string default_branch = info.default_branch;

  if (info.head_sha == kEmptyRepo) {
    const RepoFileInput *chosen = &files.front();
    for (const RepoFileInput &file : files) {
      if (file.path.ends_with("README.md")) {
        chosen = &file;
        break;
      }
    }
    VC_TRY([[maybe_unused]] const OrderedJson put,
           github_put_file(client, settings, token, owner, repo, info.branch, chosen->path, chosen->content,
                           kPagesBootstrapMessage, std::nullopt));
    VC_TRY(const RepoInfo after, github_repo_info(client, settings, token, owner, repo, info.branch));
    info.branch = after.branch;
    info.head_sha = after.head_sha;
  }

  VC_TRY_STATUS(check_expected_head(info.head_sha, request.expected_head_sha));

  VC_TRY(const std::string base_tree, github_base_tree(client, settings, token, owner, repo, info.head_sha));
  VC_TRY(const std::string tree, github_create_tree(client, settings, token, owner, repo, base_tree, files, {}));
  const auto trimmed = trim_optional_string(request.commit_message);
  const std::string message =
      trimmed && !trimmed->empty() ? *trimmed : "vellumcraft pages publish " + unix_stamp();
  VC_TRY(const std::string commit,
         github_create_commit(client, settings, token, owner, repo, message, tree, info.head_sha));
  VC_TRY_STATUS(github_update_ref(client, settings, token, owner, repo, info.branch, commit));

  return pages_publish_json(default_branch, info.branch, commit, files.size(),
                            pages_url(owner, repo, settings.pages_domain));
}

}  // namespace vc::sync::github
