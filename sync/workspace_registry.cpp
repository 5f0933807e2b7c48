/*
 * Normalises the folders that sync works in and turns the text of `workspaces.json` into a
 * registry. Folder arguments are trimmed, given a default when blank, and then checked segment by
 * segment; a folder that fails is an error. The registry reader is more lenient: it skips entries
 * it cannot use, fills in missing names and folders, and marks an entry whose folder fails the
 * same check instead of dropping it. Callers of the readers have to tell apart an error, an empty
 * result and a value.
 */
#include "sync/workspace_registry.h"

#include "base/text.h"
#include "sync/text_rules.h"

namespace vc::sync {
namespace {

// The result is a view into the argument, so the text behind it must outlive it.
std::string_view strip_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

constexpr std::string_view kFolderRule =
    "use a folder inside the repository, without empty, `.` or `..` segments, a leading `/` or backslashes";

Error unsafe_folder(std::string_view what, std::string_view value) {
  return Error::invalid_argument("Invalid " + std::string(what) + " `" + std::string(value) + "`: " +
                                 std::string(kFolderRule));
}

// Expects an object. A value of another type, such as "true" or 1, reads as absent.
std::optional<bool> boolean_member(const Json &object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

bool is_safe_repo_folder(std::string_view root) {
  if (root.empty() || root.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = root.find('/', start);
    const std::string_view segment =
        root.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Whole segments are compared, so `a..b` passes while `a/../b` does not. A leading, trailing
    // or doubled slash shows up as an empty segment, which is why callers strip the slashes they
    // tolerate first.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<std::string> normalize_repo_root(const std::optional<std::string> &repo_root) {
  const std::string_view given = repo_root ? std::string_view(*repo_root) : kDefaultRepoRoot;
  std::string root(strip_slashes(trim_unicode(given)));
  // Blank text and text made only of slashes end up here and mean the default folder. ` /docs/ `
  // becomes `docs`.
  if (root.empty()) return std::string(kDefaultRepoRoot);
  if (!is_safe_repo_folder(root)) return unsafe_folder("repoRoot", trim_unicode(given));
  return root;
}

std::string_view without_trailing_slashes(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return root;
}

Result<std::string> normalize_remote_root(const std::optional<std::string> &remote_root) {
  const std::string_view given = remote_root ? trim_unicode(*remote_root) : kDefaultRepoRoot;
  if (given.empty()) return std::string(kDefaultRepoRoot);
  // Only trailing slashes are forgiven here: `/docs` is refused, and `/` shrinks to nothing and is
  // refused too, whereas normalize_repo_root accepts both.
  const std::string_view root = without_trailing_slashes(given);
  if (!is_safe_repo_folder(root)) return unsafe_folder("remoteRoot", given);
  return std::string(root);
}

namespace {

Result<std::optional<Json>> read_sync_json(std::string_view text, std::string_view path) {
  auto parsed = parse_json(text);
  if (parsed.ok()) return std::optional<Json>(std::move(parsed).value());
  // Only JSON nested too deeply is reported as an error, with the path added to the message. Other
  // malformed text gives an empty optional, as if there were no file.
  if (is_json_too_deep(parsed.failure())) {
    return parsed.failure().with_message("Failed to read `" + std::string(path) + "`: " + parsed.error());
  }
  return std::optional<Json>();
}

}  // namespace

Result<std::optional<Json>> read_remote_sync_json(const std::optional<std::string> &text, std::string_view path) {
  // Absent text is a success with an empty optional, while a file holding the JSON value null
  // gives an optional that contains a null.
  if (!text) return std::optional<Json>();
  return read_sync_json(*text, path);
}

Result<std::optional<WorkspaceRegistry>> read_workspace_registry(std::string_view text, std::string_view repo_root) {
  VC_TRY(const std::optional<Json> parsed, read_sync_json(text, std::string(repo_root) + "/workspaces.json"));
  if (!parsed || !parsed->is_object()) return std::optional<WorkspaceRegistry>();
  const Json &file = *parsed;
  const auto list = file.find("workspaces");
  // Without a `workspaces` array there is no registry at all; an empty array still gives a
  // registry, with no entries.
  if (list == file.end() || !list->is_array()) return std::nullopt;

  WorkspaceRegistry registry;
  // A missing, negative or non-integer version reads as 1, while 4294967298, which is 2^32 + 2, is
  // cut to 2.
  const auto version = file.find("version");
  // Only a non-negative integer literal counts (2.0 and 1e3 are floats);
  // its low 32 bits are kept.
  registry.version = version != file.end() && version->is_number_unsigned()
                         ? static_cast<std::uint32_t>(version->get<std::uint64_t>() & 0xFFFFFFFFu)
                         : 1;
  registry.updated_at = json_string_member(file, "updatedAt").value_or("");
  // An unusable item is skipped by itself and the rest keep their file order. Entries with equal
  // keys are not merged.
  for (const Json &item : *list) {
    if (!item.is_object()) continue;
    const auto key_text = json_string_member(item, "key");
    if (!key_text) continue;
    // The key is normalised before use because it also serves as the fallback name and as part of
    // the default folder.
    const std::string key = ascii_lower(trim_unicode(*key_text));
    if (key.empty()) continue;
    RemoteWorkspaceEntry entry;
    entry.key = key;
    const auto name = json_string_member(item, "name");
    const std::string_view trimmed_name = name ? trim_unicode(*name) : std::string_view();
    entry.name = trimmed_name.empty() ? key : std::string(trimmed_name);
    const auto folder = json_string_member(item, "remoteRoot");
    const std::string_view stripped = folder ? strip_slashes(trim_unicode(*folder)) : std::string_view();
    // With the root `docs` and the key `k` the default is `docs/workspaces/k`. The default goes
    // through the folder check below as well, so an entry with the key `..` and no folder of its
    // own is marked as refused.
    entry.remote_root = stripped.empty() ? std::string(repo_root) + "/workspaces/" + key : std::string(stripped);
    // The folder stands beside the reason in the entry, so the reason does not
    // repeat it (it comes from the repository and may be long).
    if (!is_safe_repo_folder(entry.remote_root)) entry.refused = "Invalid remoteRoot: " + std::string(kFolderRule);
    entry.created_at = json_string_member(item, "createdAt");
    entry.updated_at = json_string_member(item, "updatedAt");
    // An absent flag stays empty and does not become false, so the two remain distinguishable in
    // the entry.
    entry.archived = boolean_member(item, "archived");
    entry.legacy = boolean_member(item, "legacy");
    registry.workspaces.push_back(std::move(entry));
  }
  return registry;
}

}  // namespace vc::sync
