// The domain card generators: which troubles become offers, in what order,
// aimed at what and scored how.
#include "game/cards/domain_cards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/cards/test_worlds.h"

namespace vc::game {
namespace {

using cards_test::plan;
using cards_test::village;
using cards_test::villager;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using ::testing::Optional;

// Reduces offers to their ids, so that one ElementsAre checks selection, order and count together.
// A card without a target shows as a dash.
std::vector<std::string> target_ids(const std::vector<CardOpportunity> &offers) {
  std::vector<std::string> ids;
  for (const CardOpportunity &o : offers) ids.push_back(o.target_id.value_or("-"));
  return ids;
}

// Each run starts from an empty list, so the indexes used in the tests count from the generator's
// own first card.
std::vector<CardOpportunity> offers_of(void (*generate)(const GameWorld &, std::vector<CardOpportunity> &),
                                       const GameWorld &world) {
  std::vector<CardOpportunity> out;
  generate(world, out);
  return out;
}

// Threats start out active, and a test that needs an inactive one clears the flag afterwards.
// Without a village id the card uses the default danger of 0.4.
ThreatEncounter threat(const char *id, float intensity, std::optional<std::uint64_t> village_id = std::nullopt) {
  ThreatEncounter t;
  t.id = id;
  t.creature_key = "ash_hound";
  t.intensity = intensity;
  t.active = true;
  t.tile_x = 3;
  t.tile_y = 4;
  t.village_id = village_id;
  return t;
}

TEST(ThreatCards, FourMostIntenseThreatsThenTwoCreatures) {
  GameWorld w;
  w.villages = {village(1)};
  w.villages[0].danger = 0.5f;
  // The village ids cover the three ways the danger lookup can go: t1 names a listed village, t3
  // names one that does not exist, and the others name none.
  w.threat_encounters = {threat("t1", 0.2f, 1), threat("t2", 0.6f), threat("t3", 0.6f, 9), threat("t4", 0.1f),
                         threat("t5", 0.9f), threat("t6", 0.95f)};
  // t6 has the highest intensity, so it would lead the result if inactive threats were let
  // through.
  w.threat_encounters[5].active = false;
  Creature calm, edge, strong;
  calm.creature_key = "calm";
  // calm and edge sit on either side of the 0.33 limit, which is inclusive.
  calm.pressure = 0.32f;
  edge.creature_key = "edge";
  edge.pressure = 0.33f;  // inactive, yet offered
  strong.creature_key = "strong";
  strong.pressure = 0.8f;
  strong.active = true;
  w.creatures = {calm, edge, strong};
  const auto out = offers_of(generate_threat_cards, w);
  // Equal intensities keep their list order; t4 is fifth and left out.
  EXPECT_THAT(target_ids(out), ElementsAre("t5", "t2", "t3", "t1", "strong", "edge"));
  EXPECT_EQ(out[0].title, "Intercept ash_hound");
  EXPECT_EQ(out[0].target_kind, "threat");
  EXPECT_THAT(out[0].target_tile_x, Optional(3));
  EXPECT_THAT(out[0].score, FloatEq(0.4f + 1.0f + 2.1f * 0.9f));  // no village
  EXPECT_THAT(out[2].score, FloatEq(0.4f + 1.0f + 2.1f * 0.6f));  // unknown village
  EXPECT_THAT(out[3].score, FloatEq(0.5f + 1.0f + 2.1f * 0.2f));  // its village's danger
  EXPECT_EQ(out[3].village_id, 1u);
  EXPECT_EQ(out[4].title, "Repel strong");
  EXPECT_EQ(out[4].target_kind, "creature-pressure");
  EXPECT_FALSE(out[4].target_tile_x.has_value());
  EXPECT_THAT(out[5].score, FloatEq(0.8f + 1.8f * 0.33f));
  for (const CardOpportunity &o : out) EXPECT_EQ(o.domain, CardDomain::Creatures);
}

TEST(ConstructionCards, SitesByTicksLeftWithTheirBestBuilder) {
  GameWorld w;
  // Village 2 is not active, yet it still gets a repair card. Village 1 keeps its default danger
  // and gets none.
  w.villages = {village(1), village(2, "claimable-ruin"), village(3)};
  w.villages[1].danger = 0.33f;
  w.villages[2].danger = 0.9f;
  // Only village 2 has a plan, so its repair card has a tile while the one for village 3 has none.
  w.village_plans = {plan(2, 5, 6)};
  const auto site = [](const char *id, std::uint64_t village_id, std::uint32_t progress, std::uint32_t build) {
    ConstructionSite s;
    s.id = id;
    s.kind = "watch-post";
    s.village_id = village_id;
    s.progress_ticks = progress;
    s.build_ticks = build;
    s.active = true;
    return s;
  };
  // s-over and s-zero both have 0 ticks left, which covers the saturating subtraction, the zero
  // build length and the tie between them, kept in list order. s-idle has 90 ticks left and would
  // come first if inactive sites counted.
  w.construction_sites = {site("s-over", 1, 30, 20), site("s-zero", 1, 0, 0), site("s-half", 3, 10, 20),
                          site("s-fresh", 1, 0, 40), site("s-idle", 1, 0, 90)};
  w.construction_sites[4].active = false;
  // Villager 12 has the highest building skill in village 1 but the wrong life stage, and village
  // 3 has no adult or elder at all.
  w.villagers = {villager(10, 1), villager(11, 1), villager(12, 1, LifeStage::Child), villager(13, 3, LifeStage::Child)};
  w.villagers[1].role.work_focus = WorkFocus::Repair;  // same skills, the bonus decides
  w.villagers[2].skills.building = 5.0f;                // children never build
  const auto out = offers_of(generate_construction_cards, w);
  ASSERT_EQ(out.size(), 6u);
  // Ticks left: 40, 10, 0 and 0 (progress past the end counts 0).
  EXPECT_THAT(target_ids(out), ElementsAre("s-fresh", "s-half", "s-over", "s-zero", "3", "2"));
  EXPECT_THAT(out[0].score, FloatEq(1.6f + 0.8f));
  EXPECT_THAT(out[1].score, FloatEq(0.5f * 1.6f + 0.8f));
  // The formula gives (1 - 1.5) * 1.6 + 0.8, which is 0 up to rounding.
  EXPECT_LT(out[2].score, 0.8f);
  EXPECT_THAT(out[3].score, FloatEq(1.6f));
  EXPECT_EQ(out[0].villager_id, 11u);
  EXPECT_EQ(out[1].villager_id, std::nullopt);  // only a child in village 3
  EXPECT_TRUE(out[0].executor_order);
  EXPECT_EQ(out[0].title, "Rush watch-post");
  // Repairs whatever the village's state, the most endangered first.
  EXPECT_EQ(out[4].title, "Repair Defenses (Village 3)");
  EXPECT_FALSE(out[4].target_tile_x.has_value());
  EXPECT_THAT(out[5].target_tile_x, Optional(5));
  EXPECT_THAT(out[5].score, FloatEq(0.33f * 1.4f + 0.7f));
  EXPECT_FALSE(out[5].executor_order);
}

TEST(EconomyCards, FoodForActiveVillagesThatNeedIt) {
  struct Case {
    const char *name;
    const char *state;
    float security, stock, cooked;
    bool offered;
  };
  // The first two cases straddle the food limit of 9 units with security well above its own limit;
  // the next two straddle the security limit of 0.72 with plenty of food. The ruin is short of
  // both, so only its state can keep it out.
  const Case cases[] = {
      {"secure but 9 units", "active", 0.9f, 5.0f, 4.0f, true},
      {"secure with 9.5 units", "active", 0.9f, 5.0f, 4.5f, false},
      {"insecure and stocked", "active", 0.72f, 50.0f, 0.0f, true},
      {"just secure enough", "active", 0.73f, 50.0f, 0.0f, false},
      {"a hungry ruin", "claimable-ruin", 0.0f, 0.0f, 0.0f, false},
  };
  for (const Case &c : cases) {
    GameWorld w;
    w.villages = {village(1, c.state)};
    w.villages[0].food_security = c.security;
    w.villages[0].food_stock = c.stock;
    w.villages[0].cooked_food = c.cooked;
    const auto out = offers_of(generate_economy_cards, w);
    // The assertion has to stop the test on a wrong count, because out[0] is read below.
    ASSERT_EQ(out.size(), c.offered ? 1u : 0u) << c.name;
    if (!c.offered) continue;
    EXPECT_EQ(out[0].action_key, "economy.food_stabilize");
    EXPECT_EQ(out[0].title, "Stabilize Food (Village 1)");
    // The stock does not enter the score: the first case qualifies through its 9 units but scores
    // 0.1 * 1.7 + 0.8 = 0.97.
    EXPECT_THAT(out[0].score, FloatEq((1.0f - c.security) * 1.7f + 0.8f)) << c.name;
  }
}

TEST(EconomyCards, HungriestFirstTwoOnly) {
  GameWorld w;
  w.villages = {village(1), village(2), village(3)};
  // Villages 1 and 3 share the same security, so only the empty stock separates them. Village 1
  // qualifies too and is the one cut by the limit of two.
  w.villages[0].food_security = 0.5f;
  w.villages[1].food_security = 0.2f;
  w.villages[2].food_security = 0.5f;
  w.villages[2].food_stock = 0.0f;  // 6 x 0.08 more
  // Keys: 0.5, 0.8 and 0.98.
  EXPECT_THAT(target_ids(offers_of(generate_economy_cards, w)), ElementsAre("3", "2"));
}

TEST(EconomyCards, HuntsOfTheRichestWildGroups) {
  GameWorld w;
  // These villages keep their default food, which is enough to give no food cards, so index 0 is
  // the first hunt.
  w.villages = {village(1), village(2)};
  // The herds stand at tile 48, 47, close to the plan of village 2 and far from that of village 1.
  w.village_plans = {plan(1, 0, 0), plan(2, 50, 50)};
  w.villagers = {villager(10, 2), villager(11, 2), villager(12, 1)};
  w.villagers[0].skills.hunting = 0.9f;
  w.villagers[1].skills.hunting = 0.5f;
  w.villagers[1].role.work_focus = WorkFocus::Farming;
  const auto group = [](const char *id, const char *species, std::uint32_t population,
                        std::optional<std::uint64_t> village_id) {
    AnimalHerd h;
    h.id = id;
    h.species_key = species;
    h.population = population;
    h.village_id = village_id;
    h.tile_x = 48;
    h.tile_y = 47;
    return h;
  };
  // Three rabbits fall below the minimum of four. Oxen and mules would each rank at 40 * 0.7 = 28
  // if they were not excluded by name. The wolves are the largest herd left but come fourth
  // because of their low weight, and "beast" is unlisted and takes the fallback 0.7.
  w.animals = {group("rabbits", "rabbit", 3, 1),  group("oxen", "ox", 40, 1),      group("mules", "pack_mule", 40, 1),
               group("wolves", "wolf", 10, 1),    group("boars", "boar", 4, std::nullopt), group("deer", "deer", 5, 1),
               group("beasts", "beast", 8, 1)};
  const auto out = offers_of(generate_economy_cards, w);
  // Values: deer 5.9, beast 5.6, boar 5.04, wolf 4.4.
  EXPECT_THAT(target_ids(out), ElementsAre("deer", "beasts", "boars"));
  EXPECT_EQ(out[0].title, "Targeted Hunt (deer)");
  EXPECT_THAT(out[0].score, FloatEq(0.6f + 0.04f * 5.0f));
  // Villager 12 is the only candidate in village 1, so skill makes no difference here.
  EXPECT_EQ(out[0].villager_id, 12u);
  // The wild boars take the nearest plan's village and its best hunter.
  EXPECT_EQ(out[2].village_id, 2u);
  EXPECT_EQ(out[2].villager_id, 10u);
  EXPECT_TRUE(out[2].executor_order);

  // With no plans there is no nearest village for the boars. They keep third place, since their
  // rank does not depend on a village, but lose both village and hunter.
  w.village_plans.clear();
  const auto unplanned = offers_of(generate_economy_cards, w);
  EXPECT_EQ(unplanned[2].village_id, std::nullopt);
  EXPECT_EQ(unplanned[2].villager_id, std::nullopt);
}

TEST(SocialCards, RallyThenCalm) {
  GameWorld w;
  w.villages = {village(1), village(2), village(3), village(4, "claimable-ruin")};
  // Village 1 qualifies through unrest although its organization is above the limit, and village 2
  // through organization of exactly 0.62. Village 3 falls just short of the 0.28 unrest limit.
  // Village 4 has the most unrest but is not active.
  w.villages[0].unrest = 0.4f;
  w.villages[0].organization = 0.7f;
  w.villages[1].organization = 0.62f;
  w.villages[2].unrest = 0.27f;
  w.villages[3].unrest = 1.0f;
  // Only village 1 has anyone to lead a rally, so the card for village 2 goes out without a
  // villager.
  w.villagers = {villager(10, 1)};
  const auto out = offers_of(generate_social_cards, w);
  ASSERT_EQ(out.size(), 3u);
  // Keys: village 1 0.64, village 2 0.304; village 3 qualifies for neither.
  EXPECT_EQ(out[0].action_key, "social.rally_loyalty");
  EXPECT_EQ(out[0].title, "Rally Loyalty (Village 1)");
  EXPECT_EQ(out[0].villager_id, 10u);
  EXPECT_TRUE(out[0].executor_order);
  EXPECT_THAT(out[0].score, FloatEq(0.4f * 1.6f + 0.7f));
  EXPECT_EQ(out[1].target_id, "2");
  EXPECT_EQ(out[1].villager_id, std::nullopt);
  // Village 1 appears a second time because its unrest of 0.4 passes the calm limit of 0.38 as
  // well.
  EXPECT_EQ(out[2].action_key, "social.calm_unrest");
  EXPECT_EQ(out[2].target_id, "1");
  EXPECT_EQ(out[2].villager_id, std::nullopt);
  EXPECT_FALSE(out[2].executor_order);
  EXPECT_THAT(out[2].score, FloatEq(0.4f * 1.4f + 0.6f));
}

// A grid of 4 columns and 2 rows, where a cell's index is y * 4 + x. The two plans stand at
// opposite corners, so the nearest village shows whether an index was turned into the right tile.
GameWorld terrain_world() {
  GameWorld w;
  TerrainMask mask;
  mask.cols = 4;
  mask.rows = 2;
  mask.tiles.assign(8, TileClass::Land);
  w.terrain_mask = mask;
  TerrainFields f;
  f.stability = {0.6f, 0.4f, 0.47f, 0.1f, 0.455f, 0.9f, 0.9f, 0.3f};
  // Six entries for eight cells: cells 6 and 7 lie past the end and must get no dry risk instead
  // of being read out of range.
  f.dry_streak = {0, 0, 0, 0, 0, 5};
  f.wet_streak = {0, 0, 0, 0, 0, 0, 4, 0};
  w.terrain_fields = f;
  w.village_plans = {plan(1, 0, 0), plan(2, 3, 1)};
  return w;
}

TEST(HazardCards, RiskiestCells) {
  const auto out = offers_of(generate_hazard_cards, terrain_world());
  // Risks: cell 1 0.12, cell 3 0.42, cell 4 0.065, cell 5 0.15 (dry),
  // cell 6 0.08 (flood), cell 7 0.22; cell 2 (0.05) is too small.
  ASSERT_EQ(out.size(), 3u);
  // Cell 1 passes the 0.06 limit but is fourth, so the limit of three drops it.
  EXPECT_THAT(target_ids(out), ElementsAre("3", "7", "5"));
  EXPECT_EQ(out[0].target_kind, "terrain-cell");
  EXPECT_THAT(out[0].target_tile_x, Optional(3));
  EXPECT_THAT(out[0].target_tile_y, Optional(0));
  EXPECT_THAT(out[1].target_tile_y, Optional(1));
  // Cell 3 lies at (3, 0), one tile from plan 2 and three from plan 1.
  EXPECT_EQ(out[0].village_id, 2u);
  EXPECT_THAT(out[0].score, FloatEq((0.52f - 0.1f) * 2.0f + 0.55f));
  // Stability of 0.9 adds nothing, so the dry streak alone makes the score: 0.15 * 2 + 0.55 =
  // 0.85.
  EXPECT_THAT(out[2].score, FloatEq((0.03f * 5.0f) * 2.0f + 0.55f));
  EXPECT_EQ(out[0].domain, CardDomain::TerrainTransport);
}

TEST(HazardCards, ClosedRoutesSuppressBoats) {
  const auto boat = [](const char *id, float progress, bool active) {
    Boat b;
    b.id = id;
    b.progress = progress;
    b.active = active;
    b.villager_id = 7;
    b.origin_village_id = 2;
    return b;
  };
  GameWorld w;  // no terrain: no hazard cells
  w.village_plans = {plan(1, 8, 9)};
  // Boat d has the least progress but is inactive, and b sits exactly on the 0.85 limit, which is
  // exclusive. Boat f qualifies but is the fourth slowest.
  w.boats = {boat("a", 0.5f, true), boat("b", 0.85f, true), boat("c", 0.1f, true), boat("d", 0.0f, false),
             boat("e", 0.3f, true), boat("f", 0.6f, true)};
  auto out = offers_of(generate_hazard_cards, w);
  EXPECT_THAT(target_ids(out), ElementsAre("boat:c", "boat:e", "boat:a"));
  EXPECT_EQ(out[0].title, "Support Boat Route");
  EXPECT_EQ(out[0].villager_id, 7u);
  EXPECT_EQ(out[0].village_id, 2u);
  EXPECT_THAT(out[0].score, FloatEq(0.9f + 0.65f));

  DiplomaticRelation open, closed;
  open.source_village_id = 1;
  open.target_village_id = 2;
  open.open_route = true;
  closed.source_village_id = 1;
  closed.target_village_id = 3;
  closed.trust = 0.25f;
  // The boats are unchanged, so the single card below shows that one closed route is enough to
  // silence them. The open relation gives no card.
  w.diplomatic_relations = {open, closed};
  out = offers_of(generate_hazard_cards, w);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].title, "Reopen Route");
  EXPECT_EQ(out[0].target_kind, "relation");
  EXPECT_EQ(out[0].target_id, "relation:1-3");
  // The tile comes from the plan of village 1, the source; village 3 has no plan and needs none.
  EXPECT_THAT(out[0].target_tile_x, Optional(8));
  EXPECT_THAT(out[0].score, FloatEq(0.75f * 0.8f + 0.7f));
}

