/*
 * Runs one tick of care for children and adolescents: a caregiver is sought, the child ages, is
 * fed or suffers neglect, and then walks toward the caregiver. The search reads villagers as they
 * stood at the start of the step, while meals draw on shared village stores, so children updated
 * earlier eat first. A child taken in by another household is queued as a foster pair, since an
 * update changes just the child and the stores. Once the updates have filled that list,
 * apply_foster_moves changes the households in the world. Both stages add family events to the
 * pending list.
 */
#include "game/child_care.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "game/numeric.h"
#include "game/structures.h"

namespace vc::game {
namespace {

// Young villagers are the ones cared for here, and grown ones are those who may care for them.
bool is_young(LifeStage stage) { return stage == LifeStage::Child || stage == LifeStage::Adolescent; }
bool is_grown(LifeStage stage) { return stage == LifeStage::Adult || stage == LifeStage::Elder; }

bool contains(const std::vector<std::uint64_t> &ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Each limit belongs to the later stage: 12 is still a child, 13 an adolescent, 18 an adult and 55
// an elder.
LifeStage stage_for_age(std::uint32_t age_years) {
  if (age_years < 13) return LifeStage::Child;
  if (age_years < 18) return LifeStage::Adolescent;
  if (age_years < 55) return LifeStage::Adult;
  return LifeStage::Elder;
}

// The text becomes the child's primary job. The return after the switch covers a value outside the
// enum.
std::string_view care_job(CareState state) {
  switch (state) {
    case CareState::Stable: return "being nurtured";
    case CareState::Grace: return "searching for care";
    case CareState::Crisis: return "in orphan crisis";
    case CareState::Fostered: return "living with a foster family";
  }
  return "being nurtured";
}

// Changes added once per update without a caregiver, whatever the length of the step. The two
// constants below are filled by position, so they depend on this field order.
struct CareEffects {
  float hunger, sickness, comfort, belonging, fear, hope;
};
constexpr CareEffects kGraceEffects{0.008f, 0.005f, -0.015f, -0.008f, 0.005f, -0.01f};
constexpr CareEffects kCrisisEffects{0.028f, 0.02f, -0.03f, -0.018f, 0.016f, -0.025f};

// The fear value goes into the villager's trauma. Each result is clamped to 0..1, so long neglect
// stops at the limits.
void apply_effects(Villager &v, const CareEffects &e) {
  v.needs.hunger = clamp01(v.needs.hunger + e.hunger);
  v.health.sickness = clamp01(v.health.sickness + e.sickness);
  v.needs.comfort = clamp01(v.needs.comfort + e.comfort);
  v.needs.belonging = clamp01(v.needs.belonging + e.belonging);
  v.memory.trauma = clamp01(v.memory.trauma + e.fear);
  v.memory.hope = clamp01(v.memory.hope + e.hope);
}

// Fed and comforted through the caregiver: the first store that holds a
// ration feeds the child whether or not it is hungry, and the fire is kept.
void care_meal(Villager &v, const ChildCareInputs &in) {
  // Without village stores there is no meal and no fire, but the comfort at the end is still
  // given.
  if (in.survival != nullptr) {
    VillageSurvivalState &stores = *in.survival;
    // The policy scales the ration and the hunger it stills alike: at 0.5 a cooked meal costs 0.12
    // and takes away 0.13 hunger. The change in sickness is not scaled.
    const float m = in.economy != nullptr ? rationing_multiplier(in.economy->food_system.rationing_policy) : 1.0f;
    const float well_access = in.economy != nullptr ? in.economy->structure_effects.well_access : 0.2f;
    // Stores are tried from best to worst, and at most one is used. At a multiplier of 1, cooked
    // food stills 0.26 hunger, preserved food 0.18 and raw stock 0.12. Each store must hold a full
    // ration to be used. Without an economy, cooked food is the one choice.
    if (stores.cooked_food >= 0.24f * m) {
      stores.cooked_food = clamp_f(stores.cooked_food - 0.24f * m, 0.0f, 140.0f);
      v.needs.hunger = clamp01(v.needs.hunger - 0.26f * m);
      v.health.sickness = clamp01(v.health.sickness - (0.016f + 0.008f * well_access));
    } else if (in.economy != nullptr && in.economy->food_system.preserved_food >= 0.18f * m) {
      float &preserved = in.economy->food_system.preserved_food;
      // The upper bound also applies to the store itself, so a stock above 180 is cut to 180 by a
      // meal.
      preserved = clamp_f(preserved - 0.18f * m, 0.0f, 180.0f);
      v.needs.hunger = clamp01(v.needs.hunger - 0.18f * m);
      v.health.sickness = clamp01(v.health.sickness - 0.01f);
    } else if (in.economy != nullptr && stores.food_stock >= 0.18f * m) {
      stores.food_stock = clamp_f(stores.food_stock - 0.18f * m, 0.0f, 180.0f);
      v.needs.hunger = clamp01(v.needs.hunger - 0.12f * m);
      // Raw food makes the child slightly sicker, and a well softens that: at a well access of 1
      // the rise is 0.002 instead of 0.004.
      v.health.sickness = clamp01(v.health.sickness + 0.004f - 0.002f * well_access);
    }
    // The fire gains heat even when no store held a ration.
    stores.fire_heat = clamp01(stores.fire_heat + 0.008f);
  }
  v.needs.comfort = clamp01(v.needs.comfort + 0.025f);
  v.needs.belonging = clamp01(v.needs.belonging + 0.024f);
  v.needs.safety = clamp01(v.needs.safety + 0.018f);
  v.needs.purpose = clamp01(v.needs.purpose + 0.01f);
}

// Reads the state the child has now, so it must be called after the change.
void care_state_event(const Villager &v, std::uint64_t tick, std::vector<RuntimeEvent> &events) {
  const std::string &name = v.identity.given_name;
  std::string title;
  std::string body;
  switch (v.status_flags.care_state) {
    case CareState::Stable:
      title = name + " is stable again";
      body = "A caregiver is consistently supporting the child.";
      break;
    case CareState::Grace:
      title = name + " enters care grace";
      body = "The child has lost direct care and is surviving on a short grace window.";
      break;
    case CareState::Crisis:
      title = name + " enters orphan crisis";
      body = "No caregiver was found in time; survival risk is now severe.";
      break;
    case CareState::Fostered:
      title = name + " is fostered";
      body = "A nearby adult has taken the child into foster care.";
      break;
  }
  events.push_back(RuntimeEvent{tick, "family", std::move(title), std::move(body), v.id, v.role.village_id});
}

// The child walks toward its caregiver's tile as it stood at the start of
// the villager step.
void follow_caregiver(Villager &v, const ChildCareInputs &in) {
  const GridPoint *tile = nullptr;
  if (v.status_flags.caregiver_id && in.tile_index != nullptr) {
    const auto it = in.tile_index->find(*v.status_flags.caregiver_id);
    if (it != in.tile_index->end()) tile = &it->second;
  }
  // With no caregiver, or one whose tile is not known, the old target is cleared so that the child
  // does not keep heading for it.
  if (tile == nullptr) {
    v.position.target_tile_x.reset();
    v.position.target_tile_y.reset();
    v.position.movement_state = MovementState::Resting;
    v.position.activity_level = 0.0f;
    return;
  }
  v.position.target_tile_x = tile->x;
  v.position.target_tile_y = tile->y;
  std::optional<GridPoint> step;
  // Without a path cache the child still gets its target but stays where it is.
  if (in.paths != nullptr) {
    step = next_path_step(v, tile->x, tile->y, std::string("caregiver"),
                          "villager-" + std::to_string(*v.status_flags.caregiver_id), in.terrain_revision, in.terrain,
                          *in.paths);
  }
  // The child moves at most one path step per update. When no step comes back it keeps the target
  // and rests.
  if (step) {
    v.position.tile_x = step->x;
    v.position.tile_y = step->y;
    v.position.movement_state = MovementState::Walking;
    v.position.activity_level = 0.5f;
  } else {
    v.position.movement_state = MovementState::Resting;
    v.position.activity_level = 0.0f;
  }
}

// Returns the first match or null. The pointer leads into the vector, so it must not be kept
// across a change to the vector's size.
Villager *first_villager(std::vector<Villager> &villagers, std::uint64_t id) {
  for (Villager &v : villagers) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

Household *first_household(std::vector<Household> &households, std::uint64_t id) {
  for (Household &h : households) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

}  // namespace

// Picks among living adults and elders of the child's own village: first a parent, then someone of
// the same household, then the best score. A parent living in another village is not considered.
std::optional<std::uint64_t> find_caregiver(const Villager &child, const std::vector<VillagerAtStart> &villagers) {
  std::vector<const VillagerAtStart *> candidates;
  for (const VillagerAtStart &v : villagers) {
    if (v.alive && v.village_id == child.role.village_id && is_grown(v.life_stage)) candidates.push_back(&v);
  }
  if (candidates.empty()) return std::nullopt;
  // The order of the villager list decides between two parents, not the order of the parent ids.
  for (const VillagerAtStart *c : candidates) {
    if (contains(child.parent_ids, c->id)) return c->id;
  }
  for (const VillagerAtStart *c : candidates) {
    if (c->household_id == child.role.household_id) return c->id;
  }
  // A sole candidate would win the scoring anyway, so it is skipped.
  if (candidates.size() == 1) return candidates.front()->id;
  const VillagerAtStart *best = nullptr;
  float best_score = 0.0f;
  for (const VillagerAtStart *c : candidates) {
    // Widened to 64 bits before subtracting, so that far apart tile coordinates cannot overflow.
    const std::int64_t distance = std::llabs(static_cast<std::int64_t>(c->tile.x) - child.position.tile_x) +
                                  std::llabs(static_cast<std::int64_t>(c->tile.y) - child.position.tile_y);
    // The lowest score wins. Full kindness and loyalty are worth 5.4 tiles: such an adult 6 tiles
    // away scores 0.6 and beats one with neither at 1 tile, who scores 1, if both have no hunger
    // or rest value.
    const float score =
        static_cast<float>(distance) - 3.0f * c->kindness - 2.4f * c->loyalty + 1.8f * c->hunger + 1.2f * c->rest;
    // The strict comparison keeps the earlier candidate on a tie.
    if (best == nullptr || score < best_score) {
      best = c;
      best_score = score;
    }
  }
  return best->id;
}

bool update_child_care(Villager &child, const ChildCareInputs &in, std::vector<FosterPair> &fosters,
                       std::vector<RuntimeEvent> &pending_events) {
  // False means the villager is not young and nothing was done. A dead child gives true and is
  // also left unchanged.
  if (!is_young(child.identity.life_stage)) return false;
  if (!child.alive()) return true;
  VillagerStatusFlags &flags = child.status_flags;
  // State and caregiver are remembered here so that the events below report the net change of the
  // whole update.
  const CareState start_state = flags.care_state;
  const std::optional<std::uint64_t> start_caregiver = flags.caregiver_id;
  const std::string &name = child.identity.given_name;

  // Chosen before aging. Without a villager list no caregiver is found, and the child is treated
  // as having lost its care.
  const std::optional<std::uint64_t> caregiver =
      in.villagers != nullptr ? find_caregiver(child, *in.villagers) : std::nullopt;

  // Aging: a year every 16 ticks of life.
  bool came_of_age = false;
  // Zero is excluded because 0 % 16 is 0 as well, and a newborn would otherwise turn one at once.
  if (child.age_ticks != 0 && child.age_ticks % 16 == 0) {
    // Saturates so that the age cannot wrap round to 0 and turn the villager back into a child.
    child.identity.age_years = sat_add_u32(child.identity.age_years, 1);
    const LifeStage stage = stage_for_age(child.identity.age_years);
    if (stage != child.identity.life_stage) {
      child.identity.life_stage = stage;
      pending_events.push_back(RuntimeEvent{
          in.tick_count, "family", name + " grows into " + std::string(display_name(stage)),
          name + " reached age " + std::to_string(child.identity.age_years) + " and shifted into a new life stage.",
          child.id, child.role.village_id});
      // The new adult gets its working abilities and gives up its care. The flag then skips the
      // care block, which would otherwise set the caregiver found above again.
      if (stage == LifeStage::Adult) {
        flags.is_established = true;
        flags.can_hunt = true;
        flags.can_build = true;
        flags.is_adult = true;
        flags.care_state = CareState::Stable;
        flags.caregiver_id.reset();
        flags.care_countdown_ticks = 0;
        came_of_age = true;
      }
    }
  }

  if (!came_of_age) {
    if (caregiver) {
      flags.caregiver_id = caregiver;
      // Refilled on each update with a caregiver, so a later loss starts from the full grace time.
      flags.care_countdown_ticks = kCareGraceTicks;
      bool stable = contains(child.parent_ids, *caregiver);
      if (!stable && in.household_index != nullptr) {
        const auto it = in.household_index->find(*caregiver);
        // A caregiver missing from the household index counts as stable, so no move is queued.
        // Without any index, a caregiver who is not a parent counts as a foster one.
        stable = it == in.household_index->end() || it->second == child.role.household_id;
      }
      if (stable) {
        flags.care_state = CareState::Stable;
      } else {
        flags.care_state = CareState::Fostered;
        // Queued again on each update while the households differ. Once the move has been made and
        // the index shows it, the same caregiver counts as stable.
        fosters.push_back(FosterPair{child.id, *caregiver});
      }
      care_meal(child, in);
    } else {
      flags.caregiver_id.reset();
      // Whole half seconds of the step, but at least 1: 250 ms counts as 1, 1000 ms as 2 and 1250
      // ms also as 2.
      const std::uint32_t care_steps = std::max<std::uint32_t>(1, in.step_ms / 500);
      switch (flags.care_state) {
        case CareState::Stable:
        case CareState::Fostered:
          // The update in which care is lost sets the full countdown and takes nothing from it
          // yet.
          flags.care_state = CareState::Grace;
          flags.care_countdown_ticks = kCareGraceTicks;
          apply_effects(child, kGraceEffects);
          break;
        case CareState::Grace:
          // Stops at 0 instead of wrapping to a huge number. With 3 left and 2 steps per update,
          // the child has 1 left, then 0, and the second update brings the crisis.
          flags.care_countdown_ticks = sat_sub_u32(flags.care_countdown_ticks, care_steps);
          if (flags.care_countdown_ticks > 0) {
            apply_effects(child, kGraceEffects);
          } else {
            flags.care_state = CareState::Crisis;
            apply_effects(child, kCrisisEffects);
          }
          break;
        case CareState::Crisis:
          // A crisis has no countdown. It lasts until a caregiver is found or the child comes of
          // age.
          apply_effects(child, kCrisisEffects);
          break;
      }
    }
  }

  // Coming of age also clears the caregiver, so a youth who had one reports the loss here.
  if (flags.caregiver_id != start_caregiver) {
    pending_events.push_back(RuntimeEvent{
        in.tick_count, "family", name + " caregiver changed",
        flags.caregiver_id ? name + " is now being cared for by villager " + std::to_string(*flags.caregiver_id) + "."
                           : name + " currently has no caregiver.",
        child.id, child.role.village_id});
  }
  if (flags.care_state != start_state) care_state_event(child, in.tick_count, pending_events);

  // Any work, target or fight is cleared on each update, including the one in which the child
  // becomes an adult.
  child.role.work_focus = WorkFocus::Idle;
  child.role.primary_job = care_job(flags.care_state);
  child.role.activity_icon_key.reset();
  child.role.assigned_target_kind.reset();
  child.role.assigned_target_id.reset();
  flags.in_combat = false;
  // The old path is dropped before following, since the caregiver may have moved since it was
  // made.
  if (in.paths != nullptr) clear_path_cache_entry(*in.paths, child.id);
  follow_caregiver(child, in);
  // Gives false in the update in which the child comes of age, the same answer as for a grown
  // villager.
  return is_young(child.identity.life_stage);
}

void apply_foster_moves(GameWorld &world, std::uint64_t tick_count, const std::vector<FosterPair> &fosters,
                        std::vector<RuntimeEvent> &pending_events) {
  for (const FosterPair &pair : fosters) {
    // Looked up afresh in the world, as either villager may be gone by now. The event texts then
    // fall back to the id.
    Villager *child = first_villager(world.villagers, pair.child_id);
    const Villager *caregiver = first_villager(world.villagers, pair.caregiver_id);
    const std::string child_name = child != nullptr ? child->identity.given_name : "Child " + std::to_string(pair.child_id);
    const std::string caregiver_name =
        caregiver != nullptr ? caregiver->identity.given_name : "Villager " + std::to_string(pair.caregiver_id);
    // A move needs both villagers and two different households. Every other pair goes to the
    // failure branch below.
    if (child != nullptr && caregiver != nullptr && child->role.household_id != caregiver->role.household_id) {
      if (Household *from = first_household(world.households, child->role.household_id)) {
        std::erase(from->member_ids, child->id);
        // The head becomes the first remaining member, whoever it was before: when child 9 leaves
        // {4, 9, 12}, the head is 4. An emptied household keeps its record but has no head.
        from->head_villager_id = from->member_ids.empty() ? std::nullopt
                                                          : std::optional<std::uint64_t>(from->member_ids.front());
      }
      // The caregiver's household, when it exists, takes the child in and
      // lends it its home.
      const std::uint64_t to_id = caregiver->role.household_id;
      std::optional<std::string> home;
      if (Household *to = first_household(world.households, to_id)) {
        home = to->home_structure_key;
        // The check keeps the child from being listed twice in its new household.
        if (!contains(to->member_ids, child->id)) to->member_ids.push_back(child->id);
      }
      child->role.household_id = to_id;
      // When the caregiver's household has no record, the child still takes its id, but its home
      // key is cleared.
      child->role.household_key = home;
      pending_events.push_back(RuntimeEvent{tick_count, "family", child_name + " moved into foster care",
                                            child_name + " joined " + caregiver_name +
                                                "'s household for direct care and shelter.",
                                            child->id, child->role.village_id});
      continue;
    }
    std::optional<std::uint64_t> village;
    if (child != nullptr) {
      // A failed move takes back the fostered state that the update had set and gives the child a
      // full new grace time.
      child->status_flags.care_state = CareState::Grace;
      child->status_flags.caregiver_id.reset();
      child->status_flags.care_countdown_ticks = kCareGraceTicks;
      village = child->role.village_id;
    }
    // Reported even when the child is gone. The id then comes from the pair, and the village stays
    // empty.
    pending_events.push_back(RuntimeEvent{tick_count, "family", child_name + " foster transfer failed",
                                          "The foster move could not be completed this tick; the child remains in "
                                          "care grace.",
                                          pair.child_id, village});
  }
}

}  // namespace vc::game
