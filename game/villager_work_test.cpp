// Villagers at their targets: refusals, efficiency and output floors, the
// builder's willingness and quality, hunting parameters, farming without a
// survival state and the defenders' weight.
#include <gtest/gtest.h>

#include <string>

#include "game/villager_work.h"

namespace vc::game {
namespace {

Villager worker(WorkFocus focus, std::string target_kind = "", std::string target_id = "") {
  Villager v;
  v.id = 7;
  v.identity.given_name = "Ash";
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = 1;
  v.role.work_focus = focus;
  if (!target_kind.empty()) v.role.assigned_target_kind = target_kind;
  if (!target_id.empty()) v.role.assigned_target_id = target_id;
  v.passions = VillagerPassions{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  v.needs.purpose = 0.5f;
  v.needs.safety = 0.5f;
  v.needs.hunger = 0.5f;
  return v;
}

std::uint32_t units(const std::map<std::string, std::uint32_t> &m, const std::string &key) {
  const auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

TEST(VillagerWork, HuntParametersByTable) {
  EXPECT_EQ(species_hunt_parameters("boar"), (HuntParameters{1.22f, 1.16f, 0.05f}));
  EXPECT_EQ(species_hunt_parameters("deer"), (HuntParameters{1.0f, 1.0f, 0.0f}));
  EXPECT_EQ(species_hunt_parameters("pack_mule"), (HuntParameters{0.44f, 0.66f, 0.01f}));
  EXPECT_EQ(species_hunt_parameters("reef_fish"), (HuntParameters{0.9f, 1.0f, 0.02f}));
}

// A withdrawn miner works on odd ticks only; guards, channelers and
// politicians never refuse; a fighter never refuses.
TEST(VillagerWork, RefusalByFocusStateAndTick) {
  struct Case {
    const char *name;
    WorkFocus focus;
    MentalState state;
    float strain;
    bool in_combat;
    std::uint64_t tick;
    bool refuses;
  };
  const Case cases[] = {
      {"withdrawn miner, even tick", WorkFocus::Mining, MentalState::Withdrawn, 0.0f, false, 10, true},
      {"withdrawn miner, odd tick", WorkFocus::Mining, MentalState::Withdrawn, 0.0f, false, 11, false},
      {"strained farmer, even tick", WorkFocus::Farming, MentalState::Stable, 0.74f, false, 2, true},
      {"barely strained farmer", WorkFocus::Farming, MentalState::Stable, 0.73f, false, 2, false},
      {"withdrawn guard", WorkFocus::Guarding, MentalState::Withdrawn, 1.0f, false, 2, false},
      {"withdrawn politician", WorkFocus::Politics, MentalState::Withdrawn, 1.0f, false, 2, false},
      {"withdrawn channeler", WorkFocus::Channeling, MentalState::Withdrawn, 1.0f, false, 2, false},
      {"withdrawn miner in combat", WorkFocus::Mining, MentalState::Withdrawn, 1.0f, true, 2, false},
      {"panicked miner", WorkFocus::Mining, MentalState::Panic, 0.0f, false, 2, false},
  };
  for (const Case &c : cases) {
    Villager v = worker(c.focus);
    v.mental_state = c.state;
    v.status_flags.in_combat = c.in_combat;
    EXPECT_EQ(refuses_work(v, c.strain, c.tick), c.refuses) << c.name;
  }

  // The withdrawn miner's node gets work on the odd tick only.
  for (const std::uint64_t tick : {10u, 11u}) {
    Villager v = worker(WorkFocus::Mining, "resource-node", "node-1");
    v.mental_state = MentalState::Withdrawn;
    WorkTallies tallies;
    WorkInputs in;
    in.tick_count = tick;
    work_at_target(v, in, tallies);
    EXPECT_EQ(units(tallies.node_work, "node-1"), tick % 2 == 0 ? 0u : 1u) << tick;
  }
}

// Efficiency stops at 0.45 and output at 0.55: even a miserable worker
// adds one unit.
TEST(VillagerWork, FloorsOfEfficiencyAndOutput) {
  Villager v = worker(WorkFocus::Mining, "resource-node", "node-1");
  v.stress = 1.0f;
  v.mental_state = MentalState::Panic;
  v.memory.tags.push_back(MemoryTag{std::nullopt, "grief:kin-loss", 0, 1.0f});
  v.passions.mining = 0.0f;
  EXPECT_EQ(work_efficiency(v, 1.0f, 1.0f), 0.45f);
  WorkTallies tallies;
  WorkInputs in;
  in.social_strain = 0.5f;
  in.kin_distress = 1.0f;
  in.tick_count = 3;
  work_at_target(v, in, tallies);
  EXPECT_EQ(units(tallies.node_work, "node-1"), 1u);
  // Output 0.55: purpose +0.028 x 0.55.
  EXPECT_FLOAT_EQ(v.needs.purpose, 0.5f + 0.028f * 0.55f);
}

// Willing builders add units by their output; a reluctant one adds by its
// quality or refuses, and gains purpose and skill either way.
TEST(VillagerWork, BuildersByWillingnessAndQuality) {
  struct Case {
    const char *name;
    float disaffection;
    float food_gap;
    float leader_failure;
    float stress;
    float building;
    std::uint32_t units;
    bool refuses;
  };
  // With the context below the output is 1.2 (0.78 + 0.34 + 0.22 x 0.45,
  // times passion and efficiency 1) unless stress lowers it.
  const Case cases[] = {
      {"willing", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2, false},
      {"reluctant, quality 0.80", 0.8f, 0.0f, 0.0f, 0.0f, 0.84f, 2, false},
      {"reluctant, quality 0.42", 0.8f, 1.0f, 1.0f, 0.0f, 0.0f, 1, false},
      {"reluctant, quality 0.22", 0.8f, 1.0f, 1.0f, 1.0f, 0.0f, 0, true},
  };
  const ConstructionSite site{"site-1", 1, "granary", "granary-2x2", 0, 0, 2, 2, 0,
                              RuntimeVillageZoneKind::CivicCore, 7, 0, 4, true};
  const std::vector<ConstructionSite> sites{site};
  VillageRuntimeContext context;
  context.organization = 1.0f;
  context.unrest = 0.0f;
  context.leadership_legitimacy = 0.5f;
  for (const Case &c : cases) {
    Villager v = worker(WorkFocus::Building, "construction-site", "site-1");
    v.personality.loyalty = 1.0f;
    v.stress = c.stress;
    v.skills.building = c.building;
    if (c.leader_failure > 0.0f) v.memory.tags.push_back(MemoryTag{std::nullopt, "leader-failure:x", 0, c.leader_failure});
    HouseholdHardship hardship;
    hardship.disaffection = c.disaffection;
    hardship.food_gap = c.food_gap;
    VillageSurvivalState survival;
    survival.food_stock = 10.0f;
    survival.fire_heat = 0.5f;
    WorkInputs in;
    in.context = &context;
    in.hardship = &hardship;
    in.survival = &survival;
    in.total_food = 10.0f;
    in.sites = &sites;
    in.tick_count = 5;
    WorkTallies tallies;
    work_at_target(v, in, tallies);
    EXPECT_EQ(units(tallies.construction_work, "site-1"), c.units) << c.name;
    EXPECT_EQ(tallies.builder_refusals.contains(1), c.refuses) << c.name;
    EXPECT_EQ(v.role.primary_job == "refusing or delaying construction", c.refuses) << c.name;
    EXPECT_GT(v.needs.purpose, 0.5f) << c.name;
    EXPECT_GT(v.skills.building, c.building) << c.name;
    EXPECT_FLOAT_EQ(survival.fire_heat, 0.512f) << c.name;
    EXPECT_FALSE(tallies.prestige_pressure.contains(1)) << c.name;
  }
}

// Building in the civic core while food is short is seen as favouritism;
// work on food and water structures eases it.
TEST(VillagerWork, PrestigePressureBySiteAndFood) {
  struct Case {
    const char *name;
    const char *kind;
    RuntimeVillageZoneKind zone;
    float total_food;
    float pressure;
  };
  const Case cases[] = {
      {"civic core, food short", "granary", RuntimeVillageZoneKind::CivicCore, 2.6f, 0.01f + 0.02f * 0.5f},
      {"civic core, food enough", "granary", RuntimeVillageZoneKind::CivicCore, 2.7f, 0.0f},
      {"well in the core, food short", "well", RuntimeVillageZoneKind::CivicCore, 1.0f, 0.01f + 0.02f * 0.5f},
      {"well, food enough", "well", RuntimeVillageZoneKind::CivicCore, 9.0f, -0.006f},
      {"farm plot", "farm-plot", RuntimeVillageZoneKind::FoodBelt, 1.0f, -0.006f},
  };
  for (const Case &c : cases) {
    const std::vector<ConstructionSite> sites{
        ConstructionSite{"s", 1, c.kind, "", 0, 0, 1, 1, 0, c.zone, 7, 0, 4, true}};
    Villager v = worker(WorkFocus::Building, "construction-site", "s");
    HouseholdHardship hardship;
    hardship.prestige_excess = 0.5f;
    WorkInputs in;
    in.hardship = &hardship;
    in.total_food = c.total_food;
    in.sites = &sites;
    in.tick_count = 1;
    WorkTallies tallies;
    work_at_target(v, in, tallies);
    const auto it = tallies.prestige_pressure.find(1);
    EXPECT_FLOAT_EQ(it == tallies.prestige_pressure.end() ? 0.0f : it->second, c.pressure) << c.name;
  }
}

// A hunter whose animal has gone hunts as if after a deer; so does a hunter
// that fights a threat, which also defends.
TEST(VillagerWork, HuntersAndDefenders) {
  const std::unordered_map<std::string, std::string> species{{"herd-wolf", "wolf"}};
  VillageSurvivalState survival;
  WorkInputs in;
  in.survival = &survival;
  in.animal_species = &species;
  in.tick_count = 1;

  Villager gone = worker(WorkFocus::Hunting, "animal", "herd-gone");
  WorkTallies tallies;
  work_at_target(gone, in, tallies);
  // W = 1, t = 1.2 without terrain, deer: food 1.0 x 1.2 x 1 with the
  // hunting skill after its gain.
  EXPECT_FLOAT_EQ(survival.food_stock, 1.0f * 1.2f * 1.0f * (0.62f + 0.2f * 0.005f));
  EXPECT_FLOAT_EQ(gone.needs.safety, 0.5f);
  EXPECT_EQ(units(tallies.hunt_work, "herd-gone"), 1u);
  EXPECT_FLOAT_EQ(tallies.forage_yield[1], 0.034f * 1.2f);

  Villager wolf_hunter = worker(WorkFocus::Hunting, "animal", "herd-wolf");
  work_at_target(wolf_hunter, in, tallies);
  EXPECT_FLOAT_EQ(wolf_hunter.needs.safety, 0.5f - 0.08f * 0.12f);

  survival.food_stock = 0.0f;
  Villager fighter = worker(WorkFocus::Hunting, "threat", "threat-1");
  fighter.status_flags.in_combat = true;
  WorkTallies fight;
  work_at_target(fighter, in, fight);
  EXPECT_FLOAT_EQ(survival.food_stock, 1.0f * 1.2f * 1.0f * (0.62f + 0.2f * 0.005f));
  EXPECT_EQ(units(fight.hunt_work, "threat-1"), 1u);
  // Loyalty 0.45 x 0 and organization 0.5 without a context, no guards: 1.
  EXPECT_EQ(units(fight.threat_responses, "threat-1"), 1u);
  EXPECT_FLOAT_EQ(fighter.needs.safety, 0.53f);

  VillageStructureEffects guarded;
  guarded.guard_coverage = 0.56f;
  in.effects = &guarded;
  work_at_target(fighter, in, fight);
  EXPECT_EQ(units(fight.threat_responses, "threat-1"), 3u);
}

// Miners and gatherers work whatever target they stand on and tally it by
// its id; channelers only a resource node; none works without a target id.
TEST(VillagerWork, WhichTargetsEachFocusWorks) {
  struct Case {
    WorkFocus focus;
    const char *kind;
    const char *id;
    std::uint32_t node_units;
  } cases[] = {
      {WorkFocus::Mining, "resource-node", "n", 1},
      {WorkFocus::Mining, "construction-site", "n", 1},
      {WorkFocus::Gathering, "animal", "n", 1},
      {WorkFocus::Gathering, "resource-node", "", 0},
      {WorkFocus::Channeling, "resource-node", "n", 1},
      {WorkFocus::Channeling, "resource-boat", "n", 0},
  };
  for (const Case &c : cases) {
    Villager v = worker(c.focus, c.kind, c.id);
    WorkInputs in;
    in.tick_count = 1;
    WorkTallies tallies;
    work_at_target(v, in, tallies);
    EXPECT_EQ(units(tallies.node_work, "n"), c.node_units) << json_name(c.focus) << " at " << c.kind;
  }
}

// Farming without a survival state still fills the tallies.
TEST(VillagerWork, FarmingWithoutSurvivalState) {
  Villager v = worker(WorkFocus::Farming, "farm-anchor");
  WorkInputs in;
  in.tick_count = 1;
  WorkTallies tallies;
  work_at_target(v, in, tallies);
  EXPECT_FLOAT_EQ(tallies.farm_yield[1], 0.028f);
  EXPECT_FLOAT_EQ(tallies.crop_work[1], (0.04f + 0.02f * 0.2f) * 1.0f * 1.0f);
  EXPECT_FLOAT_EQ(tallies.herd_work[1], (0.018f + 0.01f * 0.18f) * 1.0f);
  EXPECT_FLOAT_EQ(v.needs.hunger, 0.5f - 0.035f);

  VillageSurvivalState survival;
  survival.food_stock = 179.9f;
  in.survival = &survival;
  work_at_target(v, in, tallies);
  EXPECT_EQ(survival.food_stock, 180.0f);
  EXPECT_FLOAT_EQ(survival.fire_heat, 0.01f);
}

}  // namespace
}  // namespace vc::game
