/*
 * Turns a played card into changes in the GameWorld and one sentence that reports them.
 * resolve_opportunity reduces the card's action key to its base key, scales the multiplier into x,
 * and passes both world and record to the one effect that owns that key. Effects find their target
 * by scanning the world's lists, change the records in place by amounts that grow with x, and
 * build the report from the changed values. An effect that needs a target and finds none returns
 * its fallback sentence before it changes anything. Villager directives take one more step, which
 * gathers the villager, village and household first.
 */
#include "game/cards/card_effects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/cards/first_by_key.h"
#include "game/cards/lookups.h"
#include "game/cards/reform_operations.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

using namespace std::string_literals;

// Ceiling for both food_stock and food_system.preserved_food. Because it is applied with min_f
// after adding, a stock already above it is pulled down to it.
constexpr float kFoodStockCap = 180.0f;
constexpr float kCookedFoodCap = 140.0f;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// A whole count from a float: rounded half away from zero, 0 when negative
// or NaN, saturating at the largest u32.
std::uint32_t round_count(float v) { return saturating_cast<std::uint32_t>(std::round(v)); }

// The helpers take only the size of the change; the result is clamped on every call, so callers
// need no range check of their own before or after.
void add01(float &value, float delta) { value = clamp01(value + delta); }
void sub01(float &value, float delta) { value = clamp01(value - delta); }

// Scans in list order and returns a pointer to the first match, or null. The pointer aims at the
// element inside the list, so writing through it changes the world, and it must not be kept past
// anything that moves or removes that element.
template <class List, class Match>
auto *first_where(List &list, Match match) {
  for (auto &item : list) {
    if (match(item)) return &item;
  }
  // Both returns must deduce the same pointer type, so the null is cast to the list's own element
  // pointer. decltype does not evaluate its operand, which makes this valid for an empty list too,
  // and a const list yields a pointer to const.
  return static_cast<decltype(&*list.begin())>(nullptr);
}

// Accepts a village in whatever settlement_state; use active_village_with_id where a settlement
// that is not "active" must not be affected. A missing id gives null, so callers can pass optional
// fields straight through.
VillageRecord *village_with_id(GameWorld &world, std::optional<std::uint64_t> id) {
  if (!id) return nullptr;
  return first_where(world.villages, [&](const VillageRecord &v) { return v.id == *id; });
}

VillageRecord *active_village_with_id(GameWorld &world, std::optional<std::uint64_t> id) {
  if (!id) return nullptr;
  return first_where(world.villages,
                     [&](const VillageRecord &v) { return v.id == *id && v.settlement_state == "active"; });
}

// A dead villager is treated as if absent: the alive test is part of the match, so callers that
// get a pointer need not test it again.
Villager *living_villager(GameWorld &world, std::optional<std::uint64_t> id) {
  if (!id) return nullptr;
  return first_where(world.villagers, [&](const Villager &v) { return v.alive() && v.id == *id; });
}

bool is_active_village(const VillageRecord &v) { return v.settlement_state == "active"; }

// ---- Threats, construction, economy, social ------------------------------

std::string intercept_frontline(GameWorld &world, const CardOpportunity &r, float x) {
  ThreatEncounter *threat = nullptr;
  // Only an active threat with the target's id counts, so a card whose threat has ended in the
  // meantime changes nothing.
  if (r.target_id) {
    threat = first_where(world.threat_encounters,
                         [&](const ThreatEncounter &t) { return t.id == *r.target_id && t.active; });
  }
  if (threat == nullptr) return "No active threat target remained for interception.";
  // With x = 1 the cut is 0.72: an intensity of 1.0 drops to 0.28 and the threat goes on, while
  // 0.8 drops to 0.08 and the next line ends it.
  threat->intensity = max_f(0.0f, threat->intensity - (0.52f * x + 0.2f));
  // The cut-off lies above zero so that a small remainder does not keep a threat alive. The
  // leftover intensity itself is kept.
  if (threat->intensity <= 0.12f) threat->active = false;
  // The threat's own village takes precedence, and the card's village is used only when the threat
  // names none. That village is relieved whether or not the threat was ended.
  const std::optional<std::uint64_t> village_id = threat->village_id ? threat->village_id : r.village_id;
  if (VillageRecord *village = village_with_id(world, village_id)) {
    sub01(village->danger, 0.15f * x + 0.08f);
    sub01(village->unrest, 0.08f * x + 0.03f);
  }
  if (!threat->active) return "Threat " + threat->id + " was neutralized.";
  return "Threat " + threat->id + " intensity dropped to " + fixed_decimals(threat->intensity, 2) + ".";
}

std::string repel_creature(GameWorld &world, const CardOpportunity &r, float x) {
  Creature *creature = nullptr;
  if (r.target_id) {
    creature = first_where(world.creatures, [&](const Creature &c) { return c.creature_key == *r.target_id; });
  }
  if (creature == nullptr) return "No creature pressure remained to repel.";
  // With x = 1 this removes 0.36, so a pressure of 0.5 falls to 0.14 and passes the limit below,
  // which sets both the active flag and the threat level. A pressure of 0.9 stays at 0.54 and
  // leaves both untouched.
  creature->pressure = max_f(0.0f, creature->pressure - (0.24f * x + 0.12f));
  if (creature->pressure <= 0.22f) {
    creature->active = false;
    creature->threat_level = CreatureThreatLevel::Dormant;
  }
  return "Creature pressure for " + creature->creature_key + " shifted to " + fixed_decimals(creature->pressure, 2) +
         ".";
}

