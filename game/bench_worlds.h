// Worlds for the game's benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "game/bootstrap.h"
#include "game/journal.h"
#include "game/memory.h"
#include "game/villager_spawn.h"

namespace vc::game::bench {

// The world of seed 42 grown to 1,000 villagers in households of its four
// settlements, each with bonds, memories and `journal_entries` life-journal
// entries, and a full event feed.
inline GameWorld grown_world(int journal_entries) {
  GameWorld world = generate_world(42, std::nullopt);
  GameRng rng = GameRng::seeded(7);
  std::uint64_t next_household = world.households.size() + 1;
  while (world.villagers.size() < 1000) {
    const std::uint64_t id = world.villagers.size() + 1;
    const VillageRecord &village = world.villages[id % world.villages.size()];
    if (id % 4 == 0 || world.households.back().village_id != village.id) {
      Household h;
      h.id = next_household++;
      h.village_id = village.id;
      h.food_security = 0.5f;
      h.security = 0.5f;
      world.households.push_back(h);
    }
    Household &household = world.households.back();
    Villager v = spawn_villager(rng, id, village.id, household.id, "Reed",
                                id % 2 == 0 ? VillagerSex::Female : VillagerSex::Male, 18 + id % 40,
                                WorkFocus::Farming, false);
    for (std::uint64_t k = 1; k <= 6; ++k) {
      v.relationships.push_back({(id + k) % 1000 + 1, 0.1f * static_cast<float>(k), 0.2f, 0.1f, 0.3f, 0.05f,
                                 RelationKind::Friend, BondStatus::Warm});
    }
    add_memory_tag(v, memory_key::kGriefKinLoss, (id + 1) % 1000 + 1, 0.6f);
    add_memory_tag(v, memory_key::kHarmCrime, std::nullopt, 0.4f);
    add_memory_tag(v, memory_key::kHungerCrisis, std::nullopt, 0.3f);
    household.member_ids.push_back(id);
    world.villagers.push_back(std::move(v));
  }
  for (int n = 0; n < journal_entries; ++n) {
    for (const Villager &v : world.villagers) {
      push_event(world, RuntimeEvent{static_cast<std::uint64_t>(n), "family", v.identity.given_name + " shared a meal",
                                     "The household gathered at the hearth as the evening fire burned low.", v.id,
                                     v.role.village_id});
    }
  }
  return world;
}

}  // namespace vc::game::bench
