// Threats and creatures: levels and their events, encounters ending and
// being driven off, the spawn choice, the target search, scarring,
// wrecked scaffolding and the impact tallies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/test_support.h"
#include "game/threats.h"

namespace vc::game {
namespace {

using ::testing::ElementsAre;

// The defaults make a village that may receive a threat as it stands: active, peopled, with budget
// to spend and some danger and unrest. The spawn tests then spoil one condition at a time, so
// changing a default here can make them pass or fail for another reason.
VillageRecord threatened_village(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  v.name = "Village " + std::to_string(id);
  v.settlement_state = "active";
  v.population = 5;
  v.threat_spawn_budget = 1.0f;
  v.danger = 0.5f;
  v.unrest = 0.5f;
  return v;
}

// The active flag follows from the level, as advance_creatures is expected to leave it: Rising is
// not yet active, Active and Calamity are.
Creature creature(std::string key, CreatureThreatLevel level, float pressure) {
  Creature c;
  c.creature_key = std::move(key);
  c.threat_level = level;
  c.pressure = pressure;
  c.active = level == CreatureThreatLevel::Active || level == CreatureThreatLevel::Calamity;
  return c;
}

// The creature is a storm_dragon and the village is set in every encounter built here; a test that
// needs another creature or no village overwrites the field afterwards. Ids are taken as given, so
// a test can make duplicates.
ThreatEncounter encounter(std::string id, std::uint64_t village_id, float intensity, std::int32_t x = 10,
                          std::int32_t y = 10) {
  ThreatEncounter e;
  e.id = std::move(id);
  e.creature_key = "storm_dragon";
  e.tile_x = x;
  e.tile_y = y;
  e.intensity = intensity;
  e.active = true;
  e.village_id = village_id;
  return e;
}

using test::land;

using test::titles;

// Level changes by pressure; only a rise to Rising or above is told, and
// a fall keeps the last sighting.
TEST(Creatures, LevelsAndTheirEvents) {
  // A null title means that the change must pass without any event.
  struct Case {
    const char *name;
    CreatureThreatLevel before;
    float pressure;
    CreatureThreatLevel after;
    const char *title;
  };
  // "other" creatures grow by 0.0028 + 0.0016 in season 0 with no villages.
  const Case cases[] = {
      {"stays Rising", CreatureThreatLevel::Rising, 0.6f, CreatureThreatLevel::Rising, nullptr},
      {"Whispered to Rising", CreatureThreatLevel::Whispered, 0.5959f, CreatureThreatLevel::Rising,
       "Ancient Creature reaches Rising"},
      {"Dormant to Whispered", CreatureThreatLevel::Dormant, 0.3759f, CreatureThreatLevel::Whispered, nullptr},
      {"Rising to Active", CreatureThreatLevel::Rising, 0.7759f, CreatureThreatLevel::Active,
       "Ancient Creature reaches Active"},
      {"Active to Calamity", CreatureThreatLevel::Active, 0.9259f, CreatureThreatLevel::Calamity,
       "Ancient Creature reaches Calamity"},
      {"lowered by a card from Active", CreatureThreatLevel::Active, 0.62f, CreatureThreatLevel::Rising, nullptr},
  };
  // Each start pressure ending in 59 lies just under a threshold, and one tick's 0.0044 carries it
  // over: 0.5959 becomes 0.6003, 0.7759 becomes 0.7803 and 0.9259 becomes 0.9303. The lowered
  // creature goes from 0.62 to 0.6244, still short of Active, so its level falls to fit the
  // pressure.
  for (const Case &c : cases) {
    GameWorld world;
    // The current tick differs from the last_seen_tick of 5 set below, so a fresh sighting can be
    // told from a kept one.
    world.clock.tick_count = 30;
    Creature cr = creature("old_one", c.before, c.pressure);
    cr.last_seen_tick = 5;
    world.creatures.push_back(cr);
    std::vector<RuntimeEvent> events;
    advance_creatures(world, {}, events);
    const Creature &after = world.creatures[0];
    EXPECT_EQ(after.threat_level, c.after) << c.name;
    const bool risen_active = c.after == CreatureThreatLevel::Active || c.after == CreatureThreatLevel::Calamity;
    EXPECT_EQ(after.active, risen_active) << c.name;
    // Reaching Rising is told but does not count as a sighting; the stamp moves to tick 30 just
    // for Active and Calamity.
    EXPECT_EQ(after.last_seen_tick, risen_active ? 30u : 5u) << c.name;
    if (c.title == nullptr) {
      EXPECT_TRUE(events.empty()) << c.name;
    } else {
      // The assertion ends the test when no event came, before events[0] is read.
      ASSERT_EQ(events.size(), 1u) << c.name;
      EXPECT_EQ(events[0].title, c.title);
      EXPECT_EQ(events[0].category, "creature");
      // No active village: the event names none.
      EXPECT_EQ(events[0].village_id, std::nullopt);
    }
  }
}

TEST(Creatures, PressureGrowsBySeasonTierAndVillageStrain) {
  GameWorld world;
  world.clock.season_index = 1;
  VillageRecord a = threatened_village(1);
  a.unrest = 1.0f;
  a.danger = 1.0f;
  VillageRecord b = threatened_village(2);
  b.unrest = 0.0f;
  b.danger = 0.0f;
  world.villages = {a, b};
  world.creatures = {creature("storm_dragon", CreatureThreatLevel::Dormant, 0.0f),
                     creature("deep_titan", CreatureThreatLevel::Dormant, 0.0f)};
  std::vector<RuntimeEvent> events;
  advance_creatures(world, {}, events);
  const float world_pressure = 0.0035f * 1.0f / 2.0f;
  EXPECT_FLOAT_EQ(world.creatures[0].pressure, (0.0035f + 0.0024f) + 1.0f * world_pressure);
  EXPECT_FLOAT_EQ(world.creatures[1].pressure, (0.0012f + 0.0018f) + 1.2f * world_pressure);
}

// The level event names the most strained active village, the later one
// on a tie.
TEST(Creatures, LevelEventNamesTheMostStrainedVillage) {
  GameWorld world;
  VillageRecord a = threatened_village(1);
  VillageRecord b = threatened_village(2);
  // The ruin has the highest danger of the three but is not active, so it must not be chosen;
  // villages 1 and 2 are equal and settle the tie rule.
  VillageRecord ruin = threatened_village(3);
  ruin.settlement_state = "claimable-ruin";
  ruin.danger = 1.0f;
  world.villages = {a, b, ruin};
  world.creatures = {creature("old_one", CreatureThreatLevel::Whispered, 0.5959f)};
  std::vector<RuntimeEvent> events;
  advance_creatures(world, {}, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].village_id, 2u);
}

TEST(ThreatEncounters, EndBySpentIntensityOrAge) {
  GameWorld world;
  world.clock.tick_count = 9;
  // 0.09 - 0.01 in single precision stays just above 0.08; 0.089 ends.
  ThreatEncounter weak = encounter("weak", 1, 0.089f);
  // This one enters at age 18 with nearly all its strength left, so age alone must end it.
  ThreatEncounter old = encounter("old", 1, 1.0f);
  old.age_ticks = 18;
  ThreatEncounter fresh = encounter("fresh", 1, 0.5f);
  ThreatEncounter ended = encounter("ended", 1, 0.5f);
  ended.active = false;
  world.threat_encounters = {weak, old, fresh, ended};
  std::vector<RuntimeEvent> events;
  resolve_threat_encounters(world, events);
  // The step takes 0.01 off first and compares afterwards: 0.089 falls to 0.079, below the limit
  // of 0.08, and the encounter ends in the same call.
  EXPECT_FALSE(world.threat_encounters[0].active);
  EXPECT_FALSE(world.threat_encounters[1].active);
  EXPECT_EQ(world.threat_encounters[1].intensity, 0.99f);
  EXPECT_TRUE(world.threat_encounters[2].active);
  EXPECT_FLOAT_EQ(world.threat_encounters[2].intensity, 0.49f);
  // An encounter that had already ended goes on aging but no longer weakens, and it raises no
  // second event.
  EXPECT_EQ(world.threat_encounters[3].age_ticks, 1u);
  EXPECT_EQ(world.threat_encounters[3].intensity, 0.5f);
  EXPECT_THAT(titles(events), ElementsAre("A perimeter threat breaks apart", "A perimeter threat breaks apart"));
  // The creature key is shown with spaces in place of its underscores.
  EXPECT_EQ(events[0].body, "storm dragon slipped back into the wild after the defenders held.");
  EXPECT_EQ(events[0].village_id, 1u);
}

// Over a long game the ended encounters leave the list, oldest first; the
// recently ended stay for the snapshot.
TEST(ThreatEncounters, EndedEncountersBeyondTheWindowLeave) {
  GameWorld world;
  for (int i = 0; i < 30; ++i) {
    ThreatEncounter e = encounter("ended-" + std::to_string(i), 1, 0.0f);
    e.active = false;
    world.threat_encounters.push_back(e);
  }
  // The live encounter sits among the ended ones, so the trimming has to step over it. It does not
  // count toward the window: of the 30 ended, 14 leave and 16 stay, and the live one moves to the
  // front with its order kept.
  world.threat_encounters.insert(world.threat_encounters.begin() + 5, encounter("live", 1, 0.9f));
  std::vector<RuntimeEvent> events;
  resolve_threat_encounters(world, events);
  ASSERT_EQ(world.threat_encounters.size(), kKeptEndedThreatEncounters + 1);
  EXPECT_EQ(world.threat_encounters[0].id, "live");
  EXPECT_EQ(world.threat_encounters[1].id, "ended-14");
  EXPECT_EQ(world.threat_encounters.back().id, "ended-29");
}

TEST(ThreatEncounters, DefendersDriveThreatsAway) {
  GameWorld world;
  world.threat_encounters = {encounter("strong", 1, 1.0f), encounter("dup", 2, 1.0f), encounter("dup", 3, 1.0f)};
  world.threat_encounters[1].active = false;
  std::vector<RuntimeEvent> events;
  // Each unit of defender weight takes 0.08 off the intensity: 12 units bring 1.0 down to 0.04,
  // which ends the encounter, while one unit leaves 0.92 and it stays active. A weight for an id
  // that no encounter has is ignored.
  advance_creatures(world, {{"strong", 12}, {"dup", 1}, {"missing", 5}}, events);
  EXPECT_FALSE(world.threat_encounters[0].active);
  // Taking 0.96 from 1.0 leaves a small number that carries the rounding error of larger ones, so
  // a fixed tolerance is used instead of the relative one.
  EXPECT_NEAR(world.threat_encounters[0].intensity, 0.04f, 1e-6f);
  // The first active encounter with the id takes the weight.
  EXPECT_EQ(world.threat_encounters[1].intensity, 1.0f);
  EXPECT_FLOAT_EQ(world.threat_encounters[2].intensity, 0.92f);
  ASSERT_THAT(titles(events), ElementsAre("Defenders drove a threat away"));
  EXPECT_EQ(events[0].body, "storm dragon was pushed back from the settlement edge.");
}

TEST(ThreatSpawn, NoLeadCreatureNoSpawnNoRumour) {
  GameWorld world;
  // Tick 12 is a rumour tick, so the silence below comes from the creature still being Whispered
  // and not from the calendar.
  world.clock.tick_count = 12;
  world.villages = {threatened_village(1)};
  world.creatures = {creature("storm_dragon", CreatureThreatLevel::Whispered, 0.59f)};
  std::vector<RuntimeEvent> events;
  spawn_threat_for_village(world, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(world.villages[0].threat_spawn_budget, 1.0f);
}

// Equal villages: the earlier gets the threat. Without a plan the village
// pays its budget and cooldown and hears of it, but no encounter opens.
TEST(ThreatSpawn, EarlierOfEqualVillagesWithoutPlan) {
  GameWorld world;
  // Tick 7 is no multiple of twelve, so the rumour cannot add an event of its own.
  world.clock.tick_count = 7;
  world.villages = {threatened_village(1), threatened_village(2)};
  world.creatures = {creature("storm_dragon", CreatureThreatLevel::Active, 0.8f)};
  std::vector<RuntimeEvent> events;
  spawn_threat_for_village(world, events);
  EXPECT_TRUE(world.threat_encounters.empty());
  // The spawn costs 0.68 of the budget. The second village keeps its full budget, because one call
  // serves one village at most.
  EXPECT_FLOAT_EQ(world.villages[0].threat_spawn_budget, 0.32f);
  EXPECT_EQ(world.villages[0].threat_spawn_cooldown_ticks, 19u);
  EXPECT_EQ(world.villages[1].threat_spawn_budget, 1.0f);
  // The trigger in the body is the score to two decimals: m is 0.668, the chance 0.87 x 0.668 =
  // 0.581, and the score 0.325 + 0.28 + 0.048 = 0.653, shown as 0.65.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "A perimeter threat appears");
  // m = 0.12 + 0.448 + 0.1, chance = 0.87 m, score = 0.56 chance + 0.28 + 0.048.
  EXPECT_EQ(events[0].body, "storm dragon was sighted near the settlement edge (trigger 0.65).");
  EXPECT_EQ(events[0].village_id, 1u);
}

TEST(ThreatSpawn, WhoMayReceiveAThreat) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas below capture nothing; each edits the
    // eligible village before it is copied into the world.
    void (*change)(VillageRecord &);
    bool spawns;
  };
  const Case cases[] = {
      {"eligible", [](VillageRecord &) {}, true},
      {"cooling down", [](VillageRecord &v) { v.threat_spawn_cooldown_ticks = 1; }, false},
      {"empty", [](VillageRecord &v) { v.population = 0; }, false},
      {"a ruin", [](VillageRecord &v) { v.settlement_state = "claimable-ruin"; }, false},
      {"budget short", [](VillageRecord &v) { v.threat_spawn_budget = 0.25f; }, false},
      {"calm and guarded",
       [](VillageRecord &v) {
         // The budget and cooldown stay good here; low danger and unrest with full guards and
         // organization are enough to keep the threat away.
         v.danger = 0.0f;
         v.unrest = 0.0f;
         v.structure_effects.guard_coverage = 1.0f;
         v.organization = 1.0f;
       },
       false},
  };
  for (const Case &c : cases) {
    GameWorld world;
    // Off the rumour tick, the event count tells directly whether a threat appeared; on tick 12 a
    // refused village could still yield one event.
    world.clock.tick_count = 7;
    VillageRecord v = threatened_village(1);
    c.change(v);
    world.villages = {v};
    world.creatures = {creature("storm_dragon", CreatureThreatLevel::Active, 0.8f)};
    std::vector<RuntimeEvent> events;
    spawn_threat_for_village(world, events);
    EXPECT_EQ(events.size(), c.spawns ? 1u : 0u) << c.name;
  }