// A site brought to full progress stays active: the tick's construction
// step completes it like any other finished site (adds the structure to the
// plan, tells the village, closes the site). Closing it here would leave a
// finished site that never becomes a structure.
std::string rush_site(GameWorld &world, const CardOpportunity &r, float x) {
  ConstructionSite *site = nullptr;
  if (r.target_id) {
    site = first_where(world.construction_sites,
                       [&](const ConstructionSite &s) { return s.id == *r.target_id && s.active; });
  }
  if (site == nullptr) return "No construction site remained to accelerate.";
  // The floor of 1 keeps the step from being zero; the cap on progress_ticks below still stops a
  // full site from going past build_ticks.
  const std::uint32_t remaining = std::max<std::uint32_t>(1, sat_sub_u32(site->build_ticks, site->progress_ticks));
  // The boost is a share of the whole build, not of what is left. With x = 1 the share is 0.5, so
  // a 100-tick site gets 50 ticks; if it already stands at 70, the step is cut to the remaining 30
  // and progress ends at 100.
  const std::uint32_t boost =
      std::max<std::uint32_t>(1, round_count((0.32f * x + 0.18f) * u64_to_f32(site->build_ticks)));
  const std::uint32_t step = std::min(remaining, boost);
  site->progress_ticks = std::min(site->build_ticks, sat_add_u32(site->progress_ticks, step));
  // The village is looked up from the site, not from the card, and a site without a matching
  // village still advances.
  if (VillageRecord *village = village_with_id(world, site->village_id)) add01(village->organization, 0.06f * x);
  return "Construction at " + site->id + " advanced by " + std::to_string(step) + " ticks (" +
         std::to_string(site->progress_ticks) + "/" + std::to_string(site->build_ticks) + ").";
}

// Works on the card's village_id alone and ignores target_id. The message is built after the
// changes, so it shows the lowered danger.
std::string repair_defenses(GameWorld &world, const CardOpportunity &r, float x) {
  VillageRecord *village = village_with_id(world, r.village_id);
  if (village == nullptr) return "No settlement was eligible for defense repairs.";
  sub01(village->danger, 0.18f * x + 0.07f);
  village->organization = clamp01(village->organization + 0.14f * x + 0.05f);
  add01(village->leadership_legitimacy, 0.08f * x);
  return village->name + " reinforced its defenses and lowered danger to " + fixed_decimals(village->danger, 2) + ".";
}

std::string food_stabilize(GameWorld &world, const CardOpportunity &r, float x) {
  VillageRecord *village = village_with_id(world, r.village_id);
  if (village == nullptr) return "No village needed immediate food stabilization.";
  // The two amounts are computed once because the stocks and the message both use them. With x = 1
  // they are 5.7 raw and 3.1 cooked. The message names the amounts before the caps: a stock of 178
  // ends at 180 while the text still says +5.7.
  const float raw = 4.2f * x + 1.5f;
  const float cooked = 2.4f * x + 0.7f;
  village->food_stock = min_f(kFoodStockCap, village->food_stock + raw);
  village->cooked_food = min_f(kCookedFoodCap, village->cooked_food + cooked);
  village->food_security = clamp01(village->food_security + 0.16f * x + 0.06f);
  float &preserved = village->food_system.preserved_food;
  // Preserved food gets no fixed part, only 0.05 per unit of x, and shares the raw stock's
  // ceiling.
  preserved = min_f(kFoodStockCap, max_f(0.0f, preserved + 0.05f * x));
  return village->name + " secured supplies (+" + fixed_decimals(raw, 1) + " raw, +" + fixed_decimals(cooked, 1) +
         " cooked).";
}

// Food gained per animal taken in a hunt. A species that is not listed falls through to 0.2, which
// is more than a wolf, an ox or a pack mule gives.
float species_food_value(std::string_view species) {
  if (species == "boar") return 0.34f;
  if (species == "deer") return 0.31f;
  if (species == "goat" || species == "sheep") return 0.28f;
  if (species == "crab" || species == "reef_fish") return 0.22f;
  if (species == "rabbit" || species == "chicken") return 0.18f;
  if (species == "wolf") return 0.14f;
  if (species == "ox" || species == "pack_mule") return 0.08f;
  return 0.2f;
}

std::string hunt_drive(GameWorld &world, const CardOpportunity &r, float x) {
  AnimalHerd *herd = nullptr;
  if (r.target_id) herd = first_where(world.animals, [&](const AnimalHerd &a) { return a.id == *r.target_id; });
  if (herd == nullptr) return "No hunt target remained for pressure operations.";
  // Takes a share of the herd, at least one animal but no more than there are, so the subtraction
  // below cannot wrap under zero. With x = 1 the share is 0.28: a herd of 10 gives round(2.8) = 3
  // and keeps 7.
  const std::uint32_t taken = std::min(
      herd->population,
      std::max<std::uint32_t>(1, round_count((0.2f * x + 0.08f) * u64_to_f32(herd->population))));
  herd->population -= taken;
  // Decided after the animals are removed, so a herd of 3 that loses 2 is marked by the same card.
  if (herd->population < 2) herd->behavior_state = "scarce";
  // The species total is kept apart from the herd's population, so the same number has to leave
  // both. A species without an ecology entry is still hunted.
  if (EcologyEntry *entry =
          first_where(world.ecology, [&](const EcologyEntry &e) { return e.species_key == herd->species_key; })) {
    entry->current = sat_sub_u32(entry->current, taken);
    entry->hunted_recently = true;
    entry->reproduction_pressure = clamp01(entry->reproduction_pressure + 0.12f + 0.14f * x);
  }
  // The food goes to the herd's own village when it has one, otherwise to the card's village.
  const std::optional<std::uint64_t> village_id = herd->village_id ? herd->village_id : r.village_id;
  if (VillageRecord *village = village_with_id(world, village_id)) {
    // Each hunt adds a flat 0.35 on top of the per-animal value: 5 deer bring 5 * 0.31 + 0.35 =
    // 1.9 food, subject to the stock ceiling.
    village->food_stock =
        min_f(kFoodStockCap, village->food_stock + u64_to_f32(taken) * species_food_value(herd->species_key) + 0.35f);
    village->food_security = clamp01(village->food_security + 0.08f * x + 0.03f);
  }
  return "Hunt pressure harvested " + std::to_string(taken) + " units from " + herd->species_key + " (remaining " +
         std::to_string(herd->population) + ").";
}

