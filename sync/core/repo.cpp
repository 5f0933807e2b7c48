/*
 * Turns provider answers into plain records, and records into the JSON the commands return. The
 * functions keep no state between calls, and what differs between providers comes in as arguments:
 * a name for the messages, a function that reads a branch head, a flag for the form of labels. A
 * broken answer as a whole becomes an Error, while an unusable entry inside a branch or label list
 * is just left out.
 */
#include "sync/core/repo.h"

#include <algorithm>

#include "base/base64.h"
#include "base/http_client.h"
#include "base/text.h"
#include "sync/core/rest.h"
#include "sync/text_rules.h"

namespace vc::sync {
namespace {

// Where the first invalid UTF-8 sequence starts.
std::string utf8_error_description(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Remembers the start before next_code_point moves `i`, so the index does not depend on where
    // a failed call leaves it. For the bytes `a`, `b`, 0xFF the first two calls succeed and the
    // third fails with `at` = 2.
    const std::size_t at = i;
    char32_t c = 0;
    if (!next_code_point(bytes, i, c)) return "invalid utf-8 sequence from index " + std::to_string(at);
  }
  return "invalid utf-8";
}

}  // namespace

Result<OwnerRepo> owner_and_repo(std::string_view owner, std::string_view repo) {
  OwnerRepo out{std::string(trim_unicode(owner)), std::string(trim_unicode(repo))};
  if (out.owner.empty() || out.repo.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  return out;
}

Status check_new_repo_name(std::string_view name) {
  if (name.empty()) return Error::invalid_argument("Repository name is required");
  // The dots are compared with the whole name, so `.github` or `a..b` passes, while a slash or
  // backslash is refused at any position.
  if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..") {
    return Error::invalid_argument("Repository name is invalid");
  }
  return {};
}

std::string branch_in_use(const std::optional<std::string> &requested, const std::string &default_branch) {
  // A request of only whitespace trims to an empty view and so falls back to the default branch,
  // just as no request does. The view points into `requested` and is copied before returning.
  const std::string_view branch = requested ? trim_unicode(*requested) : std::string_view();
  return branch.empty() ? default_branch : std::string(branch);
}

OrderedJson probe_json(std::string_view owner, std::string_view repo, const RepoInfo &info) {
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["owner"] = std::string(owner);
  out["repo"] = std::string(repo);
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  out["isPrivate"] = info.is_private;
  out["message"] = nullptr;
  return out;
}

std::vector<BranchInfo> branches_of_page(const OrderedJson &page, std::string (*head)(const OrderedJson &item)) {
  std::vector<BranchInfo> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &item : page) {
    std::string name = json_string_member(item, "name").value_or("");
    // `head` is called for each element before anything is checked, so it has to cope with an
    // element of any shape and return a blank text when there is no head.
    std::string sha = head(item);
    // Trimming serves only this test; a name with outer whitespace is kept as it came.
    if (trim_unicode(name).empty() || trim_unicode(sha).empty()) continue;
    out.push_back({std::move(name), std::move(sha)});
  }
  return out;
}

void sort_branches(std::vector<BranchInfo> &branches) {
  std::stable_sort(branches.begin(), branches.end(),
                   [](const BranchInfo &a, const BranchInfo &b) { return a.name < b.name; });
}

OrderedJson branches_json(const std::vector<BranchInfo> &branches) {
  OrderedJson out = OrderedJson::array();
  for (const BranchInfo &b : branches) out.push_back({{"name", b.name}, {"headSha", b.head_sha}});
  return out;
}

OrderedJson branch_created_json(std::string_view branch, std::string_view head, std::string_view default_branch) {
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["branch"] = std::string(branch);
  out["headSha"] = std::string(head);
  out["defaultBranch"] = std::string(default_branch);
  return out;
}

OrderedJson accessible_page_json(const AccessibleRepoPage &page) {
  OrderedJson repos = OrderedJson::array();
  for (const AccessibleRepo &r : page.repos) {
    OrderedJson item = OrderedJson::object();
    item["id"] = r.id;
    item["owner"] = r.owner;
    item["name"] = r.name;
    // None is written as null, here and for `cursor` below, so the members are present in every
    // answer.
    item["description"] = r.description ? OrderedJson(*r.description) : OrderedJson(nullptr);
    item["defaultBranch"] = r.default_branch;
    item["checked"] = false;
    repos.push_back(std::move(item));
  }
  OrderedJson out = OrderedJson::object();
  out["repos"] = std::move(repos);
  out["cursor"] = page.cursor ? OrderedJson(*page.cursor) : OrderedJson(nullptr);
  return out;
}

