/*
 * Decides what one living villager does in a turn and moves it at most one path step. choose_job
 * first sets focus and job title from needs, mood, loyalty and danger; choose_target then looks
 * for a threat, a building site, food or a resource node, and falls back to the square or an
 * anchor tile. assign_villager_activity commits the result, walks and keeps the idle counter. The
 * defender counts and the path cache are shared between calls, so a villager handled earlier in a
 * turn can take the slot a later one would have had.
 */
#include "game/villager_ai.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "game/numeric.h"
#include "game/social_runtime.h"
#include "game/terrain.h"

namespace vc::game {
namespace {

std::int32_t manhattan(const Villager &v, std::int32_t x, std::int32_t y) {
  // Widened to 64 bits before subtracting, since two far apart 32-bit coordinates could overflow;
  // the sum is then clamped back. From (3, 4) to (6, 0) it is 3 + 4 = 7.
  const std::int64_t d = std::llabs(static_cast<std::int64_t>(x) - v.position.tile_x) +
                         std::llabs(static_cast<std::int64_t>(y) - v.position.tile_y);
  return sat_i32(d);
}

bool is_adult_or_elder(const Villager &v) {
  return v.identity.life_stage == LifeStage::Adult || v.identity.life_stage == LifeStage::Elder;
}

// The foci that wait for work when they have no target.
bool is_work_focus(WorkFocus f) {
  switch (f) {
    case WorkFocus::Hunting:
    case WorkFocus::Mining:
    case WorkFocus::Gathering:
    case WorkFocus::Crafting:
    case WorkFocus::Channeling:
    case WorkFocus::Building:
    case WorkFocus::Repair:
    case WorkFocus::Guarding: return true;
    // Idle, Farming, Hauling and Politics end here. They do not raise the standby outcome and are
    // not swapped by standby_focus after six idle ticks.
    default: return false;
  }
}

WorkFocus food_focus(const Villager &v) { return v.status_flags.can_hunt ? WorkFocus::Hunting : WorkFocus::Farming; }

// What stage 2 settles.
struct Target {
  // These first three fields replace the villager's icon, target kind and target id at commit,
  // also when empty, so nothing of the last turn's target lingers.
  std::optional<std::string> icon;
  std::optional<std::string> kind;
  std::optional<std::string> id;
  // Stays empty when a boat is wanted; the villager then keeps its tile for this turn.
  std::optional<GridPoint> tile;
  // The movement state to show on arrival. Walking stands for a target that was still far off and
  // becomes Working once the tile is reached.
  MovementState seed = MovementState::Idle;
  // Written to in_combat at commit, where a change from true to false also gives the defender slot
  // back.
  bool combat = false;
};

MovementState near_or_walk(std::int32_t cost, MovementState near) {
  // A cost of 0 or 1 counts as being there, 2 or more as still on the way.
  return cost < 2 ? near : MovementState::Walking;
}

float site_priority(std::string_view kind) {
  if (kind == "gate" || kind == "dock" || kind == "boatyard" || kind == "guard-tower" || kind == "village-wall") {
    // Priorities matter only for the boat decision, where 0.72 is the bar for an important target:
    // this group and the next pass it, other sites at 0.58 do not.
    return 0.92f;
  }
  if (kind == "granary" || kind == "workshop" || kind == "barricade" || kind == "storehouse") return 0.78f;
  return 0.58f;
}

float node_priority(std::string_view kind) {
  // Ore, stone and timber lie above the boat decision's 0.72 bar; all other kinds, unknown ones
  // included, lie below it.
  if (kind == "ore-seam") return 1.0f;
  if (kind == "stone-outcrop") return 0.86f;
  if (kind == "timber-stand") return 0.78f;
  if (kind == "reed-bank") return 0.62f;
  if (kind == "herb-patch") return 0.42f;
  if (kind == "essence-spring") return 0.34f;
  return 0.6f;
}

bool is_rock(std::string_view kind) { return kind == "ore-seam" || kind == "stone-outcrop"; }

struct Turn {
  // A reference, so the focus and job that stage 1 writes are what stage 2 reads.
  Villager &v;
  const ActivityInputs &in;
  // May be null; the rules then use middling defaults or skip what needs a context.
  const VillageRuntimeContext *ctx;
  float loyalty;
  bool is_leader;
  bool threat;
  // Taken before anything changes. It tells whether the villager already has a place in
  // defender_counts, which decides whether to add one, give one back or ignore the cap.
  bool was_in_combat;
  std::uint32_t defenders() const {
    // Looked up with find so that asking does not create an entry. A village without one has 0
    // defenders.
    const auto it = in.defender_counts->find(v.role.village_id);
    return it == in.defender_counts->end() ? 0u : it->second;
  }
  std::uint32_t cap() const {
    const auto it = in.defender_caps->find(v.role.village_id);
    // A village without a cap may have one defender, so with no entries at all the first volunteer
    // still finds a free slot.
    return it == in.defender_caps->end() ? 1u : it->second;
  }
  bool free_slot() const { return defenders() < cap(); }
  // The default 0.2 lies below the unrest bars of choose_job (0.48, 0.58 and 0.7), so those rules
  // stay quiet without a context.
  float unrest() const { return ctx != nullptr ? ctx->unrest : 0.2f; }
};

// Stage 1: the job. Returns false when the villager crosses by boat and
// the rest of the turn is skipped.
bool choose_job(Turn &t) {
  Villager &v = t.v;
  WorkFocus &focus = v.role.work_focus;
  std::string &job = v.role.primary_job;
  const VillagerNeeds &needs = v.needs;
  const float combat = v.skills.combat;
  if (v.status_flags.travel_state) {
    focus = WorkFocus::Hauling;
    job = "crossing by boat";
    v.role.activity_icon_key.reset();
    v.status_flags.in_combat = false;
    v.position.movement_state = MovementState::Walking;
    // The cached land path no longer fits once the villager is on the water.
    clear_path_cache_entry(*t.in.paths, v.id);
    v.status_flags.idle_ticks = 0;
    return false;
  }
  // The first matching rule wins, so the order of this chain is its priority. A stress of 0.95
  // without a threat pauses work even at hunger 0.9. A panicking villager is passed on to the
  // later rules instead.
  if (v.stress >= 0.9f && !t.threat && v.mental_state != MentalState::Panic) {
    focus = WorkFocus::Idle;
    job = "emotionally unstable and pausing work";
  } else if (t.in.kin_distress >= 0.34f) {
    // The family's distress outranks the villager's own hunger, tiredness and mood, except for the
    // stress pause above.
    if (t.threat) {
      focus = WorkFocus::Guarding;
      job = "protecting family near danger";
    } else {
      focus = food_focus(v);
      job = "securing food for family";
    }
  } else if (v.mental_state == MentalState::Withdrawn && !t.threat) {
    focus = WorkFocus::Idle;
    job = "withdrawing from duties";
  } else if (t.unrest() >= 0.48f && v.mental_state == MentalState::Argumentative) {
    focus = WorkFocus::Politics;
    job = "arguing civic priorities";
  } else if (v.mental_state == MentalState::Panic && t.threat) {
    // Someone already fighting keeps guarding even when the cap is full; only newcomers need a
    // free slot.
    if (t.free_slot() || t.was_in_combat) {
      focus = WorkFocus::Guarding;
      job = "panic response at perimeter";
    } else {
      focus = WorkFocus::Idle;
      job = "panic freeze and shelter seeking";
    }
  } else if (needs.rest >= 0.94f) {
    focus = WorkFocus::Idle;
    job = "recovering";
  } else if (needs.hunger >= 0.82f) {
    focus = food_focus(v);
    job = "seeking food";
  } else if (t.threat && (focus == WorkFocus::Building || focus == WorkFocus::Repair) && combat >= 0.24f) {
    // Only the job title changes. The focus stays Building or Repair, so choose_threat gives no
    // guarding bonus, and if no fight starts the villager can still go to a site.
    job = "rushing to the perimeter";
  } else if (t.unrest() >= 0.58f && t.is_leader) {
    focus = WorkFocus::Politics;
    job = "holding the settlement together";
  } else if (t.loyalty >= 0.52f && (t.ctx != nullptr ? t.ctx->leadership_legitimacy : 0.5f) >= 0.46f && t.threat &&
             is_adult_or_elder(v) && combat >= 0.18f && (t.free_slot() || t.was_in_combat)) {
    // Without a context the leader's legitimacy counts as 0.5, which passes the 0.46 bar, so loyal
    // adults and elders can still be called up.
    focus = WorkFocus::Guarding;
    job = "answering the leader's call";
  } else if (t.in.food_short && t.loyalty >= 0.48f && is_adult_or_elder(v)) {
    job = "covering a food shortage";
    // Equal skills favour hunting. Hunting 0.3, farming 0.5 and gathering 0.4 give Gathering:
    // hunting is below farming, and 0.4 passes 0.32 even though farming is the better skill.
    if (v.status_flags.can_hunt && v.skills.hunting >= v.skills.farming) {
      focus = WorkFocus::Hunting;
    } else if (v.skills.gathering >= 0.32f) {
      focus = WorkFocus::Gathering;
    } else {
      focus = WorkFocus::Farming;
    }
  } else if (t.loyalty <= 0.36f && t.unrest() >= 0.7f && !t.is_leader) {
    focus = WorkFocus::Politics;
    job = "arguing over village order";
  } else if (needs.safety <= 0.34f || v.memory.suspicion >= 0.72f) {
    focus = WorkFocus::Guarding;
    job = "watching the perimeter";
  } else if (focus == WorkFocus::Idle && needs.rest <= 0.72f && needs.hunger <= 0.72f &&
             ((t.ctx != nullptr ? t.ctx->organization : 0.5f) >= 0.68f || v.status_flags.idle_ticks >= 2)) {
    // Leaves Idle only when rest and hunger are both at most 0.72. A well organised village gets
    // there at once, others after two idle ticks.
    focus = preferred_work_focus(v);
    job = "returning to work";
  } else if (!v.role.assigned_target_kind && needs.purpose <= 0.38f) {
    // The target tested here is still that of the last turn, since stage 3 has not replaced it
    // yet.
    focus = preferred_work_focus(v);
    job = "re-centering";
  }
  // If no rule matched, focus and job carry over from the last turn.
  return true;
}

// Stage 2, threats: a willing villager with a free slot fights.
bool choose_threat(Turn &t, Target &out) {
  const Villager &v = t.v;
  const std::vector<ThreatEncounter> &threats = *t.in.threats;
  Found<ThreatEncounter> found;
  // Keeps to the threat chosen last turn, so that a fighter does not switch whenever another one
  // comes closer.
  if (v.role.assigned_target_kind == "threat" && v.role.assigned_target_id) {
    for (const ThreatEncounter &threat : threats) {
      if (threat.id == *v.role.assigned_target_id) {
        if (threat.active && threat.village_id == v.role.village_id) {
          found = {&threat, manhattan(v, threat.tile_x, threat.tile_y)};
        }
        // Ids count as unique: once the id is found the search ends, and a threat that is over
        // leads to the nearest one instead.
        break;
      }
    }
  }
  if (found.item == nullptr) found = nearest_village_threat(v, threats);
  if (found.item == nullptr) return false;
  const std::int32_t d = found.cost;
  const float c = v.skills.combat;
  const float L = t.loyalty;
  const bool guarding = v.role.work_focus == WorkFocus::Channeling || v.role.work_focus == WorkFocus::Guarding;
  bool willing;
  if (L >= 0.66f && c >= 0.24f) {
    // A loyal villager with some skill holds back only when weak, far away and not on guard. At
    // combat 0.28 and Farming, distance 8 is accepted and 10 refused.
    willing = !(d >= 9 && c < 0.32f && !guarding);
  } else {
    // Others need the guard focus or combat 0.32. In a village in serious danger or unrest, 0.28
    // is enough within 7 tiles.
    willing = guarding || c >= 0.32f ||
              (t.ctx != nullptr && (t.ctx->danger >= 0.62f || t.ctx->unrest >= 0.72f) && c >= 0.28f && d < 8);
  }
  // Whoever is fighting goes on while a threat is left, whatever the cap and the willingness say.
  const bool fights = v.status_flags.in_combat || (willing && (t.free_slot() || t.was_in_combat));
  if (!fights) return false;
  out.icon = "fighting";
  out.kind = "threat";
  out.id = found.item->id;
  out.tile = GridPoint{found.item->tile_x, found.item->tile_y};
  out.seed = near_or_walk(d, MovementState::Working);
  out.combat = true;
  // Only a newcomer is counted, and at once, so that the next villager sees the slot as taken. The
  // matching subtraction is in assign_villager_activity.
  if (!t.was_in_combat) {
    std::uint32_t &count = (*t.in.defender_counts)[v.role.village_id];
    count = sat_add_u32(count, 1);
  }
  return true;
}

bool choose_site(Turn &t, Target &out) {
  const Villager &v = t.v;
  // Still the target kind of the last turn; the new one goes to out.
  const auto &kind = v.role.assigned_target_kind;
  const bool looks = kind == "construction-site" || v.role.work_focus == WorkFocus::Building ||
                     v.role.work_focus == WorkFocus::Repair || kind == "village-site" || is_eligible_builder(v);
  if (!looks) return false;
  Found<ConstructionSite> found;
  if (kind == "construction-site" && v.role.assigned_target_id) {
    for (const ConstructionSite &site : *t.in.sites) {
      if (site.id == *v.role.assigned_target_id) {
        // The remembered site must still be open, in this village and not reserved for another
        // builder; otherwise the nearest open site is searched.
        if (site.active && site.village_id == v.role.village_id &&
            (!site.assigned_builder_id || *site.assigned_builder_id == v.id)) {
          found = {&site, villager_target_cost(v, site.tile_x, site.tile_y, t.in.terrain)};
        }
        break;
      }
    }
  }
  if (found.item == nullptr) found = nearest_open_site(v, *t.in.sites, t.in.terrain);
  if (found.item == nullptr) return false;
  const ConstructionSite &site = *found.item;
  const float priority = site_priority(site.kind);
  float risk = 0.35f;
  float exposure = 0.32f;
  if (t.ctx != nullptr) {
    // Danger, unrest and organization all at 0.5 give 0.21 + 0.16 + 0.1 = 0.47.
    risk = clamp01(0.42f * t.ctx->danger + 0.32f * t.ctx->unrest + 0.2f * (1.0f - t.ctx->organization));
    // These weights add up to 1.05, so the clamp matters at the extreme: full danger and unrest
    // with no safety come out as 1.
    exposure = clamp01(0.55f * t.ctx->danger + 0.3f * t.ctx->unrest + 0.2f * (1.0f - v.needs.safety));
  }
  out.id = site.id;
  // Both 1 (the boat is better) and 2 (no land route) ask for a boat. No tile is set then, so the
  // villager does not start walking.
  if (should_use_boat(v, GridPoint{site.tile_x, site.tile_y}, t.in.terrain, priority, risk, exposure, 0.22f) != 0) {
    out.icon = "hauling";
    out.kind = "construction-boat";
    return true;
  }
  out.icon = "building";
  out.kind = "construction-site";
  out.tile = GridPoint{site.tile_x, site.tile_y};
  out.seed = near_or_walk(found.cost, MovementState::Working);
  return true;
}

// Empty herds and reef fish are no prey on land, both for a remembered herd and in the search.
bool huntable(const AnimalHerd &herd) { return herd.population > 0 && herd.species_key != "reef_fish"; }

bool choose_food(Turn &t, Target &out) {
  const Villager &v = t.v;
  // The hunger bar is lower than the 0.82 of choose_job, so at 0.75 a villager without threat or
  // site goes for food while its job title stays.
  const bool looks = v.needs.hunger >= 0.72f || v.role.work_focus == WorkFocus::Farming ||
                     v.role.work_focus == WorkFocus::Hunting;
  if (!looks) return false;
  Found<AnimalHerd> found;
  if (v.role.assigned_target_kind == "animal" && v.role.assigned_target_id) {
    for (const AnimalHerd &herd : *t.in.animals) {
      if (herd.id == *v.role.assigned_target_id) {
        if (huntable(herd)) found = {&herd, villager_target_cost(v, herd.tile_x, herd.tile_y, t.in.terrain)};
        break;
      }
    }
  }
  if (found.item == nullptr) found = nearest_huntable_animal(v, *t.in.animals, t.in.terrain);
  if (v.status_flags.can_hunt && found.item != nullptr) {
    out.icon = "hunting";
    out.kind = "animal";
    out.id = found.item->id;
    out.tile = GridPoint{found.item->tile_x, found.item->tile_y};
    out.seed = near_or_walk(found.cost, MovementState::Foraging);
    return true;
  }
  // Villagers who cannot hunt, or find no herd, go to the farm anchor. It comes from the context,
  // so without one this step gives up and choose_node has its turn.
  if (t.ctx == nullptr) return false;
  out.icon = "farming";
  out.kind = "farm-anchor";
  out.tile = anchor_for_focus(t.ctx, WorkFocus::Farming).tile;
  out.seed = MovementState::Working;
  return true;
}

bool choose_node(Turn &t, Target &out) {
  const Villager &v = t.v;
  const auto &kind = v.role.assigned_target_kind;
  const WorkFocus focus = v.role.work_focus;
  // Waiting for a boat counts as holding the node, so the same node is weighed again next turn.
  const bool current = kind == "resource-node" || kind == "resource-boat";
  const bool looks = current || focus == WorkFocus::Mining || focus == WorkFocus::Gathering ||
                     focus == WorkFocus::Channeling || v.needs.purpose <= 0.42f;
  if (!looks) return false;
  Found<ResourceNode> found;
  if (current && v.role.assigned_target_id) {
    for (const ResourceNode &node : *t.in.nodes) {
      if (node.id == *v.role.assigned_target_id) {
        // An exhausted or closed node is given up and a new search follows.
        if (node.active && node.remaining_yield > 0) found = {&node, resource_node_cost(v, node, t.in.terrain)};
        break;
      }
    }
  }
  if (found.item == nullptr) found = nearest_resource_node(v, *t.in.nodes, t.in.terrain);
  if (found.item == nullptr) return false;
  const ResourceNode &node = *found.item;
  const float priority = node_priority(node.kind);
  // Without a context only the villager's own sense of safety counts: safety 0.5 gives 0.36 + 0.15
  // = 0.51.
  const float exposure = t.ctx != nullptr ? clamp01(0.58f * t.ctx->danger + 0.28f * t.ctx->unrest +
                                                    0.24f * (1.0f - v.needs.safety))
                                          : clamp01(0.36f + 0.3f * (1.0f - v.needs.safety));
  const float urgency = clamp01(0.45f * v.needs.hunger + 0.35f * (1.0f - v.needs.purpose));
  // A head start for the boat, larger for rock and timber than for other goods.
  const float base = is_rock(node.kind) ? 0.24f : node.kind == "timber-stand" ? 0.16f : 0.08f;
  out.id = node.id;
  if (should_use_boat(v, GridPoint{node.tile_x, node.tile_y}, t.in.terrain, priority, urgency, exposure, base) != 0) {
    out.icon = "hauling";
    out.kind = "resource-boat";
    return true;
  }
  out.icon = is_rock(node.kind) ? "mining" : "hauling";
  out.kind = "resource-node";
  out.tile = GridPoint{node.tile_x, node.tile_y};
  out.seed = near_or_walk(found.cost, MovementState::Working);
  return true;
}

void choose_anchor(Turn &t, Target &out) {
  const WorkFocus focus = t.v.role.work_focus;
  const FocusAnchor anchor = anchor_for_focus(t.ctx, focus);
  // Except for Politics no target kind is set, so a villager at or on the way to an anchor still
  // counts as unassigned and collects idle ticks.
  out.tile = anchor.tile;
  out.seed = anchor.movement;
  switch (focus) {
    case WorkFocus::Farming: out.icon = "farming"; break;
    case WorkFocus::Hunting: out.icon = "hunting"; break;
    case WorkFocus::Mining: out.icon = "mining"; break;
    case WorkFocus::Gathering: out.icon = "hauling"; break;
    case WorkFocus::Crafting:
    case WorkFocus::Building:
    case WorkFocus::Repair: out.icon = "building"; break;
    case WorkFocus::Channeling: out.icon = "guarding"; break;
    case WorkFocus::Politics:
      out.icon = "politics";
      out.kind = "village-square";
      break;
    case WorkFocus::Idle:
    case WorkFocus::Hauling:
    case WorkFocus::Guarding: break;
  }
}

Target choose_target(Turn &t) {
  Target out;
  // The order is the priority, and evaluation stops at the first success. Each chooser writes to
  // out only when it returns true, so a failed one leaves nothing behind.
  if (choose_threat(t, out) || choose_site(t, out) || choose_food(t, out) || choose_node(t, out)) return out;
  out = Target{};
  // Disloyal villagers in a restless village gather at the square. This sets a target kind, so
  // they do not count as idle.
  if (t.ctx != nullptr && t.loyalty <= 0.5f && t.ctx->unrest >= 0.62f) {
    out.icon = "politics";
    out.kind = "village-square";
    out.tile = anchor_for_focus(t.ctx, WorkFocus::Politics).tile;
    out.seed = MovementState::Working;
    return out;
  }
  choose_anchor(t, out);
  return out;
}

// The focus a villager idle for six ticks takes up.
WorkFocus standby_focus(const Villager &v, bool threat) {
  const VillagerSkills &s = v.skills;
  // Takes the first rule that fits, not the best skill: with no threat, no building permit and low
  // hunger, mining 0.25 wins over crafting 0.9.
  if (threat) return s.magic >= 0.5f ? WorkFocus::Channeling : WorkFocus::Guarding;
  if (v.status_flags.can_build) return WorkFocus::Building;
  if (v.needs.hunger >= 0.7f) return food_focus(v);
  if (s.mining >= 0.24f) return WorkFocus::Mining;
  if (s.gathering >= 0.28f) return WorkFocus::Gathering;
  if (s.crafting >= 0.32f) return WorkFocus::Crafting;
  if (s.magic >= 0.5f) return WorkFocus::Channeling;
  if (s.combat >= 0.26f) return WorkFocus::Guarding;
  return WorkFocus::Idle;
}

std::string idle_reason(const Villager &v, bool threat) {
  // The first match is reported, so a villager with a target is "active-target" however hungry it
  // is.
  if (v.status_flags.travel_state) return "traveling-by-boat";
  if (v.status_flags.in_combat) return "engaged-in-combat";
  if (v.role.assigned_target_kind) return "active-target";
  if (v.needs.rest >= 0.94f) return "exhausted-recovery";
  if (v.needs.hunger >= 0.82f) return "food-emergency";
  if (threat) return "threat-standby";
  if (v.needs.safety <= 0.34f) return "safety-response";
  if (v.role.work_focus == WorkFocus::Idle) return "idle-standby";
  // A Mining focus gives "mining-no-target".
  return std::string(json_name(v.role.work_focus)) + "-no-target";
}

}  // namespace

WorkFocus preferred_work_focus(const Villager &villager) {
  const VillagerSkills &s = villager.skills;
  const std::pair<float, WorkFocus> order[] = {
      {s.farming, WorkFocus::Farming},     {s.hunting, WorkFocus::Hunting},   {s.mining, WorkFocus::Mining},
      {s.gathering, WorkFocus::Gathering}, {s.crafting, WorkFocus::Crafting}, {s.magic, WorkFocus::Channeling},
      {s.building, WorkFocus::Building},   {s.repairing, WorkFocus::Repair},  {s.politics, WorkFocus::Politics},
      {s.combat, WorkFocus::Guarding},
  };
  // Starts with farming and replaces it only for a strictly higher skill, so ties go to the
  // earlier entry: mining 0.5 beats magic 0.5, and all zeros give Farming. Idle and Hauling have
  // no skill here and are not returned.
  float best = order[0].first;
  WorkFocus focus = order[0].second;
  for (const auto &[skill, f] : order) {
    if (skill > best) {
      best = skill;
      focus = f;
    }
  }
  return focus;
}

bool is_eligible_builder(const Villager &v) {
  // Adolescents may build if they have the permit; the dead and children may not, whatever their
  // skill.
  if (!v.alive() || !v.status_flags.can_build || v.identity.life_stage == LifeStage::Child) return false;
  return v.role.work_focus == WorkFocus::Building || v.role.work_focus == WorkFocus::Repair ||
         v.skills.building >= 0.38f || v.role.assigned_target_kind == "village-site";
}

FocusAnchor anchor_for_focus(const VillageRuntimeContext *context, WorkFocus focus) {
  if (context == nullptr) return {};
  FocusAnchor out;
  // A village without an anchor for this kind of work sends its people to its core tile.
  out.tile = context->anchor(focus_slot(focus)).value_or(context->core_tile);
  switch (focus) {
    case WorkFocus::Idle: out.movement = MovementState::Resting; break;
    case WorkFocus::Hunting: out.movement = MovementState::Foraging; break;
    case WorkFocus::Guarding: out.movement = MovementState::Patrolling; break;
    default: out.movement = MovementState::Working; break;
  }
  return out;
}

// Measures straight tile distance and ignores terrain. On a tie the earlier list entry stays. The
// result points into the given vector, so it must not outlive it or a change to it; without a
// match the item stays null.
Found<ThreatEncounter> nearest_village_threat(const Villager &v, const std::vector<ThreatEncounter> &threats) {
  Found<ThreatEncounter> best;
  for (const ThreatEncounter &threat : threats) {
    if (!threat.active || threat.village_id != v.role.village_id) continue;
    const std::int32_t d = manhattan(v, threat.tile_x, threat.tile_y);
    if (best.item == nullptr || d < best.cost) best = {&threat, d};
  }
  return best;
}

Found<ConstructionSite> nearest_open_site(const Villager &v, const std::vector<ConstructionSite> &sites,
                                          const PathTerrain &terrain) {
  Found<ConstructionSite> best;
  for (const ConstructionSite &site : sites) {
    if (!site.active || site.village_id != v.role.village_id) continue;
    // A reservation shuts out others but not the builder who holds it.
    if (site.assigned_builder_id && *site.assigned_builder_id != v.id) continue;
    const std::int32_t cost = villager_target_cost(v, site.tile_x, site.tile_y, terrain);
    if (best.item == nullptr || cost < best.cost) best = {&site, cost};
  }
  return best;
}

// Herds belong to no village here, so any villager may go after any of them.
Found<AnimalHerd> nearest_huntable_animal(const Villager &v, const std::vector<AnimalHerd> &animals,
                                          const PathTerrain &terrain) {
  Found<AnimalHerd> best;
  for (const AnimalHerd &herd : animals) {
    if (!huntable(herd)) continue;
    const std::int32_t cost = villager_target_cost(v, herd.tile_x, herd.tile_y, terrain);
    if (best.item == nullptr || cost < best.cost) best = {&herd, cost};
  }
  return best;
}

std::int32_t resource_node_cost(const Villager &v, const ResourceNode &node, const PathTerrain &terrain) {
  const std::string_view kind = node.kind;
  // The penalty is added to the travel cost, so it reads as extra distance. For a miner, timber at
  // cost 5 comes to 23 and loses to ore at cost 20.
  std::int32_t penalty = 0;
  switch (v.role.work_focus) {
    case WorkFocus::Mining: penalty = is_rock(kind) ? 0 : 18; break;
    case WorkFocus::Gathering:
      penalty = kind == "reed-bank" || kind == "herb-patch" || kind == "timber-stand" || kind == "essence-spring" ? 0
                                                                                                                 : 14;
      break;
    case WorkFocus::Channeling: penalty = kind == "essence-spring" ? 0 : 22; break;
    // Other foci lean slightly towards rock, by 4.
    default: penalty = is_rock(kind) ? 2 : 6; break;
  }
  return sat_add_i32(villager_target_cost(v, node.tile_x, node.tile_y, terrain), penalty);
}

Found<ResourceNode> nearest_resource_node(const Villager &v, const std::vector<ResourceNode> &nodes,
                                          const PathTerrain &terrain) {
  Found<ResourceNode> best;
  for (const ResourceNode &node : nodes) {
    if (!node.active || node.remaining_yield == 0) continue;
    // A node without a village is open to everyone.
    if (node.village_id && *node.village_id != v.role.village_id) continue;
    const std::int32_t cost = resource_node_cost(v, node, terrain);
    if (best.item == nullptr || cost < best.cost) best = {&node, cost};
  }
  return best;
}

float mean_path_travel_cost(const GridPath &path, const PathTerrain &terrain) {
  if (path.empty()) return 0.0f;
  // Samples about every eighth part of the path to keep long routes cheap. 100 tiles give a step
  // of 12 and 9 samples; under 16 tiles each one is read. The number varies, so the mean divides
  // by the counted samples.
  const std::size_t step = std::max<std::size_t>(1, path.size() / 8);
  float sum = 0.0f;
  std::size_t count = 0;
  for (std::size_t i = 0; i < path.size(); i += step) {
    sum = sum + travel_cost(terrain.fields, terrain.grid, path[i].x, path[i].y);
    ++count;
  }
  return sum / static_cast<float>(count);
}

// Returns 0 to stay on land, 1 when the boat is the better choice and 2 when only the boat gets
// there. It searches the route twice, once as a walker and once as a traveller, and scores the
// difference.
std::uint8_t should_use_boat(const Villager &v, GridPoint target, const PathTerrain &terrain, float priority,
                             float pressure, float exposure, float base) {
  const GridPoint at{v.position.tile_x, v.position.tile_y};
  // Without a grid there is nothing to search, and a villager already travelling or at the target
  // needs no boat.
  if (v.status_flags.travel_state || terrain.grid == nullptr || at == target) return 0;
  const Walker walker = walker_of(v);
  Walker probe = walker;
  probe.travelling = true;
  const std::optional<GridPath> land = find_grid_path(walker, at, target, terrain);
  const std::optional<GridPath> boat = find_grid_path(probe, at, target, terrain);
  if (!land) return boat ? 2 : 0;
  if (!boat) return 0;
  const auto L = static_cast<float>(land->size());
  const auto B = static_cast<float>(boat->size());
  // Clear cases skip the scoring: priority 0.92 with 30 land tiles against 28 by boat, or any
  // priority with 40 against 35.
  if ((priority >= 0.72f && L >= 26.0f && L >= B) || (L >= 34.0f && L > B + 4.0f)) return 1;
  const float tl = mean_path_travel_cost(*land, terrain);
  const float tb = mean_path_travel_cost(*boat, terrain);
  float gain = 0.0f;
  // Two tiles are added for the trouble of boarding. With 20 land tiles the bar is 15.6, so 13 by
  // boat give 15 and the large gain, while 15 give 17 and the small one.
  if (B + 2.0f < 0.78f * L) {
    gain = 0.72f;
  } else if (B + 2.0f < L) {
    gain = 0.34f;
  }
  if (L >= 24.0f) gain = gain + 0.22f;
  if (priority >= 0.72f && L >= 14.0f) gain = gain + 0.42f;
  if (tb + 0.22f < tl && exposure >= 0.55f) gain = gain + 0.34f;
  // Priority 0.62, pressure 0.5, base 0.08 and the small gain give 0.09 + 0.099 + 0.08 + 0.34 =
  // 0.609, below 0.75, so the villager walks.
  float score = 0.18f * pressure + 0.16f * priority + base + gain;
  if (1.2f * L < B) score = score - 0.5f;
  // A high score does not excuse a long detour: against 20 land tiles a boat route of 23 is
  // refused.
  return score >= 0.75f && B <= 1.1f * L ? 1 : 0;
}

ActivityOutcome assign_villager_activity(Villager &v, const ActivityInputs &in,
                                         std::vector<RuntimeEvent> &pending_events) {
  ActivityOutcome outcome;
  // The dead keep their record untouched and report an empty outcome.
  if (!v.alive()) return outcome;
  const VillageRuntimeContext *ctx = in.context;
  // Filled in member order. Loyalty and the combat flag are read here, before any stage changes
  // the villager.
  Turn t{v,
         in,
         ctx,
         leader_loyalty_score(v, ctx),
         ctx != nullptr && ctx->leader_villager_id == v.id,
         in.threatened,
         v.status_flags.in_combat};
  // Both must be noted now, because the later stages overwrite the target and the focus.
  const bool had_target = v.role.assigned_target_kind.has_value();
  const WorkFocus focus_before = v.role.work_focus;

  if (!choose_job(t)) {
    v.status_flags.idle_reason = idle_reason(v, t.threat);
    return outcome;
  }
  const Target target = choose_target(t);

  // Stage 3: commit and step.
  if (t.was_in_combat && !target.combat) {
    // Frees the slot of a villager who leaves the fight, the counterpart of the addition in
    // choose_threat. The subtraction stops at 0.
    const auto it = in.defender_counts->find(v.role.village_id);
    if (it != in.defender_counts->end()) it->second = sat_sub_u32(it->second, 1);
  }
  v.role.activity_icon_key = target.icon;
  v.role.assigned_target_kind = target.kind;
  v.role.assigned_target_id = target.id;
  v.status_flags.in_combat = target.combat;
  v.position.target_tile_x = target.tile ? std::optional(target.tile->x) : std::nullopt;
  v.position.target_tile_y = target.tile ? std::optional(target.tile->y) : std::nullopt;
  // Reports only the change into waiting: the target was lost or the focus is new. A villager that
  // simply goes on waiting does not raise it again.
  outcome.standby = !v.role.assigned_target_kind && is_work_focus(v.role.work_focus) &&
                    (had_target || v.role.work_focus != focus_before);
  if (target.tile) {
    const std::optional<GridPoint> step = next_path_step(v, target.tile->x, target.tile->y, target.kind, target.id,
                                                         in.terrain_revision, in.terrain, *in.paths);
    if (step) {
      v.position.tile_x = step->x;
      v.position.tile_y = step->y;
    }
    // Tested after the step, so arrival counts in the same turn, also for a villager who already
    // stood there and got no step.
    if (v.position.tile_x == target.tile->x && v.position.tile_y == target.tile->y) {
      v.position.movement_state = target.seed == MovementState::Walking ? MovementState::Working : target.seed;
      clear_path_cache_entry(*in.paths, v.id);
      outcome.arrived = true;
    } else {
      // No step short of the target means that the way is blocked for now, so the villager rests
      // in place.
      v.position.movement_state = step ? MovementState::Walking : MovementState::Resting;
    }
  } else {
    // Without a tile the old path leads nowhere useful and must not be picked up later.
    clear_path_cache_entry(*in.paths, v.id);
    v.position.movement_state = MovementState::Idle;
  }

  // Idle ticks, standby focus and the idle events.
  if (v.role.assigned_target_kind) {
    v.status_flags.idle_ticks = 0;
  } else if (v.identity.life_stage == LifeStage::Child || v.identity.life_stage == LifeStage::Adolescent ||
             v.status_flags.in_combat) {
    // Children and adolescents are not expected to work, so they gather no idle ticks and cause no
    // standby events.
    v.status_flags.idle_ticks = 0;
  } else {
    std::uint32_t &idle = v.status_flags.idle_ticks;
    idle = sat_add_u32(idle, 1);
    const std::string &name = v.identity.given_name;
    // The counter is not reset by a swap, so the test repeats on each further tick; once the focus
    // equals the proposed one, no more events follow.
    if (is_work_focus(v.role.work_focus) && idle >= 6) {
      const WorkFocus next = standby_focus(v, t.threat);
      if (next != v.role.work_focus) {
        v.role.work_focus = next;
        const std::string focus_name(json_name(next));
        v.role.primary_job = "reacquiring " + focus_name + " work";
        pending_events.push_back(RuntimeEvent{in.tick_count, "state", name + " re-enters active duty",
                                              name + " moved out of standby and is now focused on " + focus_name + ".",
                                              v.id, v.role.village_id});
      }
    }
    // The counter is at least 1 here, so the notice comes at 4, 8, 12 and so on.
    if (idle % 4 == 0) {
      pending_events.push_back(RuntimeEvent{in.tick_count, "state", name + " remains without assignment",
                                            name + " has been on standby for " + std::to_string(idle) + " windows.",
                                            v.id, v.role.village_id});
    }
  }
  // Worked out last, so it reflects the new target and a focus that standby_focus may just have
  // changed.
  v.status_flags.idle_reason = idle_reason(v, t.threat);
  return outcome;
}

}  // namespace vc::game
