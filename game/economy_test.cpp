// The village food economy of one tick, on its working copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/economy.h"

namespace vc::game {
namespace {

// The fields left unset keep the defaults of VillageRecord. The record is returned by value, so a
// test must make its changes before pushing it into the world, because the push stores a copy.
VillageRecord farming_village(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  v.name = "Brightwater";
  v.settlement_state = "active";
  v.food_system.crop_type = "barley";
  return v;
}

// The number at the end of the site id ties the plan to its village: the counts of plan_with(3,
// ...) are found under key 3 of the survival map. Structure ids come from the position in `kinds`,
// so two structures of the same kind still have different ids.
VillagePlan plan_with(std::uint64_t id, std::vector<std::string> kinds) {
  VillagePlan plan;
  plan.site.id = "village-site-" + std::to_string(id);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    PlanStructure s;
    s.id = "s" + std::to_string(i);
    s.kind = kinds[i];
    plan.structures.push_back(s);
  }
  return plan;
}

// Both lookups use at(), which throws for an id without an entry, so a test that asks for a
// village the phase did not work on fails instead of reading a default.
struct EconomyRun {
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  const VillageSurvivalState &state(std::uint64_t id) const { return economy.survival.at(id); }
  const VillageEconomyCopy &copy(std::uint64_t id) const { return economy.copies.at(id); }
};

// Gathering has to come first, because the economy phase works on the entries it creates. The
// world is const here, so the results stand in the working copies alone; a test that wants them in
// the records calls commit_village_labour or write_back_village_economy itself.
EconomyRun run_economy(const GameWorld &world) {
  EconomyRun r;
  r.economy = gather_village_survival_states(world);
  run_village_economy(world, r.economy, r.events);
  return r;
}

TEST(Economy, StructureEffectsOfAVillageWithoutStructures) {
  GameWorld world;
  VillageRecord v = farming_village(1);
  v.leadership_legitimacy = 0.5f;
  world.villages.push_back(v);
  const EconomyRun r = run_economy(world);
  const VillageStructureEffects &fx = r.copy(1).structure_effects;
  EXPECT_FLOAT_EQ(fx.granary_capacity, 0.22f);
  EXPECT_FLOAT_EQ(fx.well_access, 0.24f);
  EXPECT_FLOAT_EQ(fx.guard_coverage, 0.22f + 0.04f);
  // Without pens or barns a village still has a base capacity of 4 and 2. The breeding cases
  // further down take their species limits from these two figures, so a change of the base shifts
  // those expectations too.
  EXPECT_EQ(r.copy(1).livestock.pen_capacity, 4u);
  EXPECT_EQ(r.copy(1).livestock.barn_capacity, 2u);
}

TEST(Economy, StructureCountsFollowTheKindTable) {
  GameWorld world;
  world.villages.push_back(farming_village(3));
  // The kinds overlap on purpose: the house counts as a hearth and as food handling, the barn as a
  // hearth but not as food handling. The counts by kind therefore add up to more than the six
  // structures listed.
  world.village_plans.push_back(plan_with(3, {"kiln", "house", "farm-plot", "farm-plot", "smokehouse", "barn"}));
  // A plan without a village gets the default stores.
  world.village_plans.push_back(plan_with(9, {"well"}));
  // Only the gathering step runs, so the stores checked below are the starting figures, before
  // cooking and fire have changed them.
  const EconomyTick economy = gather_village_survival_states(world);
  const VillageSurvivalState &s = economy.survival.at(3);
  EXPECT_EQ(s.farm_plots, 2u);
  EXPECT_EQ(s.hearth_structures, 4u);  // kiln, house, smokehouse, barn
  EXPECT_EQ(s.food_handling_structures, 3u);  // kiln, house, smokehouse
  EXPECT_EQ(s.kilns, 1u);
  EXPECT_EQ(s.smokehouses, 1u);
  EXPECT_EQ(s.barns, 1u);
  const VillageSurvivalState &orphan = economy.survival.at(9);
  EXPECT_EQ(orphan.food_stock, 4.0f);
  EXPECT_EQ(orphan.cooked_food, 2.0f);
  EXPECT_EQ(orphan.fire_heat, 0.4f);
  EXPECT_EQ(orphan.wells, 1u);
  // Without a village record there is no food system or livestock to copy. Code that walks the
  // survival map must therefore expect ids that have no entry in `copies`.
  EXPECT_FALSE(economy.copies.contains(9));
}

TEST(Economy, RationingPolicyByFoodAndUnrest) {
  struct Case {
    float total, unrest;
    const char *policy;
  };
  // The cases sit on the bounds and on the order of the rules. 2.4 is still "strict" and 2.41 is
  // not; 50 food with unrest 0.76 is "strict" because unrest is tested along with food before
  // "generous" gets its turn; 14 food turns from "generous" to "normal" between unrest 0.24 and
  // 0.25.
  const Case cases[] = {
      {2.4f, 0.0f, "strict"},   {2.41f, 0.5f, "lean"},      {14.0f, 0.24f, "generous"}, {14.0f, 0.25f, "normal"},
      {50.0f, 0.76f, "strict"}, {5.8f, 0.1f, "lean"},       {50.0f, 0.58f, "lean"},     {13.9f, 0.0f, "normal"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(rationing_policy_for_food(c.total, c.unrest), c.policy) << c.total << " " << c.unrest;
  }
}

TEST(Economy, ColdByHourAndSeason) {
  struct Case {
    std::uint32_t season;
    float hour, cold;
  };
  // Each band includes its first hour and excludes its last: 19.0 already adds the night's 0.26,
  // and 5.99 still does. Season 3 at 2:00 gives 0.78, which is a season cold of 0.52 plus 0.26.
  const Case cases[] = {
      {0, 18.0f, 0.12f + 0.14f}, {0, 19.0f, 0.12f + 0.26f}, {0, 12.0f, 0.12f},
      {3, 2.0f, 0.78f},          {1, 7.5f, 0.18f + 0.14f}, {2, 5.99f, 0.28f + 0.26f},
  };
  for (const Case &c : cases) {
    EXPECT_FLOAT_EQ(ambient_cold_factor(c.season, c.hour), c.cold) << c.season << " " << c.hour;
  }
}

TEST(Economy, CookingDrawsFromRawFood) {
  // Population 10, no structures, "normal" rationing: 0.03 + 0.06 + a
  // kitchen output of 0.104 goes into the pot, 0.9 of it comes out cooked.
  GameWorld world;
  VillageRecord v = farming_village(1);
  v.population = 10;
  v.unrest = 0.3f;
  // Ten of raw food lies above the "lean" bound of 5.8 and below the 14 that "generous" asks for,
  // which keeps the policy at "normal".
  v.food_stock = 10.0f;
  world.villages.push_back(v);
  const EconomyRun r = run_economy(world);
  EXPECT_EQ(r.copy(1).food_system.rationing_policy, "normal");
  EXPECT_FLOAT_EQ(r.copy(1).food_system.kitchen_output, 0.104f);
  // 0.03 + 0.06 + 0.104 = 0.194 goes into the pot, and 0.194 x 0.9 = 0.1746 comes out.
  EXPECT_FLOAT_EQ(r.state(1).cooked_food, 0.1746f);
}

TEST(Economy, HarvestSeasonBringsInTheCrop) {
  struct Case {
    const char *name;
    float readiness;
    std::uint32_t farm_plots;
    bool harvests;
    bool event;
  };
  const Case cases[] = {
      {"ready at 0.58", 0.58f, 0, true, false},
      {"not ready below", 0.45f, 0, false, false},
      {"a large harvest is announced", 0.58f, 4, true, true},
  };
  for (const Case &c : cases) {
    GameWorld world;
    world.clock.season_index = 2;
    world.clock.tick_count = 9;
    VillageRecord v = farming_village(1);
    v.food_system.harvest_readiness = c.readiness;
    // A harvest sets the growth to exactly 0.18, and the check below uses that as its sign. The
    // start must differ from 0.18, or a village that did not harvest could look as if it had.
    v.food_system.crop_growth = 0.3f;
    world.villages.push_back(v);
    world.village_plans.push_back(plan_with(1, std::vector<std::string>(c.farm_plots, "farm-plot")));
    const EconomyRun r = run_economy(world);
    EXPECT_EQ(r.copy(1).food_system.crop_growth == 0.18f, c.harvests) << c.name;
    // This has to be an ASSERT: it ends the test before events[0] is read from an empty vector.
    // The first case harvests without an event, so a missing event does not mean a missing
    // harvest.
    ASSERT_EQ(r.events.size(), c.event ? 1u : 0u) << c.name;
    if (c.event) {
      EXPECT_EQ(r.events[0].category, "food");
      EXPECT_EQ(r.events[0].title, "Brightwater brought in a harvest");
      EXPECT_EQ(r.events[0].body, "Brightwater stored a barley harvest and fed the granaries.");
      EXPECT_EQ(r.events[0].tick, 9u);
      EXPECT_EQ(r.events[0].village_id, std::optional<std::uint64_t>(1));
    }
  }
}

TEST(Economy, HarvestIsCappedByTheGranaries) {
  // No granary and organization 0: at most 12 + 10 x 0.22 = 14.2, however
  // many fields.
  GameWorld world;
  world.clock.season_index = 2;
  VillageRecord v = farming_village(1);
  v.food_system.harvest_readiness = 0.9f;
  world.villages.push_back(v);
  // Thirty fields push the harvest past the cap, so the expected figure depends on the granary
  // capacity of 0.22 and not on the number of fields.
  world.village_plans.push_back(plan_with(1, std::vector<std::string>(30, "farm-plot")));
  const EconomyRun r = run_economy(world);
  // The harvest's preserved share is 14.2 x (0.08 + 0.16 x 0.18); smoking
  // adds its own.
  const float smoked = 0.88f * ((0.5f + 0.4f * 0.18f) * (0.04f + 0.08f * 0.18f));
  // The harvest's share is 14.2 x 0.1088 = 1.54496. Smoking adds 0.88 x 0.572 x 0.0544, about
  // 0.0274, for a total near 1.5724.
  EXPECT_NEAR(r.copy(1).food_system.preserved_food, 14.2f * (0.08f + 0.16f * 0.18f) + smoked, 1e-5f);
}

TEST(Economy, BreedingFillsChickensFirst) {
  struct Case {
    const char *name;
    // The initializers are positional and start with goats, rabbits, chickens and pack animals,
    // which is not the order of the result columns below. {4, 0, 12, 0, ...} is 4 goats and 12
    // chickens.
    VillageLivestock before;
    std::uint32_t chickens, goats, rabbits, pack;
  };
  // Pen 4 and barn 2: limits chickens 12, goats 4, rabbits 6, pack 3. A
  // load above the room of 6 then costs one chicken.
  const Case cases[] = {
      {"chickens below their limit", {0, 0, 0, 0, 0.0f, 0.99f, 0.0f, 0, 0}, 1, 0, 0, 0},
      {"then goats", {0, 0, 12, 0, 0.0f, 0.99f, 0.0f, 0, 0}, 12, 1, 0, 0},
      {"then rabbits", {4, 0, 12, 0, 0.0f, 0.99f, 0.0f, 0, 0}, 11, 4, 1, 0},
      {"then pack animals", {4, 6, 12, 0, 0.0f, 0.99f, 0.0f, 0, 0}, 11, 4, 6, 1},
      {"every species at its limit", {4, 6, 12, 3, 0.0f, 0.99f, 0.0f, 0, 0}, 11, 4, 6, 3},
  };
  for (const Case &c : cases) {
    GameWorld world;
    VillageRecord v = farming_village(1);
    // This much food at unrest 0.3 keeps the policy away from "strict", under which the phase
    // would also slaughter an animal and blur the count of births.
    v.food_stock = 10.0f;
    v.unrest = 0.3f;
    v.livestock = c.before;
    world.villages.push_back(v);
    const EconomyRun r = run_economy(world);
    const VillageLivestock &after = r.copy(1).livestock;
    EXPECT_EQ(after.chickens, c.chickens) << c.name;
    EXPECT_EQ(after.goats, c.goats) << c.name;
    EXPECT_EQ(after.rabbits, c.rabbits) << c.name;
    EXPECT_EQ(after.pack_animals, c.pack) << c.name;
    // The progress falls back to 0.18 in the last case too, where the herd is full and nothing is
    // born, so a full herd does not save up a birth for later.
    EXPECT_EQ(after.breeding_progress, 0.18f) << c.name;
  }
}

TEST(Economy, StrictRationingSlaughtersOneHeadATick) {
  struct Case {
    const char *name;
    std::uint32_t chickens, goats, rabbits;
    std::uint32_t chickens_after, goats_after, rabbits_after;
    float meat, pressure;
  };
  const Case cases[] = {
      {"a chicken first", 1, 1, 1, 0, 1, 1, 0.7f, 0.04f},
      {"then a goat", 0, 1, 1, 0, 0, 1, 2.4f, 0.08f},
      {"then a rabbit", 0, 0, 1, 0, 0, 0, 1.2f, 0.06f},
      {"pack animals are spared", 0, 0, 0, 0, 0, 0, 0.0f, 0.0f},
  };
  for (const Case &c : cases) {
    GameWorld world;
    VillageRecord v = farming_village(1);
    // The two pack animals are there to show that slaughter passes them over, even in the last
    // case, where no other animal is left.
    v.livestock = VillageLivestock{c.goats, c.rabbits, c.chickens, 2, 0.0f, 0.0f, 0.0f, 0, 0};
    world.villages.push_back(v);
    const EconomyRun r = run_economy(world);
    const VillageLivestock &after = r.copy(1).livestock;
    EXPECT_EQ(r.copy(1).food_system.rationing_policy, "strict") << c.name;
    EXPECT_EQ(after.chickens, c.chickens_after) << c.name;
    EXPECT_EQ(after.goats, c.goats_after) << c.name;
    EXPECT_EQ(after.rabbits, c.rabbits_after) << c.name;
    EXPECT_EQ(after.pack_animals, 2u) << c.name;
    EXPECT_FLOAT_EQ(after.slaughter_pressure, c.pressure) << c.name;
    // The meat lands in the raw food after cooking took its share.
    EXPECT_EQ(r.state(1).food_stock > 0.0f, c.meat > 0.0f) << c.name;
  }
}

TEST(Economy, ShortagesAndColdVillages) {
  GameWorld world;
  world.clock.season_index = 3;
  world.clock.hour_of_day = 2.0f;
  VillageRecord hungry = farming_village(1);
  hungry.fire_heat = 0.0f;
  VillageRecord fed = farming_village(2);
  fed.food_stock = 30.0f;
  fed.fire_heat = 0.9f;
  // Both villages share one world and thus the same cold of 0.78, so the differences checked below
  // come from their own food and fire.
  world.villages = {hungry, fed};
  const EconomyRun r = run_economy(world);
  EXPECT_FLOAT_EQ(r.economy.cold, 0.78f);
  EXPECT_TRUE(r.economy.food_short_villages.contains(1));
  EXPECT_FALSE(r.economy.food_short_villages.contains(2));
  EXPECT_TRUE(r.economy.cold_villages.contains(1));
  EXPECT_FALSE(r.economy.cold_villages.contains(2));
}

TEST(Economy, LabourRipensCropsAndBreedsAnimals) {
  GameWorld world;
  world.clock.season_index = 2;
  VillageRecord v = farming_village(1);
  // The record's 0.5 differs from the 0.22 that the economy phase works out for a village without
  // granaries. With 0.22 the second harvest would be 8.328 instead of 9, so the check shows that
  // the record's value is read before the copy replaces it.
  v.structure_effects.granary_capacity = 0.5f;
  v.food_system.harvest_readiness = 0.05f;
  v.food_stock = 10.0f;
  v.unrest = 0.3f;
  world.villages.push_back(v);
  EconomyRun r = run_economy(world);
  // This is taken after the economy phase, because cooking has already drawn on the 10 of raw food
  // by then.
  const float food_before = r.state(1).food_stock;
  r.economy.crop_work[1] = 1.0f;
  r.economy.herd_work[1] = 4.0f;
  commit_village_labour(world, r.economy);
  // The second harvest: 6 x 1 + 1.8 + 2.4 x 0.5 (the record's granaries).
  EXPECT_FLOAT_EQ(r.state(1).food_stock, food_before + 9.0f);
  // The labour harvest leaves a growth of 0.24 where the harvest of the economy phase leaves 0.18,
  // and a labour birth leaves a progress of 0.22 instead of 0.18. These figures tell which of the
  // two steps acted.
  EXPECT_EQ(world.villages[0].food_system.crop_growth, 0.24f);
  EXPECT_EQ(world.villages[0].food_system.harvest_readiness, 0.18f);
  EXPECT_EQ(world.villages[0].livestock.chickens, 1u);
  EXPECT_EQ(world.villages[0].livestock.breeding_progress, 0.22f);
  EXPECT_EQ(world.villages[0].structure_effects, r.copy(1).structure_effects);
  // Food, cooked food and fire reach the record only at the write-back.
  EXPECT_EQ(world.villages[0].food_stock, 10.0f);
  write_back_village_economy(world.villages[0], r.economy);
  EXPECT_EQ(world.villages[0].food_stock, r.state(1).food_stock);
}

// A rule that changes a village's food between the economy phase and the
// write-back must change the working copy: a change made to the record
// alone is overwritten when the copies go back.
TEST(Economy, FoodAddedMidTickSurvivesTheWriteBack) {
  GameWorld world;
  VillageRecord v = farming_village(1);
  v.food_stock = 10.0f;
  world.villages.push_back(v);
  EconomyRun r = run_economy(world);
  const float worked = r.state(1).food_stock;

  // A delivery written to the record directly is lost.
  GameWorld literal = world;
  literal.villages[0].food_stock += 5.0f;
  write_back_village_economy(literal.villages[0], r.economy);
  EXPECT_EQ(literal.villages[0].food_stock, worked);

  // Through the stores it is kept, and so is a new goat.
  VillageStores stores = village_stores(r.economy, world.villages[0]);
  // The stores are references into the working copies, so these two lines change the survival
  // state and the livestock copy directly, and the write-back then carries them over.
  stores.food_stock += 5.0f;
  stores.livestock.goats += 1;
  write_back_village_economy(world.villages[0], r.economy);
  // The write-back takes the tick as const and handles one village, so it cannot set this flag;
  // its caller does, once the records are up to date. Until then village_stores hands out the
  // working copies.
  r.economy.written_back = true;
  EXPECT_EQ(world.villages[0].food_stock, worked + 5.0f);
  EXPECT_EQ(world.villages[0].livestock.goats, 1u);

  // After the write-back the stores are the record's own fields.
  village_stores(r.economy, world.villages[0]).cooked_food = 7.0f;
  EXPECT_EQ(world.villages[0].cooked_food, 7.0f);
}

}  // namespace
}  // namespace vc::game
