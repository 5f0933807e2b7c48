// Card effects: the strength of command variants, the worked figures of
// each effect, the fallbacks when a target is gone, and the thirteen orders
// the MC gives one villager.
#include "game/cards/card_effects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/cards/test_worlds.h"

namespace vc::game {
namespace {

using cards_test::village;
using cards_test::villager;
using ::testing::ElementsAre;
using ::testing::FloatNear;

// Tolerance for figures that sit near 1. Floats near 180 are already about 1.5e-5 apart, which is
// wider than this, so the checks on large food stocks use 1e-4 instead.
constexpr float kEps = 1e-5f;

// Builds a card from the few fields the effects are tested on; what is left out stays empty, which
// is how the fallback tests get a card without a village or an MC. The village comes before the
// villager and both have the same type, so swapped arguments would still compile. The target tile
// has no parameter here and is set by the hazard test itself.
CardOpportunity record(std::string key, std::optional<std::string> target = std::nullopt,
                       std::optional<std::uint64_t> village_id = std::nullopt,
                       std::optional<std::uint64_t> villager_id = std::nullopt) {
  CardOpportunity r;
  r.action_key = std::move(key);
  r.target_id = std::move(target);
  r.village_id = village_id;
  r.villager_id = villager_id;
  return r;
}

// The expected x is m times the product of the words after the base key. A lone "single" gives
// 1.06, so "urgent#single" at 1.272 puts "urgent" at 1.2. Unknown words and an empty strategy
// count as 1, and a third word is ignored. For a part execution the factor is scaled as well:
// 0.828 * 0.55 = 0.4554.
TEST(CardEffects, VariantFactors) {
  struct Case {
    const char *key;
    float m;
    float x;
  } cases[] = {
      {"mc.villager_feed#urgent#single", 1.0f, 1.272f},
      {"mc.villager_feed#careful#village", 1.0f, 0.828f},
      {"mc.villager_feed#careful#village", 0.55f, 0.828f * 0.55f},
      {"mc.villager_feed", 1.0f, 1.0f},
      {"mc.villager_feed#precise", 1.0f, 1.08f},
      {"mc.villager_feed#adaptive#household#ignored", 1.0f, 1.02f * 0.96f},
      {"mc.villager_feed#bogus#bogus", 1.0f, 1.0f},
      {"mc.villager_feed##single", 1.0f, 1.06f},
      // Keys of other domains never take the variant factor.
      {"economy.hunt_drive#urgent#single", 0.55f, 0.55f},
      {"world.survey", 1.0f, 1.0f},
  };
  for (const Case &c : cases) EXPECT_NEAR(effective_multiplier(c.key, c.m), c.x, kEps) << c.key;
}

// The sentences compared throughout these tests contain such figures, so trailing zeros must be
// kept: 1.0 with two decimals is "1.00", not "1".
TEST(CardEffects, FixedDecimals) {
  EXPECT_EQ(fixed_decimals(0.08f, 2), "0.08");
  EXPECT_EQ(fixed_decimals(5.7f, 1), "5.7");
  EXPECT_EQ(fixed_decimals(0.0f, 2), "0.00");
  EXPECT_EQ(fixed_decimals(1.0f, 2), "1.00");
}

// At full strength an interception takes 0.72 off the intensity and 0.23 off one village's danger:
// 0.8 ends at 0.08 and stands down, 1.0 ends at 0.28 and stays active. The danger falls in the
// threat's own village if it has one, otherwise in the card's village; with neither, both villages
// keep 0.5.
TEST(CardEffects, InterceptNeutralisesOrWeakens) {
  struct Case {
    float intensity;
    std::optional<std::uint64_t> threat_village;
    std::optional<std::uint64_t> card_village;
    float end;
    bool active;
    const char *sentence;
    float danger1, danger2;
  } cases[] = {
      {0.8f, 2, 1, 0.08f, false, "Threat t1 was neutralized.", 0.5f, 0.27f},
      {1.0f, std::nullopt, 1, 0.28f, true, "Threat t1 intensity dropped to 0.28.", 0.27f, 0.5f},
      {1.0f, std::nullopt, std::nullopt, 0.28f, true, "Threat t1 intensity dropped to 0.28.", 0.5f, 0.5f},
  };
  // A new world for each case, because an interception changes both the threat and a village's
  // danger.
  for (const Case &c : cases) {
    GameWorld w;
    w.villages = {village(1), village(2)};
    for (VillageRecord &v : w.villages) v.danger = 0.5f;
    ThreatEncounter t;
    t.id = "t1";
    t.active = true;
    t.intensity = c.intensity;
    t.village_id = c.threat_village;
    w.threat_encounters = {t};
    EXPECT_EQ(resolve_opportunity(w, record("threat.intercept_frontline", "t1", c.card_village), 1.0f), c.sentence);
    EXPECT_NEAR(w.threat_encounters[0].intensity, c.end, kEps);
    EXPECT_EQ(w.threat_encounters[0].active, c.active);
    EXPECT_NEAR(w.villages[0].danger, c.danger1, kEps);
    EXPECT_NEAR(w.villages[1].danger, c.danger2, kEps);
  }
}

// One play takes 0.36 off the pressure. The first goes from 0.60 to 0.24 and leaves the creature
// active, so the same card still finds its target; the second would go below zero, stops at 0.00,
// and both clears the active flag and sets the level to Dormant.
TEST(CardEffects, RepelCreatureGoesDormantAtLowPressure) {
  GameWorld w;
  Creature c;
  c.creature_key = "storm_wyrm";
  c.active = true;
  c.threat_level = CreatureThreatLevel::Active;
  c.pressure = 0.6f;
  w.creatures = {c};
  // Creatures are targeted by their creature_key, not by a numeric id.
  const CardOpportunity r = record("threat.repel_creature", "storm_wyrm");
  EXPECT_EQ(resolve_opportunity(w, r, 1.0f), "Creature pressure for storm_wyrm shifted to 0.24.");
  EXPECT_TRUE(w.creatures[0].active);
  EXPECT_EQ(resolve_opportunity(w, r, 1.0f), "Creature pressure for storm_wyrm shifted to 0.00.");
  EXPECT_FALSE(w.creatures[0].active);
  EXPECT_EQ(w.creatures[0].threat_level, CreatureThreatLevel::Dormant);
}

// A rush that reaches the end leaves the site active at full progress, for
// the tick's construction step to complete like any finished site.
TEST(CardEffects, RushSiteStepsAndStaysOpenAtFullProgress) {
  // The sentence names a step of at least 1 even when nothing is left to build: the site at 10/10
  // reports 1 tick but stays at 10, because progress is capped at the build length. A site with
  // one tick left moves by 1, and an untouched ten-tick site by 5.
  struct Case {
    std::uint32_t progress, build;
    std::uint32_t step, end;
    const char *sentence;
  } cases[] = {
      {9, 10, 1, 10, "Construction at s1 advanced by 1 ticks (10/10)."},
      {0, 10, 5, 5, "Construction at s1 advanced by 5 ticks (5/10)."},
      {10, 10, 1, 10, "Construction at s1 advanced by 1 ticks (10/10)."},
      {0, 2, 1, 1, "Construction at s1 advanced by 1 ticks (1/2)."},
  };
  for (const Case &c : cases) {
    GameWorld w;
    // The card below carries no village, so the organization gain can only reach this village
    // through the site's village_id. The id 3 differs from the list position 0, which would expose
    // a lookup by index.
    w.villages = {village(3)};
    w.villages[0].organization = 0.5f;
    ConstructionSite s;
    s.id = "s1";
    s.village_id = 3;
    s.active = true;
    s.progress_ticks = c.progress;
    s.build_ticks = c.build;
    w.construction_sites = {s};
    EXPECT_EQ(resolve_opportunity(w, record("construction.rush_site", "s1"), 1.0f), c.sentence);
    EXPECT_EQ(w.construction_sites[0].progress_ticks, c.end);
    EXPECT_TRUE(w.construction_sites[0].active);
    // The gain of 0.06 does not depend on the ticks added; the site already at full progress earns
    // it too.
    EXPECT_NEAR(w.villages[0].organization, 0.56f, kEps);
  }
}

// Food gained is the units taken times a species yield, plus a flat 0.35: one deer brings 0.31 +
// 0.35 = 0.66, three pack mules 3 * 0.08 + 0.35 = 0.59. The stock is capped at 180, so 179.9 +
// 0.59 ends at 180. A herd that ends empty turns "scarce"; any other here keeps its state. An
// empty herd still yields the flat part.
TEST(CardEffects, HuntDriveTakesAndFeeds) {
  struct Case {
    const char *species;
    std::uint32_t population;
    float food_before;
    std::uint32_t taken;
    const char *state;
    float food_after;
  } cases[] = {
      {"deer", 3, 10.0f, 1, "grazing", 10.0f + 0.31f + 0.35f},
      {"deer", 1, 10.0f, 1, "scarce", 10.0f + 0.31f + 0.35f},
      {"pack_mule", 10, 10.0f, 3, "grazing", 10.0f + 3 * 0.08f + 0.35f},
      {"pack_mule", 10, 179.9f, 3, "grazing", 180.0f},
      {"unknown_beast", 0, 10.0f, 0, "scarce", 10.35f},
  };
  for (const Case &c : cases) {
    GameWorld w;
    w.villages = {village(1)};
    w.villages[0].food_stock = c.food_before;
    AnimalHerd herd;
    herd.id = "herd-1";
    herd.species_key = c.species;
    herd.population = c.population;
    herd.behavior_state = "grazing";
    w.animals = {herd};
    // The ecology entry counts 2 animals apart from the herd's own population, so the case that
    // takes 3 asks for more than the entry holds.
    w.ecology = {EcologyEntry{c.species, 2, 20, false, 0.5f}};
    const std::string expected = "Hunt pressure harvested " + std::to_string(c.taken) + " units from " + c.species +
                                 " (remaining " + std::to_string(c.population - c.taken) + ").";
    EXPECT_EQ(resolve_opportunity(w, record("economy.hunt_drive", "herd-1", 1), 1.0f), expected);
    EXPECT_EQ(w.animals[0].behavior_state, c.state) << c.species << c.population;
    EXPECT_NEAR(w.villages[0].food_stock, c.food_after, 1e-4f);
    // The count stops at zero. The condition mirrors that and also keeps the expected value from
    // wrapping, since 2u - 3 would be a huge unsigned number.
    EXPECT_EQ(w.ecology[0].current, c.taken >= 2 ? 0u : 2u - c.taken);
    // The hunt marks the species and raises its reproduction pressure by 0.26 even in the case
    // where no animal was taken.
    EXPECT_TRUE(w.ecology[0].hunted_recently);
    EXPECT_NEAR(w.ecology[0].reproduction_pressure, 0.76f, kEps);
  }
}

// The plays run one after another on the same village, so later figures build on earlier ones. The
// reference v stays valid because no village is added or removed after it is taken.
TEST(CardEffects, VillageEffectsAtFullAndPartStrength) {
  GameWorld w;
  w.villages = {village(1)};
  VillageRecord &v = w.villages[0];
  v.unrest = 0.5f;
  v.organization = 0.3f;
  v.leadership_legitimacy = 0.4f;
  // The second villager lives in village 2 and shows that a rally only lifts belonging in the
  // card's village.
  w.villagers = {villager(10, 1), villager(11, 2)};
  w.villagers[0].needs.belonging = 0.5f;
  w.villagers[1].needs.belonging = 0.5f;
  // A loyalty rally carried out only in part runs with x = 0.55.
  EXPECT_EQ(resolve_opportunity(w, record("social.rally_loyalty", std::nullopt, 1), 0.55f),
            "Village 1 rallied around leadership (unrest 0.37, organization 0.47).");
  // Only part of the drop scales with x: 0.14 * 0.55 + 0.05 = 0.127 brings unrest from 0.5 to
  // 0.373, printed as 0.37. Legitimacy and belonging have no flat part and scale fully.
  EXPECT_NEAR(v.unrest, 0.5f - (0.14f * 0.55f + 0.05f), kEps);
  EXPECT_NEAR(v.leadership_legitimacy, 0.4f + 0.12f * 0.55f, kEps);
  EXPECT_NEAR(w.villagers[0].needs.belonging, 0.5f + 0.07f * 0.55f, kEps);
  EXPECT_NEAR(w.villagers[1].needs.belonging, 0.5f, kEps);

  // Starting one unit below the cap separates what is reported from what is stored: the sentence
  // says +5.7 raw, while the stock gains only 1.0 and stops at 180.
  v.food_stock = 179.0f;
  v.cooked_food = 10.0f;
  v.food_security = 0.2f;
  EXPECT_EQ(resolve_opportunity(w, record("economy.food_stabilize", std::nullopt, 1), 1.0f),
            "Village 1 secured supplies (+5.7 raw, +3.1 cooked).");
  EXPECT_FLOAT_EQ(v.food_stock, 180.0f);
  EXPECT_NEAR(v.cooked_food, 13.1f, 1e-4f);
  EXPECT_NEAR(v.food_security, 0.42f, kEps);

  // Danger is set afresh here, but unrest is not. The 0.06 in the last sentence therefore depends
  // on the unrest the earlier plays left behind, so adding, removing or reordering plays can
  // change it.
  v.danger = 0.5f;
  EXPECT_EQ(resolve_opportunity(w, record("construction.repair_defenses", std::nullopt, 1), 1.0f),
            "Village 1 reinforced its defenses and lowered danger to 0.25.");
  EXPECT_EQ(resolve_opportunity(w, record("social.calm_unrest", std::nullopt, 1), 1.0f),
            "Village 1 stabilized unrest to 0.06.");
}

// The cards carry only the target text "99": no village, no tile and no MC, so each key ends in
// its own fallback. The variant of the feed key must reach the same fallback as its plain base key
// would. The last three keys have no effect at all; the bare "mc." shows that the prefix alone is
// not enough.
TEST(CardEffects, FallbacksChangeNothing) {
  struct Case {
    const char *key;
    const char *sentence;
  } cases[] = {
      {"threat.intercept_frontline", "No active threat target remained for interception."},
      {"threat.repel_creature", "No creature pressure remained to repel."},
      {"construction.rush_site", "No construction site remained to accelerate."},
      {"construction.repair_defenses", "No settlement was eligible for defense repairs."},
      {"economy.food_stabilize", "No village needed immediate food stabilization."},
      {"economy.hunt_drive", "No hunt target remained for pressure operations."},
      {"social.rally_loyalty", "No village was available for a loyalty rally."},
      {"social.calm_unrest", "No village was available for stabilization."},
      {"terrain.hazard_response", "No hazard tile remained for response work."},
      {"transport.route_resilience", "No route target remained for resilience planning."},
      {"mc.command_presence", "No active MC was available to issue command presence."},
      {"mc.emergency_rations", "No active MC was available to run emergency rationing."},
      {"mc.family_council", "No active MC was available to convene family council."},
      {"mc.villager_comfort", "No villager remained for focused comfort support."},
      {"mc.villager_feed#urgent#single", "No villager remained for direct ration support."},
      {"mc.villager_medical_aid", "No villager remained for medical aid."},
      {"mc.villager_stress_care", "No villager remained for stress intervention."},
      {"mc.villager_clear_suspicion", "No villager remained for suspicion review."},
      {"mc.villager_reconcile_rivalry", "No villager remained for rivalry mediation."},
      {"mc.villager_assign_guard", "No villager remained for guard assignment."},
      {"mc.villager_assign_builder", "No villager remained for builder assignment."},
      {"mc.villager_train_combat", "No villager remained for combat training."},
      {"mc.villager_train_craft", "No villager remained for craft training."},
      {"mc.villager_family_support", "No villager remained for family support."},
      {"mc.villager_probation", "No villager remained for probation review."},
      {"mc.villager_restore_loyalty", "No villager remained for loyalty restoration."},
      {"mc.", "The card resolved but no effect hook was registered."},
      {"xy", "The card resolved but no effect hook was registered."},
      {"economy.unheard_of", "The card resolved but no effect hook was registered."},
  };
  for (const Case &c : cases) {
    GameWorld w;
    // A dead villager is no target; the target "99" names nobody.
    w.villagers = {villager(99, 1)};
    w.villagers[0].health.alive = false;
    // Comparing a full copy catches side effects that the sentence would not show, such as a
    // counter or revision that moved although nothing was done.
    const GameWorld before = w;
    EXPECT_EQ(resolve_opportunity(w, record(c.key, "99"), 1.0f), c.sentence) << c.key;
    EXPECT_EQ(w, before) << c.key;
  }
  // The MC commands want an active village once they have an MC.
  GameWorld w;
  // The MC check passes on the card's villager id 5 alone, though this world has no villagers, so
  // the answer comes from the village check that follows. A ruin does not count as a settlement
  // there.
  w.villages = {village(1, "claimable-ruin")};
  EXPECT_EQ(resolve_opportunity(w, record("mc.command_presence", std::nullopt, 1, 5), 1.0f),
            "No target settlement was available for command presence.");
  EXPECT_EQ(resolve_opportunity(w, record("mc.emergency_rations", std::nullopt, 1, 5), 1.0f),
            "No target settlement needed emergency rationing.");
}

// The refusals are tried in the order the world becomes complete: without a terrain mask, with a
// mask but no fields, then with both but a tile outside the map. The response needs mask and
// fields together, and only the last play changes anything.
TEST(CardEffects, HazardResponse) {
  GameWorld w;
  CardOpportunity r = record("terrain.hazard_response");
  r.target_tile_x = 1;
  r.target_tile_y = 1;
  EXPECT_EQ(resolve_opportunity(w, r, 1.0f), "Terrain simulation was unavailable for hazard response.");
  w.terrain_mask = TerrainMask{3, 2, std::vector<TileClass>(6, TileClass::Land)};
  EXPECT_EQ(resolve_opportunity(w, r, 1.0f), "Terrain simulation was unavailable for hazard response.");
  TerrainFields f;
  f.moisture.assign(6, 0.5f);
  f.heat.assign(6, 0.3f);
  f.fertility.assign(6, 0.4f);
  f.stability.assign(6, 0.2f);
  f.wet_streak.assign(6, 1);
  f.dry_streak.assign(6, 7);
  w.terrain_fields = f;
  w.terrain_delta = TerrainDelta{4, {TerrainCellDelta{0}, TerrainCellDelta{1}, TerrainCellDelta{2}}};
  w.terrain_revision = 4;
  // The map is 3 wide, so x runs from 0 to 2 and x = 3 is just outside. This is a different answer
  // from missing terrain: the fields exist, but the tile does not.
  CardOpportunity off = r;
  off.target_tile_x = 3;
  EXPECT_EQ(resolve_opportunity(w, off, 1.0f), "No hazard tile remained for response work.");
  EXPECT_EQ(resolve_opportunity(w, r, 1.0f), "Hazard response stabilized tile 1,1 (stability 0.72).");
  // Cells are stored row by row, so tile 1,1 on a map 3 wide is index 1 * 3 + 1 = 4. Its moisture
  // drops by 0.14, its stability rises from 0.2 to 0.72, the wet streak ends at 0 and the dry
  // streak goes from 7 to 4.
  EXPECT_NEAR(w.terrain_fields->moisture[4], 0.36f, kEps);
  EXPECT_EQ(w.terrain_fields->wet_streak[4], 0);
  EXPECT_EQ(w.terrain_fields->dry_streak[4], 4);
  // One step up from 4: the three refused plays before did not advance the revision.
  EXPECT_EQ(w.terrain_revision, 5u);
  // The delta is replaced, not extended: the three cells of revision 4 are gone and only the
  // treated cell remains, stamped with the new revision. This is an ASSERT because the lines below
  // read element 0 and must not run on an empty list.
  ASSERT_EQ(w.terrain_delta->changed_cells.size(), 1u);
  EXPECT_EQ(w.terrain_delta->revision, 5u);
  EXPECT_EQ(w.terrain_delta->changed_cells[0].index, 4u);
  EXPECT_NEAR(w.terrain_delta->changed_cells[0].stability, 0.72f, kEps);
}

// The text before the colon in the target chooses between a boat and a relation. The boat's
// progress is capped at 1.00, and reaching it sets the state to "arrived" and ends the route, so
// the same card played again gets its own answer for a boat that exists but is no longer active.
TEST(CardEffects, RouteResilience) {
  GameWorld w;
  Boat boat;
  boat.id = "boat-7";
  boat.active = true;
  boat.state = "sailing";
  boat.progress = 0.6f;
  w.boats = {boat};
  w.diplomatic_relations = {DiplomaticRelation{1, 2, "wary", 0.2f, 0.1f, false, std::nullopt}};
  EXPECT_EQ(resolve_opportunity(w, record("transport.route_resilience", "boat:boat-7"), 1.0f),
            "Boat boat-7 route support moved progress to 1.00.");
  EXPECT_EQ(w.boats[0].state, "arrived");
  EXPECT_FALSE(w.boats[0].active);
  EXPECT_EQ(resolve_opportunity(w, record("transport.route_resilience", "boat:boat-7"), 1.0f),
            "The selected boat route is no longer active.");
  EXPECT_EQ(resolve_opportunity(w, record("transport.route_resilience", "relation:1-2"), 1.0f),
            "Route 1 -> 2 is stabilized (trust 0.35, trade 0.30).");
  EXPECT_TRUE(w.diplomatic_relations[0].open_route);
  // The pair is matched in the stored order: the relation 1-2 is not found as 2-1.
  EXPECT_EQ(resolve_opportunity(w, record("transport.route_resilience", "relation:2-1"), 1.0f),
            "No route target remained for resilience planning.");
}

// World cards have no fallback sentence for an empty world; they report a count of 0. Dead
// villagers and the ruin are left out of the counts, so nine villagers with one dead give 8, and
// three villages with one ruin give 2.
TEST(CardEffects, WorldCardsCountWhatTheyChange) {
  GameWorld empty;
  EXPECT_EQ(resolve_opportunity(empty, record("world.survey"), 1.0f), "Survey directives refreshed 0 villagers.");

  GameWorld w;
  w.villages = {village(1), village(2, "claimable-ruin"), village(3)};
  for (std::uint64_t id = 1; id <= 9; ++id) w.villagers.push_back(villager(id, 1));
  w.villagers[2].health.alive = false;
  ThreatEncounter t;
  t.active = true;
  t.intensity = 0.2f;
  w.threat_encounters = {t, t, t};
  struct Case {
    const char *key;
    const char *sentence;
  } cases[] = {
      {"world.survey", "Survey directives refreshed 8 villagers."},
      {"world.census", "Census update aligned 2 villages and 8 villagers."},
      {"world.training_drill", "Training drill improved readiness for 8 villagers."},
      {"world.ration_audit", "Ration audit stabilized supplies in 2 villages."},
      {"world.watch_rotations", "Watch rotations secured 2 villages and weakened 2 threats."},
  };
  // The cards share one world and run in table order. The watch comes last, and the threat checks
  // below read what it left.
  for (const Case &c : cases) EXPECT_EQ(resolve_opportunity(w, record(c.key), 1.0f), c.sentence);
  // The watch took 0.15 off the first two threats: both end at 0.05 and
  // stand down; the third is untouched.
  EXPECT_FALSE(w.threat_encounters[0].active);
  EXPECT_FALSE(w.threat_encounters[1].active);
  EXPECT_TRUE(w.threat_encounters[2].active);
}

// The audit serves three villages, those with the lowest food security here: 0.1, 0.2 and 0.5.
// Each gets 2.1 cooked food, and 139.5 + 2.1 = 141.6 is stored in full.
TEST(CardEffects, RationAuditServesTheNeediestWithoutCookedCap) {
  GameWorld w;
  w.villages = {village(1), village(2), village(3), village(4)};
  const float security[] = {0.9f, 0.2f, 0.5f, 0.1f};
  for (int i = 0; i < 4; ++i) {
    w.villages[i].food_security = security[i];
    // The stocks are equal, so food security alone decides who is served.
    w.villages[i].food_stock = 20.0f;
    w.villages[i].cooked_food = 139.5f;
  }
  // Village 1, with food enough and high security, is the least needy.
  EXPECT_EQ(resolve_opportunity(w, record("world.ration_audit"), 1.0f), "Ration audit stabilized supplies in 3 villages.");
  EXPECT_FLOAT_EQ(w.villages[0].cooked_food, 139.5f);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(w.villages[i].cooked_food, 141.6f, 1e-4f);
}

// Villager 5 is the MC and shares household 40 with villager 6; villager 7 lives in the same
// village but in household 41. That separates effects on the village, which reach all three, from
// effects on the MC's household, which must leave 7 alone.
TEST(CardEffects, McCommands) {
  GameWorld w;
  w.villages = {village(1)};
  w.villages[0].unrest = 0.6f;
  w.villagers = {villager(5, 1), villager(6, 1), villager(7, 1)};
  for (Villager &v : w.villagers) v.role.household_id = 40;
  w.villagers[2].role.household_id = 41;
  w.villagers[0].needs.purpose = 0.2f;
  Household h;
  h.id = 40;
  h.grievance = 0.5f;
  w.households = {h};
  EXPECT_EQ(resolve_opportunity(w, record("mc.command_presence", std::nullopt, 1, 5), 1.0f),
            "Village 1 steadied under direct MC command presence.");
  EXPECT_NEAR(w.villages[0].unrest, 0.32f, kEps);
  EXPECT_NEAR(w.villagers[0].needs.purpose, 0.42f, kEps);
  // Hunger is set to one known value for everybody, so the two portions can be read off directly:
  // 0.16 for a villager, and a further 0.21 for the MC, who ends at 0.13.
  for (Villager &v : w.villagers) v.needs.hunger = 0.5f;
  EXPECT_EQ(resolve_opportunity(w, record("mc.emergency_rations", std::nullopt, 1, 5), 1.0f),
            "Village 1 received MC-directed emergency rations.");
  // The MC eats twice: once among the village's twelve, once as the MC.
  EXPECT_NEAR(w.villagers[0].needs.hunger, 0.5f - 0.16f - 0.21f, kEps);
  EXPECT_NEAR(w.villagers[1].needs.hunger, 0.34f, kEps);
  for (Villager &v : w.villagers) v.memory.suspicion = 0.5f;
  EXPECT_EQ(resolve_opportunity(w, record("mc.family_council", std::nullopt, 1, 5), 1.0f),
            "Village 1 household tensions eased through an MC family council.");
  // The council lowers the household's grievance by 0.22 and the suspicion of its members by 0.12;
  // villager 7, from the other household, keeps 0.5.
  EXPECT_NEAR(w.households[0].grievance, 0.28f, kEps);
  EXPECT_NEAR(w.villagers[1].memory.suspicion, 0.38f, kEps);
  EXPECT_NEAR(w.villagers[2].memory.suspicion, 0.5f, kEps);
  // The MC now belongs to a village that has no record, while the card still names village 1. The
  // council follows the MC's own village, and without a record to take a name from it answers
  // "Settlement 77".
  w.villagers[0].role.village_id = 77;
  EXPECT_EQ(resolve_opportunity(w, record("mc.family_council", std::nullopt, 1, 5), 1.0f),
            "Settlement 77 household tensions eased through an MC family council.");
}

// ---- Directives ----------------------------------------------------------

struct DirectiveWorld {
  // Four villagers of village 1, with 5 as the MC and 6 as the usual target. Only 6 has a family
  // name, so sentences show both forms: "V6 Reed" and plain "V8".
  GameWorld w;
  DirectiveWorld() {
    w.villages = {village(1)};
    w.villagers = {villager(5, 1), villager(6, 1), villager(7, 1), villager(8, 1)};
    w.villagers[1].identity.family_name = "Reed";
  }
  // Takes a list position, not an id: v(1) is villager 6 and v(3) is villager 8.
  Villager &v(std::size_t i) { return w.villagers[i]; }
  // Takes the villager's id, unlike v(), and passes it as decimal text because a card's target is
  // a string. It plays at full strength, so x is just the variant factor of the key.
  std::string play(const std::string &key, std::uint64_t target) {
    return resolve_opportunity(w, record(key, std::to_string(target), 1, 5), 1.0f);
  }
};

// Stress care takes 0.44 off the stress and comfort 0.30, and the release is judged on what is
// left: 0.89 - 0.44 = 0.45 releases, 0.91 - 0.44 = 0.47 does not. The cases stay 0.01 away from
// the limits so that float rounding cannot decide them.
TEST(VillagerDirectives, StateReleases) {
  struct Case {
    const char *key;
    MentalState before;
    float stress;
    MentalState after;
  } cases[] = {
      // Stress care releases any state once stress ends at or below 0.46.
      {"mc.villager_stress_care", MentalState::Panic, 0.89f, MentalState::Stable},  // 0.45
      {"mc.villager_stress_care", MentalState::Argumentative, 0.89f, MentalState::Stable},
      {"mc.villager_stress_care", MentalState::Panic, 0.91f, MentalState::Panic},  // 0.47
      // Comfort releases only a withdrawn villager, at 0.55.
      {"mc.villager_comfort", MentalState::Withdrawn, 0.84f, MentalState::Stable},  // 0.54
      {"mc.villager_comfort", MentalState::Withdrawn, 0.86f, MentalState::Withdrawn},  // 0.56
      {"mc.villager_comfort", MentalState::Panic, 0.3f, MentalState::Panic},
  };
  for (const Case &c : cases) {
    DirectiveWorld d;
    d.v(1).mental_state = c.before;
    d.v(1).stress = c.stress;
    d.play(c.key, 6);
    EXPECT_EQ(d.v(1).mental_state, c.after) << c.key << " " << c.stress;
  }
}

// One play moves the disposition a single step, so a violent villager needs two to become lawful,
// and a lawful one stays as it is. The criminal flag is cleared in all three cases, whatever the
// step.
TEST(VillagerDirectives, ProbationStepsCrimeDown) {
  const std::pair<CrimeDisposition, CrimeDisposition> cases[] = {
      {CrimeDisposition::Violent, CrimeDisposition::Opportunistic},
      {CrimeDisposition::Opportunistic, CrimeDisposition::Lawful},
      {CrimeDisposition::Lawful, CrimeDisposition::Lawful},
  };
  for (const auto &[before, after] : cases) {
    DirectiveWorld d;
    d.v(1).crime_disposition = before;
    d.v(1).status_flags.flagged_criminal = true;
    EXPECT_EQ(d.play("mc.villager_probation", 6), "V6 Reed entered MC-supervised probation and de-escalation.");
    EXPECT_EQ(d.v(1).crime_disposition, after);
    EXPECT_FALSE(d.v(1).status_flags.flagged_criminal);
  }
}

// One side of a bond, stored in the list of the villager who feels it. The other side is a
// separate record in the other villager's list and may be absent. The defaults give a hostile bond
// with little trust.
VillagerRelationship bond(std::uint64_t other, float grievance, float trust = 0.2f,
                          BondStatus status = BondStatus::Hostile) {
  VillagerRelationship r;
  r.villager_id = other;
  r.grievance = grievance;
  r.trust = trust;
  r.status = status;
  return r;
}

TEST(VillagerDirectives, ReconciliationEasesTheWorstBondBothWays) {
  DirectiveWorld d;
  // Two equal grievances: the later bond (toward 8) is eased.
  d.v(1).relationships = {bond(7, 0.9f), bond(8, 0.9f), bond(5, 0.1f)};
  // The return bond starts from figures of its own, so the checks can tell the two sides apart.
  d.v(3).relationships = {bond(6, 0.5f, 0.3f, BondStatus::Hostile)};
  EXPECT_EQ(d.play("mc.villager_reconcile_rivalry", 6), "V6 Reed and V8 accepted MC-mediated reconciliation.");
  // The target's side loses 0.32 grievance and gains 0.20 trust, and its status follows the
  // grievance left: 0.58 makes a hostile bond strained. The other side moves by only 0.20 and
  // 0.12.
  EXPECT_NEAR(d.v(1).relationships[1].grievance, 0.58f, kEps);
  EXPECT_NEAR(d.v(1).relationships[1].trust, 0.4f, kEps);
  EXPECT_EQ(d.v(1).relationships[1].status, BondStatus::Strained);
  EXPECT_NEAR(d.v(1).relationships[0].grievance, 0.9f, kEps);
  // The other side: the smaller amounts, status kept.
  EXPECT_NEAR(d.v(3).relationships[0].grievance, 0.3f, kEps);
  EXPECT_NEAR(d.v(3).relationships[0].trust, 0.42f, kEps);
  EXPECT_EQ(d.v(3).relationships[0].status, BondStatus::Hostile);

  // Here villager 7 holds no bond in return, and the mediation still eases the target's side. A
  // grievance of 0.4 falls to 0.08, low enough for the bond to turn neutral rather than strained.
  DirectiveWorld low;
  low.v(1).relationships = {bond(7, 0.4f)};
  low.play("mc.villager_reconcile_rivalry", 6);
  EXPECT_EQ(low.v(1).relationships[0].status, BondStatus::Neutral);  // 0.08

  // Without any bond the order still succeeds: it raises the target's belonging by 0.2 and answers
  // with a sentence that names no second villager.
  DirectiveWorld alone;
  alone.v(1).needs.belonging = 0.5f;
  EXPECT_EQ(alone.play("mc.villager_reconcile_rivalry", 6), "V6 Reed accepted MC rivalry mediation.");
  EXPECT_NEAR(alone.v(1).needs.belonging, 0.7f, kEps);
}

// The first link that is set decides, in the order spouse, partner, first child, first parent. An
// empty child list passes the choice on to the parents, while a set link to a villager who does
// not exist ends the search.
TEST(VillagerDirectives, FamilySupportPrefersSpouseThenPartnerChildrenParents) {
  struct Case {
    std::optional<std::uint64_t> spouse, partner;
    std::vector<std::uint64_t> children, parents;
    const char *sentence;
  } cases[] = {
      {7, 8, {5}, {5}, "V6 Reed and V7 were supported through an MC family intervention."},
      {std::nullopt, 8, {7}, {5}, "V6 Reed and V8 were supported through an MC family intervention."},
      {std::nullopt, std::nullopt, {7, 8}, {5}, "V6 Reed and V7 were supported through an MC family intervention."},
      {std::nullopt, std::nullopt, {}, {5}, "V6 Reed and V5 were supported through an MC family intervention."},
      {std::nullopt, std::nullopt, {}, {}, "V6 Reed received an MC family support intervention."},
      // A missing spouse leaves no relative to support; the partner is not asked.
      {4, 8, {}, {}, "V6 Reed received an MC family support intervention."},
  };
  for (const Case &c : cases) {
    DirectiveWorld d;
    d.v(1).spouse_id = c.spouse;
    d.v(1).partner_id = c.partner;
    d.v(1).child_ids = c.children;
    d.v(1).parent_ids = c.parents;
    EXPECT_EQ(d.play("mc.villager_family_support", 6), c.sentence);
  }
}

// Unlike the rush card, this order never finishes the work: progress is capped at build - 1. The
// cap also applies to sites already past it, so 15 of 12 becomes 11. A build length of 0 needs its
// own handling, because 0 - 1 wraps around in unsigned arithmetic.
TEST(VillagerDirectives, BuilderPushStopsOneTickShort) {
  struct Case {
    std::uint32_t progress, build, end;
  } cases[] = {
      {0, 20, 6},   // round(4 + 2)
      {0, 5, 4},    // at most build - 1
      {9, 10, 9},
      {10, 10, 9},  // a site at full progress is set back one tick short
      {15, 12, 11},
      {0, 0, 0},    // no tick short of completion: left as it is
  };
  for (const Case &c : cases) {
    DirectiveWorld d;
    // This site comes first in the list but belongs to village 2, so taking the first active site
    // without comparing villages would push the wrong one.
    ConstructionSite other;
    other.id = "other";
    other.village_id = 2;
    other.active = true;
    other.build_ticks = 20;
    ConstructionSite s;
    s.id = "s1";
    s.village_id = 1;
    s.active = true;
    s.progress_ticks = c.progress;
    s.build_ticks = c.build;
    d.w.construction_sites = {other, s};
    EXPECT_EQ(d.play("mc.villager_assign_builder", 6), "V6 Reed was redirected to priority construction by the MC.");
    EXPECT_EQ(d.w.construction_sites[1].progress_ticks, c.end) << c.progress << "/" << c.build;
    EXPECT_EQ(d.w.construction_sites[0].progress_ticks, 0u);
    // The villager's focus and job change in every case, including those where the site gains no
    // progress.
    EXPECT_EQ(d.v(1).role.work_focus, WorkFocus::Building);
    EXPECT_EQ(d.v(1).role.primary_job, "Builder");
  }
}

// The variant words change the amounts but not the sentence. The amounts are then worked out for
// the feed order, whose hunger relief and food cost both have a scaled and a flat part.
TEST(VillagerDirectives, SentencesAndAmountsByVariant) {
  struct Case {
    const char *key;
    const char *sentence;
  } cases[] = {
      {"mc.villager_feed", "V6 Reed received an MC-priority meal."},
      {"mc.villager_medical_aid", "V6 Reed was stabilized by MC-directed medical aid."},
      {"mc.villager_clear_suspicion", "V6 Reed passed an MC trust review and suspicion eased."},
      {"mc.villager_assign_guard", "V6 Reed was assigned to front-line guard duty by the MC."},
      {"mc.villager_train_combat", "V6 Reed completed an MC-led combat drill."},
      {"mc.villager_train_craft", "V6 Reed advanced through an MC-directed craft workshop."},
      {"mc.villager_restore_loyalty", "V6 Reed recommitted to leadership after MC intervention."},
  };
  for (const Case &c : cases) {
    DirectiveWorld d;
    EXPECT_EQ(d.play(std::string(c.key) + "#urgent#single", 6), c.sentence);
  }
  // The feed at x = 1.272 (urgent, single) and x = 0.828 (careful, village).
  for (const auto &[variant, x] : {std::pair{"#urgent#single", 1.272f}, std::pair{"#careful#village", 0.828f}}) {
    DirectiveWorld d;
    d.v(1).needs.hunger = 0.9f;
    d.w.villages[0].food_stock = 10.0f;
    d.play(std::string("mc.villager_feed") + variant, 6);
    // For "urgent#single" hunger falls by 0.24 * 1.272 + 0.24 = 0.545 to about 0.355, and the
    // village pays 0.8 * 1.272 + 0.5 = 1.518 food. For "careful#village" the figures are about
    // 0.439 and 1.162.
    EXPECT_NEAR(d.v(1).needs.hunger, 0.9f - (0.24f * x + 0.24f), kEps);
    EXPECT_NEAR(d.w.villages[0].food_stock, 10.0f - (0.8f * x + 0.5f), kEps);
  }
  // With no variant words x is 1. Loyalty rises by 0.32, and the disposition moves from defiant to
  // ambitious.
  DirectiveWorld d;
  d.v(1).leadership_disposition = LeadershipDisposition::Defiant;
  d.v(1).personality.loyalty = 0.2f;
  d.play("mc.villager_restore_loyalty", 6);
  EXPECT_EQ(d.v(1).leadership_disposition, LeadershipDisposition::Ambitious);
  EXPECT_NEAR(d.v(1).personality.loyalty, 0.52f, kEps);
}

}  // namespace
}  // namespace vc::game
