#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "game/records.h"
#include "game/villager.h"
#include "game/world.h"

namespace vc::game {
namespace {

// Every value of an enumeration, by its byte, mapped through `name`.
template <class E, class F>
std::vector<std::string> names(int count, F name) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(name(static_cast<E>(i)));
  return out;
}

using Names = std::vector<std::string>;

TEST(EnumerationNames, SnapshotStrings) {
  auto json = [](auto v) { return json_name(v); };
  EXPECT_EQ(names<CardDomain>(6, json),
            (Names{"creatures", "construction", "economy", "social", "terrain-transport", "world"}));
  EXPECT_EQ(names<CardResult>(5, json),
            (Names{"success", "partial", "refusal", "canceled-no-target", "not-found"}));
  EXPECT_EQ(names<McOperationStage>(4, json), (Names{"forming", "active", "crisis", "resolution"}));
  EXPECT_EQ(names<CreatureThreatLevel>(5, json), (Names{"dormant", "whispered", "rising", "active", "calamity"}));
  EXPECT_EQ(names<RuntimeVillageZoneKind>(4, json),
            (Names{"civic-core", "housing-cluster", "food-belt", "defensive-ring"}));
  EXPECT_EQ(names<VillagerSex>(2, json), (Names{"male", "female"}));
  EXPECT_EQ(names<LifeStage>(4, json), (Names{"child", "adolescent", "adult", "elder"}));
  EXPECT_EQ(names<WorkFocus>(12, json),
            (Names{"idle", "farming", "hunting", "mining", "gathering", "crafting", "channeling", "hauling",
                   "building", "repair", "guarding", "politics"}));
  EXPECT_EQ(names<MarriageState>(6, json),
            (Names{"single", "courting", "betrothed", "married", "widowed", "separated"}));
  EXPECT_EQ(names<LeadershipDisposition>(4, json), (Names{"dutiful", "ambitious", "defiant", "fanatical"}));
  EXPECT_EQ(names<VillagerTrait>(10, json),
            (Names{"resilient", "hot-headed", "nurturing", "stoic", "paranoid", "ambitious", "pacifist", "hardy",
                   "gregarious", "reclusive"}));
  EXPECT_EQ(names<MentalState>(4, json), (Names{"stable", "withdrawn", "argumentative", "panic"}));
}

TEST(EnumerationNames, DisplayNamesAndTheirLowerCaseLabels) {
  auto display = [](auto v) { return display_name(v); };
  EXPECT_EQ(names<RelationKind>(10, display),
            (Names{"Parent", "Child", "Sibling", "Partner", "Spouse", "Friend", "Rival", "ElderBond",
                   "LeaderSubject", "CultBond"}));
  EXPECT_EQ(names<BondStatus>(7, display),
            (Names{"Neutral", "Warm", "Close", "Strained", "Hostile", "Mourning", "Obsessed"}));
  EXPECT_EQ(names<LifeStage>(4, display), (Names{"Child", "Adolescent", "Adult", "Elder"}));
  EXPECT_EQ(names<WorkFocus>(12, display),
            (Names{"Idle", "Farming", "Hunting", "Mining", "Gathering", "Crafting", "Channeling", "Hauling",
                   "Building", "Repair", "Guarding", "Politics"}));
  EXPECT_EQ(names<MovementState>(6, display),
            (Names{"Idle", "Walking", "Working", "Resting", "Patrolling", "Foraging"}));
  EXPECT_EQ(names<CareState>(4, display), (Names{"Stable", "Grace", "Crisis", "Fostered"}));
  EXPECT_EQ(names<MentalState>(4, display), (Names{"Stable", "Withdrawn", "Argumentative", "Panic"}));
  // The view's labels are the display names in ASCII lower case, words run
  // together.
  EXPECT_EQ(ascii_lower(display_name(RelationKind::ElderBond)), "elderbond");
  EXPECT_EQ(ascii_lower(display_name(RelationKind::LeaderSubject)), "leadersubject");
  EXPECT_EQ(ascii_lower(display_name(CareState::Crisis)), "crisis");
  // A byte outside an enumeration still names something.
  EXPECT_EQ(json_name(static_cast<WorkFocus>(200)), "politics");
  EXPECT_EQ(json_name(static_cast<CardDomain>(200)), "world");
}

TEST(VillagerRecord, DisplayNameAndDefaults) {
  Villager v;
  v.identity.given_name = "Mina";
  EXPECT_EQ(v.display_name(), "Mina");
  v.identity.family_name = "Reed";
  EXPECT_EQ(v.display_name(), "Mina Reed");
  v.identity.family_name = "";
  EXPECT_EQ(v.display_name(), "Mina ");  // present, even when empty
  EXPECT_TRUE(v.alive());
  EXPECT_EQ(v.health.pregnancy_state, PregnancyState::idle());
  EXPECT_EQ(PregnancyState::postpartum(80).ticks, 80u);
  EXPECT_EQ(PregnancyState::pregnant(7, 120).father, std::optional<std::uint64_t>(7));

  // A dead villager keeps everything else.
  Villager dead = v;
  dead.health.alive = false;
  EXPECT_FALSE(dead.alive());
  EXPECT_EQ(dead.display_name(), v.display_name());
}

TEST(WorldRecord, FreshDefaultsAndStaleTerrainFields) {
  const GameWorld world;
  EXPECT_EQ(world.clock, (GameClock{0, 0, 1, 0, 8.0f}));
  EXPECT_EQ(world.terrain_revision, 0u);
  EXPECT_EQ(world.next_mc_operation_number, 1u);
  EXPECT_EQ(world.coastline_event_cooldown_ticks, 0u);
  EXPECT_EQ(world.card_runtime.interval_ms, 5000u);
  EXPECT_EQ(world.card_runtime.cap_ms, 25000u);
  EXPECT_EQ(world.card_runtime.hand_size_max, 5);
  EXPECT_EQ(world.card_runtime.next_instance_number, 1u);
  EXPECT_FALSE(world.card_runtime.last_outcome.has_value());
  EXPECT_TRUE(world.mc_operations.empty());

  GameWorld w;
  EXPECT_TRUE(terrain_fields_stale(w));  // no fields
  w.terrain_mask = TerrainMask{2, 1, {TileClass::Land, TileClass::DeepWater}};
  w.terrain_fields = terrain_field_update(w.seed, *w.terrain_mask);
  EXPECT_FALSE(terrain_fields_stale(w));
  w.terrain_fields->dry_streak.pop_back();
  EXPECT_TRUE(terrain_fields_stale(w));
  w.terrain_fields = terrain_field_update(w.seed, *w.terrain_mask);
  w.terrain_mask->tiles.push_back(TileClass::Land);
  EXPECT_TRUE(terrain_fields_stale(w));

  // Maps keyed by villager id iterate in ascending id, whatever the
  // insertion order.
  w.villager_life_journals[10] = {};
  w.villager_life_journals[9] = {};
  w.villager_life_journals[100] = {};
  std::vector<std::uint64_t> ids;
  for (const auto &[id, entries] : w.villager_life_journals) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{9, 10, 100}));
}

}  // namespace
}  // namespace vc::game
