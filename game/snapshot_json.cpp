#include "game/snapshot_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vc::game {

namespace {

// Output cursor over the caller's string. The string is grown ahead of the
// cursor in steps of at most kStep bytes and cut to the written length by
// `finish`, so that each piece is one bounds check and a copy instead of a
// string append. Growing within the reserved capacity only zero-fills the
// step (which the writer then overwrites while it is still in cache); past
// the capacity the string reallocates, doubling.
class Out {
 public:
  static constexpr std::size_t kStep = 64 * 1024;

  // `headroom`: bytes made writable at once (at most kStep).
  Out(std::string &text, std::size_t headroom) : s_(text) {
    const std::size_t used = s_.size();
    s_.resize(used + std::clamp<std::size_t>(headroom, 64, kStep));
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }
  // At least n writable bytes at the cursor.
  char *room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
    return p_;
  }
  void advance_to(char *p) { p_ = p; }
  void lit(std::string_view text) {
    char *d = room(text.size());
    std::memcpy(d, text.data(), text.size());
    p_ = d + text.size();
  }
  void byte(char c) {
    room(1);
    *p_++ = c;
  }
  void finish() { s_.resize(static_cast<std::size_t>(p_ - s_.data())); }

  void f32(float value);
  void str(std::string_view text);

 private:
  void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - s_.data());
    s_.resize(used + n + std::min(kStep, std::max<std::size_t>(used, 64)));
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }

  std::string &s_;
  char *p_ = nullptr;
  char *end_ = nullptr;
};

