/*
 * Runs one tick of sea travel between villages: villagers are picked to sail, boats advance in a
 * straight line between village cores, and landings change the villager, the food stocks and the
 * event list. Choices are all made first against an unchanged world and queued, then applied, then
 * every sailing boat moves, including those just launched. A per-call lookup of plans, cores,
 * islands and boat counts is shared by these steps, and its launch counts stop one village from
 * exceeding its boat limit within a tick. Landings must come before finished boats are erased, and
 * the last pass releases any villager whose boat is gone.
 */
#include "game/transport.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "game/cards/card_effects.h"
#include "game/numeric.h"
#include "game/path_search.h"
#include "game/tables.h"
#include "game/terrain.h"
#include "game/villager_ai.h"

namespace vc::game {
namespace {

// Progress gained per call, so a crossing takes 18 calls whatever its distance. The call that
// launches a boat also moves it, so it counts as the first of the 18.
constexpr float kSailStep = 1.0f / 18.0f;

// Turns a mission key into event text, for example "trade_run" into "trade run".
std::string mission_words(std::string_view mission) {
  std::string words(mission);
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

// A decision waiting to be applied. The villager is held by position in world.villagers, which
// stays valid because that list is not resized between the choice and the launch. For a return
// trip the origin is the port's village, not the villager's home.
struct Launch {
  std::string boat_id;
  std::string mission;
  std::optional<std::string> target_id;
  std::size_t villager_index = 0;
  std::uint64_t origin = 0;
  std::uint64_t destination = 0;
  float cargo = 0.0f;
};

// A copy of what landing needs from a boat that has reached its destination, so land() does not
// have to look the boat up again.
struct Arrival {
  std::optional<std::uint64_t> villager_id;
  std::string boat_id;
  std::string mission;
  std::uint64_t origin = 0;
  std::uint64_t destination = 0;
  float cargo = 0.0f;
};

struct Port {
  std::uint64_t village_id = 0;
  std::int64_t distance = 0;
};

// What the boat step works with, built once at its start.
class Harbours {
 public:
  // Keeps a reference to the world and pointers into its village_plans, so that list must not be
  // changed while this object is in use. If two plans share an id, the later one replaces the
  // earlier.
  explicit Harbours(const GameWorld &world) : world_(world) {
    for (const VillagePlan &plan : world.village_plans) {
      const std::uint64_t id = id_number(plan.site.id);
      plans_[id] = &plan;
      cores_[id] = GridPoint{plan.site.core_x, plan.site.core_y};
    }
    if (world.terrain_mask) {
      islands_ = island_id_map(*world.terrain_mask);
      cols_ = world.terrain_mask->cols;
      rows_ = world.terrain_mask->rows;
    }
    // A snapshot of boats already on the water, counted against the village they left. Launches
    // chosen in this tick go into launches_ instead, so no boat is counted twice.
    for (const Boat &boat : world.boats) {
      if (boat.active && boat.origin_village_id) ++active_[*boat.origin_village_id];
    }
  }

  const VillagePlan *plan(std::uint64_t village_id) const {
    const auto it = plans_.find(village_id);
    return it == plans_.end() ? nullptr : it->second;
  }
  bool has_core(std::uint64_t village_id) const { return cores_.contains(village_id); }
  // Falls back to tile (8, 8) for a village without a plan. Callers that must not sail to that
  // default check has_core first, as the sailing loop does.
  GridPoint core(std::uint64_t village_id) const {
    const auto it = cores_.find(village_id);
    return it == cores_.end() ? GridPoint{8, 8} : it->second;
  }

  std::optional<std::uint32_t> island_at(std::int32_t x, std::int32_t y) const {
    if (islands_.empty() || x < 0 || y < 0 || x >= cols_ || y >= rows_) return std::nullopt;
    // The island map is read row by row, so tile (5, 2) on a map 128 columns wide is entry 2 * 128
    // + 5 = 261. The product is taken in 64 bits so that it cannot overflow a 32-bit coordinate.
    const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(y) * cols_ + x);
    return i < islands_.size() ? islands_[i] : std::nullopt;
  }

  // Prefers the island found under the core tile in the terrain mask, and uses the id recorded on
  // the site when there is no mask or the core tile has no island.
  std::optional<std::uint32_t> village_island(std::uint64_t village_id) const {
    const VillagePlan *p = plan(village_id);
    if (p == nullptr) return std::nullopt;
    if (const auto island = island_at(p->site.core_x, p->site.core_y)) return island;
    return p->site.island_id;
  }

  // Three boats for a village with a pack capacity of 4 or more, otherwise two.
  std::uint32_t limit(std::uint64_t village_id) const {
    return pack_animal_capacity(world_, village_id) >= 4 ? 3 : 2;
  }
  bool below_limit(std::uint64_t village_id) const {
    return boats_below_limit(village_id, active_, launches_, limit(village_id));
  }
  // Must be called for each launch as it is chosen, or villagers considered later in the same tick
  // would see a free slot that is already taken.
  void count_launch(std::uint64_t village_id) { ++launches_[village_id]; }

  // The active village with boat access nearest to the tile, on the island
  // when one is given; ties keep the earlier village.
  std::optional<Port> nearest_port(GridPoint tile, std::optional<std::uint32_t> island) const {
    std::optional<Port> best;
    for (const VillageRecord &village : world_.villages) {
      if (village.settlement_state != "active") continue;
      const VillagePlan *p = plan(village.id);
      if (p == nullptr || !has_boat_access(p->structures)) continue;
      // When an island is asked for, a village whose own island is unknown is skipped too, since
      // an empty value differs from a known id.
      if (island && village_island(village.id) != island) continue;
      const GridPoint c = core(village.id);
      const std::int64_t d = std::abs(static_cast<std::int64_t>(c.x) - tile.x) +
                             std::abs(static_cast<std::int64_t>(c.y) - tile.y);
      if (!best || d < best->distance) best = Port{village.id, d};
    }
    return best;
  }

 private:
  const GameWorld &world_;
  std::unordered_map<std::uint64_t, const VillagePlan *> plans_;
  std::unordered_map<std::uint64_t, GridPoint> cores_;
  std::vector<std::optional<std::uint32_t>> islands_;
  std::int32_t cols_ = 0;
  std::int32_t rows_ = 0;
  BoatCounts active_;
  BoatCounts launches_;
};

const VillageRecord *find_village(const GameWorld &world, std::uint64_t id) {
  const auto it =
      std::find_if(world.villages.begin(), world.villages.end(), [&](const VillageRecord &v) { return v.id == id; });
  return it == world.villages.end() ? nullptr : &*it;
}
VillageRecord *find_village(GameWorld &world, std::uint64_t id) {
  return const_cast<VillageRecord *>(find_village(std::as_const(world), id));
}

std::int64_t manhattan(GridPoint a, GridPoint b) {
  return std::abs(static_cast<std::int64_t>(a.x) - b.x) + std::abs(static_cast<std::int64_t>(a.y) - b.y);
}

// A villager gets at most one launch per tick, so villager and tick together keep ids distinct.
// With prefix "boat-trade-", village 3, villager 12 and tick 400 the id is "boat-trade-3-12-400".
// The final clean-up relies on this id to match villagers to boats.
std::string boat_id(std::string_view prefix, std::uint64_t village, std::uint64_t villager, std::uint64_t tick) {
  return std::string(prefix) + std::to_string(village) + "-" + std::to_string(villager) + "-" + std::to_string(tick);
}

// The best village to sail to from `home` with food security `fs`: a trade
// partner (trade) or a new home (migration); the later village wins a tie.
std::optional<std::pair<std::uint64_t, float>> score_transport_candidates(const GameWorld &world,
                                                                          const Harbours &harbours,
                                                                          std::uint64_t home, float fs, float pack,
                                                                          bool trade) {
  std::optional<std::pair<std::uint64_t, float>> best;
  for (const VillageRecord &v : world.villages) {
    if (v.id == home || v.settlement_state != "active") continue;
    const VillagePlan *p = harbours.plan(v.id);
    if (p == nullptr || !has_boat_access(p->structures)) continue;
    // Trade favours hungry, dangerous, restless and populous partners. With fs 0.7 and pack 2, a
    // village at security 0.3, danger 0.2, unrest 0.1 and population 20 scores 0.48 + 0.06 + 0.04
    // + 0.2 + 0.06 = 0.84. The pack term is the same for every candidate, so it does not change
    // the ranking but helps the winner pass the caller's threshold. Migration favours the
    // opposite: secure food and low danger.
    const float score =
        trade ? 1.2f * max_f(0.0f, fs - v.food_security) + 0.3f * v.danger + 0.4f * v.unrest +
                    0.01f * static_cast<float>(v.population) + min_f(0.03f * pack, 0.12f)
              : 1.1f * (v.food_security - fs) + 0.6f * (0.5f - v.danger) + 0.015f * static_cast<float>(v.population);
    // The first candidate is taken even with a negative score, so callers must apply their own
    // minimum before acting on the result.
    if (!best || score >= best->second) best = std::pair{v.id, score};
  }
  return best;
}

// Phase 1 for one villager: the launch it is picked for, if any.
std::optional<Launch> choose_launch(const GameWorld &world, Harbours &harbours, std::size_t index,
                                    std::uint64_t tick) {
  const Villager &v = world.villagers[index];
  const LifeStage stage = v.identity.life_stage;
  // Only living adults and elders who are not already travelling may sail.
  if (!v.alive() || (stage != LifeStage::Adult && stage != LifeStage::Elder) || v.status_flags.travel_state) {
    return std::nullopt;
  }
  // Looks at the boats as well as the villager's travel flag, so a villager tied to an active boat
  // cannot be given a second one.
  if (std::any_of(world.boats.begin(), world.boats.end(),
                  [&](const Boat &b) { return b.active && b.villager_id == v.id; })) {
    return std::nullopt;
  }
  const std::uint64_t home = v.role.village_id;
  const VillagePlan *home_plan = harbours.plan(home);
  if (home_plan == nullptr) return std::nullopt;
  const GridPoint at{v.position.tile_x, v.position.tile_y};
  // Every successful choice goes through this helper, which books the boat slot at the same moment
  // the launch is built. The world itself stays untouched until the queue is applied.
  const auto launch = [&](std::string id, std::string mission, std::optional<std::string> target, std::uint64_t origin,
                          std::uint64_t destination, float cargo) {
    harbours.count_launch(origin);
    return Launch{std::move(id), std::move(mission), std::move(target), index, origin, destination, cargo};
  };
  // Finds a node that can still be worked: it must be active and have yield left. A depleted
  // target is treated the same as a missing one.
  const auto live_node = [&](const std::string &id) -> const ResourceNode * {
    const auto it = std::find_if(world.resource_nodes.begin(), world.resource_nodes.end(), [&](const ResourceNode &n) {
      return n.id == id && n.active && n.remaining_yield > 0;
    });
    return it == world.resource_nodes.end() ? nullptr : &*it;
  };

  // Home from another island.
  const std::optional<std::uint32_t> island = harbours.island_at(at.x, at.y);
  const std::optional<std::uint32_t> home_island = harbours.village_island(home);
  // Both islands must be known before a villager counts as stranded. One who is busy, or for whom
  // no boat can be had, falls through to the target-based choices below.
  if (island && home_island && island != home_island) {
    // Staying is justified only by a live resource node, recent work and tolerable needs; failing
    // any one of these sends the villager home. For example, hunger of 0.78 ends the stay even if
    // the node still has yield.
    const bool busy = v.role.assigned_target_id && live_node(*v.role.assigned_target_id) != nullptr &&
                      v.status_flags.idle_ticks <= 1 && v.needs.hunger < 0.78f && v.needs.rest < 0.84f;
    if (!busy) {
      std::optional<Port> port = harbours.nearest_port(at, island);
      // Without a usable port on the villager's own island, the nearest one anywhere will do. The
      // boat is then charged to that port's village, which is why the limit is checked for it and
      // not for home.
      if (!port) port = harbours.nearest_port(at, std::nullopt);
      if (port && has_boat_access(home_plan->structures) && harbours.below_limit(port->village_id)) {
        return launch(boat_id("boat-return-", port->village_id, v.id, tick), "resource_return", std::nullopt,
                      port->village_id, home, 0.0f);
      }
    }
  }

  const bool shipyard = has_dock_and_boatyard(home_plan->structures);
  const std::optional<std::string> &kind = v.role.assigned_target_kind;
  // A villager without a target may trade or migrate, but only after three idle ticks and when
  // hungry, lacking purpose or unsafe.
  if (!kind) {
    const VillagerNeeds &n = v.needs;
    if (v.status_flags.idle_ticks < 3 || !shipyard || !(n.hunger >= 0.68f || n.purpose <= 0.5f || n.safety <= 0.34f) ||
        !harbours.below_limit(home)) {
      return std::nullopt;
    }
    const VillageRecord *village = find_village(world, home);
    // With no village record, food counts as zero, which rules out trade because the stock test
    // below needs at least 9.44. Migration is still judged, using a food security of 0.4.
    const float fs = village != nullptr ? village->food_security : 0.4f;
    const float food = village != nullptr ? village->food_stock + village->cooked_food : 0.0f;
    const auto pack = static_cast<float>(pack_animal_capacity(world, home));
    const WorkFocus focus = v.role.work_focus;
    const bool trader = focus == WorkFocus::Farming || focus == WorkFocus::Gathering || focus == WorkFocus::Crafting ||
                        focus == WorkFocus::Hauling;
    // Cargo grows with pack capacity up to a ceiling: capacity 2 gives 2.08, while capacity 5
    // would give 2.5 and is held at 2.4.
    const float cargo = clamp_f(1.8f + 0.14f * pack, 1.8f, 2.4f);
    // Trade needs a reasonably safe villager and a village with food to spare. At capacity 2 that
    // means security of at least 0.584 and food of at least 0.8 * 2.08 + 8 = 9.664. A villager at
    // safety 0.34 or less therefore skips trade and is considered for migration alone.
    if (n.safety >= 0.42f && trader && fs >= clamp_f(0.6f - 0.008f * pack, 0.54f, 0.6f) &&
        food >= 0.8f * cargo + 8.0f) {
      const auto partner = score_transport_candidates(world, harbours, home, fs, pack, true);
      if (partner && partner->second > 0.45f) {
        return launch(boat_id("boat-trade-", home, v.id, tick), "trade_run", std::nullopt, home, partner->first, cargo);
      }
    }
    const auto new_home = score_transport_candidates(world, harbours, home, fs, pack, false);
    if (new_home && new_home->second > 0.02f) {
      return launch(boat_id("boat-migration-", home, v.id, tick), "migration", std::nullopt, home, new_home->first,
                    0.0f);
    }
    return std::nullopt;
  }

  if (*kind == "construction-boat") {
    if (!v.role.assigned_target_id) return std::nullopt;
    const std::string &target = *v.role.assigned_target_id;
    // The site must belong to the home village and be unclaimed or already claimed by this
    // villager, so nobody sails to a site held by another builder.
    const auto site = std::find_if(world.construction_sites.begin(), world.construction_sites.end(),
                                   [&](const ConstructionSite &s) {
                                     return s.id == target && s.active && s.village_id == home &&
                                            (!s.assigned_builder_id || *s.assigned_builder_id == v.id);
                                   });
    if (site == world.construction_sites.end() || !shipyard || !harbours.below_limit(home)) return std::nullopt;
    const GridPoint tile{site->tile_x, site->tile_y};
    const std::optional<std::uint32_t> site_island = harbours.island_at(tile.x, tile.y);
    // An unknown home island counts as different from a known site island. An unknown site island
    // does not count as a crossing and is judged by distance instead.
    const bool cross = site_island && (!home_island || home_island != site_island);
    const std::optional<Port> port = harbours.nearest_port(tile, cross ? site_island : std::nullopt);
    if (!port) return std::nullopt;
    std::string mission = "construction_outbound";
    if (!cross) {
      // On the same island a boat must shorten the walk by more than 5 tiles. With the site 20
      // tiles from home, a port 14 tiles from it qualifies (19 < 20), but one at 15 does not (20
      // >= 20). A crossing needs no check against home, because the island filter has already
      // excluded it.
      if (port->village_id == home || port->distance + 5 >= manhattan(harbours.core(home), tile)) return std::nullopt;
      mission = "construction_preferred";
    }
    return launch(boat_id("boat-construct-", home, v.id, tick), std::move(mission), site->id, home, port->village_id,
                  0.0f);
  }

  if (*kind == "resource-node" || *kind == "resource-boat") {
    if (!v.role.assigned_target_id) return std::nullopt;
    const ResourceNode *node = live_node(*v.role.assigned_target_id);
    if (node == nullptr || node->village_id != home || !shipyard || !harbours.below_limit(home)) return std::nullopt;
    const GridPoint tile{node->tile_x, node->tile_y};
    // The island recorded on the node takes precedence over the one read from the terrain.
    const std::optional<std::uint32_t> node_island =
        node->island_id ? node->island_id : harbours.island_at(tile.x, tile.y);
    const bool cross = node_island && (!home_island || home_island != node_island);
    // An ordinary node target justifies a boat only across water, while "resource-boat" may also
    // use one along the same island.
    if (*kind == "resource-node" && !cross) return std::nullopt;
    const std::optional<Port> port = harbours.nearest_port(tile, cross ? node_island : std::nullopt);
    if (!port) return std::nullopt;
    std::string mission = "resource_outbound";
    if (!cross) {
      // The same distance test as for construction, with a margin of 4 tiles: a node 20 tiles from
      // home needs a port within 15 of it.
      if (port->village_id == home || port->distance + 4 >= manhattan(harbours.core(home), tile)) return std::nullopt;
      mission = "resource_preferred";
    }
    return launch(boat_id("boat-resource-", home, v.id, tick), std::move(mission), node->id, home, port->village_id,
                  0.0f);
  }
  return std::nullopt;
}

// Puts the villager at the origin village's core, wherever they stood before, and clears their
// idle count. The mission string doubles as the travel state, which keeps choose_launch from
// picking them again while they sail.
void board(Villager &v, const Launch &l, GridPoint at) {
  v.status_flags.travel_state = l.mission;
  v.status_flags.boat_id = l.boat_id;
  v.status_flags.idle_ticks = 0;
  v.role.activity_icon_key.reset();
  v.position.tile_x = at.x;
  v.position.tile_y = at.y;
  v.position.target_tile_x = at.x;
  v.position.target_tile_y = at.y;
  v.position.movement_state = MovementState::Walking;
  v.position.activity_level = 0.5f;
  const std::string_view m = l.mission;
  if (m == "trade_run") v.role.primary_job = "running coastal trade";
  if (m == "migration") v.role.primary_job = "crossing by boat";
  if (m == "resource_return") v.role.primary_job = "returning by boat";
  if (m == "resource_outbound") v.role.primary_job = "boating to remote resource";
  if (m == "resource_preferred") v.role.primary_job = "boating to priority resource";
  if (m == "construction_outbound" || m == "construction_preferred") {
    v.role.primary_job = "boating construction materials";
  }
  // Trade, migration and return trips have no work target, so the boat itself becomes the target,
  // and the "boat-travel" kind is what the final clean-up looks for. The other missions keep their
  // node or site, so the villager still has it after landing.
  if (m == "trade_run" || m == "migration" || m == "resource_return") {
    v.role.assigned_target_kind = "boat-travel";
    v.role.assigned_target_id = l.boat_id;
  } else if (m == "resource_outbound" || m == "resource_preferred") {
    v.role.assigned_target_kind = "resource-node";
    v.role.assigned_target_id = l.target_id;
  } else if (m == "construction_outbound" || m == "construction_preferred") {
    v.role.assigned_target_kind = "construction-site";
    v.role.assigned_target_id = l.target_id;
  }
}

// Shared by normal landings and by the clean-up of interrupted voyages. Clearing the travel state
// makes the villager eligible for a new launch on a later tick.
void step_ashore(Villager &v) {
  v.status_flags.travel_state.reset();
  v.status_flags.boat_id.reset();
  v.role.activity_icon_key.reset();
  v.status_flags.idle_ticks = 0;
}

// A migrant lands in its new village: its village id becomes the
// destination and its household id the first household that village lists
// (when it lists one). Nothing else moves: no member list changes, and the
// populations follow at the next metrics refresh.
void settle_migrant(const GameWorld &world, Villager &v, std::uint64_t destination) {
  // The village changes even if no record is found for it; the household then stays as it was, as
  // it also does when the village lists none.
  v.role.village_id = destination;
  const VillageRecord *to = find_village(world, destination);
  if (to != nullptr && !to->household_ids.empty()) v.role.household_id = to->household_ids.front();
}

void land(GameWorld &world, const Arrival &a, std::uint64_t tick, std::vector<RuntimeEvent> &events) {
  const std::string_view m = a.mission;
  // A boat without a villager produces its event and nothing else.
  if (!a.villager_id) {
    events.push_back(RuntimeEvent{tick, "resource", "Boat run completed",
                                  "Boat " + a.boat_id + " completed its " + mission_words(m) + " crossing.",
                                  std::nullopt, a.destination});
    return;
  }
  const auto it = std::find_if(world.villagers.begin(), world.villagers.end(),
                               [&](const Villager &v) { return v.id == *a.villager_id; });
  if (it != world.villagers.end()) {
    Villager &v = *it;
    // These missions end at the shore, so their targets are dropped and a new work focus is
    // chosen. Resource and construction crews keep their targets instead.
    if (m == "trade_run" || m == "migration" || m == "resource_return") {
      if (m == "migration") settle_migrant(world, v, a.destination);
      v.role.work_focus = preferred_work_focus(v);
      v.role.primary_job = m == "trade_run"   ? "trade cargo delivered"
                           : m == "migration" ? "landed by boat"
                                              : "returned from resource run";
      v.role.assigned_target_kind.reset();
      v.role.assigned_target_id.reset();
    } else if (m == "resource_outbound" || m == "resource_preferred") {
      v.role.primary_job = m == "resource_outbound" ? "working remote resources" : "working transported resource route";
      if (!v.role.assigned_target_kind) v.role.assigned_target_kind = "resource-node";
    } else if (m == "construction_outbound" || m == "construction_preferred") {
      v.role.primary_job = "building after sea transport";
      if (!v.role.assigned_target_kind) v.role.assigned_target_kind = "construction-site";
    }
    step_ashore(v);
  }
  // Any cached route was worked out for a position the villager has since left by sea.
  clear_path_cache_entry(world.villager_paths, *a.villager_id);
  if (m == "trade_run") {
    if (VillageRecord *to = find_village(world, a.destination)) {
      // Delivery does not depend on the villager having been found above. Cargo of 2.0 adds 2.0 to
      // the stock, capped at 180, and raises food security by 0.018 + 0.008 = 0.026, while the
      // sender loses 0.008 of its security on arrival, not at departure.
      to->food_stock = clamp_f(to->food_stock + a.cargo, 0.0f, 180.0f);
      to->food_security = clamp01(to->food_security + 0.018f + 0.004f * a.cargo);
    }
    if (VillageRecord *from = find_village(world, a.origin)) from->food_security = clamp01(from->food_security - 0.008f);
  }
  std::string category = "resource";
  std::string title = "Boat run completed";
  if (m == "trade_run") title = "Trade boat arrived";
  if (m == "migration") category = "settlement", title = "A boat arrives";
  if (m == "resource_return") title = "Resource crew returned";
  if (m == "resource_outbound") title = "Resource crew landed";
  if (m == "resource_preferred") title = "Resource route landed";
  if (m == "construction_outbound" || m == "construction_preferred") {
    category = "building";
    title = "Construction crew landed";
  }
  events.push_back(RuntimeEvent{tick, std::move(category), std::move(title),
                                "Villager " + std::to_string(*a.villager_id) + " completed a " + mission_words(m) +
                                    " mission by sea.",
                                a.villager_id, a.destination});
}

}  // namespace

// Launching for trade, migration or outbound work requires both structures, a stricter test than
// the one a destination or a return trip must pass.
bool has_dock_and_boatyard(std::span<const PlanStructure> structures) {
  const auto has = [&](std::string_view kind) {
    return std::any_of(structures.begin(), structures.end(), [&](const PlanStructure &s) { return s.kind == kind; });
  };
  return has("dock") && has("boatyard");
}

// Any one of these structures is enough for a boat to call at the village.
bool has_boat_access(std::span<const PlanStructure> structures) {
  return std::any_of(structures.begin(), structures.end(), [](const PlanStructure &s) {
    return s.kind == "dock" || s.kind == "fish-pier" || s.kind == "boatyard";
  });
}

std::uint64_t pack_animal_capacity(const GameWorld &world, std::uint64_t village_id) {
  const VillageRecord *village = find_village(world, village_id);
  std::uint64_t capacity = village != nullptr ? village->livestock.pack_animals : 0;
  for (const AnimalHerd &herd : world.animals) {
    if (herd.village_id == village_id && (herd.species_key == "ox" || herd.species_key == "pack_mule")) {
      // The fraction is dropped for each herd separately: a herd of 11 adds 1, while two herds of
      // 5 add nothing.
      capacity += herd.population / 6;
    }
  }
  return capacity;
}

bool boats_below_limit(std::uint64_t village_id, const BoatCounts &active, const BoatCounts &launches,
                       std::uint32_t limit) {
  // A village missing from a map counts as zero. With one boat active and one launch booked, a
  // limit of 2 is already reached.
  const auto count = [&](const BoatCounts &counts) -> std::uint64_t {
    const auto it = counts.find(village_id);
    return it == counts.end() ? 0 : it->second;
  };
  return count(active) + count(launches) < limit;
}

void maybe_process_boat_travel(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t tick = world.clock.tick_count;
  Harbours harbours(world);

  std::vector<Launch> queue;
  // Villager order decides who gets the last free boat slot, since earlier villagers book theirs
  // first.
  for (std::size_t i = 0; i < world.villagers.size(); ++i) {
    if (auto launch = choose_launch(world, harbours, i, tick)) queue.push_back(std::move(*launch));
  }

  for (const Launch &l : queue) {
    const GridPoint at = harbours.core(l.origin);
    Villager &v = world.villagers[l.villager_index];
    board(v, l, at);
    // The villager has just been moved to the core, so a route cached from the old tile no longer
    // applies.
    clear_path_cache_entry(world.villager_paths, v.id);
    if (l.mission == "trade_run") {
      if (VillageRecord *origin = find_village(world, l.origin)) {
        // The stock test for trade also counted cooked food, but the cargo is drawn from
        // food_stock alone, so the result is held at zero or above.
        origin->food_stock = max_f(0.0f, origin->food_stock - l.cargo);
      }
    }
    Boat boat;
    boat.id = l.boat_id;
    boat.tile_x = at.x;
    boat.tile_y = at.y;
    boat.origin_village_id = l.origin;
    boat.destination_village_id = l.destination;
    boat.villager_id = v.id;
    boat.mission_kind = l.mission;
    boat.cargo_food = l.cargo;
    boat.state = "sailing";
    boat.progress = 0.0f;
    boat.active = true;
    // Added before the sailing loop below, so the new boat makes its first move in this same call.
    world.boats.push_back(std::move(boat));
    std::string body = "Villager " + std::to_string(v.id) + " launched from " + std::to_string(l.origin) +
                       " toward " + std::to_string(l.destination) + " (" + mission_words(l.mission);
    if (l.cargo > 0.0f) body += ", cargo " + fixed_decimals(l.cargo, 1) + " food";
    body += ")";
    pending_events.push_back(RuntimeEvent{tick, l.mission == "migration" ? "settlement" : "resource", "A boat departs",
                                          std::move(body), v.id, l.origin});
  }

  std::vector<Arrival> arrivals;
  for (Boat &boat : world.boats) {
    if (!boat.active || boat.state != "sailing") continue;
    if (!boat.origin_village_id || !boat.destination_village_id || !harbours.has_core(*boat.origin_village_id) ||
        !harbours.has_core(*boat.destination_village_id)) {
      // Nowhere to sail between: the voyage ends where the boat is, and the
      // clean-up below lets its villager go.
      boat.active = false;
      boat.state = "ended";
      // Food that was loaded but cannot be delivered goes back to the village it came from,
      // subject to the same ceiling of 180 as a delivery.
      if (boat.cargo_food > 0.0f && boat.origin_village_id) {
        if (VillageRecord *origin = find_village(world, *boat.origin_village_id)) {
          origin->food_stock = clamp_f(origin->food_stock + boat.cargo_food, 0.0f, 180.0f);
        }
      }
      continue;
    }
    const GridPoint from = harbours.core(*boat.origin_village_id);
    const GridPoint to = harbours.core(*boat.destination_village_id);
    boat.progress = clamp_f(boat.progress + kSailStep, 0.0f, 1.0f);
    // The position is worked out afresh from both endpoints each time, so rounding to tiles does
    // not build up. From x 10 to x 46 at progress 0.5, the boat is at 28.
    const float x = static_cast<float>(from.x) + static_cast<float>(to.x - from.x) * boat.progress;
    const float y = static_cast<float>(from.y) + static_cast<float>(to.y - from.y) * boat.progress;
    boat.tile_x = static_cast<std::int32_t>(clamp_f(std::round(x), 1.0f, 126.0f));
    boat.tile_y = static_cast<std::int32_t>(clamp_f(std::round(y), 1.0f, 78.0f));
    // The passenger is carried along tile by tile with the destination core as target, so villager
    // and boat share a position throughout the voyage.
    if (boat.villager_id) {
      for (Villager &v : world.villagers) {
        if (v.id != *boat.villager_id) continue;
        v.position.tile_x = boat.tile_x;
        v.position.tile_y = boat.tile_y;
        v.position.target_tile_x = to.x;
        v.position.target_tile_y = to.y;
        v.position.movement_state = MovementState::Walking;
        v.position.activity_level = 0.5f;
        break;
      }
    }
    // Adding 1/18 eighteen times in floating point may end slightly below 1, so the test allows
    // for that. The seventeenth step is at about 0.944 and cannot trigger it early.
    if (boat.progress >= 0.999f) {
      boat.state = "arrived";
      boat.active = false;
      arrivals.push_back(Arrival{boat.villager_id, boat.id, boat.mission_kind, *boat.origin_village_id,
                                 *boat.destination_village_id, boat.cargo_food});
    }
  }

  // Landing runs after the sailing loop and clears the travel flags, so the clean-up below does
  // not treat these villagers as cast off.
  for (const Arrival &a : arrivals) land(world, a, tick, pending_events);

  std::erase_if(world.boats, [](const Boat &b) { return !b.active; });

  // A villager is aboard only while its boat sails: one whose boat was
  // taken off the water without landing goes ashore where it is.
  std::unordered_set<std::string> at_sea;
  // Built after the erase, so it holds just the boats still active; building it earlier would keep
  // villagers of ended voyages flagged as aboard.
  for (const Boat &b : world.boats) at_sea.insert(b.id);
  for (Villager &v : world.villagers) {
    // Either flag alone is enough to be checked here, so a villager with a travel state but no
    // boat id is also released.
    if (!v.status_flags.travel_state && !v.status_flags.boat_id) continue;
    if (v.status_flags.boat_id && at_sea.contains(*v.status_flags.boat_id)) continue;
    // Only a target that pointed at the boat is dropped. A resource or construction target
    // survives an interrupted voyage.
    if (v.role.assigned_target_kind == "boat-travel") {
      v.role.assigned_target_kind.reset();
      v.role.assigned_target_id.reset();
    }
    step_ashore(v);
    clear_path_cache_entry(world.villager_paths, v.id);
  }
}

}  // namespace vc::game
