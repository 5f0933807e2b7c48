#include "app/command_table.h"

#include <array>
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
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  for (const CommandEntry *entry : buckets.by_length[name.size()]) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

}  // namespace vc::app
