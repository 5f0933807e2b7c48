// The settlement update: each warning provoked by a constructed village,
// the figures each step moves, and the open-site summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/settlement.h"

namespace vc::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Village 420 on tick 420 is on every warning's cycle (T mod 7, 5 and 6
// equal to V's, T xor V = 0); tick 421 is on none of them.
constexpr std::uint64_t kVillage = 420;
constexpr std::uint64_t kOnCycle = 420;
// 420 leaves remainder 0 when divided by 7, 5 and 6, while 421 leaves 1 each time; 421 xor 420 is
// 1, which also fails the refusal warning's two-bit check.
constexpr std::uint64_t kOffCycle = 421;

// A world of one village together with everything the update reads. The figures the steps move
// start at 0.5, in the middle of their range, so the small changes under test are not hidden by
// clamping at 0 or 1. The tallies, impacts and strain start empty, and a test fills in just the
// conditions it wants to see.
struct Scene {
  GameWorld world;
  EconomyTick economy;
  WorkTallies work;
  ThreatImpacts impacts;
  std::unordered_map<std::uint64_t, HousingStrain> strain;

  explicit Scene(std::uint64_t tick) {
    world.clock.tick_count = tick;
    VillageRecord v;
    v.id = kVillage;
    v.name = "Ashford";
    v.leader_villager_id = 77;
    v.morale = 0.5f;
    v.food_security = 0.5f;
    v.danger = 0.5f;
    v.unrest = 0.5f;
    v.organization = 0.5f;
    v.leadership_legitimacy = 0.5f;
    v.political_temperature = 0.5f;
    // Food 10 and heat 0.5 lie well above the failing levels, so neither the food nor the fire
    // warning comes up unless a test sets other values.
    v.food_stock = 10.0f;
    v.fire_heat = 0.5f;
    v.structure_effects.guard_coverage = 0.5f;
    v.structure_effects.tool_efficiency = 0.5f;
    v.structure_effects.kitchen_capacity = 0.5f;
    world.villages = {v};
  }
  VillageRecord &village() { return world.villages[0]; }
  // The economy's working state of the village: the figures the write-back
  // brings to the record.
  void economy_holds(float food_stock, float fire_heat) {
    // The record keeps the old food and heat while this state holds the new ones; the update sees
    // the step from one to the other when it writes back.
    VillageSurvivalState state;
    state.food_stock = food_stock;
    state.fire_heat = fire_heat;
    economy.survival[kVillage] = state;
    const VillageRecord &v = village();
    // Repeats what the record holds at this moment, so the write-back leaves these parts as they
    // were. A test that wants other effects changes the copy after this call, as the guard
    // coverage of 0.25 further down does.
    economy.copies[kVillage] = VillageEconomyCopy{v.food_system, v.livestock, v.structure_effects};
  }
  // Starts from an empty event list, so the result holds this run's events alone. The inputs point
  // at the scene's own members, which outlive the call.
  std::vector<RuntimeEvent> run() {
    std::vector<RuntimeEvent> events;
    run_settlement_update(world, economy, SettlementInputs{&work, &impacts, &strain}, events);
    return events;
  }
};

// An active site of the test village; a test that needs another village or an inactive site
// changes the returned value.
ConstructionSite open_site(std::uint32_t progress, std::uint32_t build) {
  ConstructionSite s;
  s.village_id = kVillage;
  s.progress_ticks = progress;
  s.build_ticks = build;
  s.active = true;
  return s;
}

