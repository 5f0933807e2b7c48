// The embedded permission data: the application's permission manifest, the
// manifests of the desktop layer's core modules and plugins, and the grants
// resolved for the two windows. Built once at start-up, read-only after.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vc::app {

inline constexpr std::string_view kAppManifestKey = "__app-acl__";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kGameWindow = "game-dev-map";
// Our own permission that carries the five document-tool commands.
inline constexpr std::string_view kDocumentToolsPermission = "allow-document-tools";

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::optional<PermissionSet> default_permission;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

struct GrantEntry {
  bool local = true;                  // the program's own pages only
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns
  std::optional<std::uint64_t> scope;
};

struct Scope {
  std::vector<OrderedJson> allow;
  std::vector<OrderedJson> deny;
};

struct PermissionData {
  std::map<std::string, Manifest> manifests;  // the app, each plugin and core
  std::map<std::string, std::vector<GrantEntry>> granted;  // by command key
  std::map<std::string, std::vector<GrantEntry>> denied;   // empty
  std::map<std::uint64_t, Scope> scopes;
  bool has_app_manifest = true;
};

// One feature of the application manifest: its allow permission's commands.
struct Feature {
  std::string_view name;  // kebab case, "github-sync"
  std::vector<std::string_view> commands;
};

// The permission data with the application manifest made of `features` (an
// allow and a deny permission each) and of the document tools' permission.
// The command table supplies both lists (build_permission_data() in
// app/command_table.h).
PermissionData permission_data_for(std::span<const Feature> features,
                                   std::span<const std::string_view> document_tools);

// The grant check of one call. Refusal: "Command <key> not allowed by ACL".
Status check_call(const PermissionData &data, std::string_view window_label, bool local_origin,
                  std::string_view command_key);

// The grant entries that matched a call (for plugins that read scopes).
std::vector<const GrantEntry *> matching_grants(const PermissionData &data, std::string_view window_label,
                                                bool local_origin, std::string_view command_key);

// Glob match of a label pattern (`*` any run, `?` one character).
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace vc::app