  // A village that an active encounter already names is passed over.
  GameWorld world;
  world.clock.tick_count = 7;
  world.villages = {threatened_village(1), threatened_village(2)};
  // Village 1 would win the tie as the earlier one, so the event naming village 2 shows that the
  // open encounter ruled the first out.
  world.threat_encounters = {encounter("threat-x", 1, 0.5f)};
  world.creatures = {creature("storm_dragon", CreatureThreatLevel::Active, 0.8f)};
  std::vector<RuntimeEvent> events;
  spawn_threat_for_village(world, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].village_id, 2u);
}

TEST(ThreatSpawn, RumourEveryTwelfthTick) {
  for (const bool with_village : {false, true}) {
    GameWorld world;
    world.clock.tick_count = 12;
    if (with_village) {
      VillageRecord v = threatened_village(4);
      // An empty budget rules out a spawn, which leaves the rumour as the single event. The rumour
      // still names this village, and names none when the world has no villages.
      v.threat_spawn_budget = 0.0f;
      world.villages = {v};
    }
    world.creatures = {creature("sky_manticore", CreatureThreatLevel::Rising, 0.6f)};
    std::vector<RuntimeEvent> events;
    spawn_threat_for_village(world, events);
    ASSERT_THAT(titles(events), ElementsAre("The island feels watched"));
    EXPECT_EQ(events[0].village_id, with_village ? std::optional<std::uint64_t>(4) : std::nullopt);
  }
}

