/*
 * Flattens the live world into one self-contained snapshot of display-ready values. The build
 * first indexes households, village leaders and living villagers, since the later steps look
 * people up by id in those indexes. Villages, households and villagers are then turned into view
 * records one by one, with labels, roles and scores worked out from each villager's raw numbers,
 * while other world state is copied across unchanged. A last pass joins households and village
 * plans to count housing and structure use. The indexes borrow from the world, so it must not
 * change while a snapshot is being built.
 */
#include "game/projection.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "game/geometry.h"
#include "game/numeric.h"
#include "game/structures.h"

namespace vc::game {
namespace {

// Kinds a household can live in; "homestead-hut" has places though it is
// not a housing kind of the planner.
bool is_dwelling_kind(std::string_view kind) { return is_housing_kind(kind) || kind == "homestead-hut"; }

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295, where a plain cast would
// give 705,032,704.
std::uint32_t count_u32(std::uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n); }

struct PointHash {
  std::size_t operator()(const GridPoint &p) const noexcept {
    // Packs x into the high 32 bits and y into the low 32. Both go through uint32_t first, because
    // a negative y widened directly would sign-extend and overwrite the x half. For example, (-1,
    // 2) becomes 0xFFFFFFFF00000002.
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) |
                                      static_cast<std::uint32_t>(p.y));
  }
};

struct Lookups {
  // Points at elements of the world's own household list, so an entry is valid only while that
  // list is neither resized nor destroyed.
  std::unordered_map<std::uint64_t, const Household *> households_by_id;
  // Village id to its leader (which may be absent).
  std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> village_leaders;
};

// Copies field by field; the one value worked out here is the household count, taken from the
// length of the village's id list.
VillageSnapshot village_view(const VillageRecord &v) {
  VillageSnapshot s;
  s.id = v.id;
  s.name = v.name;
  s.role = v.role;
  s.settlement_kind = v.settlement_kind;
  s.settlement_state = v.settlement_state;
  s.is_claimable = v.is_claimable;
  s.island_hint = v.island_hint;
  s.population = v.population;
  s.household_count = v.household_ids.size();
  s.morale = v.morale;
  s.food_security = v.food_security;
  s.danger = v.danger;
  s.structure_count = v.structure_count;
  s.food_stock = v.food_stock;
  s.cooked_food = v.cooked_food;
  s.fire_heat = v.fire_heat;
  s.stockpile = v.stockpile;
  s.food_system = v.food_system;
  s.livestock = v.livestock;
  s.structure_effects = v.structure_effects;
  s.leader_villager_id = v.leader_villager_id;
  s.leadership_legitimacy = v.leadership_legitimacy;
  s.unrest = v.unrest;
  s.organization = v.organization;
  s.threat_spawn_cooldown_ticks = v.threat_spawn_cooldown_ticks;
  s.threat_spawn_budget = v.threat_spawn_budget;
  return s;
}

HouseholdSnapshot household_view(const Household &h) {
  // The initializer is positional, so its order must follow the member order of HouseholdSnapshot.
  // Swapping two neighbouring numbers of the same type would still compile. The size counts every
  // listed member, living or dead, unlike the housing pass, which counts only the living.
  return HouseholdSnapshot{h.id,
                           h.village_id,
                           h.member_ids.size(),
                           h.head_villager_id,
                           h.political_weight,
                           h.food_security,
                           h.loyalty_to_leader,
                           h.grievance,
                           h.prestige,
                           h.security};
}

std::string state_label(const Villager &v) {
  if (!v.alive()) return "dead";
  if (v.needs.hunger > 0.9f) return "starving";
  if (v.health.sickness > 0.82f) return "sick";
  if (v.needs.rest > 0.82f) return "exhausted";
  if (v.memory.suspicion > 0.72f) return "suspicious";
  return ascii_lower(display_name(v.role.work_focus));
}

std::string mood_label(const Villager &v) {
  if (!v.alive()) return "gone";
  if (v.stress >= 0.82f) return "overloaded";
  if (v.memory.hope >= 0.72f && v.memory.trauma <= 0.24f) return "hopeful";
  if (v.memory.trauma >= 0.72f) return "shaken";
  if (v.needs.safety <= 0.32f) return "fearful";
  if (v.memory.suspicion >= 0.76f) return "fearful";
  if (v.needs.purpose >= 0.68f && v.needs.belonging >= 0.56f) return "steady";
  return "strained";
}