void Out::f32(float value) {
  if (!std::isfinite(value)) {
    lit("null");
    return;
  }
  if (value == 0.0f) {
    lit(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx.
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char *p = sci;
  const char *end = res.ptr;
  // Sign, at most 9 digits, a point, up to 18 padding zeros and ".0", or
  // the exponent form: 32 bytes always suffice.
  char *d = room(40);
  if (*p == '-') {
    *d++ = '-';
    ++p;
  }
  char digits[16];
  int n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, e);
  if (e >= -6 && e <= 12) {
    if (e >= n - 1) {
      d = std::copy(digits, digits + n, d);
      d = std::fill_n(d, e - n + 1, '0');
      *d++ = '.';
      *d++ = '0';
    } else if (e >= 0) {
      d = std::copy(digits, digits + e + 1, d);
      *d++ = '.';
      d = std::copy(digits + e + 1, digits + n, d);
    } else {
      *d++ = '0';
      *d++ = '.';
      d = std::fill_n(d, -e - 1, '0');
      d = std::copy(digits, digits + n, d);
    }
  } else {
    *d++ = digits[0];
    if (n > 1) {
      *d++ = '.';
      d = std::copy(digits + 1, digits + n, d);
    }
    *d++ = 'e';
    *d++ = e < 0 ? '-' : '+';
    d = std::to_chars(d, d + 8, e < 0 ? -e : e).ptr;
  }
  advance_to(d);
}

// Bytes that need an escape: the control characters, '"' and '\\'.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// Sixteen bytes at a time (SSE2 on x86-64, NEON on ARM, plain words
// elsewhere).
constexpr std::size_t kBlock = 16;
using Block = unsigned char __attribute__((vector_size(kBlock)));

// The offset of the first byte of the 16 at `s` that needs an escape, or
// kBlock when none does.
inline std::size_t first_escape_in_block(const char *s) {
  Block b;
  std::memcpy(&b, s, kBlock);
  const auto hit = (b < 0x20) | (b == '"') | (b == '\\');
  std::uint64_t half[2];
  static_assert(sizeof hit == sizeof half);
  std::memcpy(half, &hit, sizeof half);
  if ((half[0] | half[1]) == 0) return kBlock;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return half[0] != 0 ? static_cast<std::size_t>(__builtin_ctzll(half[0]) / 8)
                      : 8 + static_cast<std::size_t>(__builtin_ctzll(half[1]) / 8);
#else
  return half[0] != 0 ? static_cast<std::size_t>(__builtin_clzll(half[0]) / 8)
                      : 8 + static_cast<std::size_t>(__builtin_clzll(half[1]) / 8);
#endif
}

// Plain bytes are copied a block at a time: each block is stored whole
// (room holds a block of slack past the text) and the cursor then moves
// past its plain bytes only; the last bytes, fewer than a block, one by one.
void Out::str(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char *s = text.data();
  const char *const end = s + text.size();
  char *d = room(text.size() + 2 + kBlock);
  *d++ = '"';
  for (;;) {
    while (static_cast<std::size_t>(end - s) >= kBlock) {
      const std::size_t plain = first_escape_in_block(s);
      std::memcpy(d, s, kBlock);
      s += plain;
      d += plain;
      if (plain != kBlock) break;
    }
    while (s < end && !kNeedsEscape[static_cast<unsigned char>(*s)]) *d++ = *s++;
    if (s == end) break;
    // *s needs an escape: room for it (at most 6 bytes) and for the rest.
    const auto c = static_cast<unsigned char>(*s++);
    advance_to(d);
    d = room(6 + static_cast<std::size_t>(end - s) + 1 + kBlock);
    *d++ = '\\';
    switch (c) {
      case '"': *d++ = '"'; break;
      case '\\': *d++ = '\\'; break;
      case '\b': *d++ = 'b'; break;
      case '\f': *d++ = 'f'; break;
      case '\n': *d++ = 'n'; break;
      case '\r': *d++ = 'r'; break;
      case '\t': *d++ = 't'; break;
      default:
        *d++ = 'u';
        *d++ = '0';
        *d++ = '0';
        *d++ = kHex[c >> 4];
        *d++ = kHex[c & 15];
    }
  }
  *d++ = '"';
  advance_to(d);
}

template <class I>
void put_integer(Out &o, I v) {
  char *d = o.room(24);
  o.advance_to(std::to_chars(d, d + 24, v).ptr);
}

void put(Out &o, std::uint64_t v) { put_integer(o, v); }
void put(Out &o, std::uint32_t v) { put_integer(o, v); }
void put(Out &o, std::uint16_t v) { put_integer(o, v); }
void put(Out &o, std::uint8_t v) { put_integer(o, static_cast<unsigned>(v)); }
void put(Out &o, std::int32_t v) { put_integer(o, v); }
void put(Out &o, float v) { o.f32(v); }
void put(Out &o, bool v) { o.lit(v ? "true" : "false"); }
void put(Out &o, const std::string &v) { o.str(v); }

template <class E>
  requires std::is_enum_v<E>
void put(Out &o, E v) {
  o.str(json_name(v));
}

template <class T>
void put(Out &o, const std::optional<T> &v);
template <class T>
void put(Out &o, const std::vector<T> &v);
template <class T>
void put(Out &o, const SharedList<T> &v);

// Members of one record: `key` writes the separator and "name":.
class Obj {
 public:
  explicit Obj(Out &o) : o_(o) { o_.byte('{'); }
  template <class T>
  Obj &field(std::string_view key, const T &value) {
    char *d = o_.room(key.size() + 4);
    if (!first_) *d++ = ',';
    first_ = false;
    *d++ = '"';
    std::memcpy(d, key.data(), key.size());
    d += key.size();
    *d++ = '"';
    *d++ = ':';
    o_.advance_to(d);
    put(o_, value);
    return *this;
  }
  void end() { o_.byte('}'); }

 private:
  Out &o_;
  bool first_ = true;
};

void put(Out &o, const GridPoint &v) { Obj(o).field("x", v.x).field("y", v.y).end(); }

void put(Out &o, const GameClock &v) {
  Obj(o)
      .field("tickCount", v.tick_count)
      .field("elapsedMs", v.elapsed_ms)
      .field("day", v.day)
      .field("seasonIndex", v.season_index)
      .field("hourOfDay", v.hour_of_day)
      .end();
}

void put(Out &o, const CardSnapshot &v) {
  Obj(o)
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

void put(Out &o, const CardRefill &v) {
  Obj(o).field("chargeMs", v.charge_ms).field("intervalMs", v.interval_ms).field("capMs", v.cap_ms).end();
}

void put(Out &o, const CardMeta &v) { Obj(o).field("handSizeMax", v.hand_size_max).end(); }

void put(Out &o, const CardOutcome &v) {
  Obj(o)
      .field("cardInstanceId", v.card_instance_id)
      .field("actionKey", v.action_key)
      .field("title", v.title)
      .field("result", v.result)
      .field("detail", v.detail)
      .field("consumed", v.consumed)
      .field("tick", v.tick)
      .end();
}

void put(Out &o, const McOperation &v) {
  Obj(o)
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

template <class E>
void put_grid(Out &o, std::int32_t cols, std::int32_t rows, const std::vector<E> &tiles) {
  Obj obj(o);
  obj.field("cols", cols).field("rows", rows);
  o.lit(",\"tiles\":[");
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // Tile and biome names need no escaping.
    const std::string_view name = json_name(tiles[i]);
    char *d = o.room(name.size() + 3);
    if (i != 0) *d++ = ',';
    *d++ = '"';
    std::memcpy(d, name.data(), name.size());
    d += name.size();
    *d++ = '"';
    o.advance_to(d);
  }
  o.byte(']');
  obj.end();
}

void put(Out &o, const TerrainMask &v) { put_grid(o, v.cols, v.rows, v.tiles); }
void put(Out &o, const BiomeMask &v) { put_grid(o, v.cols, v.rows, v.tiles); }

void put(Out &o, const TerrainCellDelta &v) {
  Obj(o)
      .field("index", v.index)
      .field("class", v.tile_class)
      .field("moisture", v.moisture)
      .field("heat", v.heat)
      .field("fertility", v.fertility)
      .field("stability", v.stability)
      .end();
}

void put(Out &o, const TerrainDelta &v) {
  Obj(o).field("revision", v.revision).field("changedCells", v.changed_cells).end();
}

void put(Out &o, const VillageStockpile &v) {
  Obj(o)
      .field("wood", v.wood)
      .field("stone", v.stone)
      .field("ore", v.ore)
      .field("fiber", v.fiber)
      .field("herbs", v.herbs)
      .field("essence", v.essence)
      .end();
}

void put(Out &o, const VillageFoodSystem &v) {
  Obj(o)
      .field("cropType", v.crop_type)
      .field("cropGrowth", v.crop_growth)
      .field("harvestReadiness", v.harvest_readiness)
      .field("preservedFood", v.preserved_food)
      .field("rationingPolicy", v.rationing_policy)
      .field("kitchenOutput", v.kitchen_output)
      .field("smokehouseOutput", v.smokehouse_output)
      .end();
}

void put(Out &o, const VillageLivestock &v) {
  Obj(o)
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

void put(Out &o, const VillageStructureEffects &v) {
  Obj(o)
      .field("granaryCapacity", v.granary_capacity)
      .field("wellAccess", v.well_access)
      .field("kilnEfficiency", v.kiln_efficiency)
      .field("toolEfficiency", v.tool_efficiency)
      .field("guardCoverage", v.guard_coverage)
      .field("kitchenCapacity", v.kitchen_capacity)
      .field("smokehouseCapacity", v.smokehouse_capacity)
      .end();
}

void put(Out &o, const VillageSnapshot &v) {
  Obj(o)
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

void put(Out &o, const HouseholdSnapshot &v) {
  Obj(o)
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

void put(Out &o, const PlanSite &v) {
  Obj(o)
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

void put(Out &o, const PlanStructure &v) {
  Obj(o)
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

void put(Out &o, const PlanZone &v) {
  Obj(o).field("kind", v.kind).field("cells", v.cells).field("outline", v.outline).end();
}

void put(Out &o, const PlanSummary &v) {
  Obj(o)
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

void put(Out &o, const VillagePlan &v) {
  Obj(o)
      .field("site", v.site)
      .field("structures", v.structures)
      .field("zones", v.zones)
      .field("laneTiles", v.lane_tiles)
      .field("summary", v.summary)
      .end();
}

void put(Out &o, const VillagerNeeds &v) {
  Obj(o)
      .field("hunger", v.hunger)
      .field("rest", v.rest)
      .field("safety", v.safety)
      .field("belonging", v.belonging)
      .field("purpose", v.purpose)
      .field("comfort", v.comfort)
      .end();
}

void put(Out &o, const VillagerSkills &v) {
  Obj(o)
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

void put(Out &o, const VillagerBondSnapshot &v) {
  Obj(o)
      .field("villagerId", v.villager_id)
      .field("kind", v.kind)
      .field("trust", v.trust)
      .field("grievance", v.grievance)
      .field("status", v.status)
      .end();
}

void put(Out &o, const VillagerSnapshot &v) {
  Obj(o)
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

void put(Out &o, const EcologyEntry &v) {
  Obj(o)
      .field("speciesKey", v.species_key)
      .field("current", v.current)
      .field("carryingCapacity", v.carrying_capacity)
      .field("huntedRecently", v.hunted_recently)
      .field("reproductionPressure", v.reproduction_pressure)
      .end();
}

void put(Out &o, const AnimalHerd &v) {
  Obj(o)
      .field("id", v.id)
      .field("speciesKey", v.species_key)
      .field("tileX", v.tile_x)
      .field("tileY", v.tile_y)
      .field("population", v.population)
      .field("behaviorState", v.behavior_state)
      .field("villageId", v.village_id)
      .end();
}

void put(Out &o, const ResourceNode &v) {
  Obj(o)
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

void put(Out &o, const Creature &v) {
  Obj(o)
      .field("creatureKey", v.creature_key)
      .field("threatLevel", v.threat_level)
      .field("lastSeenTick", v.last_seen_tick)
      .field("active", v.active)
      .field("pressure", v.pressure)
      .end();
}

void put(Out &o, const ThreatEncounter &v) {
  Obj(o)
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

void put(Out &o, const Boat &v) {
  Obj(o)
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

void put(Out &o, const ConstructionSite &v) {
  Obj(o)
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

void put(Out &o, const RuntimeEvent &v) {
  Obj(o)
      .field("tick", v.tick)
      .field("category", v.category)
      .field("title", v.title)
      .field("body", v.body)
      .field("villagerId", v.villager_id)
      .field("villageId", v.village_id)
      .end();
}

void put(Out &o, const VillagerLifeEntry &v) {
  Obj(o)
      .field("tick", v.tick)
      .field("category", v.category)
      .field("domain", v.domain)
      .field("severity", v.severity)
      .field("title", v.title)
      .field("body", v.body)
      .end();
}

// Journal entries keep their texts on the heap, scattered: fetching the
// texts of an entry a few places ahead hides the wait for memory.
void put(Out &o, const SharedList<VillagerLifeEntry> &entries) {
  constexpr std::size_t kAhead = 4;
  const std::size_t n = entries.size();
  o.byte('[');
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const VillagerLifeEntry &next = entries[i + kAhead];
      __builtin_prefetch(next.title.data());
      __builtin_prefetch(next.body.data());
    }
    if (i != 0) o.byte(',');
    put(o, entries[i]);
  }
  o.byte(']');
}

void put(Out &o, const VillagerLifeJournal &v) {
  Obj(o).field("villagerId", v.villager_id).field("entries", v.entries).end();
}

void put(Out &o, const DiplomaticRelation &v) {
  Obj(o)
      .field("sourceVillageId", v.source_village_id)
      .field("targetVillageId", v.target_village_id)
      .field("stance", v.stance)
      .field("trust", v.trust)
      .field("tradeIntensity", v.trade_intensity)
      .field("openRoute", v.open_route)
      .field("lastTradeTick", v.last_trade_tick)
      .end();
}

void put(Out &o, const HousingUsage &v) {
  Obj(o)
      .field("totalHouses", v.total_houses)
      .field("occupiedHouses", v.occupied_houses)
      .field("emptyHouses", v.empty_houses)
      .field("householdsWithHome", v.households_with_home)
      .field("overcrowdedHouseholds", v.overcrowded_households)
      .field("homelessHouseholds", v.homeless_households)
      .field("shelterQualityScore", v.shelter_quality_score)
      .end();
}

void put(Out &o, const StructureUsage &v) {
  Obj(o).field("kind", v.kind).field("total", v.total).field("activeAssignments", v.active_assignments).end();
}

void put(Out &o, const GameRuntimeSnapshot &v) {
  Obj(o)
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

template <class T>
void put(Out &o, const std::optional<T> &v) {
  if (v) {
    put(o, *v);
  } else {
    o.lit("null");
  }
}

template <class T>
void put(Out &o, const std::vector<T> &v) {
  o.byte('[');
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i != 0) o.byte(',');
    put(o, v[i]);
  }
  o.byte(']');
}

template <class T>
void put(Out &o, const SharedList<T> &v) {
  put(o, v.items());
}

// A quick estimate of the JSON size from the list lengths and the longest
// texts, so that the buffer is grown once up front instead of doubling its
// way up (each doubling touches and copies fresh memory).
std::size_t estimated_json_size(const GameRuntimeSnapshot &v) {
  std::size_t n = 2048;
  if (v.terrain_mask) n += v.terrain_mask->tiles.size() * 14;
  if (v.biome_mask) n += v.biome_mask->tiles.size() * 12;
  if (v.terrain_delta) n += v.terrain_delta->changed_cells.size() * 110;
  n += v.card_hand.size() * 400 + v.mc_operations.size() * 300;
  n += v.villages.size() * 1200 + v.households.size() * 220;
  for (const VillagePlan &plan : v.village_plans) {
    n += 400 + plan.structures.size() * 200 + plan.lane_tiles.size() * 16;
    for (const PlanZone &zone : plan.zones) n += 64 + (zone.cells.size() + zone.outline.size()) * 16;
  }
  for (const VillagerSnapshot &villager : v.villagers) n += 2300 + villager.top_bonds.size() * 90;
  n += (v.ecology.size() + v.animals.size() + v.resource_nodes.size() + v.creatures.size()) * 200;
  n += (v.threat_encounters.size() + v.boats.size() + v.construction_sites.size()) * 300;
  for (const RuntimeEvent &e : v.recent_events) n += 100 + e.title.size() + e.body.size() + e.category.size();
  for (const VillagerLifeJournal &journal : v.villager_life_journals) {
    n += 40;
    for (const VillagerLifeEntry &e : journal.entries) {
      n += 80 + e.category.size() + e.domain.size() + e.severity.size() + e.title.size() + e.body.size();
    }
  }
  n += v.diplomatic_relations.size() * 200 + v.structure_usage.size() * 64;
  return n;
}

}  // namespace

Status write_world_snapshot(const GameRuntimeSnapshot &snapshot, std::string &out) {
  const std::size_t start = out.size();
  try {
    const std::size_t estimate = estimated_json_size(snapshot);
    out.reserve(start + estimate);
    Out o(out, estimate);
    put(o, snapshot);
    o.finish();
  } catch (const std::exception &e) {
    // Only growing the buffer can throw (bad_alloc, length_error).
    out.resize(start);
    return Error::resource_exhausted(e.what());
  }
  return {};
}

void append_json_f32(std::string &out, float value) {
  Out o(out, 64);
  o.f32(value);
  o.finish();
}

void append_json_string(std::string &out, std::string_view text) {
  Out o(out, text.size() + 2);
  o.str(text);
  o.finish();
}

Result<std::string> world_snapshot_json(const GameRuntimeSnapshot &snapshot) {
  std::string text;
  try {
    text.reserve(128);
  } catch (const std::exception &e) {
    return Error::resource_exhausted(e.what());
  }
  VC_TRY_STATUS(write_world_snapshot(snapshot, text));
  return text;
}

}  // namespace vc::game