// With a plan and ground the encounter opens at the creature's chosen tile.
TEST(ThreatSpawn, EncounterAtTheTargetTile) {
  GameWorld world;
  world.clock.tick_count = 7;
  world.terrain_mask = land();
  world.villages = {threatened_village(3)};
  VillagePlan plan;
  // The number in the site id matches the village id 3; nothing else set on this plan ties it to
  // the village.
  plan.site.id = "village-site-3";
  plan.site.core_x = 40;
  plan.site.core_y = 40;
  plan.structures.push_back(PlanStructure{"wp", "watch-post", "", 46, 40, 1, 1, 0, RuntimeVillageZoneKind::DefensiveRing});
  world.village_plans = {plan};
  world.creatures = {creature("storm_dragon", CreatureThreatLevel::Active, 0.8f)};
  // The target is computed before the spawn on the same world and plan, so the test compares the
  // two results and needs no fixed coordinates.
  const std::optional<CreatureTarget> target = pick_creature_target(world, plan, "storm_dragon");
  ASSERT_TRUE(target);
  std::vector<RuntimeEvent> events;
  spawn_threat_for_village(world, events);
  ASSERT_EQ(world.threat_encounters.size(), 1u);
  const ThreatEncounter &e = world.threat_encounters[0];
  // The id joins the creature key, the village id and the tick.
  EXPECT_EQ(e.id, "threat-storm_dragon-3-7");
  EXPECT_EQ(e.tile_x, target->x);
  EXPECT_EQ(e.tile_y, target->y);
  EXPECT_TRUE(e.active);
  EXPECT_EQ(e.age_ticks, 0u);
  EXPECT_GT(e.intensity, 0.0f);
}

