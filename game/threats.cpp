/*
 * Raises each creature's pressure tick by tick, turns a risen creature into an encounter near a
 * village, and works out the harm that active encounters do. The state lives in GameWorld:
 * advance_creatures sets the pressure and threat level that spawn_threat_for_village reads, and
 * the encounters it appends are faded by resolve_threat_encounters, beaten back by the responses
 * in advance_creatures and read by creature_attacks. Outcomes leave as events appended to
 * pending_events, and creature_attacks also returns per-village impacts for its caller to apply.
 * Nothing here draws random numbers, so the same world gives the same result.
 */
#include "game/threats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "game/geometry.h"
#include "game/numeric.h"
#include "game/runtime_context.h"
#include "game/tables.h"
#include "game/wildlife.h"

namespace vc::game {
namespace {

using Kinds = std::span<const std::string_view>;

// CreatureRates holds only a view of these lists. They must keep static storage, or the spans
// returned by creature_rates would dangle.
constexpr std::string_view kFireKinds[] = {"kiln", "workshop", "gate"};
constexpr std::string_view kShoreKinds[] = {"dock", "fish-pier", "gate"};
constexpr std::string_view kSkyKinds[] = {"watch-post", "guard-tower", "gate"};
constexpr std::string_view kDeepKinds[] = {"quarry-yard", "kiln", "workshop", "gate"};
constexpr std::string_view kOtherKinds[] = {"gate", "watch-post"};

// The defaults match the fallback row of creature_rates, so a change to one belongs in both.
struct CreatureRates {
  float key_rate = 0.0016f;
  // Scales the shared world pressure for this creature before it is added to the creature's own
  // growth.
  float world_factor = 1.0f;
  // The structures it makes for, in priority order.
  Kinds target_kinds = kOtherKinds;
};

// Keys are matched exactly, and an unknown key gets the plain rates rather than an error.
CreatureRates creature_rates(std::string_view key) {
  if (key == "ember_wyrm") return {0.0022f, 1.15f, kFireKinds};
  if (key == "shore_wraith") return {0.002f, 0.9f, kShoreKinds};
  if (key == "tide_leviathan") return {0.0019f, 0.95f, kShoreKinds};
  if (key == "storm_dragon") return {0.0024f, 1.0f, kSkyKinds};
  if (key == "sky_manticore") return {0.0021f, 1.0f, kSkyKinds};
  if (key == "aurora_phoenix") return {0.0017f, 0.75f, kSkyKinds};
  if (key == "deep_titan") return {0.0018f, 1.2f, kDeepKinds};
  if (key == "crystal_burrower") return {0.0019f, 1.0f, kDeepKinds};
  return {0.0016f, 1.0f, kOtherKinds};
}

// Growth per tick in and out of the tier's season.
struct SeasonalGrowth {
  std::uint32_t season;
  float in_season;
  float off_season;
};
// Tier 0 and tiers above 3 share the default row.
SeasonalGrowth tier_growth(std::uint8_t tier) {
  switch (tier) {
    case 1: return {2, 0.003f, 0.001f};
    case 2: return {1, 0.0035f, 0.0014f};
    case 3: return {3, 0.0032f, 0.0012f};
    default: return {0, 0.0028f, 0.0015f};
  }
}

// Scarring radius of a tier.
std::int32_t scar_radius(std::uint8_t tier) {
  switch (tier) {
    case 1: return 4;
    case 2: return 5;
    case 3: return 4;
    default: return 3;
  }
}

// Makes keys readable in event text: "ember_wyrm" with '_' gives "ember wyrm", and "fish-pier"
// with '-' gives "fish pier".
std::string with_spaces(std::string_view text, char from) {
  std::string out(text);
  for (char &c : out) {
    if (c == from) c = ' ';
  }
  return out;
}

// std::to_chars ignores the locale and writes no terminating null, so the string is built from the
// returned end pointer. The longest fixed float needs 43 characters (sign, 39 digits, point, two
// decimals), which fits the buffer.
std::string two_decimals(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.00");
}

// Levels below Rising give an empty name; advance_creatures asks only after is_risen has let the
// level through.
std::string_view level_name(CreatureThreatLevel level) {
  switch (level) {
    case CreatureThreatLevel::Rising: return "Rising";
    case CreatureThreatLevel::Active: return "Active";
    case CreatureThreatLevel::Calamity: return "Calamity";
    default: return "";
  }
}

// Widening to 64 bits first keeps the subtraction from overflowing for coordinates at opposite
// ends of the 32-bit range; the sum is then saturated back.
std::int32_t manhattan(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
  return sat_i32(std::llabs(static_cast<std::int64_t>(ax) - bx) + std::llabs(static_cast<std::int64_t>(ay) - by));
}

// Takes a 64-bit value so that callers can add an offset before clamping. The narrowing loses
// nothing, because the result already lies between lo and hi.
std::int32_t clamp_i32(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// The shared test for announcing a creature and for letting it spawn encounters. It is wider than
// Creature::active, which is set only from Active upwards.
bool is_risen(CreatureThreatLevel level) {
  return level == CreatureThreatLevel::Rising || level == CreatureThreatLevel::Active ||
         level == CreatureThreatLevel::Calamity;
}

// Returns the first matching plan, or null if the village has none. The pointer goes into
// world.village_plans and lasts only while that vector is unchanged.
const VillagePlan *village_plan(const GameWorld &world, std::uint64_t village_id) {
  for (const VillagePlan &plan : world.village_plans) {
    if (runtime_plan_village_id(plan) == village_id) return &plan;
  }
  return nullptr;
}

// Ended encounters beyond the kept window leave the list, oldest first.
void drop_old_ended_encounters(std::vector<ThreatEncounter> &encounters) {
  std::size_t ended = 0;
  for (const ThreatEncounter &e : encounters) ended += e.active ? 0 : 1;
  if (ended <= kKeptEndedThreatEncounters) return;
  std::size_t to_drop = ended - kKeptEndedThreatEncounters;
  // New encounters are appended, so the front of the list is the oldest. The counter is captured
  // by reference so that copies of the predicate made by the algorithm share one count.
  std::erase_if(encounters, [&to_drop](const ThreatEncounter &e) {
    if (e.active || to_drop == 0) return false;
    --to_drop;
    return true;
  });
}

// Changes the terrain fields in a diamond around the encounter. It dereferences the mask and the
// fields unchecked, so the caller must make sure that both are present.
void scar_terrain(GameWorld &world, const ThreatEncounter &e) {
  const TerrainMask &grid = *world.terrain_mask;
  TerrainFields &fields = *world.terrain_fields;
  const std::uint8_t tier = creature_tier(e.creature_key);
  const std::int32_t r = scar_radius(tier);
  // A field list can be shorter than the grid, so each layer is checked on its own and a missing
  // entry is left out.
  const auto change = [](std::vector<float> &field, std::size_t i, float delta) {
    if (i < field.size()) field[i] = clamp01(field[i] + delta);
  };
  for (std::int32_t dy = -r; dy <= r; ++dy) {
    for (std::int32_t dx = -r; dx <= r; ++dx) {
      // Manhattan distance cuts the square window down to a diamond.
      const std::int32_t d = std::abs(dx) + std::abs(dy);
      if (d > r) continue;
      const std::optional<std::size_t> i =
          grid_index(grid.cols, grid.rows, sat_add_i32(e.tile_x, dx), sat_add_i32(e.tile_y, dy));
      if (!i) continue;
      // The weight falls off with the distance as a fraction of the radius.
      const float w = clamp_f(static_cast<float>(r - d + 1) / static_cast<float>(r + 1), 0.15f, 1.0f) * e.intensity *
                      0.09f;
      // Example for tier 1, radius 4, intensity 0.5: at the centre w = 1 x 0.5 x 0.09 = 0.045, so
      // moisture rises by 0.0405 and stability falls by 0.0171. On the rim the share is (4 - 4 +
      // 1) / 5 = 0.2 of that.
      switch (tier) {
        case 1:
          change(fields.moisture, *i, 0.9f * w);
          change(fields.stability, *i, -0.38f * w);
          break;
        case 2:
          change(fields.heat, *i, 0.7f * w);
          change(fields.moisture, *i, -0.28f * w);
          break;
        case 3:
          change(fields.stability, *i, -1.05f * w);
          change(fields.heat, *i, 0.36f * w);
          break;
        default:
          change(fields.fertility, *i, -0.42f * w);
          change(fields.stability, *i, -0.22f * w);
          break;
      }
    }
  }
}

// Sets back the nearest active building site of the encounter's village. The village id is
// dereferenced unchecked, so the caller must pass an encounter that has one.
void wreck_scaffolding(GameWorld &world, const ThreatEncounter &e, std::vector<RuntimeEvent> &pending_events) {
  ConstructionSite *nearest = nullptr;
  std::int32_t best = 0;
  for (ConstructionSite &site : world.construction_sites) {
    if (!site.active || site.village_id != *e.village_id) continue;
    const std::int32_t d = manhattan(site.tile_x, site.tile_y, e.tile_x, e.tile_y);
    // The strict comparison keeps the earlier site when two are equally near.
    if (nearest == nullptr || d < best) {
      nearest = &site;
      best = d;
    }
  }
  if (nearest == nullptr || best >= 10) return;
  // Intensity 0.5 gives round(2.1) = 2 ticks of lost progress. Over the range 0 to 1 the damage
  // runs from 1 to 3.
  const std::uint32_t damage = saturating_cast<std::uint32_t>(std::round(e.intensity * 2.2f + 1.0f));
  const std::uint32_t before = nearest->progress_ticks;
  nearest->progress_ticks = sat_sub_u32(before, damage);
  // A site already at zero progress loses nothing, so no event is told.
  if (nearest->progress_ticks >= before) return;
  pending_events.push_back(RuntimeEvent{
      world.clock.tick_count, "creature", "A creature wrecks scaffolding",
      with_spaces(e.creature_key, '_') + " disrupted work on " + with_spaces(nearest->kind, '-') + " near " +
          std::to_string(nearest->tile_x) + "," + std::to_string(nearest->tile_y) + ".",
      std::nullopt, e.village_id});
}

}  // namespace

// An unknown key gets the default member values of CreatureProfile. creature_attacks scales these
// figures by the encounter's intensity.
CreatureProfile creature_profile(std::string_view key) {
  if (key == "ember_wyrm") return {0.72f, 0.44f, 0.8f, 0.88f};
  if (key == "deep_titan") return {0.95f, 0.42f, 0.78f, 0.9f};
  if (key == "sky_manticore") return {0.68f, 0.34f, 0.72f, 0.83f};
  if (key == "storm_dragon") return {1.0f, 0.25f, 0.85f, 1.0f};
  if (key == "shore_wraith") return {0.58f, 0.52f, 0.66f, 0.78f};
  if (key == "tide_leviathan") return {0.62f, 0.7f, 0.6f, 0.74f};
  if (key == "aurora_phoenix") return {0.45f, 0.2f, 0.52f, 0.56f};
  if (key == "crystal_burrower") return {0.8f, 0.3f, 0.58f, 0.71f};
  return {};
}

// Rows are tiers and columns are the numeric values of TileClass, so reordering that enum would
// change the meaning of the table. Tiers above 3 use row 0, and the mask keeps the column within
// the four entries.
float creature_habitat(std::uint8_t tier, TileClass tile) {
  static constexpr float kHabitat[4][4] = {
      {0.9f, 0.72f, 0.33f, 0.08f},
      {0.04f, 0.78f, 0.95f, 1.0f},
      {0.86f, 0.8f, 0.74f, 0.68f},
      {0.92f, 0.55f, 0.22f, 0.08f},
  };
  return kHabitat[tier < 4 ? tier : 0][static_cast<std::size_t>(tile) & 3];
}

// An absent biome equals none of the named ones, so it earns the lower figure of each branch.
float creature_biome_bonus(std::string_view key, std::optional<Biome> biome) {
  const auto is = [&biome](Biome b) { return biome == b; };
  if (key == "deep_titan" || key == "crystal_burrower") return is(Biome::Highlands) ? 0.18f : 0.02f;
  if (key == "ember_wyrm") return is(Biome::Highlands) ? 0.16f : 0.0f;
  if (key == "tide_leviathan") return is(Biome::Wetlands) ? 0.16f : 0.0f;
  if (key == "shore_wraith") return is(Biome::Wetlands) || is(Biome::SpiritSite) ? 0.14f : 0.0f;
  if (key == "storm_dragon" || key == "sky_manticore") {
    return is(Biome::Highlands) || is(Biome::SpiritSite) ? 0.14f : 0.04f;
  }
  if (key == "aurora_phoenix") return is(Biome::SpiritSite) ? 0.2f : 0.06f;
  return 0.04f;
}

// Scores the tiles in a ring around the village core by habitat, nearness to an anchor structure
// and distance from the core, and returns the best one. The result is empty without a terrain mask
// or when no tile qualifies; spawn_threat_for_village has fallbacks for both.
std::optional<CreatureTarget> pick_creature_target(const GameWorld &world, const VillagePlan &plan,
                                                   std::string_view key) {
  const std::uint8_t tier = creature_tier(key);
  const CreatureRates rates = creature_rates(key);
  const std::int32_t core_x = plan.site.core_x;
  const std::int32_t core_y = plan.site.core_y;
  // The anchor falls back in steps: the creature's own target kinds, then common edge structures,
  // then the core, so there is always one to measure from.
  std::optional<GridPoint> anchor = structure_center_by_kinds(plan.structures, rates.target_kinds);
  if (!anchor) anchor = structure_center_by_kinds(plan.structures, {"gate", "watch-post", "dock"});
  if (!anchor) anchor = GridPoint{core_x, core_y};
  if (!world.terrain_mask) return std::nullopt;
  const TerrainMask &grid = *world.terrain_mask;
  const BiomeMask *biomes = world.biome_mask ? &*world.biome_mask : nullptr;
  // Being inside a structure costs tier 1 little, while other tiers are pushed off built tiles.
  const float penalty_inside = tier == 1 ? 0.05f : 0.28f;

  std::optional<CreatureTarget> best;
  for (std::int32_t dy = -16; dy <= 16; ++dy) {
    for (std::int32_t dx = -16; dx <= 16; ++dx) {
      // Offsets past the border collapse onto the same edge tile. Scoring it again is harmless,
      // since a tie never replaces the best. The distance below is measured from the clamped tile,
      // not from the raw offset.
      const std::int32_t x = clamp_i32(static_cast<std::int64_t>(core_x) + dx, 1, 126);
      const std::int32_t y = clamp_i32(static_cast<std::int64_t>(core_y) + dy, 1, 78);
      const std::int32_t d_core = manhattan(x, y, core_x, core_y);
      if (d_core < 5 || d_core > 18) continue;
      const std::optional<TileClass> tile = grid.at(x, y);
      if (!tile) continue;
      std::optional<Biome> biome;
      if (biomes != nullptr) {
        // The biome mask carries its own size and may be short, so it gets its own index and
        // bounds check; without a match the biome stays empty.
        if (const auto i = grid_index(biomes->cols, biomes->rows, x, y); i && *i < biomes->tiles.size()) {
          biome = biomes->tiles[*i];
        }
      }
      const float habitat = min_f(1.0f, creature_habitat(tier, *tile) + creature_biome_bonus(key, biome));
      // Poor ground is dropped however near it is: 0.08 from the table plus a bonus of 0.04 makes
      // 0.12, under the limit.
      if (habitat < 0.2f) continue;
      const std::int32_t d_anchor = manhattan(x, y, anchor->x, anchor->y);
      // At the anchor this is 1; ten tiles away it is 1 / 2.2, about 0.45.
      const float near = clamp_f(1.0f / (1.0f + 0.12f * static_cast<float>(d_anchor)), 0.0f, 1.0f);
      // The ring ten tiles out is favoured; the fall-off is a fraction.
      const float band = clamp_f(1.0f - static_cast<float>(std::abs(d_core - 10)) / 11.0f, 0.0f, 1.0f);
      float penalty = 0.0f;
      for (const PlanStructure &s : plan.structures) {
        const std::int64_t sx = s.tile_x;
        const std::int64_t sy = s.tile_y;
        // The footprint is half-open: a structure at x = 5 with 2 columns covers 5 and 6, not 7.
        if (sx <= x && x < sx + s.cols && sy <= y && y < sy + s.rows) {
          penalty = penalty_inside;
          break;
        }
      }
      // Habitat 0.9, near 0.45 and band 1 give 0.558 + 0.108 + 0.14 = 0.806; a penalty of 0.28
      // leaves 0.526. The penalty comes off after the clamp, so the score can go below zero.
      const float score = clamp_f(0.62f * habitat + 0.24f * near + 0.14f * band, 0.0f, 1.0f) - penalty;
      // The first qualifying tile is taken whatever its score, and later ones must beat it
      // strictly, so ties go to scan order. The stored score is floored at zero.
      if (!best || score > best->score) best = CreatureTarget{x, y, max_f(score, 0.0f)};
    }
  }
  return best;
}

// Ages the encounters and fades the active ones by 0.01 a call. One that starts at 0.5 would need
// about 42 calls to fade out, so the age limit ends it first, on the 19th call.
void resolve_threat_encounters(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  for (ThreatEncounter &e : world.threat_encounters) {
    // Ended encounters keep ageing too, hence the increment before the activity check.
    e.age_ticks = sat_add_u32(e.age_ticks, 1);
    if (!e.active) continue;
    e.intensity = clamp_f(e.intensity - 0.01f, 0.0f, 1.0f);
    if (e.intensity <= 0.08f || e.age_ticks >= 19) {
      e.active = false;
      pending_events.push_back(RuntimeEvent{world.clock.tick_count, "combat", "A perimeter threat breaks apart",
                                            with_spaces(e.creature_key, '_') +
                                                " slipped back into the wild after the defenders held.",
                                            std::nullopt, e.village_id});
    }
  }
  // Trimming waits until the loop is over, so encounters that ended just now count towards the
  // kept window and the list is not changed while it is walked.
  drop_old_ended_encounters(world.threat_encounters);
}

// Works in two steps: pressure growth with new threat levels and their announcements, then the
// defenders' responses, which map an encounter id to a weight.
void advance_creatures(GameWorld &world, const std::map<std::string, std::uint32_t> &threat_responses,
                       std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t T = world.clock.tick_count;
  float pressure_sum = 0.0f;
  for (const VillageRecord &v : world.villages) pressure_sum += clamp_f(0.6f * v.unrest + 0.4f * v.danger, 0.0f, 1.0f);
  // Two villages with unrest and danger at 0.5 sum to 1.0, average 0.5 and give 0.00175. The empty
  // check avoids dividing by zero.
  const float world_pressure =
      world.villages.empty() ? 0.0f : 0.0035f * pressure_sum / u64_to_f32(world.villages.size());

  for (Creature &creature : world.creatures) {
    const CreatureThreatLevel old = creature.threat_level;
    const SeasonalGrowth growth = tier_growth(creature_tier(creature.creature_key));
    const float g = world.clock.season_index == growth.season ? growth.in_season : growth.off_season;
    const CreatureRates rates = creature_rates(creature.creature_key);
    // Growth 0.003, key rate 0.002 and 0.9 x 0.00175 together add 0.006575. The parentheses fix
    // the order of the float additions; regrouping them can change the last bits.
    const float p =
        clamp_f(creature.pressure + ((g + rates.key_rate) + rates.world_factor * world_pressure), 0.0f, 1.0f);
    creature.pressure = p;
    // The steps are 0.38 Whispered, 0.6 Rising, 0.78 Active and 0.93 Calamity. The level is worked
    // out afresh from the pressure on each call, so it can also fall.
    if (p >= 0.78f) {
      creature.threat_level = p >= 0.93f ? CreatureThreatLevel::Calamity : CreatureThreatLevel::Active;
      creature.active = true;
      creature.last_seen_tick = T;
    } else {
      creature.active = false;
      creature.threat_level = p >= 0.6f    ? CreatureThreatLevel::Rising
                              : p >= 0.38f ? CreatureThreatLevel::Whispered
                                           : CreatureThreatLevel::Dormant;
    }
    // Only a rise to Rising or above is told; a fall (a card lowered the
    // pressure) is not.
    if (creature.threat_level <= old || !is_risen(creature.threat_level)) continue;
    const std::string name(creature_display_name(creature.creature_key));
    std::string body;
    // Only the three risen levels get here, so the default branch is Calamity.
    switch (creature.threat_level) {
      case CreatureThreatLevel::Rising:
        body = "Scouts report the " + name + " gathering momentum, and village nerves begin to fray.";
        break;
      case CreatureThreatLevel::Active:
        body = "The " + name + " has entered open conflict and now shapes daily life across the island.";
        break;
      default:
        body = "The " + name + " has reached calamity force, warping weather, morale, and settlement plans.";
        break;
    }
    // The event is tied to the active village under the most strain, the later one on a tie. With
    // no active village it carries none.
    std::optional<std::uint64_t> village;
    float worst = 0.0f;
    for (const VillageRecord &v : world.villages) {
      if (v.settlement_state != "active") continue;
      const float strain = 0.45f * v.unrest + 0.55f * v.danger;
      if (!village || strain >= worst) {
        village = v.id;
        worst = strain;
      }
    }
    pending_events.push_back(RuntimeEvent{T, "creature", name + " reaches " + std::string(level_name(creature.threat_level)),
                                          std::move(body), std::nullopt, village});
  }

  for (const auto &[threat_id, weight] : threat_responses) {
    for (ThreatEncounter &e : world.threat_encounters) {
      if (!e.active || e.id != threat_id) continue;
      // Weight 3 takes off 0.24, so an encounter at 0.3 drops to 0.06 and ends. An id without an
      // active encounter has no effect.
      e.intensity = clamp_f(e.intensity - static_cast<float>(weight) * 0.08f, 0.0f, 1.0f);
      if (e.intensity <= 0.08f) {
        e.active = false;
        pending_events.push_back(RuntimeEvent{T, "combat", "Defenders drove a threat away",
                                              with_spaces(e.creature_key, '_') +
                                                  " was pushed back from the settlement edge.",
                                              std::nullopt, e.village_id});
      }
      break;
    }
  }
}

// Lets the strongest risen creature threaten at most one village per call. Each village is scored,
// the best one is charged budget and given a cooldown, and the encounter is placed from that
// village's plan.
void spawn_threat_for_village(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t T = world.clock.tick_count;
  // Villages that already have an active encounter are passed over, so two do not pile up on one
  // village through this function.
  std::vector<std::uint64_t> threatened;
  for (const ThreatEncounter &e : world.threat_encounters) {
    if (e.active && e.village_id) threatened.push_back(*e.village_id);
  }
  const Creature *lead = nullptr;
  for (const Creature &c : world.creatures) {
    // On equal pressure the later creature leads.
    if (is_risen(c.threat_level) && (lead == nullptr || c.pressure >= lead->pressure)) lead = &c;
  }
  if (lead == nullptr) return;
  const float p = lead->pressure;
  const std::string key = lead->creature_key;
  // A lead creature under high pressure needs less saved-up budget to strike.
  const float threshold = p >= 0.72f ? 0.26f : 0.38f;

  struct Choice {
    std::size_t index;
    float score;
    float intensity;
  };
  std::optional<Choice> chosen;
  for (std::size_t i = 0; i < world.villages.size(); ++i) {
    const VillageRecord &v = world.villages[i];
    if (v.settlement_state != "active" || v.population == 0 || v.threat_spawn_cooldown_ticks != 0) continue;
    if (std::find(threatened.begin(), threatened.end(), v.id) != threatened.end()) continue;
    // The budget rules a village out before its ground is searched.
    const float budget = v.threat_spawn_budget;
    if (budget < threshold) continue;
    // Stands in for the ground score when the village has no plan. With a plan but no target, 0.24
    // is used, and a target scoring under 0.22 rules the village out.
    float e = 0.3f;
    if (const VillagePlan *plan = village_plan(world, v.id)) {
      const std::optional<CreatureTarget> target = pick_creature_target(world, *plan, key);
      if (target && target->score < 0.22f) continue;
      e = target ? target->score : 0.24f;
    }
    const float m = clamp_f(0.24f * v.danger + 0.56f * p + 0.2f * v.unrest - 0.14f * v.structure_effects.guard_coverage -
                                0.1f * v.organization,
                            0.0f, 1.0f);
    const float chance = (0.5f * e + 0.72f) * m;
    // The chance is compared with a bar, not rolled. With e = 0.5, m = 0.6 and budget 0.5 it is
    // 0.97 x 0.6 = 0.582 against 0.44 - 0.07 = 0.37, so the village passes with a score of about
    // 0.546.
    if (chance < clamp_f(0.44f - 0.14f * budget, 0.3f, 0.62f)) continue;
    const float score = 0.56f * chance + 0.28f * budget + 0.16f * e;
    if (!chosen || score > chosen->score) {
      chosen = Choice{i, score, clamp_f(0.12f * e + 0.22f * chance + 0.66f * p, 0.0f, 1.0f)};
    }
  }

  if (chosen) {
    const std::uint64_t v_id = world.villages[chosen->index].id;
    if (const VillagePlan *plan = village_plan(world, v_id)) {
      GridPoint tile;
      // Applies when the search finds no target; a target scoring 0.36 would give about the same
      // factor.
      float factor = 0.92639995f;
      // Nothing the search reads has changed since the scoring loop, so it finds the same tile
      // again.
      if (const std::optional<CreatureTarget> target = pick_creature_target(world, *plan, key)) {
        tile = GridPoint{target->x, target->y};
        factor = 0.84f + 0.24f * target->score;
      } else if (const auto centre = structure_center_by_kinds(plan->structures, {"gate", "watch-post"})) {
        tile = GridPoint{clamp_i32(static_cast<std::int64_t>(centre->x) + 2, 1, 126),
                         clamp_i32(static_cast<std::int64_t>(centre->y) + 1, 1, 78)};
      } else {
        tile = GridPoint{sat_add_i32(plan->site.core_x, 6), sat_add_i32(plan->site.core_y, 4)};
      }
      ThreatEncounter encounter;
      encounter.village_id = v_id;
      // advance_creatures matches responses against this id. It tells encounters apart by
      // creature, village and tick.
      encounter.id = "threat-" + key + "-" + std::to_string(v_id) + "-" + std::to_string(T);
      encounter.creature_key = key;
      encounter.tile_x = tile.x;
      encounter.tile_y = tile.y;
      encounter.intensity = clamp_f(chosen->intensity * factor, 0.0f, 1.0f);
      encounter.age_ticks = 0;
      encounter.active = true;
      world.threat_encounters.push_back(std::move(encounter));
    }
    for (VillageRecord &v : world.villages) {
      if (v.id != v_id) continue;
      const float budget = v.threat_spawn_budget;
      v.threat_spawn_budget = max_f(budget - 0.68f, 0.0f);
      // Weak organization and guard cover lengthen the pause: organization 0.5 and coverage 0.25
      // give 9 + 3 + 3 = 15 ticks. With both between 0 and 1 the sum stays within 9 to 19.
      const std::uint32_t cooldown = 9 + saturating_cast<std::uint32_t>((1.0f - v.organization) * 6.0f) +
                                     saturating_cast<std::uint32_t>((1.0f - v.structure_effects.guard_coverage) * 4.0f);
      v.threat_spawn_cooldown_ticks = std::min<std::uint32_t>(cooldown, 26);
      break;
    }
    pending_events.push_back(RuntimeEvent{T, "creature", "A perimeter threat appears",
                                          with_spaces(key, '_') + " was sighted near the settlement edge (trigger " +
                                              two_decimals(chosen->score) + ").",
                                          std::nullopt, v_id});
  }

  // The early return above means this rumour is told only while some creature has risen, whether
  // or not a village was chosen.
  if (T % 12 == 0) {
    pending_events.push_back(RuntimeEvent{T, "creature", "The island feels watched",
                                          "Rumors spread that something old is stirring beyond the walls.", std::nullopt,
                                          world.villages.empty() ? std::nullopt
                                                                 : std::optional<std::uint64_t>(world.villages[0].id)});
  }
}

// First runs the periodic effects on terrain and building sites, then sums the lasting strain per
// village. The impacts are returned, not applied to the villages here.
ThreatImpacts creature_attacks(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t T = world.clock.tick_count;
  std::vector<ThreatEncounter> active;
  for (const ThreatEncounter &e : world.threat_encounters) {
    if (e.active) active.push_back(e);
  }
  for (const ThreatEncounter &e : active) {
    // The three effects keep separate rhythms and coincide on ticks divisible by 132.
    if (T % 3 == 0 && world.terrain_mask && world.terrain_fields) scar_terrain(world, e);
    if (T % 4 == 0 && e.village_id) wreck_scaffolding(world, e, pending_events);
    if (T % 11 == 0) {
      pending_events.push_back(RuntimeEvent{
          T, "creature", std::string(creature_display_name(e.creature_key)) + " warps the frontier",
          with_spaces(e.creature_key, '_') + " distorts terrain near " + std::to_string(e.tile_x) + "," +
              std::to_string(e.tile_y) + " and strains nearby works.",
          std::nullopt, e.village_id});
    }
  }

  ThreatImpacts impacts;
  for (const ThreatEncounter &e : world.threat_encounters) {
    if (!e.active || !e.village_id) continue;
    const float t = e.intensity * 0.06f;
    const CreatureProfile profile = creature_profile(e.creature_key);
    // The first encounter of a village creates its entry and further ones add to it, so a village
    // without active encounters has no entry.
    ThreatImpact &impact = impacts[*e.village_id];
    // At intensity 0.5 t is 0.03, so a profile danger of 0.8 adds 0.024 danger and 0.42 x 0.024,
    // about 0.01, unrest. Morale and food security are negative changes, the rest positive.
    impact.danger += profile.danger * t;
    impact.morale -= 0.65f * profile.morale * t;
    impact.food_security -= 0.48f * profile.food * t;
    impact.unrest += 0.42f * profile.danger * t;
    impact.wear += 0.55f * profile.wear * t;
  }
  return impacts;
}

}  // namespace vc::game