// The current condition outranks character: an unstable mental state, then combat, are reported
// before any personality trait is read. Among traits the earlier test wins, so violence 0.8 with
// paranoia 0.9 gives "aggressive" rather than "watchful".
std::string behavior_label(const Villager &v) {
  const VillagerPersonality &p = v.personality;
  if (!v.alive()) return "none";
  if (v.mental_state != MentalState::Stable) return ascii_lower(display_name(v.mental_state));
  if (v.status_flags.in_combat) return "aggressive";
  if (p.violence >= 0.78f) return "aggressive";
  if (p.paranoia >= 0.76f) return "watchful";
  if (v.memory.suspicion >= 0.76f) return "watchful";
  if (p.diligence >= 0.70f && p.loyalty >= 0.60f) return "steadfast";
  if (p.ambition >= 0.72f) return "opportunist";
  if (p.greed >= 0.72f) return "opportunist";
  if (p.kindness >= 0.70f) return "caregiver";
  return "adaptive";
}

// Whether the villager counts as loyal to its village's leader.
bool loyal_to_leader(const Villager &v, const std::optional<std::uint64_t> &leader, const Household *household) {
  // Without a leader nobody is loyal, and a leader is always loyal to itself whatever its scores.
  if (!leader) return false;
  if (*leader == v.id) return true;
  // General loyalty is only the fallback for villagers with no relationship to the leader. A
  // relationship replaces this value rather than adding to it, and only the first matching one is
  // used.
  float base = 0.35f * v.personality.loyalty;
  for (const VillagerRelationship &r : v.relationships) {
    if (r.villager_id == *leader) {
      base = 0.55f * r.respect + 0.30f * r.trust - 0.25f * r.grievance;
      break;
    }
  }
  // Without a household this term is zero. Example with no relationship to the leader: personal
  // loyalty 0.8 gives 0.28, household loyalty 0.6 and grievance 0.1 give 0.39 - 0.02 = 0.37, and
  // the sum 0.65 passes the 0.52 limit.
  const float household_term =
      household != nullptr ? 0.65f * household->loyalty_to_leader - 0.20f * household->grievance : 0.0f;
  return base + household_term >= 0.52f;
}

// Loyalty matters only once the leader, enforcer and caregiver tests have failed. It then splits
// the politically active into organizer and agitator, and the rest into loyalist and villager.
// Either politics skill of at least 0.56 or a politics focus makes a villager politically active.
std::string social_role(const Villager &v, bool is_leader, bool loyal) {
  if (is_leader) return "leader";
  const WorkFocus focus = v.role.work_focus;
  if (focus == WorkFocus::Guarding || v.skills.combat >= 0.62f) return "enforcer";
  if (focus == WorkFocus::Repair || v.personality.kindness >= 0.70f) return "caregiver";
  if (v.skills.politics < 0.56f && focus != WorkFocus::Politics) return loyal ? "loyalist" : "villager";
  return loyal ? "organizer" : "agitator";
}

float influence(const Villager &v, bool is_leader, const Household *household) {
  // A villager without a household gets the same 0.0736 as one whose household has prestige 0.32
  // (0.16 x 0.32 = 0.0512) and political weight 0.28 (0.08 x 0.28 = 0.0224).
  const float household_term =
      household != nullptr ? 0.16f * household->prestige + 0.08f * household->political_weight : 0.0512f + 0.0224f;
  float x = 0.32f * v.skills.politics + 0.12f * v.personality.bravery + 0.10f * v.personality.loyalty +
            0.08f * v.personality.diligence + 0.08f * v.needs.belonging + 0.06f * v.needs.purpose + household_term;
  if (is_leader) x = x + 0.18f;
  x = x - 0.06f * v.memory.trauma - 0.06f * v.needs.hunger;
  // Clamping comes last, so the leader bonus and the deductions for trauma and hunger act on the
  // unclamped sum.
  return clamp01(x);
}

