/*
 * Answers questions about the command table from indexes built out of command_groups(): the entry
 * for a name, the commands of each feature and those of the document tools. Each index is a
 * function-local static, built once on first use even when threads race for it, and not changed
 * afterwards. The indexes hold pointers and string views into the entries, so the arrays behind
 * the groups must live as long as the program.
 */
#include "app/command_table.h"

#include <array>
#include <map>
#include <vector>

namespace vc::app {
namespace {

// Commands bucketed by name length, as the dispatcher selects them. Every
// entry's name length was checked against the buckets when it was compiled.
struct Buckets {
  std::array<std::vector<const CommandEntry *>, kLongestCommandName + 1> by_length;
  Buckets() {
    for (auto group : command_groups()) {
      for (const CommandEntry &entry : group) by_length[entry.name.size()].push_back(&entry);
    }
  }
};

}  // namespace

const CommandEntry *find_command(std::string_view name) {
  static const Buckets buckets;
  // Must come before the indexing: by_length has 29 slots, 0 to 28, so a longer name would read
  // past its end.
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  for (const CommandEntry *entry : buckets.by_length[name.size()]) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

const std::vector<Feature> &app_features() {
  static const std::vector<Feature> features = [] {
    // The map is what puts the features in name order, while each command list keeps table order.
    std::map<std::string_view, std::vector<std::string_view>> by_name;
    for (auto group : command_groups()) {
      for (const CommandEntry &entry : group) {
        const std::string_view feature = entry.contract.feature;
        if (!feature.empty() && feature != kDocumentTools) by_name[feature].push_back(entry.name);
      }
    }
    std::vector<Feature> out;
    for (auto &[name, commands] : by_name) out.push_back(Feature{name, std::move(commands)});
    return out;
  }();
  return features;
}

const std::vector<std::string_view> &document_tool_commands() {
  static const std::vector<std::string_view> commands = [] {
    std::vector<std::string_view> out;
    for (auto group : command_groups()) {
      for (const CommandEntry &entry : group) {
        if (entry.contract.feature == kDocumentTools) out.push_back(entry.name);
      }
    }
    return out;
  }();
  return commands;
}

PermissionData build_permission_data() { return permission_data_for(app_features(), document_tool_commands()); }

}  // namespace vc::app