// The target stays within 5 to 18 tiles of the core and off the border,
// whatever the core.
TEST(CreatureTarget, StaysInItsBand) {
  GameWorld world;
  world.terrain_mask = land();
  // Cores in or near the corners cut off much of the band, so the search must stay inside the map
  // without leaving the 5 to 18 tiles; the middle core has the whole band.
  for (const auto &[cx, cy] : {std::pair{1, 1}, std::pair{64, 40}, std::pair{126, 78}, std::pair{3, 70}}) {
    for (const char *key : {"storm_dragon", "tide_leviathan", "deep_titan", "ember_wyrm"}) {
      VillagePlan plan;
      plan.site.core_x = cx;
      plan.site.core_y = cy;
      const auto target = pick_creature_target(world, plan, key);
      if (std::string(key) == "tide_leviathan") {
        // Land only: a water creature finds no habitat.
        EXPECT_FALSE(target) << cx << "," << cy;
        continue;
      }
      ASSERT_TRUE(target) << key << " " << cx << "," << cy;
      // Distance is counted in steps along x and y, not in a straight line.
      const int d = std::abs(target->x - cx) + std::abs(target->y - cy);
      EXPECT_GE(d, 5);
      EXPECT_LE(d, 18);
      EXPECT_GE(target->x, 1);
      EXPECT_LE(target->x, 126);
      EXPECT_GE(target->y, 1);
      EXPECT_LE(target->y, 78);
      EXPECT_GE(target->score, 0.0f);
    }
  }
  VillagePlan plan;
  // A world without a terrain mask gives no target.
  EXPECT_FALSE(pick_creature_target(GameWorld{}, plan, "storm_dragon"));
}