// Each case sets up a single condition and expects exactly one event, which also shows that the
// condition sets off no other warning. All run on the cycle tick, since four of the eight warnings
// are periodic.
TEST(SettlementWarnings, EachWarningFromAConstructedVillage) {
  struct Case {
    const char *name;
    std::function<void(Scene &)> build;
    const char *title;
    const char *category;
    // Whether the event carries the leader's id when the village has a leader.
    bool names_leader;
    const char *body;
  };
  // The periodic cases clear their bars as follows: crowding 0.5 gives p = 0.27 against 0.24,
  // pressure 0.5 is capped to 0.06 against 0.02, two refusals are the fewest that warn, and sites
  // at 20% and 60% average 0.40 against 0.44.
  const Case cases[] = {
      {"housing strain", [](Scene &s) { s.strain[kVillage] = HousingStrain{0.5f, 0.8f, 0.5f, 0.0f}; },
       "Ashford housing strain rises", "need", true,
       "Overcrowding and poor shelter are driving stress, illness risk, and unrest."},
      {"favouritism", [](Scene &s) { s.work.prestige_pressure[kVillage] = 0.5f; },
       "Ashford questions project priorities", "state", true,
       "Prestige projects are being seen as favoritism while core needs remain unresolved."},
      {"stalled construction", [](Scene &s) { s.work.builder_refusals[kVillage] = 2; }, "Ashford construction stalls",
       "building", true, "Builder refusals and delays are slowing projects and straining local order."},
      {"unfinished works", [](Scene &s) { s.world.construction_sites = {open_site(2, 10), open_site(6, 10)}; },
       "Ashford unfinished works pile up", "building", true,
       "Partially built structures are dragging morale and raising tension."},
      {"failing food",
       [](Scene &s) {
         // Starts just above 2.6 and ends exactly on 2.2, which still counts as failing.
         s.village().food_stock = 2.7f;
         s.economy_holds(2.2f, 0.5f);
         // The level alone is not enough: the economy must also list the village as short of food.
         s.economy.food_short_villages.insert(kVillage);
       },
       "Ashford food stores are failing", "need", false,
       "The settlement is slipping into severe hunger and villagers are becoming desperate."},
      {"food recovery",
       [](Scene &s) {
         // Both ends sit on their bounds, 2.2 and 4.2, and both bounds are inclusive.
         s.village().food_stock = 2.2f;
         s.economy_holds(4.2f, 0.5f);
       },
       "Ashford food stores stabilize", "resource", false,
       "Gathering and cooking brought the settlement back from famine pressure."},
      {"dying fires",
       [](Scene &s) {
         s.village().fire_heat = 0.3f;
         // Food stays at 10 on both sides, so only the heat crosses a level.
         s.economy_holds(10.0f, 0.26f);
         s.economy.cold_villages.insert(kVillage);
       },
       "Ashford fires are dying", "need", false,
       "Cold exposure risk is rising as hearth heat falls across the settlement."},
      {"warm fires",
       [](Scene &s) {
         // Again both bounds are inclusive: from 0.26 up to 0.45.
         s.village().fire_heat = 0.26f;
         s.economy_holds(10.0f, 0.45f);
       },
       "Ashford hearths recover", "state", false, "Warm fires are burning again and sickness pressure is easing."},
  };
  for (const Case &c : cases) {
    // Runs each case with and without a leader, in a fresh scene each time because a run changes
    // the village.
    for (const bool leader : {true, false}) {
      Scene scene(kOnCycle);
      if (!leader) scene.village().leader_villager_id.reset();
      c.build(scene);
      const std::vector<RuntimeEvent> events = scene.run();
      // Has to be an assertion that stops the test: with no events, the access to the first one
      // below would be out of range.
      ASSERT_EQ(events.size(), 1u) << c.name;
      const RuntimeEvent &e = events[0];
      EXPECT_EQ(e.title, c.title);
      EXPECT_EQ(e.category, c.category) << c.name;
      EXPECT_EQ(e.body, c.body) << c.name;
      EXPECT_EQ(e.tick, kOnCycle);
      EXPECT_EQ(e.village_id, kVillage);
      // A village without a leader still hears its leader warnings.
      EXPECT_EQ(e.villager_id, c.names_leader && leader ? std::optional<std::uint64_t>(77) : std::nullopt) << c.name;
    }
  }
}

// The periodic warnings keep to their village's cycle; the conditions
// still take their toll off the cycle.
TEST(SettlementWarnings, PeriodicWarningsOffTheirCycle) {
  // The same four periodic conditions that warn on tick 420, all at once.
  Scene scene(kOffCycle);
  scene.strain[kVillage] = HousingStrain{0.5f, 0.8f, 0.5f, 0.0f};
  scene.work.prestige_pressure[kVillage] = 0.5f;
  scene.work.builder_refusals[kVillage] = 2;
  scene.world.construction_sites = {open_site(2, 10), open_site(6, 10)};
  EXPECT_THAT(scene.run(), IsEmpty());
  // Housing takes 0.0162, refusals 0.024 and unfinished works 0.02, which leaves morale near 0.44.
  // Favouritism does not touch morale.
  EXPECT_LT(scene.village().morale, 0.5f);
}

