// Worlds for the game's benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "game/bootstrap.h"
#include "game/journal.h"
#include "game/memory.h"
#include "game/tables.h"
#include "game/tick.h"
#include "game/villager_spawn.h"

namespace vc::game::bench {

// The centre tile of `village_id`'s plan, (0, 0) without one.
inline GridPoint village_centre(const GameWorld &world, std::uint64_t village_id) {
  for (const VillagePlan &plan : world.village_plans) {
    if (id_number(plan.site.id) == village_id) return GridPoint{plan.site.core_x, plan.site.core_y};
  }
  return GridPoint{};
}

// `world` grown to `villagers` villagers: new adults join households of
// its villages in turn (a new household every fourth villager), at the
// village's centre, each with bonds, memories and `journal_entries`
// life-journal entries, and a full event feed.
inline void grow_world(GameWorld &world, std::size_t villagers, int journal_entries) {
  GameRng rng = GameRng::seeded(7);
  std::uint64_t next_id = 1;
  for (const Villager &v : world.villagers) next_id = std::max(next_id, v.id + 1);
  std::uint64_t next_household = 1;
  for (const Household &h : world.households) next_household = std::max(next_household, h.id + 1);
  const std::uint64_t first_id = next_id;
  while (world.villagers.size() < villagers) {
    const std::uint64_t id = next_id++;
    VillageRecord &village = world.villages[id % world.villages.size()];
    if (id % 4 == 0 || world.households.back().village_id != village.id) {
      Household h;
      h.id = next_household++;
      h.village_id = village.id;
      h.food_security = 0.5f;
      h.security = 0.5f;
      world.households.push_back(h);
      village.household_ids.push_back(h.id);
    }
    Household &household = world.households.back();
    Villager v = spawn_villager(rng, id, village.id, household.id, "Reed",
                                id % 2 == 0 ? VillagerSex::Female : VillagerSex::Male, 18 + id % 40,
                                WorkFocus::Farming, false);
    const GridPoint centre = village_centre(world, village.id);
    v.position.tile_x = centre.x;
    v.position.tile_y = centre.y;
    for (std::uint64_t k = 1; k <= 6; ++k) {
      v.relationships.push_back({first_id + (id - first_id + k) % villagers, 0.1f * static_cast<float>(k), 0.2f,
                                 0.1f, 0.3f, 0.05f, RelationKind::Friend, BondStatus::Warm});
    }
    add_memory_tag(v, memory_key::kGriefKinLoss, first_id + (id - first_id + 1) % villagers, 0.6f);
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
}

// The world of seed 42 grown to 1,000 villagers in households of its four
// settlements.
inline GameWorld grown_world(int journal_entries) {
  GameWorld world = generate_world(42, std::nullopt);
  grow_world(world, 1000, journal_entries);
  return world;
}

// Left to itself, a generated world loses most of its people to creatures
// within a few thousand ticks and then stands still. To keep births and
// deaths going, a married couple of settlers joins the first household of
// every village that has fewer than four living adults.
inline void settlers_arrive(GameWorld &world, GameRng &rng) {
  std::uint64_t next_id = 1;
  for (const Villager &v : world.villagers) next_id = std::max(next_id, v.id + 1);
  for (const VillageRecord &village : world.villages) {
    const auto adults = std::count_if(world.villagers.begin(), world.villagers.end(), [&](const Villager &v) {
      return v.alive() && v.role.village_id == village.id &&
             (v.identity.life_stage == LifeStage::Adult || v.identity.life_stage == LifeStage::Elder);
    });
    if (adults >= 4) continue;
    const auto home = std::find_if(world.households.begin(), world.households.end(),
                                   [&](const Household &h) { return h.village_id == village.id; });
    if (home == world.households.end()) continue;
    Villager woman = spawn_villager(rng, next_id, village.id, home->id, "Wayfarer", VillagerSex::Female, 22,
                                    WorkFocus::Farming, false);
    Villager man = spawn_villager(rng, next_id + 1, village.id, home->id, "Wayfarer", VillagerSex::Male, 24,
                                  WorkFocus::Hunting, false);
    // They arrive at the village's centre.
    const GridPoint centre = village_centre(world, village.id);
    for (Villager *v : {&woman, &man}) {
      v->position.tile_x = centre.x;
      v->position.tile_y = centre.y;
    }
    woman.spouse_id = man.id;
    man.spouse_id = woman.id;
    woman.marriage_state = MarriageState::Married;
    man.marriage_state = MarriageState::Married;
    woman.relationships.push_back({man.id, 0.7f, 0.7f, 0.0f, 0.6f, 0.0f, RelationKind::Spouse, BondStatus::Close});
    man.relationships.push_back({woman.id, 0.7f, 0.7f, 0.0f, 0.6f, 0.0f, RelationKind::Spouse, BondStatus::Close});
    home->member_ids.push_back(woman.id);
    home->member_ids.push_back(man.id);
    world.villagers.push_back(std::move(woman));
    world.villagers.push_back(std::move(man));
    next_id += 2;
  }
}

// One tick of the long run: settlers arrive on the first tick of every
// thousand, then the tick, with steps cycling through 250 to 1000 ms.
inline void long_run_tick(GameWorld &world, GameRng &rng) {
  const std::uint64_t next = world.clock.tick_count + 1;
  if (next % 1000 == 1) settlers_arrive(world, rng);
  tick_world(world, 250 + static_cast<std::uint32_t>(next % 4) * 250);
}

}  // namespace vc::game::bench