// On open land the best cell sits ten tiles out toward the anchor.
TEST(CreatureTarget, FavoursTheRingNearTheAnchor) {
  GameWorld world;
  world.terrain_mask = land();
  VillagePlan plan;
  plan.site.core_x = 60;
  plan.site.core_y = 40;
  // The kiln lies 20 tiles east of the core, so the tile ten out lies ten from both.
  plan.structures.push_back(PlanStructure{"k", "kiln", "", 80, 40, 1, 1, 0, RuntimeVillageZoneKind::FoodBelt});
  const auto target = pick_creature_target(world, plan, "ember_wyrm");
  ASSERT_TRUE(target);
  // Habitat 0.9 everywhere: the best cell is ten tiles out on the way to
  // the kiln (the ring's full weight, and the kiln ten tiles on).
  EXPECT_EQ(target->x, 70);
  EXPECT_EQ(target->y, 40);
  // Nearness is 1 / 2.2 = 0.4545, and the whole score 0.558 + 0.109 + 0.14 = 0.807. A tile further
  // east would gain nearness but lose more of the ring's weight.
  const float near = 1.0f / (1.0f + 0.12f * 10.0f);
  const float band = 1.0f;
  EXPECT_FLOAT_EQ(target->score, 0.62f * 0.9f + 0.24f * near + 0.14f * band);
}

