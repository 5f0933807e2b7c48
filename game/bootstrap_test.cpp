#include "game/bootstrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "game/projection.h"
#include "game/snapshot_json.h"
#include "testing/golden.h"

namespace vc::game {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr unsigned long long kMax = 18446744073709551615ull;

TEST(GenerateWorld, NameIdGeneratorsAndStartingValues) {
  for (const std::uint64_t seed : {0ull, 1ull, 123456789ull, kMax}) {
    const GameWorld w = generate_world(seed, std::nullopt);
    EXPECT_EQ(w.seed, seed);
    EXPECT_EQ(w.world_id, std::rotl(seed, 13) ^ 0xd1cecafe50171234ull);
    EXPECT_EQ(w.world_name, "Tidewater Saga " + std::to_string(seed % 10000));
    EXPECT_EQ(w.world_preset, "broken-archipelago");
    // The first hand is dealt free: five cards, one generator step each.
    GameRng dealt = GameRng::seeded(seed ^ kCardStream);
    for (int i = 0; i < 5; ++i) dealt.next();
    EXPECT_EQ(w.card_runtime.rng, dealt);
    EXPECT_EQ(w.card_runtime.hand.size(), 5u);
    EXPECT_EQ(w.card_runtime.charge_ms, 0u);
    EXPECT_EQ(w.card_runtime.interval_ms, 5000u);
    EXPECT_EQ(w.card_runtime.cap_ms, 25000u);
    EXPECT_EQ(w.card_runtime.hand_size_max, 5u);
    EXPECT_EQ(w.card_runtime.next_instance_number, 6u);
    EXPECT_EQ(w.clock, GameClock{});
    EXPECT_EQ(w.clock.day, 1u);
    EXPECT_EQ(w.clock.hour_of_day, 8.0f);
    EXPECT_THAT(w.threat_encounters, IsEmpty());
    EXPECT_THAT(w.boats, IsEmpty());
    EXPECT_THAT(w.construction_sites, IsEmpty());
    EXPECT_THAT(w.mc_operations, IsEmpty());
    EXPECT_THAT(w.villager_paths, IsEmpty());
    EXPECT_FALSE(w.terrain_delta);
    EXPECT_EQ(w.terrain_revision, 0u);
    EXPECT_EQ(w.next_mc_operation_number, 1u);
    EXPECT_EQ(w.ecology.size(), 11u);
    EXPECT_EQ(w.creatures.size(), 8u);
    ASSERT_TRUE(w.terrain_mask && w.biome_mask && w.terrain_fields);
    EXPECT_EQ(w.terrain_mask->cols, 128);
    EXPECT_EQ(w.biome_mask->tiles.size(), 10240u);
    EXPECT_FALSE(terrain_fields_stale(w));
  }
  EXPECT_EQ(generate_world(0, std::nullopt).world_id, 0xd1cecafe50171234ull);
  EXPECT_EQ(generate_world(123456789, std::nullopt).world_name, "Tidewater Saga 6789");
  // A seed equal to a stream constant gives that stream the zero replacement.
  GameRng replaced{0x9e3779b97f4a7c15ull};
  for (int i = 0; i < 5; ++i) replaced.next();
  EXPECT_EQ(generate_world(kCardStream, std::nullopt).card_runtime.rng, replaced);
}

TEST(GenerateWorld, FoundingEventsJournalsRelationsAndPlayer) {
  const GameWorld w = generate_world(0, std::nullopt);
  ASSERT_EQ(w.recent_events.size(), 4u);
  EXPECT_EQ(w.recent_events[0].body,
            "Seed 0 raised 2 villages and 2 frontier homesteads across the archipelago.");
  EXPECT_EQ(w.recent_events[1].title, "Founding fires lit");
  EXPECT_EQ(w.recent_events[1].village_id, 1u);
  EXPECT_EQ(w.recent_events[2].title, "Terrain calibration complete");
  EXPECT_THAT(w.recent_events[2].body, HasSubstr("seeded structures"));
  EXPECT_EQ(w.recent_events[3].category, "world");
  for (const RuntimeEvent &e : w.recent_events) {
    EXPECT_EQ(e.tick, 0u);
    EXPECT_FALSE(e.villager_id);
  }

  ASSERT_EQ(w.villager_life_journals.size(), w.villagers.size());
  for (const Villager &v : w.villagers) {
    const auto &journal = w.villager_life_journals.at(v.id);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].title, v.display_name() + " enters the world");
    EXPECT_EQ(journal[0].body, v.identity.life_stage == LifeStage::Child
                                   ? "Born into a household at world start."
                                   : "Began life in this world as an established villager.");
  }

  // Twelve relations, both directions, trust by kind and trade by role.
  ASSERT_EQ(w.diplomatic_relations.size(), 12u);
  std::map<std::pair<std::uint64_t, std::uint64_t>, const DiplomaticRelation *> by_pair;
  for (const DiplomaticRelation &r : w.diplomatic_relations) by_pair[{r.source_village_id, r.target_village_id}] = &r;
  EXPECT_EQ(by_pair.size(), 12u);
  auto rel = [&](std::uint64_t a, std::uint64_t b) { return *by_pair.at({a, b}); };
  EXPECT_EQ(rel(1, 2).trust, 0.56f);
  EXPECT_EQ(rel(3, 4).trust, 0.56f);
  EXPECT_EQ(rel(2, 3).trust, 0.48f);
  EXPECT_EQ(rel(4, 1).trade_intensity, 0.34f);
  EXPECT_EQ(rel(2, 4).trade_intensity, 0.22f);
  EXPECT_EQ(rel(2, 1).stance, "neutral");
  EXPECT_TRUE(rel(2, 1).open_route);
  EXPECT_FALSE(rel(2, 1).last_trade_tick);

  // The player: one step of its own stream over the adults, in list order.
  std::vector<std::uint64_t> adults;
  for (const Villager &v : w.villagers) {
    if (v.identity.life_stage == LifeStage::Adult) adults.push_back(v.id);
  }
  GameRng stream = GameRng::seeded(0 ^ kActivePlayerStream);
  EXPECT_EQ(w.active_player_villager_id, adults[stream.next() % adults.size()]);
}

