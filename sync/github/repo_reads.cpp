/*
 * Reads a GitHub repository's facts, branch heads and files over the REST API, and writes single
 * files through the contents endpoint. Functions that take a client build the URL from checked,
 * encoded parts and send it; the `*_answer` functions turn a status and body into a result without
 * any request. A repository without commits is not an error here: its head is the marker
 * `kEmptyRepo`, which the bootstrap step looks for before it writes a first file. No state is kept
 * between calls.
 */
#include "sync/github/repo_reads.h"

#include "base/base64.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

// A repository without commits answers its refs with 409.
bool no_such_file(int status) { return status == 404 || status == 409; }

}  // namespace

// Both path parts are checked before anything is sent, so a bad name costs no request. 404 and 409
// are let through as answers because `branch_ref_answer` gives them their meaning.
Result<std::string> github_branch_head(const HttpClient &client, const GithubSettings &settings,
                                       std::string_view token, std::string_view owner, std::string_view repo,
                                       std::string_view branch) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const std::string branch_part, encode_subpath(branch, "branch"));
  const RestApi api = github_api(client, token);
  VC_TRY(const Answer answer, api.send(api.request("GET", settings.api_base + repo_part + "/git/ref/heads/" + branch_part),
                                       no_such_file));
  return branch_ref_answer(branch, answer.status, answer.body);
}

Result<std::string> branch_ref_answer(std::string_view branch, int status, std::string_view body) {
  // A success, not a failure: callers must compare the head with `kEmptyRepo` before using it as a
  // SHA.
  if (status == 409) return std::string(kEmptyRepo);
  if (auto failure = branch_answer_failure("GitHub", branch, status, body)) return std::move(*failure);
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitHub branch ref response JSON: " + parsed.error());
  // Expects the shape `{"object":{"sha":"abc"}}`, which gives `abc`. Valid JSON of another shape,
  // or with an empty SHA, ends in the error below, so an empty head is never returned.
  if (parsed->is_object()) {
    const auto object = parsed->find("object");
    if (object != parsed->end()) {
      auto sha = json_string_member(*object, "sha");
      if (sha && !sha->empty()) return std::move(*sha);
    }
  }
  return Error::unavailable("Failed to resolve repository HEAD SHA for branch `" + std::string(branch) + "`");
}

// Takes two requests, the repository and then the head of the branch in use. A missing branch
// therefore fails the whole call, while a repository without commits succeeds with the marker as
// head.
Result<RepoInfo> github_repo_info(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                                  std::string_view owner, std::string_view repo,
                                  const std::optional<std::string> &branch) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const OrderedJson answer, github_api(client, token).json("GET", settings.api_base + repo_part));
  RepoInfo info;
  info.default_branch = json_string_member(answer, "default_branch").value_or("main");
  if (answer.is_object()) {
    const auto flag = answer.find("private");
    // Only a JSON `true` counts as private; a missing or differently typed member reads as false.
    info.is_private = flag != answer.end() && flag->is_boolean() && flag->get<bool>();
  }
  info.branch = branch_in_use(branch, info.default_branch);
  VC_TRY(info.head_sha, github_branch_head(client, settings, token, owner, repo, info.branch));
  return info;
}

// Like `github_repo_info`, but an empty repository first gets a commit, so that a real head can be
// returned. `first_file` is called only in that case, and its failure ends the call before
// anything is written.
Result<RepoInfo> github_bootstrapped_repo_info(const HttpClient &client, const GithubSettings &settings,
                                               std::string_view token, std::string_view owner, std::string_view repo,
                                               const std::optional<std::string> &branch,
                                               const std::function<Result<RepoFileInput>()> &first_file,
                                               std::string_view message) {
  VC_TRY(RepoInfo info, github_repo_info(client, settings, token, owner, repo, branch));
  if (info.head_sha != kEmptyRepo) return info;
  VC_TRY(const RepoFileInput file, first_file());
  // No SHA is passed because the file can't exist yet.
  VC_TRY([[maybe_unused]] const OrderedJson put,
         github_put_file(client, settings, token, owner, repo, info.branch, file.path, file.content, message,
                         std::nullopt));
  // Asks for the branch just written by name, so the second read can't settle on a different
  // default. The default branch and the private flag stay as first read.
  VC_TRY(const RepoInfo after, github_repo_info(client, settings, token, owner, repo, info.branch));
  info.branch = after.branch;
  info.head_sha = after.head_sha;
  return info;
}

// An empty optional means that there is no such file, which includes a repository without commits.
// A large file takes a second request, for its blob.
Result<std::optional<std::string>> github_read_file(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo, std::string_view ref,
                                                    std::string_view path) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const std::string file_part, encode_subpath(path, "path"));
  const std::string url = settings.api_base + repo_part + "/contents/" + file_part + "?" + query_pair("ref", ref);
  const RestApi api = github_api(client, token);
  VC_TRY(const Answer answer, api.send(api.request("GET", url), no_such_file));
  VC_TRY(ContentsAnswer contents, contents_answer(path, answer.status, answer.body));
  if (!contents.large_blob) return std::move(contents.text);
  VC_TRY(const std::string sha_part, path_segment(*contents.large_blob, "blob"));
  VC_TRY(const Answer blob, api.send(api.request("GET", settings.api_base + repo_part + "/git/blobs/" + sha_part)));
  return blob_answer_text(path, blob.status, blob.body);
}

Result<ContentsAnswer> contents_answer(std::string_view path, int status, std::string_view body) {
  if (no_such_file(status)) return ContentsAnswer{};
  // Relies on `file_content_answer` failing for these statuses, since its error is taken without a
  // check.
  if (status < 200 || status > 299) return file_content_answer("GitHub", path, status, body).take_error();
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitHub file response JSON: " + parsed.error());
  // GitHub answers this way, with empty content, for files too large to inline. Reading on would
  // turn such a file into an empty text, so the SHA is handed back for the blob request.
  if (json_string_member(*parsed, "encoding") == "none") {
    auto sha = json_string_member(*parsed, "sha");
    if (!sha || sha->empty()) return Error::unavailable("GitHub did not return the blob of `" + std::string(path) + "`");
    return ContentsAnswer{std::nullopt, std::move(*sha)};
  }
  VC_TRY(std::optional<std::string> text, file_content_of("GitHub", *parsed));
  return ContentsAnswer{std::move(text), std::nullopt};
}

Result<std::optional<std::string>> blob_answer_text(std::string_view path, int status, std::string_view body) {
  return file_content_answer("GitHub", path, status, body);
}

// Without `sha` the API creates the file; to replace an existing one it needs the SHA of the blob
// being replaced.
Result<OrderedJson> github_put_file(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                                    std::string_view owner, std::string_view repo, std::string_view branch,
                                    std::string_view path, std::string_view content, std::string_view message,
                                    const std::optional<std::string> &sha) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const std::string file_part, encode_subpath(path, "path"));
  Json body = Json::object();
  body["message"] = std::string(message);
  // The endpoint takes the content as Base64, which also lets bytes that are not valid UTF-8
  // travel inside JSON.
  body["content"] = base64_encode(content);
  body["branch"] = std::string(branch);
  // Left out altogether when absent, not sent as null.
  if (sha) body["sha"] = *sha;
  return github_api(client, token).json("PUT", settings.api_base + repo_part + "/contents/" + file_part, body);
}

}  // namespace vc::sync::github
