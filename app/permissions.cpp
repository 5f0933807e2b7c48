/*
 * Builds the permission data for the two windows and answers whether a window may make a call.
 * permission_data_for first makes the manifests from the features, document tools and plugin
 * modules, then resolves chosen permissions into grants filed by command key. check_call looks
 * that key up, with a matching denial going before any grant. Application commands are filed under
 * their bare name and module commands under "plugin:<name>|<command>", so builder and callers must
 * form keys alike.
 */
#include "app/permissions.h"

#include <algorithm>
#include <set>

#include "app/plugin_commands.h"
#include "config/settings.h"

namespace vc::app {
namespace {

// Permission identifiers use hyphens while commands keep their underscores: set_focus is named by
// "allow-set-focus".
std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Each command gets an allow and a deny permission, but only those from default_commands enter the
// default set. The others stay ungranted until a window is given their allow permission by name.
Manifest module_manifest(const PluginModule &m) {
  Manifest manifest;
  std::vector<std::string> default_ids;
  auto add = [&](std::string_view command, bool in_default) {
    const std::string id = kebab(command);
    manifest.permissions["allow-" + id] = Permission{"allow-" + id, {std::string(command)}, {}};
    manifest.permissions["deny-" + id] = Permission{"deny-" + id, {}, {std::string(command)}};
    if (in_default) default_ids.push_back("allow-" + id);
  };
  for (auto c : m.default_commands) add(c, true);
  for (auto c : m.other_commands) add(c, false);
  if (!default_ids.empty()) {
    manifest.default_permission = PermissionSet{"default", "Default permissions for the module", default_ids};
  }
  return manifest;
}

// For example, "shell" and "open" give "plugin:shell|open".
std::string plugin_key(std::string_view short_name, std::string_view command) {
  return "plugin:" + std::string(short_name) + "|" + std::string(command);
}

Manifest app_manifest(std::span<const Feature> features, std::span<const std::string_view> document_tools) {
  Manifest manifest;
  for (const Feature &f : features) {
    Permission allow{"allow-" + std::string(f.name), {}, {}};
    Permission deny{"deny-" + std::string(f.name), {}, {}};
    for (auto c : f.commands) {
      allow.allow.emplace_back(c);
      deny.deny.emplace_back(c);
    }
    manifest.permissions[allow.identifier] = allow;
    manifest.permissions[deny.identifier] = deny;
  }
  Permission docs{std::string(kDocumentToolsPermission), {}, {}};
  for (auto c : document_tools) docs.allow.emplace_back(c);
  manifest.permissions[docs.identifier] = docs;
  return manifest;
}

// Commands a window receives through a list of permissions of one manifest.
void grant(PermissionData &data, const Manifest &manifest, const std::vector<std::string> &permission_ids,
           std::string_view short_name, std::string_view window, std::optional<std::uint64_t> scope = {}) {
  // The identifiers must exist in this manifest, because at() throws for an unknown one. Entries
  // are appended, so granting the same command again adds a second entry beside the first.
  for (const std::string &id : permission_ids) {
    const Permission &p = manifest.permissions.at(id);
    for (const std::string &command : p.allow) {
      const std::string key = short_name.empty() ? command : plugin_key(short_name, command);
      data.granted[key].push_back(GrantEntry{true, {std::string(window)}, {}, scope});
    }
  }
}
}  // namespace

PermissionData permission_data_for(std::span<const Feature> features,
                                   std::span<const std::string_view> document_tools) {
  PermissionData data;
  data.manifests[std::string(kAppManifestKey)] = app_manifest(features, document_tools);
  // "core" is the bundle of the core modules' default sets.
  Manifest core;
  std::vector<std::string> core_sets;
  for (const PluginModule &m : plugin_modules()) {
    data.manifests[std::string(m.manifest)] = module_manifest(m);
    if (m.manifest.starts_with("core:")) core_sets.push_back(std::string(m.manifest) + ":default");
  }
  // These are names of sets, such as "core:window:default", not permissions that grant could look
  // up. The window grants below therefore go through each core module's own default set.
  core.default_permission = PermissionSet{"default", "Default core permissions", core_sets};
  data.manifests["core"] = core;

  // The manifests are complete from here on, and references into a std::map stay valid while
  // grants are added elsewhere in the data.
  const Manifest &app = data.manifests.at(std::string(kAppManifestKey));
  std::vector<std::string> main_app;
  for (const Feature &f : features) {
    // The game commands are kept from the main window; every other feature goes to it, so a newly
    // added feature is open to the main window without a change here.
    if (f.name != "game-runtime") main_app.push_back("allow-" + std::string(f.name));
  }
  main_app.push_back(std::string(kDocumentToolsPermission));
  grant(data, app, main_app, "", kMainWindow);
  // The features passed in must include "game-runtime", or the lookup in grant throws.
  grant(data, app, {"allow-game-runtime"}, "", kGameWindow);

  auto default_ids = [&](std::string_view key) {
    const Manifest &m = data.manifests.at(std::string(key));
    return m.default_permission ? m.default_permission->permissions : std::vector<std::string>{};
  };
  // Both windows: the default sets of the nine core modules.
  for (const PluginModule &m : plugin_modules()) {
    // Plugins outside the core get nothing from this loop; the ones granted are named one by one
    // below.
    if (!m.manifest.starts_with("core:")) continue;
    for (auto window : {kMainWindow, kGameWindow}) {
      grant(data, data.manifests.at(std::string(m.manifest)), default_ids(m.manifest), m.name, window);
    }
  }
  // The main window only.
  grant(data, data.manifests.at("core:webview"), {"allow-create-webview-window"}, "webview", kMainWindow);
  grant(data, data.manifests.at("core:window"),
        {"allow-close", "allow-create", "allow-maximize", "allow-minimize", "allow-set-focus", "allow-show",
         "allow-unmaximize"},
        "window", kMainWindow);
  grant(data, data.manifests.at("dialog"), default_ids("dialog"), "dialog", kMainWindow);
  auto sql_ids = default_ids("sql");
  sql_ids.push_back("allow-execute");
  grant(data, data.manifests.at("sql"), sql_ids, "sql", kMainWindow);
  grant(data, data.manifests.at("upload"), default_ids("upload"), "upload", kMainWindow);
  // shell open: once plainly, once with the URL scope.
  constexpr std::uint64_t kUrlScope = 1;
  Scope url_scope;
  for (const std::string &host : config::build_settings().url_scope_hosts) {
    std::string escaped;
    for (char c : host) {
      if (c == '.') escaped += "\\";
      escaped += c;
    }
    url_scope.allow.push_back(OrderedJson{{"href", "^https://" + escaped + "/.*"}});
  }
  data.scopes[kUrlScope] = url_scope;
  grant(data, data.manifests.at("shell"), {"allow-open"}, "shell", kMainWindow);
  // Comes second, so matching_grants lists the plain entry before the one carrying the scope.
  grant(data, data.manifests.at("shell"), {"allow-open"}, "shell", kMainWindow, kUrlScope);
  return data;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last star: linear in practice.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for an empty run; its place and the label position are kept for
      // widening that run later.
      star = p++;
      mark = l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and the rest of the pattern is tried
      // again. With "*-map" on "game-dev-map", the hyphen at 4 matches but 'd' is not 'm', so the
      // search resumes at 5 and succeeds from the hyphen at 8.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up here; what is left of the pattern may be stars and nothing else.
  return p == pattern.size();
}

namespace {
bool entry_matches(const GrantEntry &e, std::string_view window, bool local_origin) {
  // The origins must be equal, so an entry for the program's own pages does not serve a remote
  // page, whatever its label.
  if (e.local != local_origin) return false;
  for (const auto &pattern : e.windows) {
    if (label_matches(pattern, window)) return true;
  }
  // Web views carry the label of their window in this program.
  for (const auto &pattern : e.webviews) {
    if (label_matches(pattern, window)) return true;
  }
  return false;
}
}  // namespace

std::vector<const GrantEntry *> matching_grants(const PermissionData &data, std::string_view window_label,
                                                bool local_origin, std::string_view command_key) {
  // The pointers lead into data.granted and hold only while those entries stay in place.
  std::vector<const GrantEntry *> out;
  auto it = data.granted.find(std::string(command_key));
  if (it == data.granted.end()) return out;
  for (const GrantEntry &e : it->second) {
    if (entry_matches(e, window_label, local_origin)) out.push_back(&e);
  }
  return out;
}

Status check_call(const PermissionData &data, std::string_view window_label, bool local_origin,
                  std::string_view command_key) {
  const bool is_plugin = command_key.starts_with("plugin:");
  // Without the manifest flag, application commands pass unchecked, but plugin commands still need
  // a grant.
  if (!is_plugin && !data.has_app_manifest) return {};
  const Error refusal = Error::permission_denied("Command " + std::string(command_key) + " not allowed by ACL");
  auto denied = data.denied.find(std::string(command_key));
  if (denied != data.denied.end()) {
    for (const GrantEntry &e : denied->second) {
      if (entry_matches(e, window_label, local_origin)) return refusal;
    }
  }
  // A key that nobody was granted and one granted to another window end in the same refusal.
  if (matching_grants(data, window_label, local_origin, command_key).empty()) return refusal;
  return {};
}

}  // namespace vc::app
