// Needs and meals: drift with the step, the meal threshold and the order of
// the stores under rationing, store bounds, missing stores and housing,
// combat wear, and the dead.
#include "game/villager_needs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/memory.h"

namespace vc::game {
namespace {

// Hunger starts at 0.2, well under the meal threshold of 0.58, so a test that wants a meal must
// raise it. The middling values leave room to move either way before a clamp hides a change.
Villager villager() {
  Villager v;
  v.id = 4;
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = 1;
  v.needs = VillagerNeeds{0.2f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f};
  return v;
}

// A village with stores; `in` points into it.
struct Village {
  VillageSurvivalState survival;
  VillageEconomyCopy economy;
  HouseholdHousing housing{0.0f, 0.0f, 0.0f, true};
  // Holds pointers to the members above, so a copied Village would still point at the original's
  // stores. Copying only this struct is useful: the copy shares the same stores and can have
  // single entries nulled.
  NeedsInputs in;

  Village(float cooked, float preserved, float raw, const char *policy = "normal") {
    survival.cooked_food = cooked;
    survival.food_stock = raw;
    survival.fire_heat = 0.5f;
    economy.food_system.preserved_food = preserved;
    economy.food_system.rationing_policy = policy;
    // A zero step switches off the time-based drift, which leaves hunger exactly where a test puts
    // it until a meal. The per-call terms for shelter, danger and pressure still run.
    in.dt_ms = 0.0f;
    in.survival = &survival;
    in.economy = &economy;
    in.housing = &housing;
  }
};

// The longer step lifts hunger by 60000 / 360000 = 1/6 to about 0.367, still below the meal
// threshold, so no meal can disturb the figure.
TEST(VillagerNeeds, HungerRisesWithTheStep) {
  for (const auto &[dt, rise] : {std::pair{1000.0f, 1.0f / 360.0f}, std::pair{60000.0f, 1.0f / 6.0f}}) {
    Village village(0.0f, 0.0f, 0.0f);
    village.in.dt_ms = dt;
    Villager v = villager();
    update_villager_needs(v, village.in);
    EXPECT_NEAR(v.needs.hunger, 0.2f + rise, 1e-6f) << dt;
  }
}

// Each row sets hunger and three stores, runs one turn, and checks all of them afterwards, so a
// ration taken from the wrong store shows up as well as a wrong meal.
TEST(VillagerNeeds, MealsComeFromTheFirstStoreThatHoldsARation) {
  struct Case {
    const char *name;
    float hunger, cooked, preserved, raw;
    const char *policy;
    bool food_system;
    Meal meal;
    float hunger_after, cooked_after, preserved_after, raw_after;
  };
  // A normal cooked ration is 0.36 for 0.23 hunger: 0.58 falls to 0.35 and 10 to 9.64. Strict
  // rationing scales both by 0.72 and generous by 1.08. Stores holding exactly one ration, 0.26
  // preserved or 0.28 raw, still feed and end at 0. In the cap rows the clamp after eating trims
  // the surplus: 150 - 0.36 = 149.64 becomes 140, and 200 - 0.28 = 199.72 becomes 180.
  const Case cases[] = {
      {"not hungry enough", 0.57f, 10.0f, 10.0f, 10.0f, "normal", true, Meal::None, 0.57f, 10.0f, 10.0f, 10.0f},
      {"hungry", 0.58f, 10.0f, 10.0f, 10.0f, "normal", true, Meal::Cooked, 0.35f, 9.64f, 10.0f, 10.0f},
      {"strict rationing", 0.8f, 10.0f, 0.0f, 0.0f, "strict", true, Meal::Cooked, 0.8f - 0.1656f, 10.0f - 0.2592f,
       0.0f, 0.0f},
      {"generous rationing", 0.8f, 10.0f, 0.0f, 0.0f, "generous", true, Meal::Cooked, 0.8f - 0.2484f,
       10.0f - 0.3888f, 0.0f, 0.0f},
      {"cooked short, preserved", 0.8f, 0.3f, 0.26f, 0.0f, "normal", true, Meal::Preserved, 0.62f, 0.3f, 0.0f, 0.0f},
      {"preserved short, raw", 0.8f, 0.3f, 0.25f, 0.28f, "normal", true, Meal::Raw, 0.66f, 0.3f, 0.25f, 0.0f},
      {"all short", 0.8f, 0.3f, 0.25f, 0.27f, "normal", true, Meal::None, 0.8f, 0.3f, 0.25f, 0.27f},
      {"no food system: cooked only", 0.8f, 0.3f, 5.0f, 5.0f, "normal", false, Meal::None, 0.8f, 0.3f, 5.0f, 5.0f},
      {"over the cap", 0.8f, 150.0f, 0.0f, 0.0f, "normal", true, Meal::Cooked, 0.57f, 140.0f, 0.0f, 0.0f},
      {"raw over the cap", 0.8f, 0.0f, 0.0f, 200.0f, "normal", true, Meal::Raw, 0.66f, 0.0f, 0.0f, 180.0f},
  };
  for (const Case &c : cases) {
    Village village(c.cooked, c.preserved, c.raw, c.policy);
    // Only the pointer is dropped; the economy object stays, so the checks below can still show
    // that its preserved food was not touched.
    if (!c.food_system) village.in.economy = nullptr;
    Villager v = villager();
    v.needs.hunger = c.hunger;
    const NeedsOutcome out = update_villager_needs(v, village.in);
    EXPECT_EQ(out.meal, c.meal) << c.name;
    EXPECT_NEAR(v.needs.hunger, c.hunger_after, 1e-5f) << c.name;
    EXPECT_NEAR(village.survival.cooked_food, c.cooked_after, 1e-4f) << c.name;
    EXPECT_NEAR(village.economy.food_system.preserved_food, c.preserved_after, 1e-5f) << c.name;
    EXPECT_NEAR(village.survival.food_stock, c.raw_after, 1e-4f) << c.name;
  }
}

TEST(VillagerNeeds, AVillageWithoutStoresGivesNoMealAndMoreSickness) {
  Villager fed = villager();
  Villager unfed = villager();
  fed.needs.hunger = unfed.needs.hunger = 0.9f;
  Village village(20.0f, 0.0f, 0.0f);
  // This fire heat and the well access below equal the defaults used for null entries, so the two
  // villagers differ only through food.
  village.survival.fire_heat = 0.18f;
  village.economy.structure_effects.well_access = 0.2f;
  NeedsInputs none = village.in;
  none.survival = nullptr;
  none.economy = nullptr;
  const NeedsOutcome out = update_villager_needs(unfed, none);
  EXPECT_EQ(out.meal, Meal::None);
  EXPECT_EQ(out.fire_heat, 0.18f);
  EXPECT_EQ(out.total_food, 0.0f);
  EXPECT_FLOAT_EQ(unfed.needs.hunger, 0.9f);
  // Same fire and well, but a cooked meal and more than 1.2 food in store.
  update_villager_needs(fed, village.in);
  // With no stores the food total is 0, which adds 0.2 to the sickness drive at a rate of 0.018, a
  // gap of at least 0.0036. The fed villager's lower hunger and cooked meal widen it; the small
  // tolerance absorbs rounding.
  EXPECT_GT(unfed.health.sickness, fed.health.sickness + 0.018f * 0.2f - 1e-6f);
}

TEST(VillagerNeeds, TheUnhousedAreExposedAndPressed) {
  Village housed(0.0f, 0.0f, 0.0f);
  housed.survival.fire_heat = 0.0f;
  VillageRuntimeContext fed_village;
  // Full food security removes the want term from pressure and zero danger removes the fear terms,
  // which leaves housing as the only difference.
  fed_village.food_security = 1.0f;
  fed_village.danger = 0.0f;
  housed.in.context = &fed_village;
  NeedsInputs unhoused = housed.in;
  unhoused.housing = nullptr;  // no housing entry counts as unhoused
  Villager a = villager();
  Villager b = villager();
  // Comfort lowers pressure, so it is zeroed to let the unhoused charge of 0.14 show in full.
  a.needs.comfort = b.needs.comfort = 0.0f;
  const NeedsOutcome in_house = update_villager_needs(a, housed.in);
  const NeedsOutcome outside = update_villager_needs(b, unhoused);
  EXPECT_EQ(in_house.pressure, 0.0f);
  EXPECT_FLOAT_EQ(outside.pressure, 0.14f);
  EXPECT_EQ(in_house.exposure, 0.0f);
  EXPECT_FLOAT_EQ(outside.exposure, 0.18f);
  EXPECT_NEAR(b.needs.rest - a.needs.rest, 0.0016f, 1e-6f);
  // The first turn moved the two comforts apart, so both are reset before the second comparison.
  a.needs.comfort = b.needs.comfort = 0.5f;
  update_villager_needs(a, housed.in);
  update_villager_needs(b, unhoused);
  // Pressure counts the comfort at the start: 0.14 - 0.1 x 0.5.
  EXPECT_NEAR(a.needs.comfort - b.needs.comfort, 0.0022f + 0.06f * 0.09f, 1e-6f);
}

TEST(VillagerNeeds, CombatWoundsAndFrightensAndThreatsAreRemembered) {
  Village village(0.0f, 0.0f, 0.0f);
  // The flag is set for the fighter too, which shows that combat takes precedence: the fighter
  // gets the frontline tag alone, not both.
  village.in.village_threatened = true;
  Villager fighter = villager();
  fighter.status_flags.in_combat = true;
  Villager bystander = villager();
  Villager calm = villager();
  // Starting at 0.5 keeps injury off the clamp at 0, where the bystander's healing would be cut
  // off and the difference would no longer be exactly the wound.
  fighter.health.injury = bystander.health.injury = 0.5f;
  update_villager_needs(fighter, village.in);
  update_villager_needs(bystander, village.in);
  NeedsInputs quiet = village.in;
  quiet.village_threatened = false;
  update_villager_needs(calm, quiet);
  // Wounds also heal a little every tick: compare with one not fighting.
  EXPECT_NEAR(fighter.health.injury - bystander.health.injury, 0.01f, 1e-6f);
  EXPECT_NEAR(fighter.memory.trauma - bystander.memory.trauma, 0.018f, 1e-6f);
  ASSERT_EQ(fighter.memory.tags.size(), 1u);
  EXPECT_EQ(fighter.memory.tags[0].tag, memory_key::kThreatFrontline);
  EXPECT_FLOAT_EQ(fighter.memory.tags[0].weight, 0.16f);
  ASSERT_EQ(bystander.memory.tags.size(), 1u);
  EXPECT_EQ(bystander.memory.tags[0].tag, memory_key::kThreatExposure);
  EXPECT_FLOAT_EQ(bystander.memory.tags[0].weight, 0.06f);
  EXPECT_TRUE(calm.memory.tags.empty());
}

TEST(VillagerNeeds, TheDeadAreNotUpdated) {
  Village village(50.0f, 50.0f, 50.0f);
  Villager dead = villager();
  dead.health.alive = false;
  // Hungry, with full stores and an active spell, this villager would eat and lose the spell if
  // alive, so the whole-object comparison below would catch a turn that ran.
  dead.needs.hunger = 0.9f;
  dead.active_spell = "ward";
  const Villager before = dead;
  update_villager_needs(dead, village.in);
  EXPECT_EQ(dead, before);
  EXPECT_EQ(village.survival.cooked_food, 50.0f);
}

}  // namespace
}  // namespace vc::game