TEST(SettlementWarnings, RefusalsCostMoraleUpToTheCap) {
  struct Case {
    std::uint32_t refusals;
    float morale_loss;
    bool warns;
  };
  // One refusal costs morale but is too few to warn. Three cost 0.036, and seven would cost 0.084
  // but meet the cap of 0.08.
  for (const Case c : {Case{1, 0.012f, false}, Case{3, 0.036f, true}, Case{7, 0.08f, true}}) {
    Scene scene(kOnCycle);
    scene.work.builder_refusals[kVillage] = c.refusals;
    const auto events = scene.run();
    EXPECT_FLOAT_EQ(scene.village().morale, 0.5f - c.morale_loss) << c.refusals;
    EXPECT_FLOAT_EQ(scene.village().political_temperature, 0.5f + 0.9f * c.morale_loss) << c.refusals;
    EXPECT_EQ(events.size(), c.warns ? 1u : 0u) << c.refusals;
  }
}

TEST(SettlementWarnings, FavouritismIsCappedPerTick) {
  // 0.015 takes its toll yet stays under the 0.02 needed for a warning, and 0.5 is cut to 0.06. A
  // negative pressure is ignored entirely, so it neither restores legitimacy nor calms unrest.
  for (const auto &[pressure, drop, warns] : {std::tuple{0.015f, 0.015f, false}, std::tuple{0.5f, 0.06f, true},
                                             std::tuple{-0.2f, 0.0f, false}}) {
    Scene scene(kOnCycle);
    scene.work.prestige_pressure[kVillage] = pressure;
    const auto events = scene.run();
    EXPECT_FLOAT_EQ(scene.village().leadership_legitimacy, 0.5f - drop) << pressure;
    EXPECT_FLOAT_EQ(scene.village().unrest, 0.5f + 0.72f * drop) << pressure;
    EXPECT_EQ(events.size(), warns ? 1u : 0u) << pressure;
  }
}

TEST(SettlementWarnings, UnfinishedWorksAtTheAverageBar) {
  // The second site's progress decides the case: 20% with 60% averages 0.40, within the bar of
  // 0.44, while 20% with 70% averages 0.45 and is over it.
  for (const auto &[second, counts] : {std::pair{6u, true}, std::pair{7u, false}}) {
    Scene scene(kOnCycle);
    scene.world.construction_sites = {open_site(2, 10), open_site(second, 10)};
    const auto events = scene.run();
    EXPECT_EQ(events.size(), counts ? 1u : 0u) << second;
    EXPECT_FLOAT_EQ(scene.village().morale, counts ? 0.48f : 0.5f) << second;
    EXPECT_FLOAT_EQ(scene.village().political_temperature, counts ? 0.525f : 0.5f) << second;
  }
  // A single open site, however slow, is not a pile.
  Scene scene(kOnCycle);
  // The average is 0, far under the bar, so only the requirement of two sites keeps this quiet.
  scene.world.construction_sites = {open_site(0, 10)};
  EXPECT_THAT(scene.run(), IsEmpty());
}

// Near misses for each bound, plus one case where both levels fall together. A warning needs the
// old value on one side and the new value on the other, not just a low or high figure.
TEST(SettlementWarnings, FoodAndFireLevelsAreCrossedNotHeld) {
  struct Case {
    const char *name;
    float old_food;
    float new_food;
    float old_heat;
    float new_heat;
    // Puts the village in both of the economy's lists, food short and cold.
    bool short_and_cold;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"2.6 is not above 2.6", 2.6f, 2.0f, 0.5f, 0.5f, true, {}},
      {"not food short", 2.7f, 2.2f, 0.5f, 0.5f, false, {}},
      {"2.3 to 5.0 is no recovery", 2.3f, 5.0f, 0.5f, 0.5f, true, {}},
      {"already cold", 10.0f, 10.0f, 0.28f, 0.2f, true, {}},
      {"not cold", 10.0f, 10.0f, 0.3f, 0.26f, false, {}},
      {"0.26 to 0.44 is no recovery", 10.0f, 10.0f, 0.26f, 0.44f, true, {}},
      {"both fall", 2.7f, 2.2f, 0.3f, 0.26f, true, {"Ashford food stores are failing", "Ashford fires are dying"}},
  };
  for (const Case &c : cases) {
    // Food and fire warnings follow no cycle, so they must appear on tick 421 too.
    Scene scene(kOffCycle);
    scene.village().food_stock = c.old_food;
    scene.village().fire_heat = c.old_heat;
    scene.economy_holds(c.new_food, c.new_heat);
    if (c.short_and_cold) {
      scene.economy.food_short_villages.insert(kVillage);
      scene.economy.cold_villages.insert(kVillage);
    }
    std::vector<std::string> titles;
    for (const RuntimeEvent &e : scene.run()) titles.push_back(e.title);
    // Compares order as well as content: food is judged before fire, so its title comes first when
    // both fall.
    EXPECT_EQ(titles, c.titles) << c.name;
  }
}

