// One commit written through GitHub's Git database endpoints, without a
// local repository: the base tree of the branch head, a blob per file and a
// tree on top of the base tree (with deletions), the commit object, and the
// branch move. The move is a fast-forward only, so a branch that gained a
// commit after it was read refuses the move instead of losing that commit.
// Used by the sync apply and by Pages publishing, in this order, each step
// awaited before the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/core/repo.h"
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

// The tree SHA of the commit; the empty text for an empty repository's
// marker head, without a request.
Result<std::string> github_base_tree(const HttpClient &client, const GithubSettings &settings,
                                     std::string_view token, std::string_view owner, std::string_view repo,
                                     std::string_view commit_sha);

// Uploads every file as a blob (one request each, in order), then creates
// the tree: written files first (paths as given), then the deletions
// (trimmed, blanks skipped). An empty base tree sends no `base_tree`.
Result<std::string> github_create_tree(const HttpClient &client, const GithubSettings &settings,
                                       std::string_view token, std::string_view owner, std::string_view repo,
                                       std::string_view base_tree, const std::vector<RepoFileInput> &files,
                                       const std::vector<std::string> &delete_paths);

// A root commit when the parent is empty or the empty-repository marker.
Result<std::string> github_create_commit(const HttpClient &client, const GithubSettings &settings,
                                         std::string_view token, std::string_view owner, std::string_view repo,
                                         std::string_view message, std::string_view tree_sha,
                                         std::string_view parent_sha);

// Moves the branch to the commit (force false); a missing branch (404) is
// created.
Status github_update_ref(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                         std::string_view owner, std::string_view repo, std::string_view branch,
                         std::string_view commit_sha);

// The four steps in order: the files and deletions as one commit on top of
// the head in `info`, and its branch moved there. Gives the commit's SHA.
Result<std::string> github_commit_files(const HttpClient &client, const GithubSettings &settings,
                                        std::string_view token, std::string_view owner, std::string_view repo,
                                        const RepoInfo &info, std::string_view message,
                                        const std::vector<RepoFileInput> &files,
                                        const std::vector<std::string> &deletions);

// How the answers are read (no request).
Result<std::string> base_tree_answer(const OrderedJson &answer);
// The non-empty `sha` of an answer, or `missing` as the message.
Result<std::string> sha_answer(const OrderedJson &answer, std::string_view missing);
// The request bodies.
Json tree_request_body(std::string_view base_tree, const std::vector<std::pair<std::string, std::string>> &written,
                       const std::vector<std::string> &delete_paths);
Json commit_request_body(std::string_view message, std::string_view tree_sha, std::string_view parent_sha);
// The outcome of a reference update answered with `status` (not 404).
Status update_ref_answer(std::string_view branch, int status, std::string_view body);

}  // namespace vc::sync::github