std::string rally_loyalty(GameWorld &world, const CardOpportunity &r, float x) {
  VillageRecord *village = village_with_id(world, r.village_id);
  if (village == nullptr) return "No village was available for a loyalty rally.";
  sub01(village->unrest, 0.14f * x + 0.05f);
  village->organization = clamp01(village->organization + 0.2f * x + 0.06f);
  add01(village->leadership_legitimacy, 0.12f * x);
  // Reaches all living residents of the village, with no limit on their number. Their changes have
  // no fixed part, so they scale purely with x, unlike the unrest and organization changes above.
  for (Villager &v : world.villagers) {
    if (!v.alive() || v.role.village_id != village->id) continue;
    add01(v.needs.belonging, 0.07f * x);
    add01(v.needs.purpose, 0.06f * x);
    sub01(v.memory.suspicion, 0.05f * x);
  }
  return village->name + " rallied around leadership (unrest " + fixed_decimals(village->unrest, 2) +
         ", organization " + fixed_decimals(village->organization, 2) + ").";
}

std::string calm_unrest(GameWorld &world, const CardOpportunity &r, float x) {
  VillageRecord *village = village_with_id(world, r.village_id);
  if (village == nullptr) return "No village was available for stabilization.";
  sub01(village->unrest, 0.22f * x + 0.09f);
  add01(village->food_security, 0.06f * x);
  add01(village->morale, 0.08f * x);
  return village->name + " stabilized unrest to " + fixed_decimals(village->unrest, 2) + ".";
}

// ---- Terrain and transport -----------------------------------------------

std::string hazard_response(GameWorld &world, const CardOpportunity &r, float x) {
  constexpr const char *kNoTile = "No hazard tile remained for response work.";
  // The checks run from the card to the data: coordinates given, terrain present, tile inside the
  // grid, index inside the arrays. Nothing is written until all have passed, so a refused card
  // leaves the terrain and its revision unchanged.
  if (!r.target_tile_x || !r.target_tile_y) return kNoTile;
  if (!world.terrain_mask || !world.terrain_fields) return "Terrain simulation was unavailable for hazard response.";
  const TerrainMask &mask = *world.terrain_mask;
  TerrainFields &fields = *world.terrain_fields;
  const std::int32_t tx = *r.target_tile_x;
  const std::int32_t ty = *r.target_tile_y;
  const std::optional<std::size_t> at = grid_index(mask.cols, mask.rows, tx, ty);
  if (!at) return kNoTile;
  const std::size_t i = *at;
  // The mask and the fields are separate arrays that may differ in length from cols * rows, so the
  // index is tested against each one that is read or written unconditionally below.
  if (i >= mask.tiles.size() || i >= fields.moisture.size() || i >= fields.heat.size() ||
      i >= fields.fertility.size() || i >= fields.stability.size()) {
    return kNoTile;
  }
  fields.stability[i] = clamp01(fields.stability[i] + 0.34f * x + 0.18f);
  sub01(fields.moisture[i], 0.1f * x + 0.04f);
  // Streaks are shortened rather than cleared and stop at zero: a wet streak of 5 becomes 3 and
  // one of 2 becomes 0, while a dry streak of 5 becomes 2. Their arrays may be shorter than the
  // others, so each has its own test and a tile without an entry is skipped.
  if (i < fields.wet_streak.size()) fields.wet_streak[i] = fields.wet_streak[i] > 2 ? fields.wet_streak[i] - 2 : 0;
  if (i < fields.dry_streak.size()) fields.dry_streak[i] = fields.dry_streak[i] > 3 ? fields.dry_streak[i] - 3 : 0;
  // Raised before the delta is built, because the delta carries the new revision number.
  world.terrain_revision = sat_add_u64(world.terrain_revision, 1);
  // Copies the tile's values after the changes above; filling it earlier would publish the old
  // moisture and stability. The tile class comes from the mask, which this card does not alter.
  TerrainCellDelta cell;
  cell.index = static_cast<std::uint32_t>(i);
  cell.tile_class = mask.tiles[i];
  cell.moisture = fields.moisture[i];
  cell.heat = fields.heat[i];
  cell.fertility = fields.fertility[i];
  cell.stability = fields.stability[i];
  // Replaces the delta held so far with one that lists only this tile.
  world.terrain_delta = TerrainDelta{world.terrain_revision, {cell}};
  return "Hazard response stabilized tile " + std::to_string(tx) + "," + std::to_string(ty) + " (stability " +
         fixed_decimals(fields.stability[i], 2) + ").";
}

// Serves two kinds of target, told apart by the form of target_id: "boat:" followed by a boat id,
// or a relation key that parses into two village ids. A boat target that finds no active boat
// stops there and is not tried as a relation.
std::string route_resilience(GameWorld &world, const CardOpportunity &r, float x) {
  constexpr const char *kNoRoute = "No route target remained for resilience planning.";
  if (!r.target_id) return kNoRoute;
  const std::string &target = *r.target_id;
  if (target.size() >= 5 && starts_with(target, "boat:")) {
    // The view points into the card's own target_id, which outlives this call, so the id is
    // compared without a copy.
    const std::string_view boat_id = std::string_view(target).substr(5);
    Boat *boat = first_where(world.boats, [&](const Boat &b) { return b.id == boat_id && b.active; });
    if (boat == nullptr) return "The selected boat route is no longer active.";
    // With x = 1 progress gains 0.48, so a boat at 0.6 reaches the clamp at 1 and is closed as
    // arrived, while one at 0.4 moves to 0.88 and stays active.
    boat->progress = clamp01(boat->progress + 0.3f * x + 0.18f);
    if (boat->progress >= 1.0f) {
      boat->state = "arrived";
      boat->active = false;
    }
    return "Boat " + boat->id + " route support moved progress to " + fixed_decimals(boat->progress, 2) + ".";
  }
  const auto pair = parse_relation_key(target);
  if (!pair) return kNoRoute;
  // Direction matters: only the relation from the first village to the second is found and
  // changed. The record for the opposite direction, if there is one, keeps its route flag, trust
  // and trade.
  DiplomaticRelation *relation = first_where(world.diplomatic_relations, [&](const DiplomaticRelation &d) {
    return d.source_village_id == pair->first && d.target_village_id == pair->second;
  });
  if (relation == nullptr) return kNoRoute;
  relation->open_route = true;
  relation->trust = clamp01(relation->trust + 0.1f * x + 0.05f);
  relation->trade_intensity = clamp01(relation->trade_intensity + 0.12f * x + 0.08f);
  return "Route " + std::to_string(pair->first) + " -> " + std::to_string(pair->second) + " is stabilized (trust " +
         fixed_decimals(relation->trust, 2) + ", trade " + fixed_decimals(relation->trade_intensity, 2) + ").";
}