TEST(GenerateWorld, HomeTilesMetricsAndLoadouts) {
  const GameWorld w = generate_world(42, std::nullopt);
  std::map<std::uint64_t, std::int32_t> seen;
  for (const Villager &v : w.villagers) {
    const VillagePlan &plan = w.village_plans[v.role.village_id - 1];
    const std::int32_t c = seen[v.role.village_id]++;
    EXPECT_EQ(v.position.tile_x, plan.site.core_x + c % 4 - 1) << v.id;
    EXPECT_EQ(v.position.tile_y, plan.site.core_y + c / 4 - 1) << v.id;
    EXPECT_EQ(v.position.target_tile_x, plan.site.core_x);
    EXPECT_EQ(v.position.target_tile_y, plan.site.core_y);
    // The loadout sync has run: a channeler has the magic for it.
    if (v.role.work_focus == WorkFocus::Channeling) {
      EXPECT_GE(v.skills.magic, 0.5f);
    }
    EXPECT_EQ(!v.known_magic.empty(), v.skills.magic >= 0.30f);
  }
  for (std::size_t i = 0; i < w.villages.size(); ++i) {
    const VillageRecord &v = w.villages[i];
    EXPECT_EQ(v.population, seen[v.id]);
    EXPECT_EQ(v.structure_count, w.village_plans[i].structures.size());
    EXPECT_EQ(v.settlement_state, "active");
    // The social step has run: a village with someone who may lead has a
    // leader, one of its own.
    const bool may_lead = std::any_of(w.villagers.begin(), w.villagers.end(), [&](const Villager &p) {
      return p.role.village_id == v.id && p.status_flags.can_lead;
    });
    EXPECT_EQ(v.leader_villager_id.has_value(), may_lead) << v.name;
    if (v.leader_villager_id) {
      const auto leader = std::find_if(w.villagers.begin(), w.villagers.end(),
                                       [&](const Villager &p) { return p.id == *v.leader_villager_id; });
      ASSERT_NE(leader, w.villagers.end());
      EXPECT_EQ(leader->role.village_id, v.id);
    }
    EXPECT_LE(v.threat_spawn_budget, 1.25f);
    EXPECT_EQ(w.village_plans[i].site.settlement_kind, v.settlement_kind);
  }
}

TEST(GenerateWorld, SuppliedMasksOfOddShapesStaySafe) {
  // The command refuses these; generation itself must not fail on them.
  const TerrainMask masks[] = {
      {0, 0, {}},
      {-3, 5, {}},
      {4, 4, std::vector<TileClass>(7, TileClass::Land)},
      {20, 10, std::vector<TileClass>(200, TileClass::Land)},
  };
  for (const TerrainMask &mask : masks) {
    const GameWorld w = generate_world(3, mask);
    EXPECT_EQ(w.terrain_mask, mask);
    EXPECT_EQ(w.villages.size(), 4u);
    EXPECT_EQ(w.villagers.size(), generate_world(3, std::nullopt).villagers.size());
  }
  // A grid too small for the settlements drops every structure.
  const GameWorld small = generate_world(3, masks[3]);
  for (const VillagePlan &p : small.village_plans) EXPECT_THAT(p.structures, IsEmpty());
}