// Work, write-back, creature pressure and housing, in that order.
TEST(SettlementWarnings, WorkThreatsAndHousingMoveTheFigures) {
  Scene scene(kOffCycle);
  scene.economy_holds(10.0f, 0.5f);
  // Differs from the record's 0.5, so the expected danger and guard coverage show that both come
  // from the economy's copy.
  scene.economy.copies[kVillage].structure_effects.guard_coverage = 0.25f;
  scene.work.farm_yield[kVillage] = 0.02f;
  scene.work.forage_yield[kVillage] = 0.03f;
  scene.work.civic_morale[kVillage] = 0.04f;
  // In order: danger, morale, food security, unrest and wear.
  scene.impacts[kVillage] = ThreatImpact{0.1f, -0.1f, -0.05f, 0.02f, 0.2f};
  // Shelter 0.7 with no crowding gives p = 0, and a capacity ratio of 1.05 just meets its bound,
  // so the village earns the small bonus to morale and organization.
  scene.strain[kVillage] = HousingStrain{0.7f, 1.05f, 0.0f, 0.0f};
  EXPECT_THAT(scene.run(), IsEmpty());
  const VillageRecord &v = scene.village();
  EXPECT_FLOAT_EQ(v.food_security, 0.5f + 0.02f + 0.03f - 0.05f);
  EXPECT_FLOAT_EQ(v.morale, 0.5f + 0.04f - 0.1f + 0.01f);
  // Works out to 0.561: work and guards take off 0.039, then the creatures add 0.1.
  EXPECT_FLOAT_EQ(v.danger, 0.5f - 0.5f * 0.04f - 0.3f * 0.03f - 0.04f * 0.25f + 0.1f);
  EXPECT_FLOAT_EQ(v.unrest, 0.52f);
  EXPECT_FLOAT_EQ(v.organization, 0.508f);
  // The wear comes off the written-back effects.
  EXPECT_FLOAT_EQ(v.structure_effects.guard_coverage, 0.05f);
  // Wear of 0.2 counts at 0.6 for tools and at 0.45 for the kitchen, hence 0.12 and 0.09.
  EXPECT_FLOAT_EQ(v.structure_effects.tool_efficiency, 0.5f - 0.12f);
  EXPECT_FLOAT_EQ(v.structure_effects.kitchen_capacity, 0.5f - 0.09f);
  EXPECT_TRUE(scene.economy.written_back);
}

TEST(SettlementWarnings, HousingStrainToll) {
  Scene scene(kOffCycle);
  // Crowding 0.2 and a shelter score of 0.32: p = 0.108 + 0.04.
  scene.strain[kVillage] = HousingStrain{0.32f, 0.9f, 0.2f, 0.0f};
  EXPECT_THAT(scene.run(), IsEmpty());
  // The homeless share is 0, so its term adds nothing, and p = 0.148 would stay below the warning
  // bar of 0.24 even on the cycle.
  const float p = 0.54f * 0.2f + 0.78f * 0.0f + 0.4f * (0.42f - 0.32f);
  EXPECT_FLOAT_EQ(scene.village().morale, 0.5f - 0.06f * p);
  EXPECT_FLOAT_EQ(scene.village().unrest, 0.5f + 0.08f * p);
  EXPECT_FLOAT_EQ(scene.village().leadership_legitimacy, 0.5f - 0.045f * p);
}

// Whole percents of each open site, summed per village.
TEST(SettlementWarnings, OpenSiteSummary) {
  // One site for each path: a fraction rounded down, an exact one, no build ticks, and progress
  // beyond the build time.
  std::vector<ConstructionSite> sites{open_site(1, 3), open_site(2, 10), open_site(5, 0), open_site(9, 4)};
  sites.push_back(open_site(1, 2));
  // If it were counted, this site would raise the count to 5 and the sum by 0.5.
  sites.back().active = false;
  sites.push_back(open_site(1, 2));
  // Another village's site must land in an entry of its own.
  sites.back().village_id = 5;
  const auto summary = summarize_open_sites(sites);
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary.at(kVillage).count, 4u);
  // 33% + 20% + 0 (no build ticks) + 100% (capped).
  EXPECT_FLOAT_EQ(summary.at(kVillage).completion_sum, 0.33f + 0.2f + 0.0f + 1.0f);
  EXPECT_FLOAT_EQ(summary.at(5).completion_sum, 0.5f);
}

}  // namespace
}  // namespace vc::game