// ---- World cards ---------------------------------------------------------

// Applies `change` to the first `limit` records that `match`; returns how
// many it changed.
template <class List, class Match, class Change>
std::size_t change_first(List &list, std::size_t limit, Match match, Change change) {
  // Counts changed records only, so records that do not match use up none of the limit. Each
  // record is tested just before it is changed, which lets a change switch off the very property
  // that was matched and still be counted.
  std::size_t n = 0;
  for (auto &item : list) {
    if (n == limit) break;
    if (!match(item)) continue;
    change(item);
    ++n;
  }
  return n;
}

bool is_living(const Villager &v) { return v.alive(); }

// Picks by list order, not by need: the first 8 living villagers benefit, fewer when fewer are
// alive, and the message gives the actual number.
std::string world_survey(GameWorld &world, float x) {
  const std::size_t n = change_first(world.villagers, 8, is_living, [x](Villager &v) {
    v.needs.purpose = clamp01(v.needs.purpose + 0.04f * x + 0.01f);
    v.memory.hope = clamp01(v.memory.hope + 0.03f * x + 0.01f);
  });
  return "Survey directives refreshed " + std::to_string(n) + " villagers.";
}

// Villages and villagers are chosen independently of each other, so a villager counted here need
// not live in one of the villages that were changed.
std::string world_census(GameWorld &world, float x) {
  const std::size_t villages = change_first(world.villages, 4, is_active_village, [x](VillageRecord &v) {
    v.organization = clamp01(v.organization + 0.07f * x + 0.03f);
    v.leadership_legitimacy = clamp01(v.leadership_legitimacy + 0.05f * x + 0.02f);
  });
  const std::size_t villagers = change_first(world.villagers, 10, is_living, [x](Villager &v) {
    v.memory.hope = clamp01(v.memory.hope + 0.02f * x + 0.008f);
    v.needs.purpose = clamp01(v.needs.purpose + 0.02f * x + 0.008f);
  });
  return "Census update aligned " + std::to_string(villages) + " villages and " + std::to_string(villagers) +
         " villagers.";
}

std::string world_training_drill(GameWorld &world, float x) {
  const std::size_t villagers = change_first(world.villagers, 12, is_living, [x](Villager &v) {
    v.skills.combat = clamp01(v.skills.combat + 0.05f * x + 0.02f);
    v.needs.safety = clamp01(v.needs.safety + 0.03f * x + 0.01f);
  });
  // The count of villages is dropped on purpose of the wording: the report speaks of villagers
  // only.
  change_first(world.villages, 3, is_active_village,
               [x](VillageRecord &v) { v.organization = clamp01(v.organization + 0.04f * x + 0.015f); });
  return "Training drill improved readiness for " + std::to_string(villagers) + " villagers.";
}

// Unlike the other world cards this one ranks its targets. It first scores the active villages and
// only then changes the chosen ones, so no score is affected by help already given. Indices are
// stored instead of records, and the village list is not resized in between.
std::string world_ration_audit(GameWorld &world, float x) {
  FirstByKey<float, std::size_t> neediest(3, KeyOrder::LargestFirst);
  for (std::size_t i = 0; i < world.villages.size(); ++i) {
    const VillageRecord &v = world.villages[i];
    if (!is_active_village(v)) continue;
    // Need adds the lack of food security to a penalty for stocks under 8 units, raw and cooked
    // together. A village with security 0.4 and 3 units scores 0.6 + 5 * 0.08 = 1.0; at 8 units or
    // more only the security part counts.
    const float need =
        (1.0f - v.food_security) + max_f(0.0f, 8.0f - (v.food_stock + v.cooked_food)) * 0.08f;
    neediest.offer(need, i);
  }
  const std::vector<std::size_t> chosen = neediest.items();
  for (const std::size_t i : chosen) {
    VillageRecord &v = world.villages[i];
    v.food_security = clamp01(v.food_security + 0.1f * x + 0.05f);
    v.cooked_food = max_f(0.0f, v.cooked_food + 1.4f * x + 0.7f);
    sub01(v.unrest, 0.05f * x + 0.02f);
  }
  return "Ration audit stabilized supplies in " + std::to_string(chosen.size()) + " villages.";
}

std::string world_watch_rotations(GameWorld &world, float x) {
  const std::size_t villages = change_first(world.villages, 4, is_active_village, [x](VillageRecord &v) {
    sub01(v.danger, 0.08f * x + 0.03f);
    sub01(v.unrest, 0.03f * x + 0.01f);
  });
  // Weakens the first two active threats in list order. With x = 1 each loses 0.15, so an
  // intensity of 0.24 falls to 0.09 and ends the threat. The limit here is 0.1, a little lower
  // than the 0.12 of intercept_frontline, and a threat ended this way is still included in the
  // count.
  const std::size_t threats = change_first(
      world.threat_encounters, 2, [](const ThreatEncounter &t) { return t.active; },
      [x](ThreatEncounter &t) {
        t.intensity = max_f(0.0f, t.intensity - (0.1f * x + 0.05f));
        if (t.intensity <= 0.1f) t.active = false;
      });
  return "Watch rotations secured " + std::to_string(villages) + " villages and weakened " + std::to_string(threats) +
         " threats.";
}

// ---- The MC's own commands -----------------------------------------------

std::string command_presence(GameWorld &world, const CardOpportunity &r, float x) {
  // Only tests that the card names a villager. Whether that villager is alive is checked further
  // down and decides just the personal effects; the village gains either way.
  if (!r.villager_id) return "No active MC was available to issue command presence.";
  VillageRecord *village = active_village_with_id(world, r.village_id);
  if (village == nullptr) return "No target settlement was available for command presence.";
  sub01(village->unrest, 0.18f * x + 0.1f);
  village->organization = clamp01(village->organization + 0.16f * x + 0.08f);
  village->leadership_legitimacy = clamp01(village->leadership_legitimacy + 0.12f * x + 0.06f);
  village->morale = clamp01(village->morale + 0.08f * x + 0.04f);
  if (Villager *mc = living_villager(world, r.villager_id)) {
    mc->needs.purpose = clamp01(mc->needs.purpose + 0.14f * x + 0.08f);
    mc->needs.belonging = clamp01(mc->needs.belonging + 0.08f * x + 0.04f);
    sub01(mc->stress, 0.06f * x + 0.03f);
  }
  return village->name + " steadied under direct MC command presence.";
}

