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

namespace {

// Appends without dropping anything; returns the journal written to, if any.
LifeJournal *append_event(GameWorld &world, RuntimeEvent &&event) {
  LifeJournal *journal = nullptr;
  if (event.villager_id) {
    const CategoryInfo &c = lookup(event.category);
    VillagerLifeEntry entry{event.tick,           event.category, std::string(c.domain),
                            std::string(c.severity), event.title,    event.body};
    journal = &world.villager_life_journals[*event.villager_id];
    journal->push_back(std::move(entry));
  }
  world.recent_events.push_back(std::move(event));
  return journal;
}

}  // namespace

void push_event(GameWorld &world, RuntimeEvent event) {
  if (LifeJournal *journal = append_event(world, std::move(event))) journal->keep_newest(kMaxJournalEntries);
  keep_newest(world.recent_events, kMaxRecentEvents);
}

void push_events(GameWorld &world, std::vector<RuntimeEvent> &events) {
  // Dropping the oldest entries once at the end leaves exactly what pushing
  // the events one at a time would, without shifting a full list per event.
  std::vector<LifeJournal *> touched;
  for (RuntimeEvent &event : events) {
    if (LifeJournal *journal = append_event(world, std::move(event))) touched.push_back(journal);
  }
  for (LifeJournal *journal : touched) journal->keep_newest(kMaxJournalEntries);
  keep_newest(world.recent_events, kMaxRecentEvents);
}

}  // namespace vc::game
