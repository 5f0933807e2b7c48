/*
 * Checks the starting settlements from three sides: the seed table against written positions, the
 * founded world against its rules for three seeds, and the twelve villagers of seed 0 against a
 * written table. Each test builds its own world and generator. Since ids run from 1 without gaps,
 * the tests find a villager or village at index id - 1.
 */
#include "game/founding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/villager_spawn.h"

namespace vc::game {
namespace {

// The largest 64-bit seed. It shows that the table takes its remainders before narrowing to 32
// bits: the seed divides by 5, so the main village stays at x = 62.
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
    // The outer parentheses keep the commas inside the braces from being read as further macro
    // arguments.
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

    // The expected number of draws is added up and replayed on a second generator with the same
    // seed; equal states mean that the founding took exactly that many. For seed 0 the settlements
    // and households make 142: 39 for each village and 32 for each homestead. The villagers' own
    // draws come on top, with a separate count for children.
    std::uint64_t steps = 0;
    for (const SettlementSeed &s : seeds) steps += (s.kind == "homestead" ? 1 : 2) + 25 + 6 * s.household_count;
    for (const Villager &v : world.villagers) steps += v.status_flags.is_established ? kSpawnDraws : kSpawnDrawsBorn;
    GameRng replay = GameRng::seeded(seed);
    for (std::uint64_t i = 0; i < steps; ++i) replay.next();
    EXPECT_EQ(rng.state, replay.state) << seed;

    ASSERT_EQ(world.villages.size(), 4u);
    // The lookups by id - 1 below rest on this check and the next.
    for (std::size_t i = 0; i < world.villagers.size(); ++i) EXPECT_EQ(world.villagers[i].id, i + 1);
    for (std::size_t i = 0; i < world.households.size(); ++i) EXPECT_EQ(world.households[i].id, i + 1);

    for (const Household &h : world.households) {
      // The settlement position and the household's place in it are worked back from the ids. With
      // seed 0, household 4 belongs to village 2, whose first household is 3, so i = 1 and k = 1.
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
        // A homestead has a single member, so the couple's checks below would read past the end of
        // its member list.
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
      // The ASSERT guards the read of the third member below.
      ASSERT_EQ(h.member_ids.size(), child ? 3u : 2u);
      // Resting after a birth exactly when there is a child, else trying.
      EXPECT_EQ(b.health.pregnancy_state.kind,
                child ? PregnancyState::Kind::Postpartum : PregnancyState::Kind::Trying);
      EXPECT_EQ(b.health.pregnancy_state.ticks, 80u);
      if (child) {
        const Villager &c = world.villagers[h.member_ids[2] - 1];
        EXPECT_EQ(c.parent_ids, (std::vector<std::uint64_t>{a.id, b.id}));
        // This proves that the child was entered on the stored parent and not on a copy left
        // behind.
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
  // The rows follow from the formulas. Villager 10 is the child of household k = 1 in settlement i
  // = 1: 1 + 1 is even, so there is a child, aged 2 + 5 = 7, and male because k is odd. Villager
  // 11 is the settler at i = 2, aged 10 + 23 = 33.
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
  // Two couples and the one child of the first household make 5.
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

}  // namespace
}  // namespace vc::game