// Feeds an active village in three layers: its stocks, up to 12 of its living residents, and the
// villager named by the card. As in command_presence, a named villager who is not found alive
// loses only the last layer.
std::string emergency_rations(GameWorld &world, const CardOpportunity &r, float x) {
  if (!r.villager_id) return "No active MC was available to run emergency rationing.";
  VillageRecord *village = active_village_with_id(world, r.village_id);
  if (village == nullptr) return "No target settlement needed emergency rationing.";
  village->food_stock = min_f(kFoodStockCap, village->food_stock + 3.8f * x + 1.8f);
  village->cooked_food = min_f(kCookedFoodCap, village->cooked_food + 2.6f * x + 1.2f);
  village->food_security = clamp01(village->food_security + 0.16f * x + 0.08f);
  sub01(village->unrest, 0.06f * x + 0.03f);
  const std::uint64_t village_id = village->id;
  // The limit counts living residents of this village, since residence is part of the match. With
  // x = 1 each of them loses 0.16 hunger.
  change_first(
      world.villagers, 12, [village_id](const Villager &v) { return v.alive() && v.role.village_id == village_id; },
      [x](Villager &v) {
        sub01(v.needs.hunger, 0.1f * x + 0.06f);
        v.needs.comfort = clamp01(v.needs.comfort + 0.06f * x + 0.03f);
      });
  // Comes on top of the share above: when this villager is also among the first 12 residents, both
  // hunger cuts apply, 0.16 and then 0.21 at x = 1.
  if (Villager *mc = living_villager(world, r.villager_id)) {
    sub01(mc->needs.hunger, 0.12f * x + 0.09f);
    sub01(mc->stress, 0.05f * x + 0.02f);
  }
  return village->name + " received MC-directed emergency rations.";
}

// Needs the villager alive, not just named, because household and village are both taken from that
// villager's role and the card's village_id is not used.
std::string family_council(GameWorld &world, const CardOpportunity &r, float x) {
  Villager *mc = living_villager(world, r.villager_id);
  if (mc == nullptr) return "No active MC was available to convene family council.";
  const std::uint64_t household_id = mc->role.household_id;
  const std::uint64_t village_id = mc->role.village_id;
  if (Household *household =
          first_where(world.households, [&](const Household &h) { return h.id == household_id; })) {
    sub01(household->grievance, 0.14f * x + 0.08f);
    household->loyalty_to_leader = clamp01(household->loyalty_to_leader + 0.1f * x + 0.05f);
    household->security = clamp01(household->security + 0.08f * x + 0.03f);
  }
  // Runs even when no household record was found, as members are matched by the id in their role.
  // The villager who calls the council is a member too and gets the same changes.
  for (Villager &v : world.villagers) {
    if (!v.alive() || v.role.household_id != household_id) continue;
    v.needs.belonging = clamp01(v.needs.belonging + 0.12f * x + 0.08f);
    v.needs.purpose = clamp01(v.needs.purpose + 0.08f * x + 0.04f);
    sub01(v.memory.suspicion, 0.08f * x + 0.04f);
    sub01(v.stress, 0.08f * x + 0.04f);
  }
  // Wanted only for the name in the message, so a missing village does not stop the card; the text
  // then reads, for id 12, "Settlement 12 household tensions eased ...".
  const VillageRecord *village = village_with_id(world, village_id);
  const std::string label = village != nullptr ? village->name : "Settlement " + std::to_string(village_id);
  return label + " household tensions eased through an MC family council.";
}

// ---- Directives ----------------------------------------------------------

struct DirectiveTarget {
  // Null here means that no target was found, and then the other members stay at their defaults.
  // With a villager set, village and household may still be null and must be tested before use.
  // All three point into the GameWorld, which owns the records.
  Villager *villager = nullptr;
  VillageRecord *village = nullptr;
  Household *household = nullptr;
  std::string name;
};

// Reads the villager's id from the card's target_id, not from villager_id, which names the
// villager giving the order. The village and household then follow from the target's role,
// whatever the card's own village_id says.
DirectiveTarget directive_target(GameWorld &world, const CardOpportunity &r) {
  DirectiveTarget t;
  t.villager = living_villager(world, parse_target_number(r.target_id));
  if (t.villager == nullptr) return t;
  const std::uint64_t village_id = t.villager->role.village_id;
  const std::uint64_t household_id = t.villager->role.household_id;
  t.village = village_with_id(world, village_id);
  t.household = first_where(world.households, [&](const Household &h) { return h.id == household_id; });
  t.name = villager_display_name(*t.villager);
  return t;
}

// Chosen when the target villager cannot be found. The keys mirror the branches of run_directive,
// so a new directive needs an entry in both, and is_villager_order_key has to accept its key
// before either is reached.
std::string directive_fallback(std::string_view base) {
  if (base == "mc.villager_comfort") return "No villager remained for focused comfort support.";
  if (base == "mc.villager_feed") return "No villager remained for direct ration support.";
  if (base == "mc.villager_medical_aid") return "No villager remained for medical aid.";
  if (base == "mc.villager_stress_care") return "No villager remained for stress intervention.";
  if (base == "mc.villager_clear_suspicion") return "No villager remained for suspicion review.";
  if (base == "mc.villager_reconcile_rivalry") return "No villager remained for rivalry mediation.";
  if (base == "mc.villager_assign_guard") return "No villager remained for guard assignment.";
  if (base == "mc.villager_assign_builder") return "No villager remained for builder assignment.";
  if (base == "mc.villager_train_combat") return "No villager remained for combat training.";
  if (base == "mc.villager_train_craft") return "No villager remained for craft training.";
  if (base == "mc.villager_family_support") return "No villager remained for family support.";
  if (base == "mc.villager_probation") return "No villager remained for probation review.";
  if (base == "mc.villager_restore_loyalty") return "No villager remained for loyalty restoration.";
  return std::string(kNoEffectHook);
}

