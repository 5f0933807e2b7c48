/*
 * Checks the snapshot's JSON text from several sides. A small hand-built snapshot is compared with
 * a checked-in file byte for byte, then parsed again to check key order, nulls and selected
 * values. An empty snapshot pins down the defaults, and a last test covers appending and the
 * function that returns a new string. The tests share small_snapshot and the write helper, so a
 * change to the sample's values affects the checked-in file and the single checks together.
 */
#include "game/snapshot_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/golden.h"

namespace vc::game {
namespace {

// JSON has no spelling for NaN or infinity. These constants are put into float fields to show that
// they come out as null.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A failed status is reported but does not stop the test, as EXPECT_TRUE lets the function go on
// and return whatever text there is.
std::string write(const GameRuntimeSnapshot &snapshot) {
  std::string out;
  const Status status = write_world_snapshot(snapshot, out);
  EXPECT_TRUE(status.ok());
  return out;
}

// A small hand-built snapshot with one record of every kind, absent values,
// a NaN, negative coordinates, escapes and the largest u64.
GameRuntimeSnapshot small_snapshot() {
  GameRuntimeSnapshot s;
  // Needs all 20 digits of an unsigned 64-bit number, 18446744073709551615. Passing it through a
  // signed or floating type would change it.
  s.seed = std::numeric_limits<std::uint64_t>::max();
  // This is 2^53 + 1, the first whole number a double cannot hold; it would round to
  // 9007199254740992, so a detour through double shows up as a wrong last digit.
  s.world_id = 9007199254740993ull;  // above 2^53
  s.active_player_villager_id = 3;
  s.tick_count = 12;
  s.elapsed_ms = 3000;
  s.clock = {12, 3000, 1, 0, 8.25f};
  CardSnapshot card;
  card.instance_id = "card-1";
  card.domain = CardDomain::TerrainTransport;
  card.action_key = "terrain.shore_up#urgent";
  card.title = "Shore up";
  // Holds both a quote and a line break, two characters that must be escaped inside a JSON string.
  card.body = "The \"east\" dyke\nleaks.";
  card.target_kind = "terrain-cell";
  card.target_id = "cell-4";
  // targetTileY is left unset on purpose, to show that one coordinate can be null while the other
  // has a value.
  card.target_tile_x = -2;
  s.card_hand.push_back(card);
  s.card_refill = {2500, 5000, 25000};
  s.card_meta = {5};
  s.last_card_outcome = CardOutcome{"card-0", "economy.hunt_drive", "Hunt", CardResult::CanceledNoTarget,
                                    "No herd left", false, 11};
  // The members are filled by position, so the closing kNaN is support, the last field. Adding a
  // member in the middle of the struct would silently shift values of compatible types.
  s.mc_operations.push_back(McOperation{"mc-op-1", "mc.operation.household_reform", McOperationStage::Crisis, 7, 1,
                                        3, 10, 4, 14, 0.5f, 0.25f, kNaN});
  s.terrain_mask = TerrainMask{2, 2, {TileClass::Land, TileClass::FreshWater, TileClass::ShallowWater,
                                      TileClass::DeepWater}};
  s.terrain_revision = 2;
  // Index 3 is the last cell of the 2 by 2 mask, which the mask holds as DeepWater while the delta
  // says ShallowWater. Both are written as they stand; the writer does not merge a delta into the
  // mask.
  s.terrain_delta = TerrainDelta{2, {TerrainCellDelta{3, TileClass::ShallowWater, 0.9f, 0.4f, 0.3f, 0.2f}}};
  s.biome_mask = BiomeMask{2, 2, {Biome::Woodland, Biome::FertileBelt, Biome::Highlands, Biome::SpiritSite}};

  VillageSnapshot village;
  village.id = 1;
  village.name = "Harbor Rest";
  village.role = "main";
  village.settlement_kind = "village";
  village.settlement_state = "active";
  village.is_claimable = false;
  village.island_hint = "north isle";
  village.population = 2;
  village.household_count = 1;
  // Sits among ordinary values, so the text also shows that the fields before and after it are
  // still written correctly.
  village.morale = kNaN;
  village.food_security = 0.75f;
  village.danger = 0.1f;
  village.structure_count = 4;
  village.food_stock = 42.5f;
  village.cooked_food = 3.0f;
  village.fire_heat = 0.6f;
  village.stockpile = {10, 5, 1, 2, 3, 0};
  village.food_system = {"barley", 0.2f, 0.1f, 12.0f, "normal", 1.5f, 0.0f};
  village.livestock = {2, 4, 6, 1, 0.7f, 0.05f, 0.0f, 8, 12};
  village.structure_effects = {1.0f, 0.5f, 0.0f, 0.25f, 0.3f, 1.0f, 0.0f};
  village.leadership_legitimacy = 0.4f;
  village.unrest = 0.2f;
  village.organization = 0.55f;
  village.threat_spawn_cooldown_ticks = 6;
  village.threat_spawn_budget = 1.25f;
  s.villages.push_back(village);

  // The fourth value is the head of the household, absent here.
  s.households.push_back(HouseholdSnapshot{1, 1, 2, std::nullopt, 0.5f, 0.6f, 0.7f, 0.1f, 0.2f, 0.8f});

  VillagePlan plan;
  plan.site = PlanSite{"village-site-1", "main", "village", "active", false, 1, 40, -3};
  PlanStructure house;
  house.id = "structure-1-house-1";
  house.kind = "house";
  house.prototype_id = "house-small";
  house.tile_x = 39;
  house.tile_y = -4;
  house.cols = 2;
  house.rows = 2;
  house.rotation = 90;
  house.zone = RuntimeVillageZoneKind::HousingCluster;
  plan.structures.push_back(house);
  // Two cells but one outline point, so a mix-up of the two lists would be visible. The plan's
  // lane tiles stay empty.
  plan.zones.push_back(PlanZone{RuntimeVillageZoneKind::CivicCore, {{3, 7}, {4, 7}}, {{3, 7}}});
  plan.summary = PlanSummary{1, 0, 0, 0, 0, 0, 0, 0};
  s.village_plans.push_back(plan);

  VillagerSnapshot v;
  v.id = 3;
  v.display_name = "Mina Reed";
  v.village_id = 1;
  v.household_id = 1;
  v.sex = VillagerSex::Female;
  v.life_stage = LifeStage::Adult;
  v.work_focus = WorkFocus::Repair;
  v.age_years = 31;
  v.alive = true;
  v.partner_id = 4;
  v.marital_status = MarriageState::Courting;
  v.needs = {0.3f, 0.4f, 0.6f, 0.5f, 0.55f, 0.45f};
  v.memory_tag_count = 1;
  v.relationship_count = 1;
  v.leadership_disposition = LeadershipDisposition::Fanatical;
  v.state_label = "repair";
  v.mood_label = "strained";
  v.behavior_label = "adaptive";
  v.primary_job = "repair";
  v.idle_reason = "boot";
  v.idle_ticks = 0;
  v.tile_x = -1;
  v.tile_y = 5;
  v.movement_state = "walking";
  v.care_state = "crisis";
  // Zero is a value and not an absence: it has to come out as a number, unlike spouseId, which is
  // never set and becomes null.
  v.days_to_care_failure = 0.0f;
  v.personality_bravery = 0.5f;
  v.skill_combat = 0.125f;
  v.known_magic = {"spirit-bolt"};
  v.social_role = "caregiver";
  v.influence = 0.33f;
  v.is_player_controlled = true;
  v.traits = {VillagerTrait::HotHeaded, VillagerTrait::Gregarious};
  v.passions.farming = 1.65f;
  v.passions.combat = 0.7f;
  v.stress = 0.2f;
  v.mental_state = MentalState::Argumentative;
  v.mental_break_risk = 0.18f;
  v.top_bonds.push_back(VillagerBondSnapshot{4, "elderbond", 0.6f, 0.0f, "warm"});
  s.villagers.push_back(v);

  s.ecology.push_back(EcologyEntry{"reef_fish", 40, 80, true, 0.35f});
  s.animals.push_back(AnimalHerd{"animal-1", "wolf", 12, 30, 3, "stalking", std::nullopt});
  s.resource_nodes.push_back(
      ResourceNode{"resource-1", "timber", 7, 8, 1, Biome::Wetlands, 90, 0, true, 1});
  // The second node leaves its island, biome and village absent, while the first sets all three,
  // so both forms of each key are covered.
  s.resource_nodes.push_back(
      ResourceNode{"resource-2", "ore", 9, 9, std::nullopt, std::nullopt, 0, 4, false, std::nullopt});
  s.creatures.push_back(Creature{"deep_titan", CreatureThreatLevel::Calamity, std::nullopt, false, 0.05f});
  // The infinite intensity covers the other non-finite case besides NaN.
  s.threat_encounters.push_back(ThreatEncounter{"threat-1", "shore_wraith", -5, 2, kInf, true, 3, 1});
  s.boats.push_back(Boat{"boat-trade-1", 20, 21, 1, 2, std::nullopt, "trade", 6.5f, "sailing", 0.72f, true});
  ConstructionSite site;
  site.id = "site-1";
  site.village_id = 1;
  site.kind = "well";
  site.prototype_id = "well-stone";
  site.tile_x = 41;
  site.tile_y = 2;
  site.cols = 1;
  site.rows = 1;
  site.zone = RuntimeVillageZoneKind::DefensiveRing;
  site.build_ticks = 30;
  site.active = true;
  s.construction_sites.push_back(site);
  // The tab in the body is a control character, which JSON does not allow unescaped in a string.
  s.recent_events.push_back(RuntimeEvent{0, "founding", "Harbor Rest is founded", "Tab\there", std::nullopt, 1});
  // The entry is handed over as a struct, but the journal stores it as JSON text, so this record
  // also exercises the path that copies stored runs.
  s.villager_life_journals.push_back(
      VillagerLifeJournal{3, {VillagerLifeEntry{0, "birth", "family", "info", "Born", "A new life."}}});
  s.diplomatic_relations.push_back(DiplomaticRelation{1, 2, "wary", 0.45f, 0.1f, false, std::nullopt});
  s.housing_usage = HousingUsage{1, 1, 0, 1, 0, 0, 0.68f};
  s.structure_usage.push_back(StructureUsage{"house", 1, 1});
  return s;
}

// Guards the exact bytes: key order, number format and escaping. A deliberate change to the output
// needs the checked-in file updated along with it.
TEST(WorldSnapshotJson, SmallSnapshotMatchesTheCheckedInFile) {
  const std::string text = write(small_snapshot());
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/snapshot_small.json", text));  // byte for byte
  // Builds the snapshot afresh and writes it again, so the text cannot depend on addresses or on
  // state left over from the first run.
  EXPECT_EQ(write(small_snapshot()), text);
}

TEST(WorldSnapshotJson, KeysOrderNullsAndShapes) {
  const std::string text = write(small_snapshot());
  // The ordered parser keeps keys in the order of the text. A parser that sorts them would make
  // the comparison of key order meaningless.
  const auto parsed = parse_ordered_json(text);
  // Stops the test if the text does not parse, since the lines below read through the result.
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const OrderedJson &doc = *parsed;
  std::vector<std::string> keys;
  for (const auto &item : doc.items()) keys.push_back(item.key());
  const std::vector<std::string> expected_keys = {
      "seed", "worldId", "activePlayerVillagerId", "tickCount", "elapsedMs", "clock", "cardHand", "cardRefill",
      "cardMeta", "lastCardOutcome", "mcOperations", "terrainMask", "terrainRevision", "terrainDelta", "biomeMask",
      "villages", "households", "villagePlans", "villagers", "ecology", "animals", "resourceNodes", "creatures",
      "threatEncounters", "boats", "constructionSites", "recentEvents", "villagerLifeJournals",
      "diplomaticRelations", "housingUsage", "structureUsage"};
  // Comparing vectors checks the order and the number of keys as well as their names, so a key
  // added to the root has to be entered in the list above at its place.
  EXPECT_EQ(keys, expected_keys);
  // Read back as an unsigned 64-bit number, because a comparison through double could hide a lost
  // digit.
  EXPECT_EQ(doc["seed"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(doc["worldId"].get<std::uint64_t>(), 9007199254740993ull);
  // The key counts catch a field that was added or dropped. They hold whatever the values are, as
  // absent ones still have their keys.
  EXPECT_EQ(doc["villagers"][0].size(), 69u);
  EXPECT_EQ(doc["villages"][0].size(), 26u);
  // A NaN morale is null and leaves its neighbours alone.
  EXPECT_TRUE(doc["villages"][0]["morale"].is_null());
  // 0.75 is exact in binary, so the float and the double read back are equal and no tolerance is
  // needed.
  EXPECT_EQ(doc["villages"][0]["foodSecurity"].get<double>(), 0.75);
  EXPECT_TRUE(doc["villages"][0]["leaderVillagerId"].is_null());
  EXPECT_TRUE(doc["households"][0]["headVillagerId"].is_null());
  EXPECT_TRUE(doc["villagers"][0]["spouseId"].is_null());
  EXPECT_TRUE(doc["villagers"][0]["targetTileX"].is_null());
  EXPECT_TRUE(doc["villagers"][0]["targetTileY"].is_null());
  EXPECT_EQ(doc["villagers"][0]["workFocus"], "repair");
  EXPECT_EQ(doc["villagers"][0]["traits"], OrderedJson::parse(R"(["hot-headed","gregarious"])"));
  EXPECT_EQ(doc["villagePlans"][0]["zones"][0]["cells"][0], OrderedJson::parse(R"({"x":3,"y":7})"));
  // An empty list must be [] and not null, so that a reader can loop over it without a special
  // case.
  EXPECT_EQ(doc["villagePlans"][0]["laneTiles"], OrderedJson::array());
  EXPECT_EQ(doc["villagePlans"][0]["site"]["coreY"], -3);
  EXPECT_EQ(doc["cardHand"][0]["targetTileX"], -2);
  EXPECT_TRUE(doc["cardHand"][0]["targetTileY"].is_null());
  // This null comes from a NaN, whereas the ones for absent ids come from empty optionals; in the
  // text the two look the same.
  EXPECT_TRUE(doc["mcOperations"][0]["support"].is_null());
  EXPECT_TRUE(doc["threatEncounters"][0]["intensity"].is_null());
  EXPECT_EQ(doc["terrainDelta"]["changedCells"][0]["class"], "shallow-water");
  // After parsing, the escapes have to give back the original characters, here a real tab.
  EXPECT_EQ(doc["recentEvents"][0]["body"], "Tab\there");
  EXPECT_EQ(doc["cardHand"][0]["body"], "The \"east\" dyke\nleaks.");
}

// Compares the whole text, so it also pins the defaults that are not zero: the clock starts on day
// 1 at hour 8.0. Whole floats keep their ".0", as in shelterQualityScore.
TEST(WorldSnapshotJson, EmptySnapshotWritesEveryKey) {
  const std::string text = write(GameRuntimeSnapshot{});
  EXPECT_EQ(text,
            R"({"seed":0,"worldId":0,"activePlayerVillagerId":null,"tickCount":0,"elapsedMs":0,)"
            R"("clock":{"tickCount":0,"elapsedMs":0,"day":1,"seasonIndex":0,"hourOfDay":8.0},"cardHand":[],)"
            R"("cardRefill":{"chargeMs":0,"intervalMs":0,"capMs":0},"cardMeta":{"handSizeMax":0},)"
            R"("lastCardOutcome":null,"mcOperations":[],"terrainMask":null,"terrainRevision":0,)"
            R"("terrainDelta":null,"biomeMask":null,"villages":[],"households":[],"villagePlans":[],)"
            R"("villagers":[],"ecology":[],"animals":[],"resourceNodes":[],"creatures":[],)"
            R"("threatEncounters":[],"boats":[],"constructionSites":[],"recentEvents":[],)"
            R"("villagerLifeJournals":[],"diplomaticRelations":[],"housingUsage":{"totalHouses":0,)"
            R"("occupiedHouses":0,"emptyHouses":0,"householdsWithHome":0,"overcrowdedHouseholds":0,)"
            R"("homelessHouseholds":0,"shelterQualityScore":0.0},"structureUsage":[]})");
}

TEST(WorldSnapshotJson, AppendsToTheBufferAndCopiesAreEqual) {
  const GameRuntimeSnapshot snapshot = small_snapshot();
  // A buffer that is not empty shows that the text is appended and that what was there before
  // stays as it was.
  std::string out = "prefix:";
  ASSERT_TRUE(write_world_snapshot(snapshot, out).ok());
  EXPECT_EQ(out, "prefix:" + write(snapshot));
  const GameRuntimeSnapshot copy = snapshot;  // a deep copy
  // Writes the copy through the other entry point, so the last comparison covers two things at
  // once: copying loses nothing, and both functions give the same text.
  const auto text = world_snapshot_json(copy);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, write(snapshot));
}

}  // namespace
}  // namespace vc::game