std::vector<VillagerBondSnapshot> top_bonds(const Villager &v) {
  // Sorts indexes rather than the relationships, which leaves the villager untouched and lets the
  // scores stay in a parallel array addressed by the same index.
  std::vector<std::size_t> order(v.relationships.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<float> score(v.relationships.size());
  for (std::size_t i = 0; i < v.relationships.size(); ++i) {
    const VillagerRelationship &r = v.relationships[i];
    score[i] = r.trust + r.respect - r.grievance - r.rivalry;
  }
  // The stable sort keeps equally scored bonds in relationship order, so ties at the cut-off of
  // five resolve the same way each time.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
  std::vector<VillagerBondSnapshot> bonds;
  for (std::size_t i = 0; i < order.size() && i < 5; ++i) {
    const VillagerRelationship &r = v.relationships[order[i]];
    bonds.push_back({r.villager_id, ascii_lower(display_name(r.kind)), r.trust, r.grievance,
                     ascii_lower(display_name(r.status))});
  }
  return bonds;
}

VillagerSnapshot villager_view(const Villager &v, const Lookups &lookups,
                               const std::optional<std::uint64_t> &active_player) {
  // Stays null when the villager's household id is unknown; the loyalty and influence formulas
  // both accept that.
  const Household *household = nullptr;
  if (const auto h = lookups.households_by_id.find(v.role.household_id); h != lookups.households_by_id.end()) {
    household = h->second;
  }
  // An unknown village and a village without a leader both end up as an empty leader, and so as
  // not loyal.
  std::optional<std::uint64_t> leader;
  if (const auto l = lookups.village_leaders.find(v.role.village_id); l != lookups.village_leaders.end()) {
    leader = l->second;
  }
  const bool is_leader = leader && *leader == v.id;
  const bool loyal = loyal_to_leader(v, leader, household);

  VillagerSnapshot s;
  s.id = v.id;
  s.display_name = v.display_name();
  s.village_id = v.role.village_id;
  s.household_id = v.role.household_id;
  s.sex = v.identity.sex;
  s.life_stage = v.identity.life_stage;
  s.work_focus = v.role.work_focus;
  s.age_years = v.identity.age_years;
  s.alive = v.alive();
  s.spouse_id = v.spouse_id;
  s.partner_id = v.partner_id;
  s.marital_status = v.marriage_state;
  s.needs = v.needs;
  s.memory_tag_count = v.memory.tags.size();
  s.relationship_count = v.relationships.size();
  s.flagged_criminal = v.status_flags.flagged_criminal;
  s.flagged_cultist = v.status_flags.flagged_cultist;
  s.leadership_disposition = v.leadership_disposition;
  s.state_label = state_label(v);
  s.mood_label = mood_label(v);
  s.behavior_label = behavior_label(v);
  s.primary_job = v.role.primary_job;
  s.idle_reason = v.status_flags.idle_reason;
  s.idle_ticks = v.status_flags.idle_ticks;
  s.tile_x = v.position.tile_x;
  s.tile_y = v.position.tile_y;
  s.target_tile_x = v.position.target_tile_x;
  s.target_tile_y = v.position.target_tile_y;
  s.movement_state = ascii_lower(display_name(v.position.movement_state));
  s.activity_icon_key = v.role.activity_icon_key;
  s.in_combat = v.status_flags.in_combat;
  s.assigned_target_kind = v.role.assigned_target_kind;
  s.assigned_target_id = v.role.assigned_target_id;
  // Being under way is judged by the presence of a travel state, not by the boat id, so a villager
  // can have a boat id and still not count as travelling.
  s.is_traveling_by_boat = v.status_flags.travel_state.has_value();
  s.boat_id = v.status_flags.boat_id;
  s.travel_state = v.status_flags.travel_state;
  s.care_state = ascii_lower(display_name(v.status_flags.care_state));
  s.caregiver_id = v.status_flags.caregiver_id;
  // Converts at six ticks to the day: a countdown of 9 ticks gives 1.5 days.
  s.days_to_care_failure = static_cast<float>(v.status_flags.care_countdown_ticks) / 6.0f;
  s.personality_bravery = v.personality.bravery;
  s.personality_kindness = v.personality.kindness;
  s.personality_loyalty = v.personality.loyalty;
  s.personality_paranoia = v.personality.paranoia;
  s.personality_diligence = v.personality.diligence;
  s.personality_violence = v.personality.violence;
  s.skill_farming = v.skills.farming;
  s.skill_hunting = v.skills.hunting;
  s.skill_mining = v.skills.mining;
  s.skill_gathering = v.skills.gathering;
  s.skill_crafting = v.skills.crafting;
  s.skill_magic = v.skills.magic;
  s.skill_building = v.skills.building;
  s.skill_repairing = v.skills.repairing;
  s.skill_politics = v.skills.politics;
  s.skill_combat = v.skills.combat;
  s.equipped_weapon = v.equipped_weapon;
  s.known_magic = v.known_magic;
  s.active_spell = v.active_spell;
  s.social_role = social_role(v, is_leader, loyal);
  s.influence = influence(v, is_leader, household);
  s.loyalist_to_leader = loyal;
  s.is_leader = is_leader;
  s.is_player_controlled = active_player && *active_player == v.id;
  s.traits = v.traits;
  s.passions = v.passions;
  s.stress = v.stress;
  s.mental_state = v.mental_state;
  // The weights add up to 1.0, and safety is inverted because a low value raises the risk. Stress
  // 0.5 and trauma 0.5 with perfect health and safety 1.0 give 0.32 + 0.07 = 0.39.
  s.mental_break_risk = clamp01(0.64f * v.stress + 0.14f * v.memory.trauma + 0.08f * v.health.sickness +
                                0.06f * v.health.injury + 0.08f * (1.0f - v.needs.safety));
  s.top_bonds = top_bonds(v);
  return s;
}

void housing_and_usage(const GameWorld &world, const std::unordered_set<std::uint64_t> &alive_ids,
                       GameRuntimeSnapshot &out) {
  // Dwellings of every plan; a later duplicate id gives the kind.
  std::unordered_map<std::string_view, std::string_view> dwelling_kind_by_id;
  // Keys and values are views into strings owned by the world's plans, valid because the world is
  // not changed during this call. Structures sharing an id count as one house.
  for (const VillagePlan &plan : world.village_plans) {
    for (const PlanStructure &st : plan.structures) {
      if (is_dwelling_kind(st.kind)) dwelling_kind_by_id.insert_or_assign(st.id, st.kind);
    }
  }

  HousingUsage &h = out.housing_usage;
  h.total_houses = count_u32(dwelling_kind_by_id.size());
  std::unordered_set<std::string_view> occupied;
  float shelter_sum = 0.0f;
  std::uint64_t with_home = 0, homeless = 0, overcrowded = 0;
  for (const Household &household : world.households) {
    std::uint64_t living = 0;
    for (const std::uint64_t id : household.member_ids) {
      if (alive_ids.contains(id)) ++living;
    }
    // A household with no living members is left out entirely: it is neither housed nor homeless
    // and keeps no house occupied.
    if (living == 0) continue;
    const auto home = household.home_structure_key
                          ? dwelling_kind_by_id.find(std::string_view(*household.home_structure_key))
                          : dwelling_kind_by_id.end();
    // Covers both a household with no home key and one whose key names no known dwelling, such as
    // a structure that is not in any plan.
    if (home == dwelling_kind_by_id.end()) {
      ++homeless;
      continue;
    }
    ++with_home;
    // A set, so two households sharing a dwelling occupy one house, though each counts as a
    // household with a home and adds to the shelter sum.
    occupied.insert(home->first);
    if (housing_capacity(home->second) < living) ++overcrowded;
    shelter_sum += shelter_quality(home->second);
  }
  h.occupied_houses = count_u32(occupied.size());
  h.empty_houses = h.total_houses > h.occupied_houses ? h.total_houses - h.occupied_houses : 0;
  h.households_with_home = count_u32(with_home);
  h.homeless_households = count_u32(homeless);
  h.overcrowded_households = count_u32(overcrowded);
  // An average per housed household, not per house; the zero case avoids dividing by zero.
  h.shelter_quality_score = with_home == 0 ? 0.0f : shelter_sum / static_cast<float>(h.households_with_home);

  // Structure usage: totals per kind, the first claimant of every tile, and
  // the living villagers standing on a claimed tile.
  struct Usage {
    std::uint32_t total = 0;
    std::uint32_t active = 0;
  };
  // The claims below keep pointers to these entries while further kinds are still being inserted,
  // so the container must not move its elements. Its ordering also lists the output by kind name.
  std::map<std::string_view, Usage> usage;
  std::unordered_map<GridPoint, Usage *, PointHash> claims;
  for (const VillagePlan &plan : world.village_plans) {
    for (const PlanStructure &st : plan.structures) {
      Usage &u = usage[st.kind];
      u.total = u.total == UINT32_MAX ? u.total : u.total + 1;
      // Checking cols here skips the row loop at once for a structure with no width. One at (4, 7)
      // with 2 columns and 3 rows claims x 4 to 5 and y 7 to 9, six tiles.
      for (std::uint32_t dy = 0; dy < st.rows && st.cols > 0; ++dy) {
        for (std::uint32_t dx = 0; dx < st.cols; ++dx) {
          claims.try_emplace(GridPoint{sat_add_i32(st.tile_x, dx), sat_add_i32(st.tile_y, dy)}, &u);
        }
      }
    }
  }
  for (const Villager &v : world.villagers) {
    if (!v.alive()) continue;
    const auto claim = claims.find(GridPoint{v.position.tile_x, v.position.tile_y});
    // Counts villagers, not structures: two villagers on the same footprint add 2 to the kind's
    // active number, which can therefore exceed its total.
    if (claim != claims.end() && claim->second->active != UINT32_MAX) ++claim->second->active;
  }
  out.structure_usage.reserve(usage.size());
  // The kind is copied into an owned string because the snapshot may outlive the plans that the
  // view points into.
  for (const auto &[kind, u] : usage) out.structure_usage.push_back({std::string(kind), u.total, u.active});
}

}  // namespace