std::string reconcile_rivalry(GameWorld &world, DirectiveTarget &t, float x) {
  Villager &v = *t.villager;
  const std::string accepted = t.name + " accepted MC rivalry mediation.";
  // Must come before the search below, which reads element 0. With no relationships the villager
  // still gains belonging and loses stress by the same amounts as in the full case.
  if (v.relationships.empty()) {
    v.needs.belonging = clamp01(v.needs.belonging + (0.12f * x + 0.08f));
    sub01(v.stress, 0.12f * x + 0.07f);
    return accepted;
  }
  std::size_t worst = 0;
  for (std::size_t i = 1; i < v.relationships.size(); ++i) {
    // The negated comparison lets a later entry win a tie: for grievances 0.3, 0.5, 0.5 the third
    // is chosen. Writing it as a plain "greater than" would pick the second.
    if (!(v.relationships[i].grievance < v.relationships[worst].grievance)) worst = i;
  }
  VillagerRelationship &bond = v.relationships[worst];
  sub01(bond.grievance, 0.18f * x + 0.14f);
  bond.trust = clamp01(bond.trust + (0.12f * x + 0.08f));
  // Judged on the grievance after the cut and written over whatever status was there. With x = 1
  // the cut is 0.32, so 0.6 leaves 0.28 and a strained bond, while 0.4 leaves 0.08 and a neutral
  // one.
  bond.status = bond.grievance > 0.18f ? BondStatus::Strained : BondStatus::Neutral;
  v.needs.belonging = clamp01(v.needs.belonging + (0.12f * x + 0.08f));
  sub01(v.stress, 0.12f * x + 0.07f);
  const std::uint64_t target_id = v.id;
  Villager *other = living_villager(world, bond.villager_id);
  if (other == nullptr) return accepted;
  // The other side holds its own record of the bond, which may be missing. It improves by smaller
  // amounts, 0.2 less grievance against 0.32 at x = 1, and its status is left alone.
  if (VillagerRelationship *back = first_where(
          other->relationships, [&](const VillagerRelationship &b) { return b.villager_id == target_id; })) {
    sub01(back->grievance, 0.12f * x + 0.08f);
    back->trust = clamp01(back->trust + (0.08f * x + 0.04f));
  }
  return t.name + " and " + villager_display_name(*other) + " accepted MC-mediated reconciliation.";
}

std::string family_support(GameWorld &world, DirectiveTarget &t, float x) {
  Villager &v = *t.villager;
  v.needs.belonging = clamp01(v.needs.belonging + (0.18f * x + 0.14f));
  v.needs.comfort = clamp01(v.needs.comfort + (0.14f * x + 0.1f));
  sub01(v.stress, 0.14f * x + 0.1f);
  // Exactly one relative is picked, in the order spouse, partner, first child, first parent. The
  // choice is made before anyone is looked up, so if the picked relative is not alive, the
  // villager's own gains stand and the shorter message is returned.
  std::optional<std::uint64_t> relative;
  if (v.spouse_id) {
    relative = v.spouse_id;
  } else if (v.partner_id) {
    relative = v.partner_id;
  } else if (!v.child_ids.empty()) {
    relative = v.child_ids.front();
  } else if (!v.parent_ids.empty()) {
    relative = v.parent_ids.front();
  }
  Villager *other = living_villager(world, relative);
  if (other == nullptr) return t.name + " received an MC family support intervention.";
  other->needs.belonging = clamp01(other->needs.belonging + (0.1f * x + 0.06f));
  other->memory.hope = clamp01(other->memory.hope + (0.06f * x + 0.04f));
  return t.name + " and " + villager_display_name(*other) + " were supported through an MC family intervention.";
}

// The step a * x + b is summed before it meets the value, whereas many effects above add the two
// parts one after the other. Float addition is not associative, so swapping one form for the other
// can shift the last bits of a result.
void add(float &value, float a, float b, float x) { value = clamp01(value + (a * x + b)); }
void sub(float &value, float a, float b, float x) { value = clamp01(value - (a * x + b)); }

