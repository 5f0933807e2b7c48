// Village runtime contexts and the per-tick indexes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/runtime_context.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

// The size matters as much as the position, because anchors are expected at the structure's
// centre.
PlanStructure structure(std::string id, std::string kind, std::int32_t x, std::int32_t y, std::uint32_t cols,
                        std::uint32_t rows) {
  PlanStructure s;
  s.id = std::move(id);
  s.kind = std::move(kind);
  s.tile_x = x;
  s.tile_y = y;
  s.cols = cols;
  s.rows = rows;
  return s;
}

// The digits in the id tie the plan to a village: "village-site-12" goes with record 12.
VillagePlan plan(std::string id, std::int32_t core_x, std::int32_t core_y, std::vector<PlanStructure> structures) {
  VillagePlan p;
  p.site.id = std::move(id);
  p.site.core_x = core_x;
  p.site.core_y = core_y;
  p.structures = std::move(structures);
  return p;
}

// Everything but the id stays at the record's defaults, so each test sets only the figures it
// checks.
VillageRecord bare_village(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  return v;
}

// Needs and health other than the alive flag stay at their defaults. Safety starts at 0, which
// counts as distress, so kin tests must raise it where it should not matter.
Villager villager(std::uint64_t id, std::uint64_t village_id, std::uint64_t household_id, bool alive = true) {
  Villager v;
  v.id = id;
  v.role.village_id = village_id;
  v.role.household_id = household_id;
  v.health.alive = alive;
  return v;
}

// Members are given as ids only. The housing pass counts them from this list, not from the
// household id a villager carries.
Household household(std::uint64_t id, std::uint64_t village_id, std::vector<std::uint64_t> members,
                    std::optional<std::string> home) {
  Household h;
  h.id = id;
  h.village_id = village_id;
  h.member_ids = std::move(members);
  h.home_structure_key = std::move(home);
  return h;
}

// Covers the three ways a context can arise: from a record with a plan, from a record alone and
// from a plan alone.
TEST(VillageContexts, CopyTheRecordsAndTakeAnchorsFromThePlans) {
  GameWorld world;
  VillageRecord v = bare_village(12);
  v.leader_villager_id = 5;
  v.food_security = 0.7f;
  v.danger = 0.3f;
  v.leadership_legitimacy = 0.6f;
  v.unrest = 0.1f;
  v.organization = 0.8f;
  // Village 13 gets no plan, which leaves its place fields untouched.
  world.villages = {v, bare_village(13)};
  world.village_plans = {
      plan("village-site-12", 40, 30,
           {structure("a", "watch-post", 10, 10, 3, 3), structure("b", "house", 20, 21, 2, 3),
            structure("c", "family-house", 30, 31, 4, 4), structure("d", "farm-plot", 5, 6, 5, 2)}),
      // No record has number 77: a context with the default figures.
      plan("plan-77", 7, 8, {structure("e", "village-square", 1, 1, 3, 3)}),
  };
  const VillageContexts contexts = build_village_runtime_contexts(world);
  // Villages 12 and 13 from the records, and 77 from its plan.
  ASSERT_EQ(contexts.size(), 3u);

  const VillageRuntimeContext &c = contexts.at(12);
  EXPECT_EQ(c.leader_villager_id, std::optional<std::uint64_t>(5));
  EXPECT_EQ(c.food_security, 0.7f);
  EXPECT_EQ(c.organization, 0.8f);
  EXPECT_EQ(c.core_tile, (GridPoint{40, 30}));
  // Idle prefers a family house to a house, whatever the list order.
  EXPECT_EQ(c.anchor(FocusSlot::Idle), (GridPoint{32, 33}));
  // Half of each size is added in whole numbers: 5 + 5 / 2 = 7 and 6 + 2 / 2 = 7.
  EXPECT_EQ(c.anchor(FocusSlot::Farming), (GridPoint{7, 7}));
  // Hunting looks for a gate first and falls back to the watch post, centred at 10 + 3 / 2 = 11.
  // Mining and Guarding reach the same post from other places in their lists.
  EXPECT_EQ(c.anchor(FocusSlot::Hunting), (GridPoint{11, 11}));
  EXPECT_EQ(c.anchor(FocusSlot::Mining), (GridPoint{11, 11}));
  EXPECT_EQ(c.anchor(FocusSlot::Guarding), (GridPoint{11, 11}));
  // Politics accepts only a village square, and this plan has none.
  EXPECT_EQ(c.anchor(FocusSlot::Politics), std::nullopt);
  EXPECT_EQ(focus_slot(WorkFocus::Repair), FocusSlot::BuildingAndRepair);
  EXPECT_EQ(focus_slot(WorkFocus::Building), FocusSlot::BuildingAndRepair);

  // A village without a plan: core (0, 0), no anchors.
  const VillageRuntimeContext &bare = contexts.at(13);
  EXPECT_EQ(bare.core_tile, (GridPoint{0, 0}));
  for (const auto &anchor : bare.focus_anchors) EXPECT_EQ(anchor, std::nullopt);

  // Looked up by the plan's own number, since no record supplied this entry.
  const VillageRuntimeContext &orphan = contexts.at(77);
  EXPECT_EQ(orphan.leader_villager_id, std::nullopt);
  EXPECT_EQ(orphan.food_security, 0.5f);
  EXPECT_EQ(orphan.danger, 0.2f);
  EXPECT_EQ(orphan.leadership_legitimacy, 0.5f);
  EXPECT_EQ(orphan.unrest, 0.2f);
  EXPECT_EQ(orphan.organization, 0.5f);
  EXPECT_EQ(orphan.anchor(FocusSlot::Politics), (GridPoint{2, 2}));
}

