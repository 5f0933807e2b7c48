// Stress and mental state: the break chance and the state broken into,
// breaks and recoveries with their events, bond quality, trait terms,
// temperament bounds, the missing context, social strain and scarcity.
#include "game/villager_stress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace vc::game {
namespace {

// A living adult with middling needs and temperament, no bonds and no traits, so a test changes
// only what it examines. Its ids, 9 and 2, must match those in the tick search below, or the noise
// found there would belong to someone else.
Villager villager() {
  Villager v;
  v.id = 9;
  v.identity.given_name = "Ysolde";
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = 2;
  v.needs = VillagerNeeds{0.3f, 0.3f, 0.6f, 0.5f, 0.5f, 0.5f};
  v.personality = VillagerPersonality{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  return v;
}

// Food of 20 is far above the 1.4 limit, which keeps the scarcity toll out of tests that are not
// about it.
NeedsOutcome fed() {
  NeedsOutcome n;
  n.total_food = 20.0f;
  n.fire_heat = 0.5f;
  return n;
}

// The first tick from 1 whose noise for villager 9 of village 2 (seed 3)
// lies in [lo, hi).
std::uint64_t tick_with_noise(float lo, float hi) {
  // Searching for a tick lets the tests ask for a noise range without hard-coding ticks that
  // depend on the noise formula.
  for (std::uint64_t tick = 1; tick < 100000; ++tick) {
    const float n = mental_state_noise(tick, 3, 9, 2);
    if (n >= lo && n < hi) return tick;
  }
  // This records a failure without stopping the caller, which goes on with tick 0, so later
  // failures in the same test may only follow from this one.
  ADD_FAILURE() << "no tick with noise in [" << lo << ", " << hi << ")";
  return 0;
}

TEST(VillagerStress, BreakChanceAndTheStateBrokenInto) {
  EXPECT_EQ(mental_break_chance(0.63f), 0.0f);
  // The subtraction rounds in float, so this value is compared with a tolerance, while the results
  // below the threshold and at the cap are compared exactly.
  EXPECT_NEAR(mental_break_chance(0.64f), 0.06f, 1e-6f);
  EXPECT_EQ(mental_break_chance(0.9f), 0.32f);
  EXPECT_EQ(mental_break_chance(1.0f), 0.32f);

  struct Case {
    const char *name;
    float safety, volatility, danger, unrest;
    bool hot_headed, context;
    MentalState state;
  };
  // Each row sits on a limit or just under it. The danger row also meets every Argumentative
  // condition, which shows that Panic is decided first.
  const Case cases[] = {
      {"unsafe", 0.34f, 0.0f, 0.0f, 0.0f, false, true, MentalState::Panic},
      {"danger", 0.9f, 0.9f, 0.58f, 0.9f, true, true, MentalState::Panic},
      {"volatile", 0.35f, 0.7f, 0.57f, 0.65f, false, true, MentalState::Argumentative},
      {"unrest", 0.35f, 0.0f, 0.0f, 0.66f, false, true, MentalState::Argumentative},
      {"hot-headed", 0.35f, 0.0f, 0.0f, 0.0f, true, true, MentalState::Argumentative},
      {"neither", 0.35f, 0.69f, 0.57f, 0.65f, false, true, MentalState::Withdrawn},
      // Without a context: danger and unrest 0.2.
      {"no context, unsafe", 0.34f, 0.0f, 0.0f, 0.0f, false, false, MentalState::Panic},
      {"no context, volatile", 0.9f, 0.7f, 0.0f, 0.0f, false, false, MentalState::Argumentative},
      {"no context", 0.9f, 0.0f, 0.0f, 0.0f, false, false, MentalState::Withdrawn},
  };
  for (const Case &c : cases) {
    Villager v = villager();
    v.needs.safety = c.safety;
    v.personality.anxiety = c.volatility;
    if (c.hot_headed) v.traits = {VillagerTrait::HotHeaded};
    VillageRuntimeContext ctx;
    ctx.danger = c.danger;
    ctx.unrest = c.unrest;
    // Rows without a context pass null, so the danger and unrest set above are ignored and the
    // defaults decide.
    EXPECT_EQ(mental_break_state(v, c.context ? &ctx : nullptr), c.state) << c.name;
  }
}

TEST(VillagerStress, BreaksAndRecoveriesFollowTheNoiseAndAreReported) {
  // Full stress and panic-level safety: risk above 0.9, chance 0.32.
  Villager v = villager();
  v.stress = 1.0f;
  v.needs.safety = 0.2f;
  std::vector<RuntimeEvent> events;
  // Noise of at least 0.33 lies above the 0.32 cap on the chance, so the villager stays stable
  // however high its risk is.
  StressInputs in{nullptr, nullptr, 0.0f, tick_with_noise(0.33f, 1.0f), 3};
  update_villager_stress(v, in, fed(), events);
  EXPECT_EQ(v.mental_state, MentalState::Stable);
  EXPECT_TRUE(events.empty());

  in.tick_count = tick_with_noise(0.0f, 0.32f);
  update_villager_stress(v, in, fed(), events);
  // Safety 0.2 is under the 0.34 limit, so the state is Panic even though the default danger is
  // far below its own limit.
  EXPECT_EQ(v.mental_state, MentalState::Panic);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (RuntimeEvent{in.tick_count, "state", "Ysolde has a mental break",
                                     "Ysolde slipped into panic behavior under stress pressure.", 9, 2}));

  // Calm again: composure well above 0.62, but noise below 0.2 keeps the
  // state; at 0.2 or more it recovers.
  v.stress = 0.0f;
  // With stress gone and these needs full, composure is about 0.95 under the default context, so
  // the noise alone decides whether the villager recovers. The same villager is carried through
  // all the phases.
  v.needs.comfort = v.needs.belonging = 1.0f;
  v.needs.safety = 1.0f;
  // Clearing the list makes each later count cover one phase only.
  events.clear();
  in.tick_count = tick_with_noise(0.0f, 0.2f);
  update_villager_stress(v, in, fed(), events);
  EXPECT_EQ(v.mental_state, MentalState::Panic);
  EXPECT_TRUE(events.empty());
  in.tick_count = tick_with_noise(0.2f, 1.0f);
  update_villager_stress(v, in, fed(), events);
  EXPECT_EQ(v.mental_state, MentalState::Stable);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "Ysolde regains composure");
  // The text must name panic, the state being left, although the villager is already stable when
  // the event is added.
  EXPECT_EQ(events[0].body, "Ysolde recovered from panic behavior and returned to stability.");
}

