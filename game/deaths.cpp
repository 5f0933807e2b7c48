/*
 * Decides when wounds, sickness or hunger kill a villager, turns what changed during one turn into
 * journal events, and trims the dead that a world keeps. remember_daily_start has to run before
 * the turn alters the villager, because raise_daily_events compares the villager it is given with
 * that snapshot. Deaths and events are appended to vectors owned by the caller, so their order
 * there follows the order of the calls. retire_dead_villagers works on the whole world instead of
 * one villager and shares no state with the other functions.
 */
#include "game/deaths.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "game/memory.h"
#include "game/social_runtime.h"

namespace vc::game {
namespace {

std::string_view meal_name(Meal meal) {
  switch (meal) {
    case Meal::Cooked: return "cooked";
    case Meal::Preserved: return "preserved";
    case Meal::Raw: return "raw";
    case Meal::None: break;
  }
  return "none";
}

// The title of a resource-node assignment follows the focus.
std::string_view resource_node_verb(WorkFocus focus) {
  switch (focus) {
    case WorkFocus::Mining: return "starts mining";
    case WorkFocus::Gathering: return "starts gathering";
    case WorkFocus::Channeling: return "seeks essence";
    default: return "starts harvesting";
  }
}

struct EventText {
  std::string_view category;
  std::string title;
  std::string body;
};

// The target kind must be set, since it is dereferenced unchecked; raise_daily_events tests it
// before calling. The category is a view of a literal, while title and body are owned strings that
// the caller can move from. A kind without a branch of its own appears by name: "caregiver" gives
// "Ada shifted to caregiver."
EventText assignment_event(const Villager &v) {
  const std::string &name = v.identity.given_name;
  const std::string &kind = *v.role.assigned_target_kind;
  const std::string suffix = v.role.assigned_target_id ? " (" + *v.role.assigned_target_id + ")" : std::string();
  if (kind == "construction-site") {
    return {"building", name + " takes a build assignment", name + " moved onto a construction site" + suffix + "."};
  }
  if (kind == "resource-node") {
    return {"resource", name + " " + std::string(resource_node_verb(v.role.work_focus)),
            name + " is working a resource node" + suffix + "."};
  }
  if (kind == "animal") return {"resource", name + " joins a hunt", name + " is tracking an animal group" + suffix + "."};
  if (kind == "threat") {
    return {"combat", name + " takes a defense post", name + " moved to intercept a perimeter threat" + suffix + "."};
  }
  if (kind == "village-site") {
    return {"settlement", name + " anchors a new claim",
            name + " is working to establish a renewed settlement site" + suffix + "."};
  }
  return {"state", name + " takes a new assignment", name + " shifted to " + kind + suffix + "."};
}

}  // namespace

DailyStart remember_daily_start(const Villager &v) {
  // The values are positional and must stay in the order of DailyStart's fields; swapping two of
  // the floats would still compile. The target strings are copied, so later changes to the
  // villager do not reach them, but the style label is only a view and the text behind it has to
  // outlive the turn.
  return DailyStart{v.needs.hunger,
                    v.needs.rest,
                    v.health.sickness,
                    v.health.injury,
                    v.role.work_focus,
                    v.status_flags.in_combat,
                    v.role.assigned_target_kind,
                    v.role.assigned_target_id,
                    leadership_style_label(v),
                    v.status_flags.expecting};
}

std::optional<std::string_view> fatal_cause(const Villager &v) {
  // A high rest value means tiredness, as the daily events report exhaustion from 0.82 upward.
  // With sickness 1.0, hunger 1.0 and rest 0.5 the second test fails and the villager starves;
  // with rest 0.96 the same villager dies of sickness.
  if (v.health.injury >= 0.997f) return "wounds";
  if (v.health.sickness >= 0.996f && v.needs.rest >= 0.96f) return "sickness";
  if (v.health.sickness >= 0.92f && v.needs.hunger >= kStarvationHunger) return "starvation";
  return std::nullopt;
}

bool check_villager_death(Villager &v, PathCache &paths, std::uint64_t tick_count, std::vector<VillagerDeath> &deaths,
                          std::vector<RuntimeEvent> &pending_events) {
  if (!v.alive()) return false;
  const std::optional<std::string_view> cause = fatal_cause(v);
  if (!cause) return false;
  // Clearing this flag makes the check at the top turn away later calls, so a villager yields one
  // event and one death entry. The village id is left in place because both of those still read it
  // below.
  v.health.alive = false;
  v.status_flags.in_combat = false;
  v.role.work_focus = WorkFocus::Idle;
  v.role.primary_job = "deceased";
  v.role.activity_icon_key.reset();
  v.role.assigned_target_kind.reset();
  v.role.assigned_target_id.reset();
  v.position.target_tile_x.reset();
  v.position.target_tile_y.reset();
  v.position.movement_state = MovementState::Idle;
  v.position.activity_level = 0.0f;
  clear_path_cache_entry(paths, v.id);
  const std::string &name = v.identity.given_name;
  pending_events.push_back(RuntimeEvent{tick_count, "state", name + " dies",
                                        name + " was lost to " + std::string(*cause) + " during a brutal season.", v.id,
                                        v.role.village_id});
  deaths.push_back(VillagerDeath{v.id, v.role.village_id});
  return true;
}

void raise_daily_events(Villager &v, const DailyStart &start, const DailyInputs &in,
                        std::vector<RuntimeEvent> &pending_events) {
  const std::string &name = v.identity.given_name;
  const auto emit = [&](std::string_view category, std::string title, std::string body) {
    pending_events.push_back(
        RuntimeEvent{in.tick_count, std::string(category), std::move(title), std::move(body), v.id, v.role.village_id});
  };
  const float hunger = v.needs.hunger;
  const float sickness = v.health.sickness;

  // The limits for trouble and relief lie apart, so a value hovering around one of them does not
  // raise both events in turn. Hunger counts as a crisis from 0.82, while relief needs a meal and
  // a value below 0.74: going from 0.82 to 0.73 reports food, going to 0.74 reports nothing.
  if (start.hunger >= 0.82f && in.meal != Meal::None && hunger < 0.74f) {
    add_memory_tag(v, memory_key::kHelpMealRecovered, std::nullopt, 0.16f);
    emit("resource", name + " found food",
         name + " managed to eat a " + std::string(meal_name(in.meal)) + " meal and recovered some strength.");
  }
  if (start.sickness < 0.78f && sickness >= 0.78f) {
    emit("need", name + " falls ill", name + " shows signs of disease as hunger and exposure take their toll.");
  } else if (start.sickness >= 0.78f && sickness < 0.66f) {
    emit("state", name + " starts recovering", name + " is pulling back from sickness after getting food, rest, and warmth.");
  }
  if (start.wounds < 0.78f && v.health.injury >= 0.78f) {
    emit("combat", name + " is badly hurt", name + " is carrying serious wounds and may not survive another clash.");
  }
  // This looks at the present state and not at a crossing, so the age test is what keeps a
  // villager that stays cold from reporting it every turn: it can speak at age 12, but not at 13.
  if (in.pressure >= 0.56f && v.needs.comfort <= 0.34f && v.age_ticks % 6 == 0) {
    emit("need", name + " is suffering from the cold", name + " cannot find enough warmth and is struggling through the chill.");
  }
  if (start.hunger < 0.82f && hunger >= 0.82f) {
    add_memory_tag(v, memory_key::kHungerCrisis, std::nullopt, 0.24f);
    emit("need", name + " is going hungry", name + " turned away from routine work to look for food.");
  }
  const std::string_view style = leadership_style_label(v);
  if (style != start.style_label) {
    emit("state", name + "'s temperament shifts",
         name + " drifted from " + std::string(start.style_label) + " to " + std::string(style) +
             " after recent hardship and recovery.");
  }
  if (start.rest < 0.82f && v.needs.rest >= 0.82f) {
    emit("need", name + " is exhausted", name + " is slowing down and needs to recover.");
  } else if (start.rest >= 0.82f && v.needs.rest <= 0.72f) {
    emit("state", name + " is fully rested", name + " has recovered enough energy to rejoin regular work.");
  }
  const WorkFocus focus = v.role.work_focus;
  // Taking up guard duty is tested first so that it gives only its own event and not the general
  // change of focus as well. Leaving guard duty falls to the second branch.
  if (start.work_focus != WorkFocus::Guarding && focus == WorkFocus::Guarding) {
    emit("state", name + " shifts to watch duty", name + " is reacting to fear, rumor, or danger around the village.");
  } else if (focus != start.work_focus) {
    emit("state", name + " changes focus", name + " is now focused on " + std::string(json_name(focus)) + ".");
  }
  // A new id under the same kind also counts, so moving from site-a to site-b is announced again.
  // If the id vanishes but the kind stays, the kind's event is raised without the bracketed id.
  if (v.role.assigned_target_kind != start.target_kind || v.role.assigned_target_id != start.target_id) {
    if (!v.role.assigned_target_kind) {
      if (start.target_kind) emit("state", name + " clears assignment", name + " no longer has an active target.");
    } else {
      EventText text = assignment_event(v);
      emit(text.category, std::move(text.title), std::move(text.body));
    }
  }
  if (in.standby) {
    emit("state", name + " enters standby",
         name + " has no concrete " + std::string(json_name(focus)) + " target and is waiting for fresh work.");
  }
  if (v.status_flags.in_combat && !start.in_combat) {
    emit("combat", name + " joins the fight", name + " moved to meet a threat near the perimeter.");
  } else if (!v.status_flags.in_combat && start.in_combat) {
    emit("combat", name + " leaves the skirmish", name + " pulled back from the perimeter fight.");
  }
  if (v.status_flags.expecting != start.expecting) {
    emit("family", name + "'s household changed",
         v.status_flags.expecting ? "Their household is preparing for a coming child."
                                  : "Their household is settling after a birth or a hard season.");
  }
}

void retire_dead_villagers(GameWorld &world) {
  std::unordered_set<std::uint64_t> living;
  std::size_t dead_records = 0;
  std::uint64_t highest_id = 0;
  for (const Villager &v : world.villagers) {
    if (v.alive()) {
      living.insert(v.id);
    } else {
      ++dead_records;
    }
    // Taken over living and dead records alike, so a dead villager needs the exemption below only
    // when no living one has a higher id.
    highest_id = std::max(highest_id, v.id);
  }
  std::size_t retired_journals = 0;
  for (const auto &[id, entries] : world.villager_life_journals) retired_journals += living.contains(id) ? 0 : 1;
  if (dead_records <= kKeptDeadVillagers && retired_journals <= kKeptDeadVillagers) return;

  // Every id that is dead or only a journal, with the tick it was last
  // heard of.
  struct Gone {
    std::uint64_t last_tick;
    std::uint64_t id;
  };
  std::vector<Gone> gone;
  // An id without a journal, or with an empty one, gets tick 0 and so ranks among the longest
  // gone.
  const auto last_tick = [&world](std::uint64_t id) -> std::uint64_t {
    const auto it = world.villager_life_journals.find(id);
    return it == world.villager_life_journals.end() || it->second.empty() ? 0 : it->second.back().tick;
  };
  // A dead villager usually has both a record and a journal; this set lets each id into the
  // ranking once, so that nobody takes up two of the kept places.
  std::unordered_set<std::uint64_t> seen;
  for (const Villager &v : world.villagers) {
    if (!v.alive() && !living.contains(v.id) && seen.insert(v.id).second) gone.push_back(Gone{last_tick(v.id), v.id});
  }
  for (const auto &[id, entries] : world.villager_life_journals) {
    if (!living.contains(id) && seen.insert(id).second) gone.push_back(Gone{entries.empty() ? 0 : entries.back().tick, id});
  }
  if (gone.size() <= kKeptDeadVillagers) return;
  // Ids are unique here, so the tie-break on id gives a total order and the result does not depend
  // on the order in which the containers were walked.
  std::sort(gone.begin(), gone.end(), [](const Gone &a, const Gone &b) {
    return a.last_tick != b.last_tick ? a.last_tick > b.last_tick : a.id > b.id;
  });
  std::unordered_set<std::uint64_t> retired;
  for (std::size_t i = kKeptDeadVillagers; i < gone.size(); ++i) {
    const std::uint64_t id = gone[i].id;
    // Exempt ids are skipped without retiring someone else in their place, so the kept dead can
    // exceed the limit by up to two. When nobody is followed, the empty optional equals no id.
    if (id == highest_id || id == world.active_player_villager_id) continue;
    retired.insert(id);
    world.villager_life_journals.erase(id);
  }
  if (retired.empty()) return;
  // Erasing keeps the order of the remaining villagers but shifts them within the vector, so
  // references, pointers and indices into world.villagers must not be held across this call.
  std::erase_if(world.villagers, [&](const Villager &v) { return !v.alive() && retired.contains(v.id); });
  for (Household &h : world.households) {
    std::erase_if(h.member_ids, [&](std::uint64_t id) { return retired.contains(id); });
  }
}

}  // namespace vc::game