GameRuntimeSnapshot build_world_snapshot(const GameWorld &world) {
  GameRuntimeSnapshot s;
  Lookups lookups;
  lookups.households_by_id.reserve(world.households.size());
  // If an id repeats, the last household wins; the same holds for village leaders on the next
  // line.
  for (const Household &h : world.households) lookups.households_by_id.insert_or_assign(h.id, &h);
  for (const VillageRecord &v : world.villages) lookups.village_leaders.insert_or_assign(v.id, v.leader_villager_id);
  std::unordered_set<std::uint64_t> alive_ids;
  for (const Villager &v : world.villagers) {
    if (v.alive()) alive_ids.insert(v.id);
  }

  s.seed = world.seed;
  s.world_id = world.world_id;
  s.active_player_villager_id = world.active_player_villager_id;
  s.tick_count = world.clock.tick_count;
  s.elapsed_ms = world.clock.elapsed_ms;
  s.clock = world.clock;
  s.card_hand.reserve(world.card_runtime.hand.size());
  // Takes only the CardSnapshot part of each card in hand; anything else a HandCard holds stays
  // out of the snapshot.
  for (const HandCard &card : world.card_runtime.hand) s.card_hand.push_back(static_cast<const CardSnapshot &>(card));
  s.card_refill = CardRefill{world.card_runtime.charge_ms, world.card_runtime.interval_ms, world.card_runtime.cap_ms};
  s.card_meta = CardMeta{world.card_runtime.hand_size_max};
  s.last_card_outcome = world.card_runtime.last_outcome;
  s.mc_operations = world.mc_operations;
  s.terrain_mask = world.terrain_mask;
  s.terrain_revision = world.terrain_revision;
  s.terrain_delta = world.terrain_delta;
  s.biome_mask = world.biome_mask;
  s.villages.reserve(world.villages.size());
  for (const VillageRecord &v : world.villages) s.villages.push_back(village_view(v));
  s.households.reserve(world.households.size());
  for (const Household &h : world.households) s.households.push_back(household_view(h));
  s.village_plans = world.village_plans;
  s.villagers.reserve(world.villagers.size());
  for (const Villager &v : world.villagers) {
    s.villagers.push_back(villager_view(v, lookups, world.active_player_villager_id));
  }
  s.ecology = world.ecology;
  s.animals = world.animals;
  s.resource_nodes = world.resource_nodes;
  s.creatures = world.creatures;
  s.threat_encounters = world.threat_encounters;
  s.boats = world.boats;
  s.construction_sites = world.construction_sites;
  s.recent_events = world.recent_events;
  s.villager_life_journals.reserve(world.villager_life_journals.size());
  for (const auto &[id, journal] : world.villager_life_journals) s.villager_life_journals.push_back({id, journal.text()});
  s.diplomatic_relations = world.diplomatic_relations;
  // Needs the finished set of living ids, and fills the housing and structure usage fields that
  // nothing above has set.
  housing_and_usage(world, alive_ids, s);
  return s;
}

// Takes the snapshot by value and moves it into shared storage, so a caller that passes a
// temporary or moves its own avoids a deep copy. Holders share one object that they can only read
// through this pointer, and it is freed with the last of them.
std::shared_ptr<const GameRuntimeSnapshot> clone_world_snapshot(GameRuntimeSnapshot snapshot) {
  return std::make_shared<const GameRuntimeSnapshot>(std::move(snapshot));
}

}  // namespace vc::game