// Requires t.villager to be set, as it is dereferenced at once; resolve_villager_directive makes
// sure of that. Village and household may be null, and the branches that use them skip that part
// while the villager still gets the rest.
std::string run_directive(GameWorld &world, std::string_view base, DirectiveTarget &t, float x) {
  Villager &v = *t.villager;
  VillageRecord *village = t.village;
  if (base == "mc.villager_comfort") {
    add(v.needs.comfort, 0.2f, 0.16f, x);
    add(v.needs.belonging, 0.18f, 0.12f, x);
    add(v.needs.purpose, 0.12f, 0.06f, x);
    add(v.memory.hope, 0.12f, 0.08f, x);
    sub(v.memory.trauma, 0.08f, 0.04f, x);
    sub(v.stress, 0.18f, 0.12f, x);
    // Has to follow the stress cut, since it tests the new value. With x = 1 stress drops by 0.3,
    // so a withdrawn villager at 0.8 ends at 0.5 and becomes stable, while one at 0.9 stays
    // withdrawn. Other mental states are not touched.
    if (v.mental_state == MentalState::Withdrawn && v.stress <= 0.55f) v.mental_state = MentalState::Stable;
    if (village != nullptr) {
      add(village->morale, 0.03f, 0.01f, x);
      sub(village->unrest, 0.03f, 0.01f, x);
    }
    return t.name + " received direct MC comfort support.";
  }
  if (base == "mc.villager_feed") {
    sub(v.needs.hunger, 0.24f, 0.24f, x);
    add(v.needs.comfort, 0.1f, 0.08f, x);
    sub(v.stress, 0.1f, 0.06f, x);
    if (village != nullptr) {
      // The meal is paid for from the village's stores, 1.3 raw and 1.0 cooked at x = 1. The floor
      // at zero keeps short stores from going negative, and the villager is fed even when they
      // cannot cover the cost.
      village->food_stock = max_f(0.0f, village->food_stock - (0.8f * x + 0.5f));
      village->cooked_food = max_f(0.0f, village->cooked_food - (0.6f * x + 0.4f));
      add01(village->food_security, 0.02f * x);
    }
    return t.name + " received an MC-priority meal.";
  }
  if (base == "mc.villager_medical_aid") {
    sub(v.health.injury, 0.26f, 0.18f, x);
    sub(v.health.sickness, 0.22f, 0.14f, x);
    add(v.needs.safety, 0.14f, 0.1f, x);
    add(v.needs.comfort, 0.12f, 0.08f, x);
    sub(v.stress, 0.14f, 0.08f, x);
    if (village != nullptr) add01(village->morale, 0.04f * x);
    return t.name + " was stabilized by MC-directed medical aid.";
  }
  if (base == "mc.villager_stress_care") {
    sub(v.stress, 0.24f, 0.2f, x);
    sub(v.memory.trauma, 0.12f, 0.08f, x);
    // Rest goes down as relief, just as hunger does when feeding, while safety, comfort and
    // belonging go up. The needs fields do not all point the same way, so check the direction
    // before adding one.
    sub(v.needs.rest, 0.14f, 0.1f, x);
    add(v.needs.safety, 0.12f, 0.08f, x);
    // Unlike the comfort directive, this resets whatever mental state is set once stress is low
    // enough. With x = 1 stress falls by 0.44, so 0.8 becomes 0.36 and qualifies.
    if (v.stress <= 0.46f) v.mental_state = MentalState::Stable;
    return t.name + " recovered from a stress spiral after MC intervention.";
  }
  if (base == "mc.villager_clear_suspicion") {
    sub(v.memory.suspicion, 0.24f, 0.18f, x);
    add(v.memory.hope, 0.1f, 0.06f, x);
    add(v.needs.belonging, 0.1f, 0.05f, x);
    sub(v.stress, 0.12f, 0.06f, x);
    return t.name + " passed an MC trust review and suspicion eased.";
  }
  if (base == "mc.villager_reconcile_rivalry") return reconcile_rivalry(world, t, x);
  if (base == "mc.villager_assign_guard") {
    // Focus and job title are separate fields and are set together, so that they describe the same
    // duty; the earlier job is overwritten.
    v.role.work_focus = WorkFocus::Guarding;
    v.role.primary_job = "Guard Patrol";
    add(v.needs.purpose, 0.12f, 0.1f, x);
    add(v.needs.safety, 0.1f, 0.06f, x);
    sub(v.stress, 0.08f, 0.04f, x);
    if (village != nullptr) {
      sub(village->danger, 0.08f, 0.04f, x);
      sub(village->unrest, 0.05f, 0.02f, x);
    }
    return t.name + " was assigned to front-line guard duty by the MC.";
  }
  if (base == "mc.villager_assign_builder") {
    v.role.work_focus = WorkFocus::Building;
    v.role.primary_job = "Builder";
    v.status_flags.can_build = true;
    add(v.needs.purpose, 0.1f, 0.08f, x);
    sub(v.stress, 0.06f, 0.03f, x);
    const std::uint64_t village_id = v.role.village_id;
    // The push stops one tick short of completion (a site further along is
    // set back to that tick), so the builders' next work finishes it. A site
    // without build ticks has no such tick and is left as it is.
    if (ConstructionSite *site = first_where(world.construction_sites, [&](const ConstructionSite &s) {
          // Takes the first active site of the villager's village in list order. The villager is
          // reassigned even when there is none.
          return s.active && s.village_id == village_id;
        });
        site != nullptr && site->build_ticks > 0) {
      // With x = 1 the push is 6 ticks, so a 20-tick site goes from 10 to 16, and from 18 only to
      // 19. The test for build_ticks above zero also keeps build_ticks - 1 from wrapping round to
      // the largest u32.
      const std::uint32_t push = std::max<std::uint32_t>(1, round_count(4.0f * x + 2.0f));
      site->progress_ticks = std::min(site->build_ticks - 1, sat_add_u32(site->progress_ticks, push));
    }
    return t.name + " was redirected to priority construction by the MC.";
  }
  if (base == "mc.villager_train_combat") {
    add(v.skills.combat, 0.14f, 0.08f, x);
    // Hunting is unlocked by the drill itself, whatever combat skill results from it.
    v.status_flags.can_hunt = true;
    add(v.needs.purpose, 0.1f, 0.06f, x);
    add(v.needs.safety, 0.05f, 0.02f, x);
    return t.name + " completed an MC-led combat drill.";
  }
  if (base == "mc.villager_train_craft") {
    add(v.skills.building, 0.1f, 0.06f, x);
    add(v.skills.crafting, 0.12f, 0.08f, x);
    add(v.skills.repairing, 0.1f, 0.05f, x);
    v.status_flags.can_build = true;
    // The record's flag for crafting work.
    v.status_flags.is_adult = true;
    add(v.needs.purpose, 0.1f, 0.06f, x);
    return t.name + " advanced through an MC-directed craft workshop.";
  }
  if (base == "mc.villager_family_support") return family_support(world, t, x);
  if (base == "mc.villager_probation") {
    v.status_flags.flagged_criminal = false;
    // The else-if limits each probation to one step down. As two separate tests, a violent
    // villager would pass through Opportunistic and become Lawful from a single card.
    if (v.crime_disposition == CrimeDisposition::Violent) {
      v.crime_disposition = CrimeDisposition::Opportunistic;
    } else if (v.crime_disposition == CrimeDisposition::Opportunistic) {
      v.crime_disposition = CrimeDisposition::Lawful;
    }
    sub(v.memory.suspicion, 0.18f, 0.12f, x);
    add(v.needs.purpose, 0.1f, 0.07f, x);
    sub(v.stress, 0.08f, 0.05f, x);
    if (t.household != nullptr) {
      sub(t.household->grievance, 0.08f, 0.04f, x);
      add(t.household->security, 0.08f, 0.05f, x);
    }
    if (village != nullptr) {
      add(village->leadership_legitimacy, 0.04f, 0.02f, x);
      sub(village->unrest, 0.04f, 0.02f, x);
    }
    return t.name + " entered MC-supervised probation and de-escalation.";
  }
  if (base == "mc.villager_restore_loyalty") {
    add(v.personality.loyalty, 0.18f, 0.14f, x);
    sub(v.memory.suspicion, 0.12f, 0.1f, x);
    add(v.needs.purpose, 0.12f, 0.1f, x);
    sub(v.stress, 0.1f, 0.06f, x);
    // Only a defiant villager changes disposition; the others keep theirs and get the loyalty
    // gains alone.
    if (v.leadership_disposition == LeadershipDisposition::Defiant) {
      v.leadership_disposition = LeadershipDisposition::Ambitious;
    }
    if (village != nullptr) {
      add(village->organization, 0.05f, 0.03f, x);
      add(village->leadership_legitimacy, 0.05f, 0.03f, x);
    }
    return t.name + " recommitted to leadership after MC intervention.";
  }
  return std::string(kNoEffectHook);
}

