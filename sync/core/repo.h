// The records of the repository commands both providers answer with (probe,
// branches, branch creation, accessible repositories, namespaces, repository
// creation), the reading of the repository answers they share (a branch's
// head, a file's text) and the argument checks they have in common.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vc::sync {

inline constexpr std::string_view kOwnerAndRepoRequired = "Owner and repo are required";

// The trimmed owner and repository name, or "Owner and repo are required"
// when either is blank.
struct OwnerRepo {
  std::string owner;
  std::string repo;
};
Result<OwnerRepo> owner_and_repo(std::string_view owner, std::string_view repo);

// The name of a repository to create: "Repository name is required" when
// blank, "Repository name is invalid" when it holds "/" or "\" or is "." or
// "..".
Status check_new_repo_name(std::string_view name);

// A repository's default branch, private flag and the head of the branch in
// use (the requested one, else the default branch).
struct RepoInfo {
  std::string default_branch;
  bool is_private = false;
  std::string branch;    // the branch whose head was resolved
  std::string head_sha;  // GitHub: "EMPTY_REPO" for a repository without a commit
};

// The branch a command works on: the requested one trimmed, else the default.
std::string branch_in_use(const std::optional<std::string> &requested, const std::string &default_branch);

// {ok, owner, repo, defaultBranch, headSha, isPrivate, message: null}.
OrderedJson probe_json(std::string_view owner, std::string_view repo, const RepoInfo &info);

struct BranchInfo {
  std::string name;
  std::string head_sha;
};
// The branches of one listing page whose name and head (read by `head`
// from an element) are not blank, in the page's order, as received.
std::vector<BranchInfo> branches_of_page(const OrderedJson &page, std::string (*head)(const OrderedJson &item));
// Stable, by name in byte order.
void sort_branches(std::vector<BranchInfo> &branches);
OrderedJson branches_json(const std::vector<BranchInfo> &branches);
// {ok, branch, headSha, defaultBranch}.
OrderedJson branch_created_json(std::string_view branch, std::string_view head, std::string_view default_branch);

struct AccessibleRepo {
  std::uint64_t id = 0;
  std::string owner;
  std::string name;
  std::optional<std::string> description;
  std::string default_branch;
};
struct AccessibleRepoPage {
  std::vector<AccessibleRepo> repos;
  std::optional<std::string> cursor;
};
OrderedJson accessible_page_json(const AccessibleRepoPage &page);

struct NamespaceItem {
  std::string id;
  std::string owner;
  std::string label;
  std::string kind;  // "personal", "organization" or "group"
};
// The personal namespace first, then the others by owner
// (compare_names_case_insensitive, stable), as a JSON array.
OrderedJson namespaces_json(NamespaceItem personal, std::vector<NamespaceItem> others);

// {ok, provider, owner, repo, defaultBranch, cloneUrl, webUrl, message}:
// the default branch from the created record's "default_branch" ("main"
// when missing), the clone address "<web_base>/<owner>/<repo>.git", the web
// address from the record's member `web_member` (or null).
OrderedJson repo_created_json(std::string_view provider, std::string_view web_base, std::string_view owner,
                              std::string_view repo, const OrderedJson &created, std::string_view web_member);

// The failure of a branch read: "Branch `<branch>` does not exist on
// <provider>" for 404, "Failed to resolve branch `<branch>` (<status>):
// <excerpt>" for another status outside 200..299; none otherwise.
std::optional<Error> branch_answer_failure(std::string_view provider, std::string_view branch, int status,
                                           std::string_view body);

// A file answer of <provider> ("GitHub", "GitLab") whose status is not one
// that means "no such file": "Failed to read `<path>` from <provider>
// (<status>): <excerpt>" outside 200..299; else the base64 `content` of the
// JSON answer, decoded, which must be UTF-8. Empty content gives none.
Result<std::optional<std::string>> file_content_answer(std::string_view provider, std::string_view path, int status,
                                                       std::string_view body);
// The same for an answer already parsed (status in 200..299).
Result<std::optional<std::string>> file_content_of(std::string_view provider, const OrderedJson &answer);

// The names of an issue's `labels` array: its strings and, with
// `named_objects`, the `name` of its objects.
std::vector<std::string> issue_label_names(const OrderedJson &issue, bool named_objects);

// An unsigned integer member of an answer, or `missing` as the message; the
// second form passes the failure of the request on.
Result<std::uint64_t> u64_answer(const OrderedJson &answer, std::string_view member, std::string_view missing);
Result<std::uint64_t> u64_answer(Result<OrderedJson> answer, std::string_view member, std::string_view missing);

}  // namespace vc::sync