// Each household takes a different way through the housing pass, and the village figures are then
// checked against their sum.
TEST(TickIndexes, HouseholdHousing) {
  GameWorld world;
  world.villages = {bare_village(1), bare_village(2)};
  world.village_plans = {
      plan("village-site-1", 0, 0,
           {structure("h1", "house", 1, 1, 2, 2), structure("hut", "homestead-hut", 5, 5, 2, 2),
            structure("fh", "family-house", 9, 9, 3, 3)}),
      plan("village-site-2", 0, 0, {structure("far", "house", 1, 1, 2, 2)}),
  };
  // Villagers 11 and 12 belong to no household, yet they count among the village's people.
  for (std::uint64_t id = 1; id <= 12; ++id) world.villagers.push_back(villager(id, 1, 0));
  // A dead member must count neither for household 103 nor for the village.
  world.villagers.push_back(villager(20, 1, 0, false));
  world.households = {
      household(100, 1, {1, 2, 3, 4, 5, 6}, "h1"),   // six in a house for three
      household(101, 1, {7}, "hut"),                  // not a housing kind
      household(102, 1, {8}, "far"),                  // a house of another village
      household(103, 1, {20}, std::nullopt),          // nobody living, no home
      household(104, 1, {9, 10}, "fh"),               // room to spare
  };
  const TickIndexes ix = build_tick_indexes(world);

  const HouseholdHousing &crowded = ix.household_housing.at(100);
  EXPECT_TRUE(crowded.housed);
  // Six people in room for three: (6 - 3) / 3 = 1.
  EXPECT_EQ(crowded.crowding, 1.0f);
  EXPECT_EQ(crowded.shelter, 0.68f);
  // 0.58 x 0.32 + 0.42 = 0.6056, as single precision computes it.
  EXPECT_FLOAT_EQ(crowded.exposure, 0.6056f);

  // A home key that finds no dwelling in the household's own village counts the same as having no
  // home at all.
  for (const std::uint64_t homeless : {101u, 102u}) {
    EXPECT_EQ(ix.household_housing.at(homeless), (HouseholdHousing{0.16f, 1.0f, 1.0f, false})) << homeless;
  }
  // An empty household is unhoused too, but it gets milder figures and is not counted as homeless.
  EXPECT_EQ(ix.household_housing.at(103), (HouseholdHousing{0.24f, 0.0f, 0.4408f, false}));
  // Two people in room for five; spare places do not make the crowding negative.
  EXPECT_EQ(ix.household_housing.at(104).crowding, 0.0f);
  EXPECT_EQ(ix.household_housing.at(104).shelter, 0.92f);

  // Village 1: 12 living, room for 3 + 5 in its two dwellings; four
  // households with living members, two of them homeless.
  const HousingStrain &strain = ix.housing_strain.at(1);
  EXPECT_FLOAT_EQ(strain.capacity_ratio, 8.0f / 12.0f);
  EXPECT_FLOAT_EQ(strain.homeless_share, 0.5f);
  EXPECT_FLOAT_EQ(strain.crowding, 1.0f - 8.0f / 12.0f);
  // The two dwellings average 0.8 in shelter, and the last 0.05 is 0.1 x (1 - 0.5) for the half
  // that have a home.
  EXPECT_FLOAT_EQ(strain.shelter_score, 0.62f * (0.68f + 0.92f) / 2.0f + 0.28f * (8.0f / 12.0f) + 0.05f);
  // Village 2 has a house but nobody: ratio min(1.6, 3 / 1).
  EXPECT_FLOAT_EQ(ix.housing_strain.at(2).capacity_ratio, 1.6f);
}