// Regression pins of whole generated worlds: the same seed and mask must
// give the same snapshot bytes on every build (normal and sanitizer), now
// and after any change that is not meant to alter the world. Run with
// VC_UPDATE_GOLDEN=1 to rewrite the pins after an intended change.

// A hand-drawn 128 x 80 map: an oval main island with a pond, two
// rectangular islands, and water striped shallow and deep.
TerrainMask drawn_mask() {
  TerrainMask mask{128, 80, {}};
  for (std::int64_t y = 0; y < 80; ++y) {
    for (std::int64_t x = 0; x < 128; ++x) {
      TileClass t = x % 7 == 0 ? TileClass::ShallowWater : TileClass::DeepWater;
      if ((x - 40) * (x - 40) * 484 + (y - 40) * (y - 40) * 900 <= 435600) t = TileClass::Land;
      if (x >= 35 && x <= 38 && y >= 38 && y <= 41) t = TileClass::FreshWater;
      if (x >= 80 && x <= 115 && y >= 10 && y <= 35) t = TileClass::Land;
      if (x >= 75 && x <= 110 && y >= 50 && y <= 70) t = TileClass::Land;
      mask.tiles.push_back(t);
    }
  }
  return mask;
}

std::string snapshot_text(std::uint64_t seed, std::optional<TerrainMask> mask) {
  const GameWorld world = generate_world(seed, std::move(mask));
  const auto text = world_snapshot_json(build_world_snapshot(world));
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

struct Pin {
  const char *name;
  std::uint64_t seed;
  bool drawn;
};
constexpr Pin kPins[] = {
    {"seed-0", 0, false},         {"seed-1", 1, false},         {"seed-max", kMax, false},
    {"seed-0-drawn", 0, true},    {"seed-1-drawn", 1, true},    {"seed-max-drawn", kMax, true},
};

TEST(GenerateWorldGolden, SameSeedAndMaskGiveTheSameBytes) {
  for (const Pin &pin : kPins) {
    const auto mask = pin.drawn ? std::optional<TerrainMask>(drawn_mask()) : std::nullopt;
    EXPECT_EQ(snapshot_text(pin.seed, mask), snapshot_text(pin.seed, mask)) << pin.name;
  }
  EXPECT_NE(snapshot_text(0, std::nullopt), snapshot_text(1, std::nullopt));
}

// Each pinned world as a digest line.
TEST(GenerateWorldGolden, PinnedWorldDigests) {
  std::string lines;
  for (const Pin &pin : kPins) {
    const std::string text = snapshot_text(pin.seed, pin.drawn ? std::optional<TerrainMask>(drawn_mask()) : std::nullopt);
    lines += vc::testing::digest_line(pin.name, text);
  }
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/world_digests.txt", lines));
}

// Two worlds checked in whole, so that a change shows where it lands: the
// default seed-0 archipelago, and a tiny supplied map far too small for the
// settlements (every structure dropped, no herd placed).
TEST(GenerateWorldGolden, CheckedInSnapshots) {
  const std::pair<const char *, std::string> worlds[] = {
      {"world_seed0.json", snapshot_text(0, std::nullopt)},
      {"world_tiny_mask.json",
       snapshot_text(5, TerrainMask{6, 4, {TileClass::DeepWater, TileClass::Land, TileClass::Land, TileClass::ShallowWater,
                                           TileClass::Land, TileClass::Land, TileClass::Land, TileClass::FreshWater,
                                           TileClass::Land, TileClass::DeepWater, TileClass::Land, TileClass::Land,
                                           TileClass::DeepWater, TileClass::DeepWater, TileClass::DeepWater,
                                           TileClass::DeepWater, TileClass::Land, TileClass::Land, TileClass::Land,
                                           TileClass::ShallowWater, TileClass::DeepWater, TileClass::DeepWater,
                                           TileClass::Land, TileClass::Land}})},
  };
  for (const auto &[name, text] : worlds) {
    EXPECT_TRUE(vc::testing::matches_golden(std::string("game/testdata/") + name, text));
  }
}

}  // namespace
}  // namespace vc::game