TEST(CreatureAttacks, WreckedScaffoldingByDistance) {
  GameWorld world;
  // Tick 4 is due for scaffolding but not for scarring or frontier warping, so any event comes
  // from the wrecking.
  world.clock.tick_count = 4;
  world.threat_encounters = {encounter("t", 1, 0.5f, 10, 10)};
  const auto site = [](std::string id, std::int32_t x, std::int32_t y, std::uint32_t progress) {
    return ConstructionSite{std::move(id), 1, "guard-tower", "", x, y, 1, 2, 0,
                            RuntimeVillageZoneKind::DefensiveRing, std::nullopt, progress, 4, true};
  };
  // Damage round(0.5 x 2.2 + 1) = 2; progress never goes below 0.
  for (const auto &[x, progress, after] : {std::tuple{19, 3u, 1u}, std::tuple{19, 1u, 0u}, std::tuple{20, 3u, 3u},
                                           std::tuple{19, 0u, 0u}}) {
    // The site is built anew for each row, so damage does not carry over. At x 19 it is nine tiles
    // from the threat and within reach; at x 20 it is ten away and spared.
    world.construction_sites = {site("s", x, 10, progress)};
    std::vector<RuntimeEvent> events;
    creature_attacks(world, events);
    EXPECT_EQ(world.construction_sites[0].progress_ticks, after) << x << " " << progress;
    // A site in reach with no progress to lose stays silent too: the event depends on progress
    // really being lost.
    if (after < progress) {
      ASSERT_THAT(titles(events), ElementsAre("A creature wrecks scaffolding"));
      EXPECT_EQ(events[0].body, "storm dragon disrupted work on guard tower near 19,10.");
    } else {
      EXPECT_TRUE(events.empty()) << x << " " << progress;
    }
  }
  // The nearest of the village's active sites is the one hit.
  world.construction_sites = {site("far", 15, 10, 3), site("near", 12, 10, 3), site("also-near", 8, 10, 3)};
  std::vector<RuntimeEvent> events;
  creature_attacks(world, events);
  EXPECT_EQ(world.construction_sites[0].progress_ticks, 3u);
  // Two sites are two tiles away, at x 12 and x 8, and the earlier in the list takes the hit. The
  // far one stands first, so list order decides just between equal distances.
  EXPECT_EQ(world.construction_sites[1].progress_ticks, 1u);
  EXPECT_EQ(world.construction_sites[2].progress_ticks, 3u);
}

