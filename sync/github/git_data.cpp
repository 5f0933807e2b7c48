/*
 * Turns a set of file changes into one commit on GitHub, where each request needs the SHA returned
 * by the one before it. github_commit_files runs the chain from the head's tree to the branch
 * move, and the first failure ends it. Blobs, trees and commits made before a failure are not
 * reachable from the branch, because only the last step touches it. The functions ending in
 * `_body` and `_answer` send nothing; they hold the JSON shapes and the reading of answers, apart
 * from the requests.
 */
#include "sync/github/git_data.h"

#include "base/text.h"
#include "sync/github/repo_reads.h"
#include "sync/text_rules.h"

namespace vc::sync::github {

// An answer that is not an object, a `tree` given as text and a `sha` that is empty or not a
// string all end in the same error, so callers never receive an empty SHA from here.
Result<std::string> base_tree_answer(const OrderedJson &answer) {
  if (answer.is_object()) {
    const auto tree = answer.find("tree");
    if (tree != answer.end()) {
      auto sha = json_string_member(*tree, "sha");
      if (sha && !sha->empty()) return std::move(*sha);
    }
  }
  return Error::unavailable("Failed to resolve base tree SHA");
}

// Blob, tree and commit answers share this reader; `missing` lets the caller say which object was
// not returned.
Result<std::string> sha_answer(const OrderedJson &answer, std::string_view missing) {
  auto sha = json_string_member(answer, "sha");
  if (sha && !sha->empty()) return std::move(*sha);
  return Error::unavailable(std::string(missing));
}

Result<std::string> github_base_tree(const HttpClient &client, const GithubSettings &settings,
                                     std::string_view token, std::string_view owner, std::string_view repo,
                                     std::string_view commit_sha) {
  // Decided before the owner and repo are even checked, as there is no commit to look up. The
  // empty text travels on to tree_request_body, which then leaves out `base_tree`.
  if (commit_sha == kEmptyRepo) return std::string();
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  const std::string url = settings.api_base + repo_part + "/git/commits/" + encode_path_component(commit_sha);
  VC_TRY(const OrderedJson answer, github_request_json(client, token, "GET", url, std::nullopt));
  return base_tree_answer(answer);
}

Json tree_request_body(std::string_view base_tree, const std::vector<std::pair<std::string, std::string>> &written,
                       const std::vector<std::string> &delete_paths) {
  Json entries = Json::array();
  for (const auto &[path, sha] : written) {
    // Mode 100644 is a regular, non-executable file, whatever mode the path had before.
    entries.push_back({{"mode", "100644"}, {"path", path}, {"sha", sha}, {"type", "blob"}});
  }
  for (const std::string &given : delete_paths) {
    // The trimmed view points into `given`, so the entry below takes its own copy.
    const std::string_view path = trim_unicode(given);
    if (path.empty()) continue;
    // A null `sha` is how GitHub's tree endpoint is told to remove a path from the base tree.
    entries.push_back({{"mode", "100644"}, {"path", std::string(path)}, {"sha", nullptr}, {"type", "blob"}});
  }
  Json body = Json::object();
  // With a base tree GitHub keeps the paths not named in the entries. Without one the new tree
  // holds the entries alone, which is right only when there is nothing to build on.
  if (!base_tree.empty()) body["base_tree"] = std::string(base_tree);
  body["tree"] = std::move(entries);
  return body;
}

Result<std::string> github_create_tree(const HttpClient &client, const GithubSettings &settings,
                                       std::string_view token, std::string_view owner, std::string_view repo,
                                       std::string_view base_tree, const std::vector<RepoFileInput> &files,
                                       const std::vector<std::string> &delete_paths) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  const std::string blobs_url = settings.api_base + repo_part + "/git/blobs";
  std::vector<std::pair<std::string, std::string>> written;
  written.reserve(files.size());
  // The blobs must exist before the tree can name them by SHA. A failed upload returns at once, so
  // no tree is requested with a file left out.
  for (const RepoFileInput &file : files) {
    Json blob = Json::object();
    blob["content"] = file.content;
    // GitHub takes `content` as literal text under this encoding, not as Base64.
    blob["encoding"] = "utf-8";
    VC_TRY(const OrderedJson answer, github_request_json(client, token, "POST", blobs_url, blob));
    VC_TRY(std::string sha, sha_answer(answer, "GitHub did not return blob SHA"));
    written.emplace_back(file.path, std::move(sha));
  }
  VC_TRY(const OrderedJson answer,
         github_request_json(client, token, "POST", settings.api_base + repo_part + "/git/trees",
                             tree_request_body(base_tree, written, delete_paths)));
  return sha_answer(answer, "GitHub did not return new tree SHA");
}

