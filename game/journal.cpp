#include "game/journal.h"

#include <array>
#include <utility>

namespace vc::game {
namespace {

struct CategoryInfo {
  std::string_view category;
  std::string_view domain;
  std::string_view severity;
};

constexpr std::array<CategoryInfo, 11> kCategories = {{
    {"food", "economy", "info"},
    {"need", "needs", "medium"},
    {"state", "social", "medium"},
    {"crime", "social", "medium"},
    {"family", "family", "info"},
    {"combat", "combat", "high"},
    {"creature", "combat", "high"},
    {"resource", "economy", "info"},
    {"building", "settlement", "info"},
    {"settlement", "settlement", "info"},
    {"succession", "social", "medium"},
}};

constexpr CategoryInfo kOther{"", "world", "info"};

const CategoryInfo &lookup(std::string_view category) {
  for (const CategoryInfo &c : kCategories) {
    if (c.category == category) return c;
  }
  return kOther;
}

// Drops the oldest elements beyond `cap`, keeping the rest in order.
template <class T>
void keep_newest(std::vector<T> &list, std::size_t cap) {
  if (list.size() > cap) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - cap));
}

}  // namespace

std::string_view event_domain(std::string_view category) { return lookup(category).domain; }
std::string_view event_severity(std::string_view category) { return lookup(category).severity; }

void push_event(GameWorld &world, RuntimeEvent event) {
  if (event.villager_id) {
    const CategoryInfo &c = lookup(event.category);
    VillagerLifeEntry entry{event.tick,           event.category, std::string(c.domain),
                            std::string(c.severity), event.title,    event.body};
    std::vector<VillagerLifeEntry> &journal = world.villager_life_journals[*event.villager_id].edit();
    journal.push_back(std::move(entry));
    keep_newest(journal, kMaxJournalEntries);
  }
  world.recent_events.push_back(std::move(event));
  keep_newest(world.recent_events, kMaxRecentEvents);
}

}  // namespace vc::game