TEST(CreatureAttacks, ScarsTheLandEveryThirdTick) {
  GameWorld world;
  world.clock.tick_count = 3;
  world.terrain_mask = land(20, 20);
  world.terrain_fields = terrain_field_update(1, *world.terrain_mask);
  // Even starting values let the loss be read off directly; moisture keeps its generated values
  // and is compared with the copy taken before the attack.
  for (float &f : world.terrain_fields->fertility) f = 0.5f;
  for (float &f : world.terrain_fields->stability) f = 0.5f;
  ThreatEncounter e = encounter("t", 1, 1.0f, 10, 10);
  e.creature_key = "ember_wyrm";
  world.threat_encounters = {e};
  const TerrainFields before = *world.terrain_fields;
  std::vector<RuntimeEvent> events;
  creature_attacks(world, events);
  // The fields are stored row by row, 20 tiles to a row, to match the land made above.
  const auto at = [](std::int32_t x, std::int32_t y) { return static_cast<std::size_t>(y * 20 + x); };
  const TerrainFields &after = *world.terrain_fields;
  // Weight at the centre 1 x 0.09; three tiles out (4 - 3) / 4 = 0.25.
  EXPECT_FLOAT_EQ(after.fertility[at(10, 10)], 0.5f - 0.42f * 0.09f);
  EXPECT_FLOAT_EQ(after.stability[at(10, 10)], 0.5f - 0.22f * 0.09f);
  // At full intensity the centre loses 0.42 x 0.09 = 0.0378 fertility, and three tiles out a
  // quarter of that, 0.00945. The weight reaches zero at four steps, which is why the diagonal
  // tile 12,12 is untouched although it is closer in a straight line.
  EXPECT_FLOAT_EQ(after.fertility[at(13, 10)], 0.5f - 0.42f * (0.25f * 0.09f));
  EXPECT_EQ(after.fertility[at(14, 10)], 0.5f);
  EXPECT_EQ(after.fertility[at(12, 12)], 0.5f);
  EXPECT_EQ(after.moisture, before.moisture);
  EXPECT_TRUE(events.empty());
}

TEST(CreatureAttacks, ImpactTalliesAndFrontierWarping) {
  GameWorld world;
  world.clock.tick_count = 11;
  world.threat_encounters = {encounter("a", 1, 0.5f), encounter("b", 1, 0.5f), encounter("c", 2, 1.0f)};
  world.threat_encounters[2].active = false;
  ThreatEncounter loose = encounter("d", 0, 1.0f);
  // The helper always sets a village, so it has to be cleared here. Such an encounter still warps
  // the frontier but adds to no village's tally.
  loose.village_id.reset();
  world.threat_encounters.push_back(loose);
  std::vector<RuntimeEvent> events;
  const ThreatImpacts impacts = creature_attacks(world, events);
  // Village 2 gets no entry at all, since its one encounter has ended; a reader of the tallies
  // must allow for a missing village.
  ASSERT_EQ(impacts.size(), 1u);
  const ThreatImpact &i = impacts.at(1);
  // Each encounter weighs 0.5 x 0.06 = 0.03, and the two at village 1 add up: danger 0.06, morale
  // -0.03315, food security -0.0072, unrest 0.0252 and wear 0.033.
  const float t = 0.5f * 0.06f;
  EXPECT_FLOAT_EQ(i.danger, 2 * (1.0f * t));
  EXPECT_FLOAT_EQ(i.morale, 2 * -(0.65f * 0.85f * t));
  EXPECT_FLOAT_EQ(i.food_security, 2 * -(0.48f * 0.25f * t));
  EXPECT_FLOAT_EQ(i.unrest, 2 * (0.42f * 1.0f * t));
  EXPECT_FLOAT_EQ(i.wear, 2 * (0.55f * 1.0f * t));
  ASSERT_THAT(titles(events), ElementsAre("Tempest Sovereign warps the frontier", "Tempest Sovereign warps the frontier",
                                          "Tempest Sovereign warps the frontier"));
  EXPECT_EQ(events[0].body, "storm dragon distorts terrain near 10,10 and strains nearby works.");
  // The ended encounter is skipped, so the third event belongs to the one without a village.
  EXPECT_EQ(events[2].village_id, std::nullopt);
}

}  // namespace
}  // namespace vc::game
