// A long run of one world with births and deaths: the membership lists
// stay consistent throughout, and no list, the snapshot or the process's
// memory grows without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/bench_worlds.h"
#include "game/bootstrap.h"
#include "game/deaths.h"
#include "game/invariants.h"
#include "game/journal.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/test_support.h"
#include "game/tick.h"

namespace vc::game {
namespace {

// The sanitizer build, many times slower, runs a fiftieth of the soak.
#if defined(VC_TEST_ASAN)
constexpr int kSoakTicks = 1'000;
#else
constexpr int kSoakTicks = 50'000;
#endif

// Every list of the world by name, with its length.
std::map<std::string, std::size_t> list_sizes(const GameWorld &w) {
  std::map<std::string, std::size_t> sizes;
  std::size_t living = 0;
  std::size_t dead = 0;
  for (const Villager &v : w.villagers) {
    (v.alive() ? living : dead) += 1;
    sizes["memory tags of one villager"] = std::max(sizes["memory tags of one villager"], v.memory.tags.size());
    sizes["bonds of one villager"] = std::max(sizes["bonds of one villager"], v.relationships.size());
    sizes["kin ids of one villager"] =
        std::max(sizes["kin ids of one villager"], v.parent_ids.size() + v.child_ids.size());
  }
  sizes["living villagers"] = living;
  sizes["dead villagers"] = dead;
  std::size_t journal_entries = 0;
  for (const auto &[id, entries] : w.villager_life_journals) {
    journal_entries += entries.size();
    sizes["entries of one journal"] = std::max(sizes["entries of one journal"], entries.size());
  }
  sizes["life journals"] = w.villager_life_journals.size();
  sizes["life journal entries"] = journal_entries;
  for (const Household &h : w.households) {
    sizes["members of one household"] = std::max(sizes["members of one household"], h.member_ids.size());
  }
  for (const VillageRecord &v : w.villages) {
    sizes["households of one village"] = std::max(sizes["households of one village"], v.household_ids.size());
  }
  std::size_t plan_structures = 0;
  for (const VillagePlan &p : w.village_plans) plan_structures += p.structures.size();
  sizes["villages"] = w.villages.size();
  sizes["village plans"] = w.village_plans.size();
  sizes["plan structures"] = plan_structures;
  sizes["households"] = w.households.size();
  sizes["animals"] = w.animals.size();
  sizes["resource nodes"] = w.resource_nodes.size();
  sizes["creatures"] = w.creatures.size();
  sizes["threat encounters"] = w.threat_encounters.size();
  sizes["boats"] = w.boats.size();
  sizes["construction sites"] = w.construction_sites.size();
  sizes["recent events"] = w.recent_events.size();
  sizes["path cache"] = w.villager_paths.size();
  sizes["diplomatic relations"] = w.diplomatic_relations.size();
  sizes["card hand"] = w.card_runtime.hand.size();
  sizes["recent card keys"] = w.card_runtime.recent_card_keys.size();
  sizes["card key history"] = w.card_runtime.card_key_history.size();
  sizes["operations"] = w.mc_operations.size();
  return sizes;
}

using test::resident_bytes;

TEST(GameSoak, BirthsAndDeathsKeepEveryListBounded) {
  GameWorld world = generate_world(7, std::nullopt);
  GameRng rng = GameRng::seeded(11);
  std::size_t deaths = 0;
  std::size_t births = 0;
  // The largest size of each list in the first and in the second half.
  std::map<std::string, std::size_t> first_half;
  std::map<std::string, std::size_t> second_half;
  std::size_t half_snapshot = 0;
  std::size_t half_memory = 0;
  for (int i = 1; i <= kSoakTicks; ++i) {
    // Settlers keep births and deaths going for the whole run.
    bench::long_run_tick(world, rng);
    for (auto it = world.recent_events.rbegin(); it != world.recent_events.rend() && it->tick == world.clock.tick_count;
         ++it) {
      deaths += it->title.ends_with(" dies") ? 1 : 0;
      births += it->title.starts_with("A child was born") ? 1 : 0;
    }
    if (i % 50 == 0) {
      std::map<std::string, std::size_t> &half = i <= kSoakTicks / 2 ? first_half : second_half;
      for (const auto &[name, size] : list_sizes(world)) half[name] = std::max(half[name], size);
    }
    if (i % 1000 == 0) {
      const std::vector<std::string> faults = membership_faults(world);
      ASSERT_TRUE(faults.empty()) << "tick " << i << ": " << faults.front();
    }
    if (i == kSoakTicks / 2) {
      half_snapshot = world_snapshot_json(build_world_snapshot(world))->size();
      half_memory = resident_bytes();
    }
  }
  EXPECT_EQ(world.clock.tick_count, static_cast<std::uint64_t>(kSoakTicks));
  EXPECT_GT(deaths, 0u);
  EXPECT_GT(births, 0u);

  // The capped lists stand at their caps, the dead at the kept number.
  EXPECT_LE(second_half["recent events"], kMaxRecentEvents);
  EXPECT_LE(second_half["entries of one journal"], kMaxJournalEntries);
  EXPECT_LE(second_half["dead villagers"], kKeptDeadVillagers + 2);
  EXPECT_LE(second_half["life journals"], second_half["living villagers"] + kKeptDeadVillagers + 2);
  // No other list grows beyond what the first half already reached, give
  // or take what the run's ups and downs make of a few villagers.
  for (const auto &[name, size] : second_half) {
    EXPECT_LE(size, first_half[name] + first_half[name] / 4 + 8) << name << " still grows";
  }
  const auto text = world_snapshot_json(build_world_snapshot(world));
  ASSERT_TRUE(text.ok());
  EXPECT_LE(text->size(), half_snapshot + half_snapshot / 4);
#if !defined(VC_TEST_ASAN)
  // AddressSanitizer keeps freed memory in its quarantine, so the resident
  // size says nothing about the game's own memory there.
  EXPECT_LE(resident_bytes(), half_memory + 16u * 1024 * 1024);
#else
  (void)half_memory;
#endif
}

}  // namespace
}  // namespace vc::game