// With no plans at all, the village tally exists only because households with living members
// create it.
TEST(TickIndexes, AVillageWithoutDwellings) {
  GameWorld world;
  world.villages = {bare_village(5)};
  world.villagers = {villager(1, 5, 50), villager(2, 5, 51)};
  // Household 52 has no members. If it were counted, the homeless share below would be 2/3 instead
  // of 1.
  world.households = {household(50, 5, {1}, std::nullopt), household(51, 5, {2}, std::nullopt),
                      household(52, 5, {}, std::nullopt)};
  const TickIndexes ix = build_tick_indexes(world);
  const HousingStrain &strain = ix.housing_strain.at(5);
  // No places for two people; the ratio then also adds nothing to the shelter score.
  EXPECT_EQ(strain.capacity_ratio, 0.0f);
  EXPECT_EQ(strain.crowding, 1.0f);
  EXPECT_EQ(strain.homeless_share, 1.0f);
  // Only the fixed base for a village without dwellings is left, as the capacity and housed terms
  // are both 0.
  EXPECT_FLOAT_EQ(strain.shelter_score, 0.1116f);
}

// No village record is needed here, since the means come from the households' own village ids.
TEST(TickIndexes, HouseholdHardship) {
  GameWorld world;
  Household a = household(1, 3, {}, std::nullopt);
  a.food_security = 0.2f;
  a.security = 0.3f;
  a.prestige = 0.9f;
  a.loyalty_to_leader = 0.5f;
  a.grievance = 0.5f;
  Household b = household(2, 3, {}, std::nullopt);
  b.food_security = 0.6f;
  // Above 1 on purpose: 1 - 1.5 is negative and must be clamped to 0.
  b.security = 1.5f;
  b.prestige = 0.1f;
  b.loyalty_to_leader = 1.0f;
  world.households = {a, b};
  const TickIndexes ix = build_tick_indexes(world);
  const HouseholdHardship &ha = ix.household_hardship.at(1);
  EXPECT_FLOAT_EQ(ha.food_gap, 0.2f);  // village mean 0.4
  EXPECT_FLOAT_EQ(ha.insecurity, 0.7f);
  EXPECT_FLOAT_EQ(ha.prestige_excess, 0.9f - 0.62f);
  // 0.6 x 0.5 for the missing loyalty plus 0.4 x 0.5 for the grievance.
  EXPECT_FLOAT_EQ(ha.disaffection, 0.5f);
  const HouseholdHardship &hb = ix.household_hardship.at(2);
  // This household is above the mean of 0.4, so its negative difference becomes 0.
  EXPECT_EQ(hb.food_gap, 0.0f);
  EXPECT_EQ(hb.insecurity, 0.0f);
  EXPECT_EQ(hb.prestige_excess, 0.0f);
  EXPECT_EQ(hb.disaffection, 0.0f);
}

