#include "game/bootstrap.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>

#include "game/founding.h"
#include "game/villager_spawn.h"

namespace vc::game {
namespace {

constexpr unsigned long long kMax = 18446744073709551615ull;

TEST(SettlementSeedTable, FormulasOnTheSeed) {
  struct Case {
    std::uint64_t seed;
    std::uint64_t main_households, secondary_households;
    GridPoint main, secondary, north, south;
  };
  const Case cases[] = {
      {0, 2, 2, {62, 40}, {28, 48}, {88, 20}, {84, 60}},
      {7, 3, 2, {64, 40}, {30, 46}, {87, 22}, {84, 58}},
      {kMax, 3, 3, {62, 40}, {28, 48}, {85, 20}, {85, 60}},
  };
  for (const Case &c : cases) {
    const auto seeds = settlement_seed_table(c.seed);
    ASSERT_EQ(seeds.size(), 4u);
    EXPECT_EQ(seeds[0].household_count, c.main_households) << c.seed;
    EXPECT_EQ(seeds[1].household_count, c.secondary_households) << c.seed;
    EXPECT_EQ((GridPoint{seeds[0].tile_x, seeds[0].tile_y}), c.main) << c.seed;
    EXPECT_EQ((GridPoint{seeds[1].tile_x, seeds[1].tile_y}), c.secondary) << c.seed;
    EXPECT_EQ((GridPoint{seeds[2].tile_x, seeds[2].tile_y}), c.north) << c.seed;
    EXPECT_EQ((GridPoint{seeds[3].tile_x, seeds[3].tile_y}), c.south) << c.seed;
    EXPECT_EQ(seeds[2].household_count, 1u);
    EXPECT_EQ(seeds[3].island_hint, "southern shallows");
  }
}

// Founding draws only from the world generator, in a fixed order: two name
// draws per village, one per homestead, each villager's own steps, six per
// household and 25 per settlement.
TEST(FoundSettlements, FamiliesAgesFocusesAndDrawCount) {
  for (const std::uint64_t seed : {0ull, 7ull, 123456789ull}) {
    GameWorld world;
    GameRng rng = GameRng::seeded(seed);
    const auto seeds = settlement_seed_table(seed);
    found_settlements(rng, seeds, world);

    std::uint64_t steps = 0;
    for (const SettlementSeed &s : seeds) steps += (s.kind == "homestead" ? 1 : 2) + 25 + 6 * s.household_count;
    for (const Villager &v : world.villagers) steps += v.status_flags.is_established ? kSpawnDraws : kSpawnDrawsBorn;
    GameRng replay = GameRng::seeded(seed);
    for (std::uint64_t i = 0; i < steps; ++i) replay.next();
    EXPECT_EQ(rng.state, replay.state) << seed;

    ASSERT_EQ(world.villages.size(), 4u);
    for (std::size_t i = 0; i < world.villagers.size(); ++i) EXPECT_EQ(world.villagers[i].id, i + 1);
    for (std::size_t i = 0; i < world.households.size(); ++i) EXPECT_EQ(world.households[i].id, i + 1);

    for (const Household &h : world.households) {
      const std::uint64_t i = h.village_id - 1;
      const std::uint64_t k = h.id - world.villages[i].household_ids.front();
      const Villager &a = world.villagers[h.member_ids[0] - 1];
      EXPECT_EQ(h.head_villager_id, a.id);
      if (world.villages[i].settlement_kind == "homestead") {
        ASSERT_EQ(h.member_ids.size(), 1u);
        EXPECT_EQ(h.home_structure_key, "homestead-hut-" + std::to_string(h.village_id));
        EXPECT_EQ(a.role.primary_job, "keeping a frontier homestead");
        EXPECT_EQ(a.memory.tags.back().tag, "struck_out_alone");
        EXPECT_EQ(world.villages[i].name, *a.identity.family_name + " Homestead");
        continue;
      }
      const Villager &b = world.villagers[h.member_ids[1] - 1];
      EXPECT_EQ(h.home_structure_key, "house-" + std::to_string(h.village_id) + "-" + std::to_string(k + 1));
      EXPECT_EQ(a.identity.age_years, ((3 * k + i) & 15) + 24);
      EXPECT_EQ(b.identity.age_years, (i + 4 * k) % 15 + 22);
      EXPECT_EQ(a.spouse_id, b.id);
      EXPECT_EQ(b.partner_id, a.id);
      EXPECT_EQ(a.marriage_state, MarriageState::Married);
      EXPECT_EQ(b.relationships.at(0).kind, RelationKind::Spouse);
      const bool child = (k + i) % 2 == 0;
      ASSERT_EQ(h.member_ids.size(), child ? 3u : 2u);
      // Resting after a birth exactly when there is a child, else trying.
      EXPECT_EQ(b.health.pregnancy_state.kind,
                child ? PregnancyState::Kind::Postpartum : PregnancyState::Kind::Trying);
      EXPECT_EQ(b.health.pregnancy_state.ticks, 80u);
      if (child) {
        const Villager &c = world.villagers[h.member_ids[2] - 1];
        EXPECT_EQ(c.parent_ids, (std::vector<std::uint64_t>{a.id, b.id}));
        EXPECT_EQ(a.child_ids, std::vector<std::uint64_t>{c.id});
        EXPECT_EQ(c.identity.age_years, (k + i) % 6 + 5);
        EXPECT_EQ(c.identity.sex, k % 2 == 0 ? VillagerSex::Female : VillagerSex::Male);
        EXPECT_EQ(c.marriage_state, MarriageState::Single);
        EXPECT_EQ(c.relationships.size(), 2u);
        EXPECT_EQ(c.memory.tags.back().tag, "born_into_island_village");
      }
    }
  }
}

TEST(FoundSettlements, TheWorkedHouseholdsOfSeedZero) {
  GameWorld world;
  GameRng rng = GameRng::seeded(0);
  found_settlements(rng, settlement_seed_table(0), world);
  struct Row {
    std::uint64_t id;
    std::uint64_t village;
    VillagerSex sex;
    std::uint32_t age;
    WorkFocus focus;
  };
  const Row rows[] = {
      {1, 1, VillagerSex::Male, 24, WorkFocus::Gathering},  {2, 1, VillagerSex::Female, 22, WorkFocus::Channeling},
      {3, 1, VillagerSex::Female, 5, WorkFocus::Idle},      {4, 1, VillagerSex::Male, 27, WorkFocus::Building},
      {5, 1, VillagerSex::Female, 26, WorkFocus::Hunting},  {6, 2, VillagerSex::Male, 25, WorkFocus::Gathering},
      {7, 2, VillagerSex::Female, 23, WorkFocus::Farming},  {8, 2, VillagerSex::Male, 28, WorkFocus::Building},
      {9, 2, VillagerSex::Female, 27, WorkFocus::Hunting},  {10, 2, VillagerSex::Male, 7, WorkFocus::Idle},
      {11, 3, VillagerSex::Female, 33, WorkFocus::Crafting}, {12, 4, VillagerSex::Male, 24, WorkFocus::Mining},
  };
  ASSERT_EQ(world.villagers.size(), std::size(rows));
  for (const Row &r : rows) {
    const Villager &v = world.villagers[r.id - 1];
    EXPECT_EQ(v.role.village_id, r.village) << r.id;
    EXPECT_EQ(v.identity.sex, r.sex) << r.id;
    EXPECT_EQ(v.identity.age_years, r.age) << r.id;
    EXPECT_EQ(v.role.work_focus, r.focus) << r.id;
  }
  EXPECT_EQ(world.villages[0].population, 5u);
  EXPECT_EQ(world.villages[0].household_ids, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(world.villages[2].household_ids, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(world.villages[0].food_system.crop_type, "grain");
  EXPECT_EQ(world.villages[1].food_system.crop_type, "beans");
  EXPECT_EQ(world.villages[2].food_system.crop_type, "roots");
  EXPECT_EQ(world.villages[1].livestock.goats, 4u);
  EXPECT_EQ(world.villages[0].livestock.chickens, 5u);
  EXPECT_EQ(world.villages[1].name.back(), '2');
}

TEST(GenerateWorld, NameIdGeneratorsAndStartingValues) {
  for (const std::uint64_t seed : {0ull, 1ull, 123456789ull, kMax}) {
    const GameWorld w = generate_world(seed, std::nullopt);
    EXPECT_EQ(w.seed, seed);
    EXPECT_EQ(w.world_id, std::rotl(seed, 13) ^ 0xd1cecafe50171234ull);
    EXPECT_EQ(w.world_name, "Tidewater Saga " + std::to_string(seed % 10000));
    EXPECT_EQ(w.world_preset, "broken-archipelago");
    EXPECT_EQ(w.card_runtime.rng, GameRng::seeded(seed ^ kCardStream));
    EXPECT_TRUE(w.card_runtime.hand.empty());
    EXPECT_EQ(w.card_runtime.interval_ms, 5000u);
    EXPECT_EQ(w.card_runtime.cap_ms, 25000u);
    EXPECT_EQ(w.card_runtime.hand_size_max, 5u);
    EXPECT_EQ(w.card_runtime.next_instance_number, 1u);
    EXPECT_EQ(w.clock, GameClock{});
    EXPECT_EQ(w.clock.day, 1u);
    EXPECT_EQ(w.clock.hour_of_day, 8.0f);
    EXPECT_TRUE(w.threat_encounters.empty() && w.boats.empty() && w.construction_sites.empty());
    EXPECT_TRUE(w.mc_operations.empty() && w.villager_paths.empty());
    EXPECT_FALSE(w.terrain_delta);
    EXPECT_EQ(w.terrain_revision, 0u);
    EXPECT_EQ(w.next_mc_operation_number, 1u);
    EXPECT_EQ(w.ecology.size(), 11u);
    EXPECT_EQ(w.creatures.size(), 8u);
    ASSERT_TRUE(w.terrain_mask && w.biome_mask && w.terrain_fields);
    EXPECT_EQ(w.terrain_mask->cols, 128);
    EXPECT_EQ(w.biome_mask->tiles.size(), 10240u);
    EXPECT_FALSE(terrain_fields_stale(w));
  }
  EXPECT_EQ(generate_world(0, std::nullopt).world_id, 0xd1cecafe50171234ull);
  EXPECT_EQ(generate_world(123456789, std::nullopt).world_name, "Tidewater Saga 6789");
  // A seed equal to a stream constant gives that stream the zero replacement.
  EXPECT_EQ(generate_world(kCardStream, std::nullopt).card_runtime.rng.state, 0x9e3779b97f4a7c15ull);
}

TEST(GenerateWorld, FoundingEventsJournalsRelationsAndPlayer) {
  const GameWorld w = generate_world(0, std::nullopt);
  ASSERT_EQ(w.recent_events.size(), 4u);
  EXPECT_EQ(w.recent_events[0].body,
            "Seed 0 raised 2 villages and 2 frontier homesteads across the archipelago.");
  EXPECT_EQ(w.recent_events[1].title, "Founding fires lit");
  EXPECT_EQ(w.recent_events[1].village_id, 1u);
  EXPECT_EQ(w.recent_events[2].title, "Terrain calibration complete");
  EXPECT_NE(w.recent_events[2].body.find("seeded structures"), std::string::npos);
  EXPECT_EQ(w.recent_events[3].category, "world");
  for (const RuntimeEvent &e : w.recent_events) {
    EXPECT_EQ(e.tick, 0u);
    EXPECT_FALSE(e.villager_id);
  }

  ASSERT_EQ(w.villager_life_journals.size(), w.villagers.size());
  for (const Villager &v : w.villagers) {
    const auto &journal = w.villager_life_journals.at(v.id);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].title, v.display_name() + " enters the world");
    EXPECT_EQ(journal[0].body, v.identity.life_stage == LifeStage::Child
                                   ? "Born into a household at world start."
                                   : "Began life in this world as an established villager.");
  }

  // Twelve relations, both directions, trust by kind and trade by role.
  ASSERT_EQ(w.diplomatic_relations.size(), 12u);
  std::map<std::pair<std::uint64_t, std::uint64_t>, const DiplomaticRelation *> by_pair;
  for (const DiplomaticRelation &r : w.diplomatic_relations) by_pair[{r.source_village_id, r.target_village_id}] = &r;
  EXPECT_EQ(by_pair.size(), 12u);
  auto rel = [&](std::uint64_t a, std::uint64_t b) { return *by_pair.at({a, b}); };
  EXPECT_EQ(rel(1, 2).trust, 0.56f);
  EXPECT_EQ(rel(3, 4).trust, 0.56f);
  EXPECT_EQ(rel(2, 3).trust, 0.48f);
  EXPECT_EQ(rel(4, 1).trade_intensity, 0.34f);
  EXPECT_EQ(rel(2, 4).trade_intensity, 0.22f);
  EXPECT_EQ(rel(2, 1).stance, "neutral");
  EXPECT_TRUE(rel(2, 1).open_route);
  EXPECT_FALSE(rel(2, 1).last_trade_tick);

  // The player: one step of its own stream over the adults, in list order.
  std::vector<std::uint64_t> adults;
  for (const Villager &v : w.villagers) {
    if (v.identity.life_stage == LifeStage::Adult) adults.push_back(v.id);
  }
  GameRng stream = GameRng::seeded(0 ^ kActivePlayerStream);
  EXPECT_EQ(w.active_player_villager_id, adults[stream.next() % adults.size()]);
}

TEST(GenerateWorld, HomeTilesMetricsAndLoadouts) {
  const GameWorld w = generate_world(42, std::nullopt);
  std::map<std::uint64_t, std::int32_t> seen;
  for (const Villager &v : w.villagers) {
    const VillagePlan &plan = w.village_plans[v.role.village_id - 1];
    const std::int32_t c = seen[v.role.village_id]++;
    EXPECT_EQ(v.position.tile_x, plan.site.core_x + c % 4 - 1) << v.id;
    EXPECT_EQ(v.position.tile_y, plan.site.core_y + c / 4 - 1) << v.id;
    EXPECT_EQ(v.position.target_tile_x, plan.site.core_x);
    EXPECT_EQ(v.position.target_tile_y, plan.site.core_y);
    // The loadout sync has run: a channeler has the magic for it.
    if (v.role.work_focus == WorkFocus::Channeling) {
      EXPECT_GE(v.skills.magic, 0.5f);
    }
    EXPECT_EQ(!v.known_magic.empty(), v.skills.magic >= 0.30f);
  }
  for (std::size_t i = 0; i < w.villages.size(); ++i) {
    const VillageRecord &v = w.villages[i];
    EXPECT_EQ(v.population, seen[v.id]);
    EXPECT_EQ(v.structure_count, w.village_plans[i].structures.size());
    EXPECT_EQ(v.settlement_state, "active");
    EXPECT_FALSE(v.leader_villager_id);
    EXPECT_LE(v.threat_spawn_budget, 1.25f);
    EXPECT_EQ(w.village_plans[i].site.settlement_kind, v.settlement_kind);
  }
}

TEST(GenerateWorld, SuppliedMasksOfOddShapesStaySafe) {
  // The command refuses these; generation itself must not fail on them.
  const TerrainMask masks[] = {
      {0, 0, {}},
      {-3, 5, {}},
      {4, 4, std::vector<TileClass>(7, TileClass::Land)},
      {20, 10, std::vector<TileClass>(200, TileClass::Land)},
  };
  for (const TerrainMask &mask : masks) {
    const GameWorld w = generate_world(3, mask);
    EXPECT_EQ(w.terrain_mask, mask);
    EXPECT_EQ(w.villages.size(), 4u);
    EXPECT_EQ(w.villagers.size(), generate_world(3, std::nullopt).villagers.size());
  }
  // A grid too small for the settlements drops every structure.
  const GameWorld small = generate_world(3, masks[3]);
  for (const VillagePlan &p : small.village_plans) EXPECT_TRUE(p.structures.empty());
}

}  // namespace
}  // namespace vc::game
