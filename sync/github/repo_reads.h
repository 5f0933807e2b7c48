// Reads of a GitHub repository that the repository, sync and publishing
// commands build on: a branch's head commit, the repository's default branch
// and private flag, one text file at a ref, and one write through the
// contents API (the first file of an empty repository).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"

namespace vc::sync::github {

// The head of a repository without any commit.
inline constexpr std::string_view kEmptyRepo = "EMPTY_REPO";

struct RepoInfo {
  std::string default_branch;
  bool is_private = false;
  std::string branch;    // the branch whose head was resolved
  std::string head_sha;  // or kEmptyRepo
};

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

// How the answer to the branch-ref request and to the contents request
// (status and body) become the head SHA or the file's text.
Result<std::string> branch_ref_answer(std::string_view branch, int status, std::string_view body);
Result<std::optional<std::string>> file_answer_text(std::string_view path, int status, std::string_view body);

}  // namespace vc::sync::github