// The parent has one living child in need, and every other relative listed must add nothing.
TEST(TickIndexes, KinDistress) {
  GameWorld world;
  Villager parent = villager(1, 1, 1);
  // No villager has id 99, so the lookup must pass over it.
  parent.child_ids = {2, 3, 99};
  parent.partner_id = 4;
  parent.spouse_id = 5;
  Villager hungry_child = villager(2, 1, 1);
  hungry_child.needs.hunger = 0.92f;
  // Full safety silences the safety term, leaving hunger as the child's only distress.
  hungry_child.needs.safety = 1.0f;
  Villager dead_child = villager(3, 1, 1, false);
  // Would add 0.196 for hunger alone if the dead were counted.
  dead_child.needs.hunger = 1.0f;
  // The partner id wins over the spouse even with the partner dead.
  Villager dead_partner = villager(4, 1, 1, false);
  dead_partner.health.injury = 1.0f;
  Villager spouse = villager(5, 1, 1);
  // Would add at least 0.38 to the parent's figure if the spouse were used in place of the dead
  // partner.
  spouse.health.injury = 1.0f;
  Villager alone = villager(6, 1, 1);
  Villager wounded_partner_of = villager(7, 1, 1);
  // With no partner id set, the spouse id is used.
  wounded_partner_of.spouse_id = 5;
  world.villagers = {parent, hungry_child, dead_child, dead_partner, spouse, alone, wounded_partner_of};
  const TickIndexes ix = build_tick_indexes(world);
  // 0.7 x 0.2 = 0.14, from the hungry child alone.
  EXPECT_FLOAT_EQ(ix.kin_distress.at(1), 0.7f * (0.92f - 0.72f));
  EXPECT_EQ(ix.kin_distress.at(6), 0.0f);
  // The spouse's safety is at its default of 0, giving 0.58 x 0.38, and the full injury adds 0.38.
  EXPECT_FLOAT_EQ(ix.kin_distress.at(7), 0.58f * 0.38f + 0.38f);
  EXPECT_FALSE(ix.kin_distress.contains(3)) << "the dead have no entry";
  // Unlike kin distress, the tile and household lookups keep the two dead villagers.
  EXPECT_EQ(ix.villager_tile_index.size(), 7u);
  EXPECT_EQ(ix.villager_household_index.at(3), 1u);
}

// The caps come from the record's figures alone; the counts need fighters and an active encounter.
TEST(TickIndexes, DefenderCapsAndCounts) {
  struct Case {
    std::uint32_t population;
    float guard, danger, unrest;
    std::uint32_t cap;
  };
  // Nine people at full coverage want 3 + 1 = 4 but stop at a third, 3, so the alarm in the next
  // case changes nothing. Thirty without coverage get 5, or 6 once unrest reaches its threshold
  // exactly. One person still gives a cap of 1, though a third of 1 rounds down to 0.
  const Case cases[] = {
      {0, 1.0f, 0.0f, 0.0f, 0},  {1, 1.0f, 0.0f, 0.0f, 1},  {5, 1.0f, 1.0f, 1.0f, 1},
      {9, 1.0f, 0.0f, 0.0f, 3},  {9, 1.0f, 0.62f, 0.0f, 3}, {30, 0.0f, 0.0f, 0.0f, 5},
      {30, 0.0f, 0.0f, 0.72f, 6}, {30, 1.0f, 0.0f, 0.0f, 10},
  };
  for (const Case &c : cases) {
    GameWorld world;
    VillageRecord v = bare_village(1);
    v.population = c.population;
    v.structure_effects.guard_coverage = c.guard;
    v.danger = c.danger;
    v.unrest = c.unrest;
    world.villages = {v};
    EXPECT_EQ(build_tick_indexes(world).village_defender_caps.at(1), c.cap) << c.population << " " << c.danger;
  }

  // Both villages have a living fighter, so only the encounters decide which of them gets a count.
  GameWorld world;
  world.villages = {bare_village(1), bare_village(2)};
  Villager fighting = villager(1, 1, 0);
  fighting.status_flags.in_combat = true;
  Villager fighting_elsewhere = villager(2, 2, 0);
  fighting_elsewhere.status_flags.in_combat = true;
  Villager dead_fighter = villager(3, 1, 0, false);
  dead_fighter.status_flags.in_combat = true;
  world.villagers = {fighting, fighting_elsewhere, dead_fighter, villager(4, 1, 0)};
  // This one is inactive and names village 2, so the fighter there must not be counted.
  world.threat_encounters.push_back(ThreatEncounter{"t", "storm_dragon", 0, 0, 1.0f, false, 0, 2});
  EXPECT_THAT(build_tick_indexes(world).village_defender_counts, IsEmpty()) << "no active encounter names a village";
  // Active and naming village 1; village 2 stays without an entry.
  world.threat_encounters.push_back(ThreatEncounter{"u", "storm_dragon", 0, 0, 1.0f, true, 0, 1});
  const TickIndexes ix = build_tick_indexes(world);
  EXPECT_EQ(ix.village_defender_counts.size(), 1u);
  // Of the three villagers in village 1, the dead fighter and the one not in combat are left out.
  EXPECT_EQ(ix.village_defender_counts.at(1), 1u);
}

}  // namespace
}  // namespace vc::game