TEST(VillagerStress, BondQualityAndTraitTerms) {
  Villager v = villager();
  EXPECT_EQ(bond_quality(v), 0.68f);
  v.relationships = {{1, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, RelationKind::Friend, BondStatus::Close},
                     {2, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, RelationKind::Rival, BondStatus::Strained}};
  // q: 1 (capped from 2) and -1 (capped from -1.1): mean 0, quality 0.5.
  EXPECT_FLOAT_EQ(bond_quality(v), 0.5f);

  // The villager is taken by value, so each call starts from the same one. Starting stress at 0.5
  // keeps the result away from both clamps, so a difference between two calls shows the trait term
  // alone.
  const auto stress_after = [](Villager v, std::vector<VillagerTrait> traits) {
    v.stress = 0.5f;
    v.traits = std::move(traits);
    std::vector<RuntimeEvent> events;
    update_villager_stress(v, StressInputs{}, fed(), events);
    return v.stress;
  };
  const Villager plain = villager();
  const float base = stress_after(plain, {});
  // No bonds: quality 0.68, so gregarious and reclusive add nothing.
  EXPECT_EQ(stress_after(plain, {VillagerTrait::Gregarious, VillagerTrait::Reclusive}), base);
  // Listing the trait twice must add 0.046 x 0.06 = 0.00276 once; counting both entries would give
  // 0.00552.
  EXPECT_NEAR(stress_after(plain, {VillagerTrait::Paranoid, VillagerTrait::Paranoid}) - base, 0.046f * 0.06f, 1e-6f);
  EXPECT_NEAR(base - stress_after(plain, {VillagerTrait::Resilient}), 0.04f * 0.06f, 1e-6f);
  Villager fighter = plain;
  fighter.status_flags.in_combat = true;
  // Both sides are in combat, so whatever fighting does by itself cancels out and only the
  // pacifist's extra strain remains.
  EXPECT_NEAR(stress_after(fighter, {VillagerTrait::Pacifist}) - stress_after(fighter, {}), 0.046f * 0.08f, 1e-6f);
  EXPECT_EQ(stress_after(plain, {VillagerTrait::Pacifist}), base);
}

