// Reads of a GitHub repository that the repository, sync and publishing
// commands build on: a branch's head commit, the repository's default branch
// and private flag, one text file at a ref, and one write through the
// contents API (the first file of an empty repository).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/core/preview.h"
#include "sync/core/repo.h"
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

// The head of a repository without any commit.
inline constexpr std::string_view kEmptyRepo = "EMPTY_REPO";

Result<std::string> github_branch_head(const HttpClient &client, const GithubSettings &settings,
                                       std::string_view token, std::string_view owner, std::string_view repo,
                                       std::string_view branch);

Result<RepoInfo> github_repo_info(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                                  std::string_view owner, std::string_view repo,
                                  const std::optional<std::string> &branch);

// The file's text, or none (no such file, empty repository, empty file).
Result<std::optional<std::string>> github_read_file(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo, std::string_view ref,
                                                    std::string_view path);

Result<OrderedJson> github_put_file(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                                    std::string_view owner, std::string_view repo, std::string_view branch,
                                    std::string_view path, std::string_view content, std::string_view message,
                                    const std::optional<std::string> &sha);

// The repository's record and the head of the branch in use. An empty
// repository first gets the file `first_file` gives as its first commit
// (with `message`) through the contents API, and its head is read again;
// the default branch stays the one first read.
Result<RepoInfo> github_bootstrapped_repo_info(const HttpClient &client, const GithubSettings &settings,
                                               std::string_view token, std::string_view owner, std::string_view repo,
                                               const std::optional<std::string> &branch,
                                               const std::function<Result<RepoFileInput>()> &first_file,
                                               std::string_view message);

// The reads of one repository for the shared workspace listing and preview.
class GithubRepo final : public RepoReader {
 public:
  GithubRepo(const HttpClient &client, const GithubSettings &settings, std::string_view token, const OwnerRepo &names)
      : client_(client), settings_(settings), token_(token), names_(names) {}
  Result<RepoInfo> info(const std::optional<std::string> &branch) const override {
    return github_repo_info(client_, settings_, token_, names_.owner, names_.repo, branch);
  }
  Result<std::optional<std::string>> read_file(std::string_view ref, std::string_view path) const override {
    return github_read_file(client_, settings_, token_, names_.owner, names_.repo, ref, path);
  }

 private:
  const HttpClient &client_;
  const GithubSettings &settings_;
  std::string_view token_;
  const OwnerRepo &names_;
};

// How the answer to the branch-ref request (status and body) becomes the
// head SHA.
Result<std::string> branch_ref_answer(std::string_view branch, int status, std::string_view body);

// What the contents request answered: the file's text (or none), or, for a
// file above 1 MB, the blob that holds it. GitHub answers such a file with
// empty content and the encoding "none"; its blob is read through the Git
// database instead (files up to 100 MB).
struct ContentsAnswer {
  std::optional<std::string> text;
  std::optional<std::string> large_blob;  // the blob's SHA
};
Result<ContentsAnswer> contents_answer(std::string_view path, int status, std::string_view body);
// The text of the blob answer (GET .../git/blobs/<sha>) of the file `path`.
Result<std::optional<std::string>> blob_answer_text(std::string_view path, int status, std::string_view body);

}  // namespace vc::sync::github