TEST(WorldCards, ScoresFollowTheWorld) {
  GameWorld w;
  w.active_player_villager_id = 42;
  auto out = offers_of(generate_world_cards, w);
  std::vector<std::string> keys;
  for (const CardOpportunity &o : out) {
    keys.push_back(o.action_key);
    EXPECT_EQ(o.villager_id, 42u);
    EXPECT_EQ(o.village_id, std::nullopt);
    EXPECT_EQ(o.target_kind, std::nullopt);
    EXPECT_EQ(o.domain, CardDomain::World);
  }
  EXPECT_THAT(keys, ElementsAre("world.survey", "world.census", "world.training_drill", "world.ration_audit",
                                "world.watch_rotations"));
  // Without villages or threats, four scores rest at their base values. The audit stands at 0.52
  // because the mean food security of no villages is 0.
  const float quiet[] = {0.28f, 0.24f, 0.2f, 0.52f, 0.18f};
  for (int i = 0; i < 5; ++i) EXPECT_THAT(out[i].score, FloatEq(quiet[i])) << keys[i];

  w.villages = {village(1), village(2)};
  // Halved over the two villages, 0.6 gives mean unrest 0.3, and 0.5 with the other village's full
  // security gives 0.75. The unrest and the active threat would each be enough to lower the survey
  // score.
  w.villages[0].unrest = 0.6f;
  w.villages[0].food_security = 0.5f;
  w.threat_encounters = {threat("t", 0.5f), threat("u", 0.5f)};
  // Only one of the two threats may count, so the drill gains 0.08 and not 0.16.
  w.threat_encounters[1].active = false;
  out = offers_of(generate_world_cards, w);
  const float busy[] = {0.06f, 0.24f + 0.2f * 0.3f, 0.2f + 0.08f, 0.18f + 0.34f * 0.25f, 0.18f + 0.12f * 0.3f + 0.07f};
  for (int i = 0; i < 5; ++i) EXPECT_THAT(out[i].score, FloatEq(busy[i])) << keys[i];

  // This world has no villages or threats, so the event count alone moves the survey score, on
  // either side of the limit of 24.
  GameWorld noisy;
  noisy.recent_events.resize(25);
  EXPECT_THAT(offers_of(generate_world_cards, noisy)[0].score, FloatEq(0.06f));
  noisy.recent_events.resize(24);
  EXPECT_THAT(offers_of(generate_world_cards, noisy)[0].score, FloatEq(0.28f));
}

TEST(DomainCards, AnEmptyWorldOffersOnlyTheWorldCards) {
  const GameWorld w;
  // The generators share one signature, so the braces form a list of function pointers; one with
  // other parameters would not fit in it.
  for (const auto generate : {generate_threat_cards, generate_construction_cards, generate_economy_cards,
                              generate_social_cards, generate_hazard_cards}) {
    EXPECT_THAT(offers_of(generate, w), IsEmpty());
  }
  EXPECT_EQ(offers_of(generate_world_cards, w).size(), 5u);
}

}  // namespace
}  // namespace vc::game
