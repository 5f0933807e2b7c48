/*
 * Cross-checks three views of where a living villager belongs: the households' member lists, the
 * villager's own role and the villages' household lists. Two maps are built first, from villager
 * id to the households listing it and from village id to its record; then one pass over the
 * villagers reports mismatches in villager order. The maps hold pointers into the world, which
 * must not change during the call.
 */
#include "game/invariants.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

namespace vc::game {

std::vector<std::string> membership_faults(const GameWorld &world) {
  std::vector<std::string> faults;
  // Households listing each villager, with how often each lists it.
  std::map<std::uint64_t, std::vector<std::pair<const Household *, std::size_t>>> listed_by;
  for (const Household &h : world.households) {
    std::map<std::uint64_t, std::size_t> counts;
    for (const std::uint64_t id : h.member_ids) ++counts[id];
    // A household adds one entry per villager however often it repeats the id, so "in 2
    // households" and "listed 2 times" remain separate faults.
    for (const auto &[id, n] : counts) listed_by[id].emplace_back(&h, n);
  }
  std::map<std::uint64_t, const VillageRecord *> villages;
  for (const VillageRecord &v : world.villages) villages.emplace(v.id, &v);

  for (const Villager &v : world.villagers) {
    if (!v.alive()) continue;
    const std::string who = "villager " + std::to_string(v.id);
    const auto it = listed_by.find(v.id);
    if (it == listed_by.end()) {
      faults.push_back(who + " is in no household");
      continue;
    }
    // Without a single household there is nothing definite to compare the role with, so the later
    // checks are skipped.
    if (it->second.size() != 1) {
      faults.push_back(who + " is in " + std::to_string(it->second.size()) + " households");
      continue;
    }
    const auto [household, times] = it->second.front();
    const std::string of = " of household " + std::to_string(household->id);
    // The checks from here on do not stop at a fault, so one villager can yield several lines.
    if (times != 1) faults.push_back(who + " is listed " + std::to_string(times) + " times" + of);
    if (household->id != v.role.household_id) {
      faults.push_back(who + " is a member" + of + " but names household " + std::to_string(v.role.household_id));
    }
    if (household->village_id != v.role.village_id) {
      faults.push_back(who + " lives in village " + std::to_string(v.role.village_id) + " but is a member" + of +
                       " in village " + std::to_string(household->village_id));
    }
    // Looks up the village the villager names, not the household's, so a villager whose village
    // alone changed can fail both this membership check and the one above.
    const auto village = villages.find(v.role.village_id);
    if (village == villages.end()) {
      faults.push_back(who + " names missing village " + std::to_string(v.role.village_id));
      continue;
    }
    const std::vector<std::uint64_t> &ids = village->second->household_ids;
    if (std::find(ids.begin(), ids.end(), household->id) == ids.end()) {
      faults.push_back(who + " is a member" + of + ", which village " + std::to_string(v.role.village_id) +
                       " does not list");
    }
  }
  return faults;
}

}  // namespace vc::game