Json commit_request_body(std::string_view message, std::string_view tree_sha, std::string_view parent_sha) {
  Json parents = Json::array();
  // The parent is what later lets the branch move without force: GitHub accepts the move only if
  // the new commit descends from the branch's current tip.
  if (!parent_sha.empty() && parent_sha != kEmptyRepo) parents.push_back(std::string(parent_sha));
  Json body = Json::object();
  body["message"] = std::string(message);
  body["parents"] = std::move(parents);
  body["tree"] = std::string(tree_sha);
  return body;
}

Result<std::string> github_create_commit(const HttpClient &client, const GithubSettings &settings,
                                         std::string_view token, std::string_view owner, std::string_view repo,
                                         std::string_view message, std::string_view tree_sha,
                                         std::string_view parent_sha) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const OrderedJson answer,
         github_request_json(client, token, "POST", settings.api_base + repo_part + "/git/commits",
                             commit_request_body(message, tree_sha, parent_sha)));
  return sha_answer(answer, "GitHub did not return new commit SHA");
}

// Any 2xx counts as moved, whatever the body says. Otherwise the HTTP status picks the error code
// and the body supplies the detail.
Status update_ref_answer(std::string_view branch, int status, std::string_view body) {
  if (status >= 200 && status <= 299) return {};
  // The body by an excerpt: it can be any size. A body that cannot be read
  // leaves nothing after the colon.
  return Error{http_status_error_code(status),
               "Failed to update GitHub ref (" + std::string(branch) + "): " + text_excerpt(body, kErrorExcerptBytes)};
}

// Uses the client directly instead of github_request_json because the status decides what follows:
// 404 leads to creating the branch, other failures to an error naming it.
Status github_update_ref(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                         std::string_view owner, std::string_view repo, std::string_view branch,
                         std::string_view commit_sha) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  // Encoded for the URL only; the creation body below takes the branch as given. The slash in
  // "site/pages" stays a separator.
  VC_TRY(const std::string branch_part, encode_subpath(branch, "branch"));
  Json update = Json::object();
  update["force"] = false;
  update["sha"] = std::string(commit_sha);
  HttpRequest request = github_request("PATCH", settings.api_base + repo_part + "/git/refs/heads/" + branch_part, token);
  set_json_body(request, update);
  // A body that cannot be read leaves the text read so far (often nothing).
  Answer answer;
  bool head_arrived = false;
  HttpResponseHandler handler;
  handler.on_head = [&](const HttpResponseHead &head) -> Status {
    // Separates a server that answered from a request that got nowhere. Without it, a status that
    // was never set would be judged as an answer.
    head_arrived = true;
    answer.status = head.status;
    return {};
  };
  handler.on_data = [&](std::string_view chunk) -> Status {
    answer.body.append(chunk);
    return {};
  };
  auto sent = client.send(request, handler);
  if (!head_arrived) {
    if (sent.ok()) return Error::unavailable("GitHub API request failed: no response");
    // With no answer there is no status to map, so the client's own code is passed on, except that
    // an internal error is reported as unavailable.
    const Error &cause = sent.failure();
    return Error{cause.code == ErrorCode::kInternal ? ErrorCode::kUnavailable : cause.code,
                 "GitHub API request failed: " + cause.message};
  }
  // A connection lost after the head drops the partial body but keeps the status. A cut-off 422 is
  // still a refusal with nothing after the colon, and a cut-off 404 still creates the branch.
  if (!sent.ok()) answer.body.clear();
  if (answer.status == 404) {
    Json create = Json::object();
    // This endpoint wants the full reference name, so "main" becomes "refs/heads/main".
    create["ref"] = "refs/heads/" + std::string(branch);
    create["sha"] = std::string(commit_sha);
    VC_TRY([[maybe_unused]] const OrderedJson created,
           github_request_json(client, token, "POST", settings.api_base + repo_part + "/git/refs", create));
    return {};
  }
  return update_ref_answer(branch, answer.status, answer.body);
}

// The same `info.head_sha` serves as base tree and as parent, and it has to. A tree built on an
// older head under a newer parent would silently undo the changes between them. The SHA is
// returned only after the branch has moved.
Result<std::string> github_commit_files(const HttpClient &client, const GithubSettings &settings,
                                        std::string_view token, std::string_view owner, std::string_view repo,
                                        const RepoInfo &info, std::string_view message,
                                        const std::vector<RepoFileInput> &files,
                                        const std::vector<std::string> &deletions) {
  VC_TRY(const std::string base_tree, github_base_tree(client, settings, token, owner, repo, info.head_sha));
  VC_TRY(const std::string tree, github_create_tree(client, settings, token, owner, repo, base_tree, files, deletions));
  VC_TRY(const std::string commit,
         github_create_commit(client, settings, token, owner, repo, message, tree, info.head_sha));
  VC_TRY_STATUS(github_update_ref(client, settings, token, owner, repo, info.branch, commit));
  return commit;
}

}  // namespace vc::sync::github