OrderedJson namespaces_json(NamespaceItem personal, std::vector<NamespaceItem> others) {
  std::stable_sort(others.begin(), others.end(), [](const NamespaceItem &a, const NamespaceItem &b) {
    return compare_names_case_insensitive(a.owner, b.owner);
  });
  // Inserted after the sort; put in earlier, the personal namespace would be ordered among the
  // others by its owner.
  others.insert(others.begin(), std::move(personal));
  OrderedJson out = OrderedJson::array();
  for (const NamespaceItem &n : others) {
    out.push_back({{"id", n.id}, {"owner", n.owner}, {"label", n.label}, {"kind", n.kind}});
  }
  return out;
}

OrderedJson repo_created_json(std::string_view provider, std::string_view web_base, std::string_view owner,
                              std::string_view repo, const OrderedJson &created, std::string_view web_member) {
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["provider"] = std::string(provider);
  out["owner"] = std::string(owner);
  out["repo"] = std::string(repo);
  out["defaultBranch"] = json_string_member(created, "default_branch").value_or("main");
  // Joined from the arguments as they are, without escaping: base `B`, owner `g/s` and repo `r`
  // give `B/g/s/r.git`. A `web_base` ending in a slash would double it.
  out["cloneUrl"] = std::string(web_base) + "/" + std::string(owner) + "/" + std::string(repo) + ".git";
  const auto web = json_string_member(created, web_member);
  out["webUrl"] = web ? OrderedJson(*web) : OrderedJson(nullptr);
  out["message"] = "Repository created";
  return out;
}

std::optional<Error> branch_answer_failure(std::string_view provider, std::string_view branch, int status,
                                           std::string_view body) {
  // Tested ahead of the range check, which would otherwise catch 404 too and report it as a
  // general failure. A redirect status that gets this far counts as a failure as well.
  if (status == 404) {
    return Error::not_found("Branch `" + std::string(branch) + "` does not exist on " + std::string(provider));
  }
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "Failed to resolve branch `" + std::string(branch) + "` (" +
                                                    std::to_string(status) + "): " + error_body_excerpt(body)};
  }
  return std::nullopt;
}

Result<std::optional<std::string>> file_content_answer(std::string_view provider, std::string_view path, int status,
                                                       std::string_view body) {
  const std::string name(provider);
  // The status is judged before the body is parsed, so an error page that is not JSON is reported
  // with its status and not as a parse failure.
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "Failed to read `" + std::string(path) + "` from " + name + " (" +
                                                    std::to_string(status) + "): " + error_body_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse " + name + " file response JSON: " + parsed.error());
  return file_content_of(provider, *parsed);
}

Result<std::optional<std::string>> file_content_of(std::string_view provider, const OrderedJson &answer) {
  const std::string name(provider);
  std::string content = json_string_member(answer, "content").value_or("");
  // Base64 in an answer may be broken into lines, so the breaks go before decoding: `aGVs\nbG8=`
  // becomes `aGVsbG8=`, which is `hello`. Since this precedes the empty check, content of line
  // breaks alone also gives none.
  std::erase(content, '\n');
  if (content.empty()) return std::optional<std::string>();
  auto decoded = base64_decode(content);
  if (!decoded.ok()) return Error::unavailable("Failed to decode " + name + " file base64 content: " + decoded.error());
  // The error kinds differ on purpose of the caller's handling: undecodable base64 above is a bad
  // answer (unavailable), whereas bytes that decode but are not UTF-8 are a property of the file
  // (invalid argument).
  if (!is_valid_utf8(*decoded)) {
    return Error::invalid_argument(name + " file content is not valid UTF-8: " + utf8_error_description(*decoded));
  }
  return std::optional<std::string>(std::move(decoded).value());
}

std::vector<std::string> issue_label_names(const OrderedJson &issue, bool named_objects) {
  std::vector<std::string> names;
  if (!issue.is_object()) return names;
  const auto labels = issue.find("labels");
  if (labels == issue.end() || !labels->is_array()) return names;
  for (const OrderedJson &label : *labels) {
    // Both forms may appear in one array: `["bug", {"name": "ui"}]` gives `bug` and `ui` with
    // `named_objects`, and `bug` alone without it.
    if (label.is_string()) {
      names.push_back(label.get<std::string>());
    } else if (auto name = named_objects ? json_string_member(label, "name") : std::nullopt) {
      names.push_back(std::move(*name));
    }
  }
  return names;
}

Result<std::uint64_t> u64_answer(const OrderedJson &answer, std::string_view member, std::string_view missing) {
  // Tests whether a value is present, not what it is, so 0 is returned as a valid number.
  if (auto value = json_u64_member(answer, member)) return *value;
  return Error::unavailable(std::string(missing));
}

Result<std::uint64_t> u64_answer(Result<OrderedJson> answer, std::string_view member, std::string_view missing) {
  // Once unwrapped, `value` is a plain OrderedJson, so the call below picks the overload above and
  // does not recurse.
  VC_TRY(const OrderedJson value, std::move(answer));
  return u64_answer(value, member, missing);
}

}  // namespace vc::sync
