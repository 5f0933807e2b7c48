// Villager activity choice: every tick each living villager settles what it
// works at (its focus and job), what it goes for (a threat, a construction
// site, an animal, a farm, a resource node, a boat trip, the village square
// or its focus's anchor) and takes one step toward it. The focus and
// builder rules are shared with the planner and the loadouts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "game/path_search.h"
#include "game/records.h"
#include "game/runtime_context.h"
#include "game/villager.h"

namespace vc::game {

// The focus of the villager's strongest skill, compared in the order
// farming, hunting, mining, gathering, crafting, magic (Channeling),
// building, repairing (Repair), politics, combat (Guarding); a later skill
// wins only when strictly greater. Never Idle or Hauling.
WorkFocus preferred_work_focus(const Villager &villager);

// Alive, may build and not a child; then focused on Building or Repair,
// with building skill 0.38 or more, or bound for a village site.
bool is_eligible_builder(const Villager &villager);

// The tile a focus works at and how the villager moves there: nothing and
// Idle without a context; else the focus's anchor, or the core tile without
// one. Idle rests, Hunting forages, Guarding patrols, the others work.
struct FocusAnchor {
  std::optional<GridPoint> tile;
  MovementState movement = MovementState::Idle;
};
FocusAnchor anchor_for_focus(const VillageRuntimeContext *context, WorkFocus focus);

// Nearest candidates; the first in list order wins among equals.
template <class T>
struct Found {
  const T *item = nullptr;
  std::int32_t cost = 0;
};
// Among active threats of the villager's village, by Manhattan distance.
Found<ThreatEncounter> nearest_village_threat(const Villager &villager, const std::vector<ThreatEncounter> &threats);
// Among active sites of the villager's village that are unassigned or
// assigned to it, by target cost.
Found<ConstructionSite> nearest_open_site(const Villager &villager, const std::vector<ConstructionSite> &sites,
                                          const PathTerrain &terrain);
// Among groups of any village with a population, reef fish excepted.
Found<AnimalHerd> nearest_huntable_animal(const Villager &villager, const std::vector<AnimalHerd> &animals,
                                          const PathTerrain &terrain);
// Target cost plus a penalty for kinds outside the villager's focus.
std::int32_t resource_node_cost(const Villager &villager, const ResourceNode &node, const PathTerrain &terrain);
// Among active nodes with yield left, of the villager's village or of none.
Found<ResourceNode> nearest_resource_node(const Villager &villager, const std::vector<ResourceNode> &nodes,
                                          const PathTerrain &terrain);

// The mean travel cost over up to about eight evenly spaced tiles of the
// path; 0 for an empty path.
float mean_path_travel_cost(const GridPath &path, const PathTerrain &terrain);

// Whether a trip to `target` is better made by boat: 0 on foot, 1 by boat
// by choice, 2 by boat because no land path exists.
std::uint8_t should_use_boat(const Villager &villager, GridPoint target, const PathTerrain &terrain, float priority,
                             float pressure, float exposure, float base);

// What the activity choice reads and counts during the villager step.
struct ActivityInputs {
  const VillageRuntimeContext *context = nullptr;
  const std::vector<ThreatEncounter> *threats = nullptr;
  const std::vector<ConstructionSite> *sites = nullptr;
  const std::vector<AnimalHerd> *animals = nullptr;
  const std::vector<ResourceNode> *nodes = nullptr;
  PathTerrain terrain;
  std::uint64_t terrain_revision = 0;
  // Fighters per village (moved as villagers join and leave fights) and
  // the most each village sends (absent: 1).
  std::unordered_map<std::uint64_t, std::uint32_t> *defender_counts = nullptr;
  const std::unordered_map<std::uint64_t, std::uint32_t> *defender_caps = nullptr;
  float kin_distress = 0.0f;
  // The village is short of food / has an active threat.
  bool food_short = false;
  bool threatened = false;
  PathCache *paths = nullptr;
  std::uint64_t tick_count = 0;
};

struct ActivityOutcome {
  // The villager stands on its target and works it this tick.
  bool arrived = false;
  // It lost its target, or changed focus, and now waits for work.
  bool standby = false;
};

// Job, target, one step and the idle bookkeeping of one living villager;
// idle events go to `pending_events`. A dead villager is left as it is.
ActivityOutcome assign_villager_activity(Villager &villager, const ActivityInputs &in,
                                         std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
