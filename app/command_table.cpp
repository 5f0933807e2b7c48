#include "app/command_table.h"

#include <array>
#include <vector>

namespace vc::app {
namespace {

constexpr std::size_t kShortestName = 9;
constexpr std::size_t kLongestName = 28;

// Commands bucketed by name length, as the dispatcher selects them.
struct Buckets {
  std::array<std::vector<const CommandEntry *>, kLongestName + 1> by_length;
  Buckets() {
    for (auto group : {markdown_commands(), files_commands(), network_commands(), sync_commands(),
                       analyzer_commands(), bridge_commands(), game_commands()}) {
      for (const CommandEntry &entry : group) by_length[entry.name.size()].push_back(&entry);
    }
  }
};

}  // namespace

const CommandEntry *find_command(std::string_view name) {
  static const Buckets buckets;
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const CommandEntry *entry : buckets.by_length[name.size()]) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

}  // namespace vc::app
