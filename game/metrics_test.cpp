/*
 * Runs refresh_world_metrics on small hand-built worlds and compares the scores with their terms
 * written out. The builders fix the inputs that the expected sums rely on, so changing a default
 * there means reworking those sums. The cases cover an inhabited village, the wildlife and
 * creature terms, and a settlement that empties and fills again.
 */
#include "game/metrics.h"

#include <gtest/gtest.h>

namespace vc::game {
namespace {

// Suspicion and trauma stay at Villager's defaults; the expected sums have no terms for them and
// so count on zeros.
Villager resident(std::uint64_t id, std::uint64_t village, float hunger, bool alive = true) {
  Villager v;
  v.id = id;
  v.role.village_id = village;
  v.needs.hunger = hunger;
  v.needs.belonging = 0.6f;
  v.needs.comfort = 0.4f;
  v.memory.hope = 0.5f;
  v.health.alive = alive;
  return v;
}

// The two stocks add up to 14, which fills the stores term. The budget starts above its cap of
// 1.25, and 9 structures matches no plan used here, so a kept count can be told from an
// overwritten one.
VillageRecord metrics_village(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  v.settlement_state = "active";
  v.food_stock = 7.0f;
  v.cooked_food = 7.0f;
  v.livestock.goats = 10;  // no pens or barns: the load divides by 1
  v.structure_effects.guard_coverage = 0.5f;
  v.threat_spawn_budget = 1.6f;
  v.structure_count = 9;
  v.food_system.rationing_policy = "normal";
  v.leader_villager_id = 1;
  return v;
}

VillagePlan plan(const char *site, std::size_t structures) {
  VillagePlan p;
  p.site.id = site;
  p.structures.resize(structures);
  return p;
}

TEST(RefreshWorldMetrics, InhabitedVillageFromItsLivingVillagers) {
  GameWorld world;
  world.villages = {metrics_village(1)};
  // The third resident is dead, so mean hunger is (0.2 + 0.4) / 2 = 0.3, giving the 0.7 below;
  // counting the 0.9 would make it 0.5.
  world.villagers = {resident(1, 1, 0.2f), resident(2, 1, 0.4f), resident(3, 1, 0.9f, false)};
  world.villagers[1].status_flags.flagged_criminal = true;
  world.village_plans = {plan("village-site-1", 4), plan("village-site-01", 6)};  // the later plan wins
  refresh_world_metrics(world);
  const VillageRecord &v = world.villages[0];
  EXPECT_EQ(v.population, 2u);
  EXPECT_EQ(v.settlement_state, "active");
  // No ecology: 0.1 from wildlife, nothing from draught animals or predators.
  EXPECT_NEAR(v.food_security, 0.7f * 0.5f + 0.1f + 0.2f + 0.14f, 1e-6);
  EXPECT_NEAR(v.morale, 0.4f * 0.5f + 0.3f * 0.6f + 0.2f * 0.4f, 1e-6);
  // One flagged villager of two living gives the criminal share of 0.5; guard coverage then takes
  // 0.04 off 0.075.
  EXPECT_NEAR(v.danger, 0.15f * 0.5f - 0.08f * 0.5f, 1e-6);
  EXPECT_NEAR(v.political_temperature, 0.28f * 0.5f, 1e-6);
  EXPECT_EQ(v.threat_spawn_budget, 1.25f);
  EXPECT_EQ(v.structure_count, 6u);
  EXPECT_EQ(v.leader_villager_id, 1u);
}

TEST(RefreshWorldMetrics, WildlifeAndCreatureTerms) {
  GameWorld world;
  world.villages = {metrics_village(1)};
  world.villagers = {resident(1, 1, 0.0f)};
  world.villages[0].structure_effects.guard_coverage = 0.0f;
  world.villages[0].threat_spawn_budget = -0.3f;
  // An unlisted species (one letter off "wolf") weighs 0.4 / 0.1 / 0.08.
  world.ecology = {EcologyEntry{"wolfs", 12, 24, false, 0.0f}};
  world.creatures = {Creature{"a", CreatureThreatLevel::Dormant, std::nullopt, false, 0.2f},
                     Creature{"b", CreatureThreatLevel::Dormant, std::nullopt, true, 0.4f}};
  refresh_world_metrics(world);
  const VillageRecord &v = world.villages[0];
  EXPECT_NEAR(v.food_security, 0.5f + 0.2f * 0.5f + 0.2f + 0.14f + 0.08f * 0.5f, 1e-6);
  EXPECT_NEAR(v.morale, 0.2f + 0.18f + 0.08f + 0.05f * 0.5f - 0.03f * 0.5f, 1e-6);
  EXPECT_NEAR(v.danger, 0.43f * 0.3f + 0.12f * 0.5f, 1e-6);
  EXPECT_EQ(v.threat_spawn_budget, 0.0f);
  EXPECT_EQ(v.structure_count, 9u);  // no plan: kept
}

TEST(RefreshWorldMetrics, EmptySettlementsBecomeClaimableRuins) {
  GameWorld world;
  world.villages = {metrics_village(1), metrics_village(2)};
  world.villagers = {resident(1, 1, 0.2f, false)};  // only a dead villager
  // Only the second village has a plan, so the counts at the end show one kept and one replaced
  // although both are ruins.
  world.village_plans = {plan("village-site-2", 3)};
  refresh_world_metrics(world);
  for (const VillageRecord &v : world.villages) {
    EXPECT_EQ(v.population, 0u);
    EXPECT_EQ(v.settlement_state, "claimable-ruin");
    EXPECT_TRUE(v.is_claimable);
    EXPECT_EQ(v.danger, 1.0f);
    EXPECT_EQ(v.unrest, 1.0f);
    EXPECT_EQ(v.political_temperature, 1.0f);
    EXPECT_EQ(v.food_system.rationing_policy, "strict");
    EXPECT_EQ(v.livestock.goats, 0u);
    EXPECT_FALSE(v.leader_villager_id);
    EXPECT_EQ(v.threat_spawn_budget, 0.0f);
  }
  EXPECT_EQ(world.villages[0].structure_count, 9u);
  EXPECT_EQ(world.villages[1].structure_count, 3u);
  // People coming back make it active again.
  world.villagers.push_back(resident(4, 2, 0.1f));
  // The same world is refreshed again, so this starts from records that were already reset.
  refresh_world_metrics(world);
  EXPECT_EQ(world.villages[1].settlement_state, "active");
  EXPECT_FALSE(world.villages[1].is_claimable);
}

}  // namespace
}  // namespace vc::game
