/*
 * Runs a table of kinds through six structure lookups, then checks stockpile payment and the plan
 * summary on values built inside each test. Costs come from the same lookup that the payment test
 * spends, so a changed cost row shows up in both places. No state passes from one test to the
 * next.
 */
#include "game/structures.h"

#include <gtest/gtest.h>

namespace vc::game {
namespace {

// Sets nothing but the kind, which is what decides the class a structure is counted under.
PlanStructure of_kind(const char *kind) {
  PlanStructure s;
  s.kind = kind;
  return s;
}

TEST(StructureKinds, TableRowsAndUnknownKinds) {
  struct Case {
    const char *kind;
    bool housing;
    std::uint32_t capacity;
    float shelter;
    bool utility;
    bool defense;
    StructureCost cost;
  };
  // The last two rows show the fallback: a capital letter or an empty kind gets the default cost
  // of 2 wood and 1 stone.
  const Case cases[] = {
      {"house", true, 3, 0.68f, false, false, {3, 0, 0, 2, 0, 0}},
      {"family-house", true, 5, 0.92f, false, false, {5, 2, 0, 3, 0, 0}},
      {"homestead-hut", false, 2, 0.6f, false, false, {2, 1, 0, 0, 0, 0}},
      {"kitchen", false, 0, 0.2f, true, false, {5, 4, 2, 0, 0, 0}},
      {"signal-fire", false, 0, 0.2f, false, true, {2, 2, 0, 0, 0, 1}},
      {"village-square", false, 0, 0.2f, false, false, {4, 2, 0, 1, 0, 0}},
      {"Farm-plot", false, 0, 0.2f, false, false, {2, 1, 0, 0, 0, 0}},
      {"", false, 0, 0.2f, false, false, {2, 1, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(is_housing_kind(c.kind), c.housing) << c.kind;
    EXPECT_EQ(housing_capacity(c.kind), c.capacity) << c.kind;
    EXPECT_EQ(shelter_quality(c.kind), c.shelter) << c.kind;
    EXPECT_EQ(is_utility_kind(c.kind), c.utility) << c.kind;
    EXPECT_EQ(is_defense_kind(c.kind), c.defense) << c.kind;
    EXPECT_EQ(construction_cost(c.kind), c.cost) << c.kind;
  }
}

TEST(StructureKinds, SpendingIsAllOrNothing) {
  // Holds exactly a house's 3 wood and 2 fiber, so a material equal to its cost must suffice and
  // end at zero.
  VillageStockpile exact{3, 0, 0, 2, 0, 0};
  EXPECT_TRUE(try_spend_stockpile(exact, construction_cost("house")));
  EXPECT_EQ(exact, VillageStockpile{});
  // A family-house takes 5 wood, 2 stone and 3 fiber. Fiber alone is short, by one, so untouched
  // wood and stone show that nothing is deducted before the whole cost is checked.
  VillageStockpile short_one{5, 2, 9, 2, 9, 9};
  const VillageStockpile before = short_one;
  EXPECT_FALSE(try_spend_stockpile(short_one, construction_cost("family-house")));
  EXPECT_EQ(short_one, before);
}

TEST(StructureKinds, PlanSummaryCountsEachClass) {
  EXPECT_EQ(summarize_village_plan({}), PlanSummary{});
  const std::vector<PlanStructure> plan = {of_kind("kitchen"),      of_kind("smokehouse"), of_kind("house"),
                                           of_kind("homestead-hut"), of_kind("gate"),       of_kind("watch-post"),
                                           of_kind("village-wall"), of_kind("farm-plot"),  of_kind("workshop")};
  const PlanSummary s = summarize_village_plan(plan);
  // The expected counts add up to 13 for nine structures, because one structure may count in
  // several classes.
  EXPECT_EQ(s.houses, 1u);  // the homestead hut is not a housing kind
  EXPECT_EQ(s.farms, 1u);
  EXPECT_EQ(s.gates, 1u);
  EXPECT_EQ(s.watch_posts, 1u);
  EXPECT_EQ(s.wall_segments, 1u);
  EXPECT_EQ(s.utility_structures, 2u);
  EXPECT_EQ(s.work_structures, 3u);
  EXPECT_EQ(s.defense_structures, 3u);
  EXPECT_EQ(rationing_multiplier("strict"), 0.72f);
  EXPECT_EQ(rationing_multiplier("normal"), 1.0f);
}

}  // namespace
}  // namespace vc::game