// An unknown or empty piece counts as neutral, and so does "steady", the default that
// command_variant_factor fills in. A misspelt strategy therefore has no effect instead of failing.
float strategy_factor(std::string_view piece) {
  if (piece == "urgent") return 1.2f;
  if (piece == "precise") return 1.08f;
  if (piece == "careful") return 0.92f;
  if (piece == "adaptive") return 1.02f;
  return 1.0f;
}

// Narrower scopes get the larger factor, from 1.06 for "single" down to 0.9 for "village".
// "balanced", the default, is covered by the final return together with unknown pieces.
float scope_factor(std::string_view piece) {
  if (piece == "single") return 1.06f;
  if (piece == "household") return 0.96f;
  if (piece == "village") return 0.9f;
  return 1.0f;
}

}  // namespace

// to_chars ignores the locale, so the decimal separator is a point everywhere, and 0.256 with two
// decimals gives "0.26". It writes no terminating zero, which is why the string is built from the
// end pointer. If the text does not fit the buffer, the result is "0".
std::string fixed_decimals(float value, int decimals) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// Reads the action key as base#strategy#scope, with missing parts defaulting to neutral ones. For
// "mc.villager_feed#urgent#village" the loop passes over the base, stores "urgent" and "village",
// and yields 1.2 * 0.9 = 1.08. Anything after a third '#' is ignored.
float command_variant_factor(std::string_view action_key) {
  std::string_view pieces[3] = {action_key, "steady", "balanced"};
  std::string_view rest = action_key;
  for (int i = 0; i < 3; ++i) {
    const std::size_t hash = rest.find('#');
    if (i > 0) pieces[i] = rest.substr(0, hash);
    if (hash == std::string_view::npos) break;
    rest.remove_prefix(hash + 1);
    if (i == 2) break;
  }
  // With the present factors the product lies between 0.828 and 1.272, so the bounds do not come
  // into play; they start to matter once stronger factors are added.
  return min_f(1.35f, max_f(0.72f, strategy_factor(pieces[1]) * scope_factor(pieces[2])));
}

// Only keys whose base starts with "mc." are scaled by their variant; for others m is returned as
// it came. With m = 1.5, "urgent" and "village" give 1.5 * 1.08 = 1.62.
float effective_multiplier(std::string_view action_key, float m) {
  if (!starts_with(card_base_key(action_key), "mc.")) return m;
  return command_variant_factor(action_key) * m;
}

// Expects x already scaled: the variant factor is not applied here, so a caller holding a raw
// multiplier has to pass it through effective_multiplier first. The key is checked before the
// target, so an unknown key reports no effect even if the villager exists.
std::string resolve_villager_directive(GameWorld &world, const CardOpportunity &record, float x) {
  const std::string_view base = card_base_key(record.action_key);
  if (!is_villager_order_key(base)) return std::string(kNoEffectHook);
  DirectiveTarget target = directive_target(world, record);
  if (target.villager == nullptr) return directive_fallback(base);
  return run_directive(world, base, target, x);
}

std::string resolve_opportunity(GameWorld &world, const CardOpportunity &record, float m) {
  const std::string_view b = card_base_key(record.action_key);
  // No key handled below is this short, so such a card is turned away before its multiplier is
  // worked out.
  if (b.size() < 3) return std::string(kNoEffectHook);
  // Computed once from the full action key, because the base key no longer carries the strategy
  // and scope. The effects receive only x and must not apply the variant again.
  const float x = effective_multiplier(record.action_key, m);
  if (b == "threat.intercept_frontline") return intercept_frontline(world, record, x);
  if (b == "threat.repel_creature") return repel_creature(world, record, x);
  if (b == "construction.rush_site") return rush_site(world, record, x);
  if (b == "construction.repair_defenses") return repair_defenses(world, record, x);
  if (b == "economy.food_stabilize") return food_stabilize(world, record, x);
  if (b == "economy.hunt_drive") return hunt_drive(world, record, x);
  if (b == "social.rally_loyalty") return rally_loyalty(world, record, x);
  if (b == "social.calm_unrest") return calm_unrest(world, record, x);
  if (b == "terrain.hazard_response") return hazard_response(world, record, x);
  if (b == "transport.route_resilience") return route_resilience(world, record, x);
  // The world cards take no record: they choose their own targets, so the card's village, villager
  // and target fields have no influence on them.
  if (b == "world.survey") return world_survey(world, x);
  if (b == "world.census") return world_census(world, x);
  if (b == "world.training_drill") return world_training_drill(world, x);
  if (b == "world.ration_audit") return world_ration_audit(world, x);
  if (b == "world.watch_rotations") return world_watch_rotations(world, x);
  if (b == "mc.command_presence") return command_presence(world, record, x);
  if (b == "mc.emergency_rations") return emergency_rations(world, record, x);
  if (b == "mc.family_council") return family_council(world, record, x);
  // The directives share this one branch, as resolve_villager_directive sorts them by key itself.
  // Reform cards go to their own resolver below in the same way, with the same scaled x.
  if (is_villager_order_key(b)) return resolve_villager_directive(world, record, x);
  if (b == "mc.operation.household_reform_start" || is_reform_step_key(b)) {
    return resolve_reform_card(world, record, x);
  }
  return std::string(kNoEffectHook);
}

}  // namespace vc::game