TEST(VillagerStress, TemperamentStaysInRange) {
  // Starting at 0 with full hunger and tiredness pushes kindness below its floor, and starting at
  // 1 in combat pushes violence above its ceiling, so the clamps really are exercised.
  for (const float start : {0.0f, 1.0f}) {
    Villager v = villager();
    v.personality = VillagerPersonality{start, start, start, start, start, start, start, start, start, start};
    v.needs.hunger = 1.0f - start;
    v.needs.rest = 1.0f - start;
    v.status_flags.in_combat = start == 1.0f;
    std::vector<RuntimeEvent> events;
    // Repeating the update lets small drifts add up, since one tick moves a trait by about a
    // hundredth at most.
    for (int i = 0; i < 200; ++i) update_villager_stress(v, StressInputs{}, fed(), events);
    for (const float value : {v.personality.bravery, v.personality.kindness, v.personality.loyalty,
                              v.personality.paranoia, v.personality.diligence, v.personality.violence,
                              v.personality.anxiety, v.stress}) {
      EXPECT_GE(value, 0.0f);
      EXPECT_LE(value, 1.0f);
    }
  }
}

TEST(VillagerStress, SocialStrainAndScarcity) {
  Villager v = villager();
  v.leadership_disposition = LeadershipDisposition::Defiant;
  HouseholdHardship hardship{0.5f, 0.0f, 0.0f, 1.0f};
  // No context: no defiance.
  EXPECT_FLOAT_EQ(villager_social_strain(v, StressInputs{nullptr, &hardship}), 0.08f + 0.02f);
  VillageRuntimeContext ctx;
  // Full unrest contributes 0.5 to defiance, and zero organization removes that deduction, which
  // leaves loyalty as the only term pulling the result down.
  ctx.unrest = 1.0f;
  ctx.organization = 0.0f;
  ctx.leader_villager_id = 1;
  // Loyalty 0.5 with no bond to the leader: 0.75 x 0.1 + 0.09 + 0.06 - 0.08.
  const float loyalty = 0.075f + 0.09f + 0.06f - 0.08f;
  // Hardship gives 0.1 and defiance 0.5 + 0.14 - 0.34 x 0.145, about 0.591, so the total is about
  // 0.691 and neither clamp hides an error.
  EXPECT_NEAR(villager_social_strain(v, StressInputs{&ctx, &hardship}), 0.1f + 0.5f + 0.14f - 0.34f * loyalty, 1e-6f);

  Villager hungry = villager();
  Villager fed_one = villager();
  // Hope starts well above 0 so that the clamp cannot swallow part of the loss being measured.
  hungry.memory.hope = fed_one.memory.hope = 0.5f;
  NeedsOutcome scarce = fed();
  // Exactly 1.4 checks that the limit itself already counts as scarce.
  scarce.total_food = 1.4f;
  std::vector<RuntimeEvent> events;
  update_villager_stress(hungry, StressInputs{}, scarce, events);
  update_villager_stress(fed_one, StressInputs{}, fed(), events);
  // Both villagers go through the same update and differ only in the food total, so the gap
  // between them is the scarcity toll alone.
  EXPECT_NEAR(fed_one.needs.purpose - hungry.needs.purpose, 0.02f, 1e-6f);
  EXPECT_NEAR(fed_one.memory.hope - hungry.memory.hope, 0.016f, 1e-6f);
}

}  // namespace
}  // namespace vc::game
