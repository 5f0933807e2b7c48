/*
 * Turns a world snapshot into compact JSON by appending to a single string, with no tree in
 * between. A write_json overload per record type names that record's keys in a JsonObj chain, and
 * nested records, lists and enums are written through the overload for their own type.
 * write_world_snapshot drives the work: it estimates the size, reserves the buffer, gives the
 * kernel a paging hint, then runs the overload for the whole snapshot and finishes the output.
 * Life journals take a shorter path: append_life_entry_json turns an entry into text ahead of
 * time, and the snapshot copies stored text in.
 */
#include "game/snapshot_json.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/json_writer.h"

namespace vc::game {

// The writers of the snapshot's records. The namespace is inline so that the
// JSON writer's field and array templates find them by argument-dependent
// lookup (which looks into the records' namespace, vc::game, and its inline
// namespaces only); being unnamed keeps them to this file.
inline namespace {

// The constraint takes this template out of overload resolution for anything that is not an enum,
// so numbers and strings cannot land here by accident. An enum used in a record needs a json_name
// overload that argument-dependent lookup can find; TileClass::ShallowWater, for example, comes
// out as "shallow-water".
template <class E>
  requires std::is_enum_v<E>
void write_json(JsonOut &o, E v) {
  o.str(json_name(v));
}

// Serves zone cells, zone outlines and lane tiles. A point such as {"x":3,"y":7} takes 13 bytes,
// or 14 with its comma, which is what the 16 bytes per point in estimated_json_size are measured
// against.
void write_json(JsonOut &o, const GridPoint &v) { JsonObj(o).field("x", v.x).field("y", v.y).end(); }

// These values come from the clock's own members. The snapshot writes tickCount and elapsedMs at
// its top level too, from separate members, and nothing here checks that the two pairs agree.
void write_json(JsonOut &o, const GameClock &v) {
  JsonObj(o)
      .field("tickCount", v.tick_count)
      .field("elapsedMs", v.elapsed_ms)
      .field("day", v.day)
      .field("seasonIndex", v.season_index)
      .field("hourOfDay", v.hour_of_day)
      .end();
}

// The order of the calls is the order of the keys in the text, here and in the other overloads, so
// moving a line changes the output bytes even though a reader that looks keys up by name would not
// notice. The two target coordinates are independent: a card may carry targetTileX -2 and a null
// targetTileY.
void write_json(JsonOut &o, const CardSnapshot &v) {
  JsonObj(o)
      .field("instanceId", v.instance_id)
      .field("domain", v.domain)
      .field("actionKey", v.action_key)
      .field("title", v.title)
      .field("body", v.body)
      .field("targetKind", v.target_kind)
      .field("targetId", v.target_id)
      .field("targetTileX", v.target_tile_x)
      .field("targetTileY", v.target_tile_y)
      .end();
}

void write_json(JsonOut &o, const CardRefill &v) {
  JsonObj(o).field("chargeMs", v.charge_ms).field("intervalMs", v.interval_ms).field("capMs", v.cap_ms).end();
}

void write_json(JsonOut &o, const CardMeta &v) { JsonObj(o).field("handSizeMax", v.hand_size_max).end(); }

// cardInstanceId is the card's id copied into the outcome, so the outcome can be read without
// finding that card in cardHand. The enum result goes through the enum overload and comes out as a
// name, not a number.
void write_json(JsonOut &o, const CardOutcome &v) {
  JsonObj(o)
      .field("cardInstanceId", v.card_instance_id)
      .field("actionKey", v.action_key)
      .field("title", v.title)
      .field("result", v.result)
      .field("detail", v.detail)
      .field("consumed", v.consumed)
      .field("tick", v.tick)
      .end();
}

// progress is written as stored and is not worked out from the tick counts. An operation with 4 of
// 14 ticks remaining and a stored progress of 0.5 is written with exactly those three values.
void write_json(JsonOut &o, const McOperation &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("operationKey", v.operation_key)
      .field("stage", v.stage)
      .field("targetHouseholdId", v.target_household_id)
      .field("targetVillageId", v.target_village_id)
      .field("ownerVillagerId", v.owner_villager_id)
      .field("startedTick", v.started_tick)
      .field("ticksRemaining", v.ticks_remaining)
      .field("durationTicks", v.duration_ticks)
      .field("progress", v.progress)
      .field("risk", v.risk)
      .field("support", v.support)
      .end();
}

// Shared body of the terrain and biome masks, for any tile enum that has a json_name. The loop
// length comes from the vector alone; cols and rows are written as given and play no part in it.
// An empty vector gives "tiles":[].
template <class E>
void put_grid(JsonOut &o, std::int32_t cols, std::int32_t rows, const std::vector<E> &tiles) {
  // obj and o write to the same output, so bytes appear in the order of the calls. That is what
  // lets the tile array go straight to o between two calls on obj.
  JsonObj obj(o);
  obj.field("cols", cols).field("rows", rows);
  // The key is written by hand, so its leading comma has to be in the literal: obj adds separators
  // only for the fields that go through it. The comma is right because cols and rows always come
  // first.
  o.lit(",\"tiles\":[");
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // Tile and biome names need no escaping.
    const std::string_view name = json_name(tiles[i]);
    // Three bytes beyond the name cover the comma and the two quotes. "shallow-water" has 13
    // letters, so 16 bytes are asked for; the first tile has no comma and uses 15. The pointer is
    // fetched again for each tile, because a string that grows can move its bytes.
    char *d = o.room(name.size() + 3);
    if (i != 0) *d++ = ',';
    *d++ = '"';
    // A raw copy that skips escaping. A new tile or biome name containing a quote, a backslash or
    // a control character would break the JSON here, although the general enum overload would
    // still cope with it.
    std::memcpy(d, name.data(), name.size());
    d += name.size();
    *d++ = '"';
    // Commits the bytes up to d. The space asked for is one byte too large for the first tile, so
    // the end has to come from the pointer and not from the size that was requested.
    o.advance_to(d);
  }
  o.byte(']');
  // Closes the object after the array's bracket. Calling it earlier would put the closing brace in
  // front of the tiles.
  obj.end();
}

void write_json(JsonOut &o, const TerrainMask &v) { put_grid(o, v.cols, v.rows, v.tiles); }
void write_json(JsonOut &o, const BiomeMask &v) { put_grid(o, v.cols, v.rows, v.tiles); }

// The key is "class" while the member is tile_class, since class is a reserved word in C++.
// Readers depend on the key, so the member can be renamed freely but the string cannot.
void write_json(JsonOut &o, const TerrainCellDelta &v) {
  JsonObj(o)
      .field("index", v.index)
      .field("class", v.tile_class)
      .field("moisture", v.moisture)
      .field("heat", v.heat)
      .field("fertility", v.fertility)
      .field("stability", v.stability)
      .end();
}

// The delta carries its own revision next to the snapshot's terrainRevision. Both are written as
// stored, so whoever fills the snapshot has to keep them in step.
void write_json(JsonOut &o, const TerrainDelta &v) {
  JsonObj(o).field("revision", v.revision).field("changedCells", v.changed_cells).end();
}

// The members are likely to share a type, so a key paired with the wrong member would still
// compile. Check both halves of a line when editing these chains; the sample snapshot uses mostly
// distinct amounts, which makes such a swap show up in its expected text.
void write_json(JsonOut &o, const VillageStockpile &v) {
  JsonObj(o)
      .field("wood", v.wood)
      .field("stone", v.stone)
      .field("ore", v.ore)
      .field("fiber", v.fiber)
      .field("herbs", v.herbs)
      .field("essence", v.essence)
      .end();
}

void write_json(JsonOut &o, const VillageFoodSystem &v) {
  JsonObj(o)
      .field("cropType", v.crop_type)
      .field("cropGrowth", v.crop_growth)
      .field("harvestReadiness", v.harvest_readiness)
      .field("preservedFood", v.preserved_food)
      .field("rationingPolicy", v.rationing_policy)
      .field("kitchenOutput", v.kitchen_output)
      .field("smokehouseOutput", v.smokehouse_output)
      .end();
}

void write_json(JsonOut &o, const VillageLivestock &v) {
  JsonObj(o)
      .field("goats", v.goats)
      .field("rabbits", v.rabbits)
      .field("chickens", v.chickens)
      .field("packAnimals", v.pack_animals)
      .field("grazingQuality", v.grazing_quality)
      .field("breedingProgress", v.breeding_progress)
      .field("slaughterPressure", v.slaughter_pressure)
      .field("penCapacity", v.pen_capacity)
      .field("barnCapacity", v.barn_capacity)
      .end();
}

void write_json(JsonOut &o, const VillageStructureEffects &v) {
  JsonObj(o)
      .field("granaryCapacity", v.granary_capacity)
      .field("wellAccess", v.well_access)
      .field("kilnEfficiency", v.kiln_efficiency)
      .field("toolEfficiency", v.tool_efficiency)
      .field("guardCoverage", v.guard_coverage)
      .field("kitchenCapacity", v.kitchen_capacity)
      .field("smokehouseCapacity", v.smokehouse_capacity)
      .end();
}

// Writes 26 keys, a number the tests check. stockpile, foodSystem, livestock and structureEffects
// are nested objects from the overloads above; the rest are plain values. A village without a
// leader still has the leaderVillagerId key, with null as its value.
void write_json(JsonOut &o, const VillageSnapshot &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("name", v.name)
      .field("role", v.role)
      .field("settlementKind", v.settlement_kind)
      .field("settlementState", v.settlement_state)
      .field("isClaimable", v.is_claimable)
      .field("islandHint", v.island_hint)
      .field("population", v.population)
      .field("householdCount", v.household_count)
      .field("morale", v.morale)
      .field("foodSecurity", v.food_security)
      .field("danger", v.danger)
      .field("structureCount", v.structure_count)
      .field("foodStock", v.food_stock)
      .field("cookedFood", v.cooked_food)
      .field("fireHeat", v.fire_heat)
      .field("stockpile", v.stockpile)
      .field("foodSystem", v.food_system)
      .field("livestock", v.livestock)
      .field("structureEffects", v.structure_effects)
      .field("leaderVillagerId", v.leader_villager_id)
      .field("leadershipLegitimacy", v.leadership_legitimacy)
      .field("unrest", v.unrest)
      .field("organization", v.organization)
      .field("threatSpawnCooldownTicks", v.threat_spawn_cooldown_ticks)
      .field("threatSpawnBudget", v.threat_spawn_budget)
      .end();
}

void write_json(JsonOut &o, const HouseholdSnapshot &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("villageId", v.village_id)
      .field("memberCount", v.member_count)
      .field("headVillagerId", v.head_villager_id)
      .field("politicalWeight", v.political_weight)
      .field("foodSecurity", v.food_security)
      .field("loyaltyToLeader", v.loyalty_to_leader)
      .field("grievance", v.grievance)
      .field("prestige", v.prestige)
      .field("security", v.security)
      .end();
}

void write_json(JsonOut &o, const PlanSite &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("role", v.role)
      .field("settlementKind", v.settlement_kind)
      .field("settlementState", v.settlement_state)
      .field("isClaimable", v.is_claimable)
      .field("islandId", v.island_id)
      .field("coreX", v.core_x)
      .field("coreY", v.core_y)
      .end();
}

// The keys from kind to zone reappear with the same names and order in ConstructionSite, so a
// reader can treat a planned structure and one being built alike. Keep the two lists matched when
// changing either.
void write_json(JsonOut &o, const PlanStructure &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("kind", v.kind)
      .field("prototypeId", v.prototype_id)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("cols", v.cols)
      .field("rows", v.rows)
      .field("rotation", v.rotation)
      .field("zone", v.zone)
      .end();
}

// cells and outline are two separate lists of points, written as stored. The outline is not
// derived from the cells here, and both lists count towards the size estimate.
void write_json(JsonOut &o, const PlanZone &v) {
  JsonObj(o).field("kind", v.kind).field("cells", v.cells).field("outline", v.outline).end();
}

void write_json(JsonOut &o, const PlanSummary &v) {
  JsonObj(o)
      .field("houses", v.houses)
      .field("farms", v.farms)
      .field("gates", v.gates)
      .field("watchPosts", v.watch_posts)
      .field("wallSegments", v.wall_segments)
      .field("utilityStructures", v.utility_structures)
      .field("workStructures", v.work_structures)
      .field("defenseStructures", v.defense_structures)
      .end();
}

void write_json(JsonOut &o, const VillagePlan &v) {
  JsonObj(o)
      .field("site", v.site)
      .field("structures", v.structures)
      .field("zones", v.zones)
      .field("laneTiles", v.lane_tiles)
      .field("summary", v.summary)
      .end();
}

void write_json(JsonOut &o, const VillagerNeeds &v) {
  JsonObj(o)
      .field("hunger", v.hunger)
      .field("rest", v.rest)
      .field("safety", v.safety)
      .field("belonging", v.belonging)
      .field("purpose", v.purpose)
      .field("comfort", v.comfort)
      .end();
}

// Used for a villager's passions, which form a nested object. The villager's own skill values do
// not pass through here; they are written flat as skillFarming, skillHunting and so on, so a new
// skill needs a line in both places.
void write_json(JsonOut &o, const VillagerSkills &v) {
  JsonObj(o)
      .field("farming", v.farming)
      .field("hunting", v.hunting)
      .field("mining", v.mining)
      .field("gathering", v.gathering)
      .field("crafting", v.crafting)
      .field("magic", v.magic)
      .field("building", v.building)
      .field("repairing", v.repairing)
      .field("politics", v.politics)
      .field("combat", v.combat)
      .end();
}

void write_json(JsonOut &o, const VillagerBondSnapshot &v) {
  JsonObj(o)
      .field("villagerId", v.villager_id)
      .field("kind", v.kind)
      .field("trust", v.trust)
      .field("grievance", v.grievance)
      .field("status", v.status)
      .end();
}

// Writes 69 keys, a number the tests check. This is the widest record, and a large world repeats
// it for each villager, so a new field also affects the 2300 bytes per villager in
// estimated_json_size. Absent ids, targets and similar optional values keep their keys and are
// written as null, so the count does not depend on the villager's state.
void write_json(JsonOut &o, const VillagerSnapshot &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("displayName", v.display_name)
      .field("villageId", v.village_id)
      .field("householdId", v.household_id)
      .field("sex", v.sex)
      .field("lifeStage", v.life_stage)
      .field("workFocus", v.work_focus)
      .field("ageYears", v.age_years)
      .field("alive", v.alive)
      .field("spouseId", v.spouse_id)
      .field("partnerId", v.partner_id)
      .field("maritalStatus", v.marital_status)
      .field("needs", v.needs)
      .field("memoryTagCount", v.memory_tag_count)
      .field("relationshipCount", v.relationship_count)
      .field("flaggedCriminal", v.flagged_criminal)
      .field("flaggedCultist", v.flagged_cultist)
      .field("leadershipDisposition", v.leadership_disposition)
      .field("stateLabel", v.state_label)
      .field("moodLabel", v.mood_label)
      .field("behaviorLabel", v.behavior_label)
      .field("primaryJob", v.primary_job)
      .field("idleReason", v.idle_reason)
      .field("idleTicks", v.idle_ticks)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("targetTileX", v.target_tile_x)
      .field("targetTileY", v.target_tile_y)
      .field("movementState", v.movement_state)
      .field("activityIconKey", v.activity_icon_key)
      .field("inCombat", v.in_combat)
      .field("assignedTargetKind", v.assigned_target_kind)
      .field("assignedTargetId", v.assigned_target_id)
      .field("isTravelingByBoat", v.is_traveling_by_boat)
      .field("boatId", v.boat_id)
      .field("travelState", v.travel_state)
      .field("careState", v.care_state)
      .field("caregiverId", v.caregiver_id)
      .field("daysToCareFailure", v.days_to_care_failure)
      .field("personalityBravery", v.personality_bravery)
      .field("personalityKindness", v.personality_kindness)
      .field("personalityLoyalty", v.personality_loyalty)
      .field("personalityParanoia", v.personality_paranoia)
      .field("personalityDiligence", v.personality_diligence)
      .field("personalityViolence", v.personality_violence)
      .field("skillFarming", v.skill_farming)
      .field("skillHunting", v.skill_hunting)
      .field("skillMining", v.skill_mining)
      .field("skillGathering", v.skill_gathering)
      .field("skillCrafting", v.skill_crafting)
      .field("skillMagic", v.skill_magic)
      .field("skillBuilding", v.skill_building)
      .field("skillRepairing", v.skill_repairing)
      .field("skillPolitics", v.skill_politics)
      .field("skillCombat", v.skill_combat)
      .field("equippedWeapon", v.equipped_weapon)
      .field("knownMagic", v.known_magic)
      .field("activeSpell", v.active_spell)
      .field("socialRole", v.social_role)
      .field("influence", v.influence)
      .field("loyalistToLeader", v.loyalist_to_leader)
      .field("isLeader", v.is_leader)
      .field("isPlayerControlled", v.is_player_controlled)
      .field("traits", v.traits)
      .field("passions", v.passions)
      .field("stress", v.stress)
      .field("mentalState", v.mental_state)
      .field("mentalBreakRisk", v.mental_break_risk)
      .field("topBonds", v.top_bonds)
      .end();
}

void write_json(JsonOut &o, const EcologyEntry &v) {
  JsonObj(o)
      .field("speciesKey", v.species_key)
      .field("current", v.current)
      .field("carryingCapacity", v.carrying_capacity)
      .field("huntedRecently", v.hunted_recently)
      .field("reproductionPressure", v.reproduction_pressure)
      .end();
}

void write_json(JsonOut &o, const AnimalHerd &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("speciesKey", v.species_key)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("population", v.population)
      .field("behaviorState", v.behavior_state)
      .field("villageId", v.village_id)
      .end();
}

// islandId, biome and villageId can each be absent on their own and are then null. A used-up node
// is still written, with remainingYield 0 and active false; nothing is filtered out here.
void write_json(JsonOut &o, const ResourceNode &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("kind", v.kind)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("islandId", v.island_id)
      .field("biome", v.biome)
      .field("remainingYield", v.remaining_yield)
      .field("respawnCooldownTicks", v.respawn_cooldown_ticks)
      .field("active", v.active)
      .field("villageId", v.village_id)
      .end();
}

void write_json(JsonOut &o, const Creature &v) {
  JsonObj(o)
      .field("creatureKey", v.creature_key)
      .field("threatLevel", v.threat_level)
      .field("lastSeenTick", v.last_seen_tick)
      .field("active", v.active)
      .field("pressure", v.pressure)
      .end();
}

// intensity is a float, so an infinite or NaN value comes out as null instead of making the whole
// text invalid.
void write_json(JsonOut &o, const ThreatEncounter &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("creatureKey", v.creature_key)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("intensity", v.intensity)
      .field("active", v.active)
      .field("ageTicks", v.age_ticks)
      .field("villageId", v.village_id)
      .end();
}

void write_json(JsonOut &o, const Boat &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("originVillageId", v.origin_village_id)
      .field("destinationVillageId", v.destination_village_id)
      .field("villagerId", v.villager_id)
      .field("missionKind", v.mission_kind)
      .field("cargoFood", v.cargo_food)
      .field("state", v.state)
      .field("progress", v.progress)
      .field("active", v.active)
      .end();
}

// Shares its placement keys with PlanStructure and adds the village, the builder and the build
// progress. progressTicks and buildTicks are both raw counts; no ratio is written.
void write_json(JsonOut &o, const ConstructionSite &v) {
  JsonObj(o)
      .field("id", v.id)
      .field("villageId", v.village_id)
      .field("kind", v.kind)
      .field("prototypeId", v.prototype_id)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("cols", v.cols)
      .field("rows", v.rows)
      .field("rotation", v.rotation)
      .field("zone", v.zone)
      .field("assignedBuilderId", v.assigned_builder_id)
      .field("progressTicks", v.progress_ticks)
      .field("buildTicks", v.build_ticks)
      .field("active", v.active)
      .end();
}

void write_json(JsonOut &o, const RuntimeEvent &v) {
  JsonObj(o)
      .field("tick", v.tick)
      .field("category", v.category)
      .field("title", v.title)
      .field("body", v.body)
      .field("villagerId", v.villager_id)
      .field("villageId", v.village_id)
      .end();
}

// append_life_entry_json calls this when an entry's text is made. Writing a snapshot copies the
// stored text instead, so a change to these keys does not reach entries whose text was made
// earlier.
void write_json(JsonOut &o, const VillagerLifeEntry &v) {
  JsonObj(o)
      .field("tick", v.tick)
      .field("category", v.category)
      .field("domain", v.domain)
      .field("severity", v.severity)
      .field("title", v.title)
      .field("body", v.body)
      .end();
}

// A journal keeps its entries' JSON text, written when they were added.
void write_json(JsonOut &o, const LifeJournalText &entries) {
  // The brackets belong to this overload and not to the stored text, so a journal without runs
  // gives [].
  o.byte('[');
  bool first = true;
  // A run may hold several entries, whose commas are then already inside it. Only the commas
  // between runs are added here: the runs A,B and C give [A,B,C]. A run must not be empty, since
  // it would leave a stray comma beside it.
  entries.for_each_json_run([&](std::string_view run) {
    if (!first) o.byte(',');
    first = false;
    // Copied without escaping, because the run is finished JSON. Sending it through str would
    // quote it a second time.
    o.lit(run);
  });
  o.byte(']');
}

void write_json(JsonOut &o, const VillagerLifeJournal &v) {
  JsonObj(o).field("villagerId", v.villager_id).field("entries", v.entries).end();
}

// A relation has a direction, from source to target. The reverse view is a record of its own if
// the snapshot holds one; nothing is mirrored here.
void write_json(JsonOut &o, const DiplomaticRelation &v) {
  JsonObj(o)
      .field("sourceVillageId", v.source_village_id)
      .field("targetVillageId", v.target_village_id)
      .field("stance", v.stance)
      .field("trust", v.trust)
      .field("tradeIntensity", v.trade_intensity)
      .field("openRoute", v.open_route)
      .field("lastTradeTick", v.last_trade_tick)
      .end();
}

void write_json(JsonOut &o, const HousingUsage &v) {
  JsonObj(o)
      .field("totalHouses", v.total_houses)
      .field("occupiedHouses", v.occupied_houses)
      .field("emptyHouses", v.empty_houses)
      .field("householdsWithHome", v.households_with_home)
      .field("overcrowdedHouseholds", v.overcrowded_households)
      .field("homelessHouseholds", v.homeless_households)
      .field("shelterQualityScore", v.shelter_quality_score)
      .end();
}

void write_json(JsonOut &o, const StructureUsage &v) {
  JsonObj(o).field("kind", v.kind).field("total", v.total).field("activeAssignments", v.active_assignments).end();
}

// The root object, with 31 keys in a fixed order that the tests compare. An empty list is written
// as [] and an absent mask, delta or card outcome as null, so a reader can rely on the keys being
// there. A new list here also needs its share in estimated_json_size, or the buffer may have to
// grow in the middle of writing.
void write_json(JsonOut &o, const GameRuntimeSnapshot &v) {
  JsonObj(o)
      .field("seed", v.seed)
      .field("worldId", v.world_id)
      .field("activePlayerVillagerId", v.active_player_villager_id)
      .field("tickCount", v.tick_count)
      .field("elapsedMs", v.elapsed_ms)
      .field("clock", v.clock)
      .field("cardHand", v.card_hand)
      .field("cardRefill", v.card_refill)
      .field("cardMeta", v.card_meta)
      .field("lastCardOutcome", v.last_card_outcome)
      .field("mcOperations", v.mc_operations)
      .field("terrainMask", v.terrain_mask)
      .field("terrainRevision", v.terrain_revision)
      .field("terrainDelta", v.terrain_delta)
      .field("biomeMask", v.biome_mask)
      .field("villages", v.villages)
      .field("households", v.households)
      .field("villagePlans", v.village_plans)
      .field("villagers", v.villagers)
      .field("ecology", v.ecology)
      .field("animals", v.animals)
      .field("resourceNodes", v.resource_nodes)
      .field("creatures", v.creatures)
      .field("threatEncounters", v.threat_encounters)
      .field("boats", v.boats)
      .field("constructionSites", v.construction_sites)
      .field("recentEvents", v.recent_events)
      .field("villagerLifeJournals", v.villager_life_journals)
      .field("diplomaticRelations", v.diplomatic_relations)
      .field("housingUsage", v.housing_usage)
      .field("structureUsage", v.structure_usage)
      .end();
}

// A quick estimate of the JSON size from the list lengths and the longest
// texts, so that the buffer is grown once up front instead of doubling its
// way up (each doubling touches and copies fresh memory).
std::size_t estimated_json_size(const GameRuntimeSnapshot &v) {
  // The base amount covers the root's keys and the small records that are not counted below, such
  // as clock, cardRefill and housingUsage.
  std::size_t n = 2048;
  // An average and not a limit: a "shallow-water" tile needs 16 bytes, while a shorter name needs
  // fewer. A 128 by 80 mask adds 10240 * 14 = 143360 bytes. Falling short does not damage the
  // text, it only costs a later growth.
  if (v.terrain_mask) n += v.terrain_mask->tiles.size() * 14;
  if (v.biome_mask) n += v.biome_mask->tiles.size() * 12;
  if (v.terrain_delta) n += v.terrain_delta->changed_cells.size() * 110;
  n += v.card_hand.size() * 400 + v.mc_operations.size() * 300;
  n += v.villages.size() * 1200 + v.households.size() * 220;
  for (const VillagePlan &plan : v.village_plans) {
    // A plan with 40 structures and 400 lane tiles adds 400 + 8000 + 6400 = 14800 bytes before its
    // zones.
    n += 400 + plan.structures.size() * 200 + plan.lane_tiles.size() * 16;
    // A zone with 400 cells and 400 outline points adds 64 + 800 * 16 = 12864 bytes, so large
    // zones can outweigh the rest of a plan.
    for (const PlanZone &zone : plan.zones) n += 64 + (zone.cells.size() + zone.outline.size()) * 16;
  }
  // A villager with five bonds adds 2300 + 450 = 2750 bytes. Names and labels are not measured;
  // the fixed part has to absorb them.
  for (const VillagerSnapshot &villager : v.villagers) n += 2300 + villager.top_bonds.size() * 90;
  n += (v.ecology.size() + v.animals.size() + v.resource_nodes.size() + v.creatures.size()) * 200;
  n += (v.threat_encounters.size() + v.boats.size() + v.construction_sites.size()) * 300;
  // Event texts vary too much for a flat figure, so their real lengths are added. Escaping can
  // still make them longer than this.
  for (const RuntimeEvent &e : v.recent_events) n += 100 + e.title.size() + e.body.size() + e.category.size();
  // The stored text's length is known and is copied unchanged. The 40 bytes cover the 28 bytes of
  // keys and brackets around it, a comma and the digits of the id.
  for (const VillagerLifeJournal &journal : v.villager_life_journals) n += 40 + journal.entries.json_size();
  n += v.diplomatic_relations.size() * 200 + v.structure_usage.size() * 64;
  return n;
}

// The reply's capacity: large replies are rounded up to whole steps of an
// eighth of their size (at least 1 MiB), so that the reply of the next
// command, a little longer, most often asks for the same amount. The
// allocator then hands back the memory the last reply freed instead of
// fresh pages from the system, whose first touch costs more than the
// writing.
std::size_t reply_capacity(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Small replies get exactly what was asked for; rounding them to 1 MiB steps would waste more
  // memory than the text uses.
  if (bytes < kMiB) return bytes;
  // The step ends as the first power of two, in MiB, that is not below an eighth of the size. For
  // 15 MiB an eighth is 1.875 MiB, so the step doubles once to 2 MiB. Beyond 1 MiB it stays under
  // a quarter of the size, which bounds the spare room.
  std::size_t step = kMiB;
  while (step < bytes / 8) step *= 2;
  // Goes to the next multiple even when bytes already is one, so the result is always larger than
  // the request. 15 MiB gives (7 + 1) * 2 = 16 MiB, and exactly 16 MiB gives (8 + 1) * 2 = 18 MiB.
  return (bytes / step + 1) * step;
}

// Asks the kernel to back the whole 2 MiB blocks of a large reply buffer with
// huge pages: memory the buffer touches for the first time then costs one
// page fault per 2 MiB instead of one per 4 KiB. Only a hint; nothing
// changes where the kernel does not offer them.
void prefer_huge_pages(std::string &buffer) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // From 4 MiB on, a whole aligned 2 MiB block fits wherever the buffer happens to start. Smaller
  // buffers are left alone.
  if (buffer.capacity() < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  // The start is rounded up and the end down, so the advice stays inside the buffer and does not
  // touch pages shared with other allocations. With a start at 3 MiB and a capacity of 16 MiB the
  // range runs from 4 to 18 MiB. The mask works because kHuge is a power of two.
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHuge - 1);
  // The result is ignored on purpose: if the kernel refuses, the buffer works as before with
  // ordinary pages.
  if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

// Appends one entry as a bare object, with no comma before or after it, so whoever joins several
// entries has to place the commas. Exceptions from growing the string are not caught here and
// reach the caller, unlike in write_world_snapshot.
void append_life_entry_json(std::string &out, const VillagerLifeEntry &entry) {
  // The keys, quotes and braces take 70 bytes and a 20-digit tick brings that to 90, so 96 covers
  // the fixed part. Escapes in the texts come on top, which makes this an estimate.
  JsonOut o(out, 96 + entry.category.size() + entry.domain.size() + entry.severity.size() + entry.title.size() +
                     entry.body.size());
  write_json(o, entry);
  o.finish();
}

// The text already in out is kept, and the JSON follows it. On success the string usually has
// spare capacity left, because the reservation is rounded up for large replies.
Status write_world_snapshot(const GameRuntimeSnapshot &snapshot, std::string &out) {
  // Taken before anything is written, as it is the length to return to on failure.
  const std::size_t start = out.size();
  try {
    const std::size_t estimate = estimated_json_size(snapshot);
    // Counts the bytes already in the string as well, since reserve takes a total capacity and not
    // an addition.
    out.reserve(reply_capacity(start + estimate));
    // Has to come after reserve, which may move the string to a new block, and before the writing,
    // because the gain lies in the first touch of each page.
    prefer_huge_pages(out);
    JsonOut o(out, estimate);
    write_json(o, snapshot);
    // The last call on the writer, made before anyone reads out.
    o.finish();
  } catch (const std::exception &e) {
    // Only growing the buffer can throw (bad_alloc, length_error).
    out.resize(start);
    // By the time this handler runs, the JsonOut above has been destroyed, so nothing writes to
    // the string after it was cut back.
    return Error::resource_exhausted(e.what());
  }
  return {};
}

Result<std::string> world_snapshot_json(const GameRuntimeSnapshot &snapshot) {
  std::string text;
  try {
    // This reservation lies outside write_world_snapshot and its handler, so it needs its own to
    // turn a failed allocation into an error instead of an exception.
    text.reserve(128);
  } catch (const std::exception &e) {
    return Error::resource_exhausted(e.what());
  }
  VC_TRY_STATUS(write_world_snapshot(snapshot, text));
  return text;
}

}  // namespace vc::game
