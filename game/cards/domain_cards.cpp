/*
 * Each domain generator filters the world's records, pairs every survivor with a sort key, keeps
 * the leading few and appends one CardOpportunity for each to the caller's list. The key decides
 * which records get a card and in what order, while the score is computed separately and can rank
 * them differently. Candidate lists of records hold pointers into the const world, so the world
 * must not change while a generator runs. The generators share no state, so the order of the calls
 * only changes the order of the cards. The world-wide cards skip the filtering and only their
 * scores follow the world.
 */
#include "game/cards/domain_cards.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "game/cards/first_by_key.h"
#include "game/cards/lookups.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

// Required for food, rally and calm offers but not for defense repairs, which a village in another
// state can still get.
bool is_active(const VillageRecord &village) { return village.settlement_state == "active"; }

bool adult_or_elder(const Villager &v) {
  return v.identity.life_stage == LifeStage::Adult || v.identity.life_stage == LifeStage::Elder;
}

// The living adult or elder of the village with the highest skill score;
// the later villager wins a tie.
template <class Score>
std::optional<std::uint64_t> best_worker(const std::vector<Villager> &villagers, std::uint64_t village_id,
                                         Score score) {
  // Stays empty when nobody qualifies; the callers then still offer the card, without a villager.
  std::optional<std::uint64_t> best;
  float best_value = 0.0f;
  for (const Villager &v : villagers) {
    if (!v.alive() || v.role.village_id != village_id || !adult_or_elder(v)) continue;
    const float value = score(v);
    // The check on best admits the first candidate whatever its score, even a negative one.
    // best_value means nothing until best is set.
    if (!best || value >= best_value) {
      best = v.id;
      best_value = value;
    }
  }
  return best;
}

// An offer aimed at a village, on its plan's core tile.
CardOpportunity village_offer(const GameWorld &world, const VillageRecord &village, CardDomain domain,
                              std::string action_key, std::string title, std::string body, float score) {
  // villager_id and executor_order keep their defaults here. A caller that wants a named executor,
  // such as the rally card, sets both on the returned offer.
  CardOpportunity o;
  o.village_id = village.id;
  o.action_key = std::move(action_key);
  o.title = std::move(title);
  o.body = std::move(body);
  o.target_kind = "village";
  o.target_id = std::to_string(village.id);
  // A village without a plan leaves the tile unset, and the offer still goes out.
  o.target_tile_x = plan_core_x(world.village_plans, village.id);
  o.target_tile_y = plan_core_y(world.village_plans, village.id);
  o.score = score;
  o.domain = domain;
  return o;
}

// Weight per head, multiplied by the population to rank herds: 5 deer give 5.9 and outrank 10
// wolves at 4.4. A species not listed counts 0.7, more than a wolf. The weight affects only which
// herds are picked and in what order, not the score of the hunt card.
float species_value(std::string_view species) {
  if (species == "boar") return 1.26f;
  if (species == "deer") return 1.18f;
  if (species == "reef_fish") return 1.16f;
  if (species == "goat" || species == "sheep") return 0.95f;
  if (species == "rabbit" || species == "chicken") return 0.82f;
  if (species == "crab") return 0.76f;
  if (species == "wolf") return 0.44f;
  return 0.7f;
}

// The parameter is a plain function pointer, so only a lambda without captures can be passed.
// Villages count whatever their settlement state.
float mean_over_villages(const GameWorld &world, float (*value)(const VillageRecord &)) {
  // Avoids dividing by zero. It also makes a world without villages read as having no food
  // security, which lifts the ration audit to 0.18 + 0.34 = 0.52.
  if (world.villages.empty()) return 0.0f;
  float sum = 0.0f;
  for (const VillageRecord &village : world.villages) sum += value(village);
  return sum / u64_to_f32(world.villages.size());
}

}  // namespace

void generate_threat_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  std::vector<std::pair<float, const ThreatEncounter *>> threats;
  for (const ThreatEncounter &t : world.threat_encounters) {
    // The loop variable must stay a reference: its address is kept, and the address of a copy
    // would dangle after the iteration.
    if (t.active) threats.emplace_back(t.intensity, &t);
  }
  for (const ThreatEncounter *t : first_by_key(threats, 4, KeyOrder::LargestFirst)) {
    // Kept when the threat names no village, or one that is not in the list. At intensity 0.9 the
    // score is then 0.4 + 1.0 + 1.89 = 3.29.
    float danger = 0.4f;
    if (t->village_id) {
      for (const VillageRecord &village : world.villages) {
        if (village.id == *t->village_id) {
          danger = village.danger;
          break;
        }
      }
    }
    CardOpportunity o;
    o.village_id = t->village_id;
    o.action_key = "threat.intercept_frontline";
    o.title = "Intercept " + t->creature_key;
    o.body = "Dispatch immediate defenders to blunt this active threat.";
    o.target_kind = "threat";
    o.target_id = t->id;
    o.target_tile_x = t->tile_x;
    o.target_tile_y = t->tile_y;
    o.score = danger + 1.0f + 2.1f * t->intensity;
    o.domain = CardDomain::Creatures;
    out.push_back(std::move(o));
  }

  std::vector<std::pair<float, const Creature *>> creatures;
  for (const Creature &c : world.creatures) {
    // Pressure is the only test; the creature's active flag plays no part.
    if (c.pressure >= 0.33f) creatures.emplace_back(c.pressure, &c);
  }
  for (const Creature *c : first_by_key(creatures, 2, KeyOrder::LargestFirst)) {
    CardOpportunity o;
    o.action_key = "threat.repel_creature";
    o.title = "Repel " + c->creature_key;
    o.body = "Push back broader creature pressure before it escalates.";
    o.target_kind = "creature-pressure";
    o.target_id = c->creature_key;
    o.score = 0.8f + 1.8f * c->pressure;
    o.domain = CardDomain::Creatures;
    out.push_back(std::move(o));
  }
}

void generate_construction_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  std::vector<std::pair<std::uint32_t, const ConstructionSite *>> sites;
  for (const ConstructionSite &s : world.construction_sites) {
    // The subtraction saturates because progress can pass the build length. With 30 of 20 ticks
    // done, 0 are left; a plain unsigned subtraction would wrap to a huge number and put that site
    // first.
    if (s.active) sites.emplace_back(sat_sub_u32(s.build_ticks, s.progress_ticks), &s);
  }
  for (const ConstructionSite *s : first_by_key(sites, 4, KeyOrder::LargestFirst)) {
    CardOpportunity o;
    o.villager_id = best_worker(world.villagers, s->village_id, [](const Villager &v) {
      // A matching work focus adds a flat 0.1, worth about 0.14 of building skill, so it tips
      // close calls but does not outweigh a clear gap in skill.
      float value = v.skills.building * 0.7f + v.skills.repairing * 0.2f;
      if (v.role.work_focus == WorkFocus::Building || v.role.work_focus == WorkFocus::Repair) value += 0.1f;
      return value;
    });
    o.village_id = s->village_id;
    o.action_key = "construction.rush_site";
    o.title = "Rush " + s->kind;
    o.body = "Issue an emergency build order to accelerate this site.";
    o.target_kind = "construction-site";
    o.target_id = s->id;
    o.target_tile_x = s->tile_x;
    o.target_tile_y = s->tile_y;
    // The first branch avoids dividing by zero and gives the same 1.6 as a half-built site.
    // Otherwise the score falls from 2.4 at no progress to 0.8 at completion, and lower on an
    // overrun. Sites are picked by ticks left but scored by the fraction left, so a short
    // untouched site can outscore a longer, half-built one listed before it.
    o.score = s->build_ticks == 0
                  ? 1.6f
                  : (1.0f - static_cast<float>(s->progress_ticks) / static_cast<float>(s->build_ticks)) * 1.6f + 0.8f;
    o.executor_order = true;
    o.domain = CardDomain::Construction;
    out.push_back(std::move(o));
  }

  std::vector<std::pair<float, const VillageRecord *>> endangered;
  for (const VillageRecord &village : world.villages) {
    // The limit is inclusive: danger of exactly 0.33 qualifies and scores 0.33 * 1.4 + 0.7 =
    // 1.162.
    if (village.danger >= 0.33f) endangered.emplace_back(village.danger, &village);
  }
  for (const VillageRecord *village : first_by_key(endangered, 2, KeyOrder::LargestFirst)) {
    out.push_back(village_offer(world, *village, CardDomain::Construction, "construction.repair_defenses",
                                "Repair Defenses (" + village->name + ")",
                                "Refocus materials and crews to restore defensive strength.",
                                village->danger * 1.4f + 0.7f));
  }
}

void generate_economy_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  std::vector<std::pair<float, const VillageRecord *>> hungry;
  for (const VillageRecord &village : world.villages) {
    if (!is_active(village)) continue;
    const float food = village.food_stock + village.cooked_food;
    // Either shortage is enough. Security 0.9 with 9 units qualifies, and so does security 0.72
    // with 50 units.
    if (!(village.food_security <= 0.72f || food <= 9.0f)) continue;
    // Stock counts only below 6 units, at 0.08 for each missing one. Security 0.5 with empty
    // stores gives 0.48 + 0.5 = 0.98 and goes ahead of security 0.2 with full stores at 0.8. The
    // card's score leaves the stock out, so the first of these scores 1.65 and the second 2.16.
    hungry.emplace_back(max_f(0.0f, 6.0f - food) * 0.08f + (1.0f - village.food_security), &village);
  }
  for (const VillageRecord *village : first_by_key(hungry, 2, KeyOrder::LargestFirst)) {
    out.push_back(village_offer(world, *village, CardDomain::Economy, "economy.food_stabilize",
                                "Stabilize Food (" + village->name + ")",
                                "Activate emergency food logistics and preserve rations.",
                                (1.0f - village->food_security) * 1.7f + 0.8f));
  }

  std::vector<std::pair<float, const AnimalHerd *>> herds;
  for (const AnimalHerd &group : world.animals) {
    // The two named species have to be dropped here, because species_value would give them the
    // fallback 0.7 and forty oxen would rank at 28.
    if (group.population < 4 || group.species_key == "ox" || group.species_key == "pack_mule") continue;
    herds.emplace_back(species_value(group.species_key) * u64_to_f32(group.population), &group);
  }
  for (const AnimalHerd *group : first_by_key(herds, 3, KeyOrder::LargestFirst)) {
    CardOpportunity o;
    // The herd's own village wins. The nearest planned one is the fallback, and it is empty too
    // when there are no plans.
    o.village_id =
        group->village_id ? group->village_id : nearest_plan_village(world.village_plans, group->tile_x, group->tile_y);
    // Guards the dereference below. A herd with no village keeps its card but gets no hunter.
    if (o.village_id) {
      o.villager_id = best_worker(world.villagers, *o.village_id, [](const Villager &v) {
        float value = v.skills.hunting * 0.72f + v.skills.combat * 0.18f;
        if (v.role.work_focus == WorkFocus::Hunting || v.role.work_focus == WorkFocus::Guarding) value += 0.1f;
        return value;
      });
    }
    o.action_key = "economy.hunt_drive";
    o.title = "Targeted Hunt (" + group->species_key + ")";
    o.body = "Push a focused hunt to convert wildlife pressure into supplies.";
    o.target_kind = "animal-group";
    o.target_id = group->id;
    o.target_tile_x = group->tile_x;
    o.target_tile_y = group->tile_y;
    // Headcount alone sets the score, so 5 deer score 0.8, just as 5 rabbits would.
    o.score = 0.6f + 0.04f * u64_to_f32(group->population);
    o.executor_order = true;
    o.domain = CardDomain::Economy;
    out.push_back(std::move(o));
  }
}

void generate_social_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  std::vector<std::pair<float, const VillageRecord *>> rally;
  std::vector<std::pair<float, const VillageRecord *>> calm;
  for (const VillageRecord &village : world.villages) {
    if (!is_active(village)) continue;
    // One key orders both lists. Because 0.38 lies above 0.28, a village in calm is also in rally
    // and can receive both cards. The leaders can still differ: a badly organized village with
    // little unrest can take a rally place but not a calm one.
    const float key = (1.0f - village.organization) * 0.8f + village.unrest;
    if (village.unrest >= 0.28f || village.organization <= 0.62f) rally.emplace_back(key, &village);
    if (village.unrest >= 0.38f) calm.emplace_back(key, &village);
  }
  for (const VillageRecord *village : first_by_key(rally, 2, KeyOrder::LargestFirst)) {
    CardOpportunity o = village_offer(world, *village, CardDomain::Social, "social.rally_loyalty",
                                      "Rally Loyalty (" + village->name + ")",
                                      "Issue a coordinated social directive to strengthen cohesion.",
                                      village->unrest * 1.6f + 0.7f);
    // This can be empty when the village has nobody suitable; the executor flag is set either way.
    o.villager_id = best_civic_villager(world.villagers, village->id);
    o.executor_order = true;
    out.push_back(std::move(o));
  }
  for (const VillageRecord *village : first_by_key(calm, 2, KeyOrder::LargestFirst)) {
    out.push_back(village_offer(world, *village, CardDomain::Social, "social.calm_unrest",
                                "Calm Unrest (" + village->name + ")",
                                "Deploy mediators and fair rationing signals to cool tension.",
                                village->unrest * 1.4f + 0.6f));
  }
}

void generate_hazard_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  if (world.terrain_mask && world.terrain_fields) {
    const TerrainFields &fields = *world.terrain_fields;
    // Bounds the scan so that the stability lookup in cell_risk stays in range even if the two
    // lists differ in length.
    const std::size_t cells = std::min(world.terrain_mask->tiles.size(), fields.stability.size());
    // A counter whose list is shorter than the cells adds nothing past its end.
    const auto cell_risk = [&fields](std::size_t i) {
      // Stability of 0.52 or more adds no risk, and streaks come on top. A cell with stability 0.9
      // and a dry streak of 5 has risk 0.15.
      float risk = max_f(0.0f, 0.52f - fields.stability[i]);
      if (i < fields.dry_streak.size()) risk += 0.03f * static_cast<float>(fields.dry_streak[i]);
      if (i < fields.wet_streak.size()) risk += 0.02f * static_cast<float>(fields.wet_streak[i]);
      return risk;
    };
    FirstByKey<float, std::size_t> risky(3, KeyOrder::LargestFirst);
    for (std::size_t i = 0; i < cells; ++i) {
      const float risk = cell_risk(i);
      // Only the index is kept, so the risk is computed again below for the score.
      if (risk > 0.06f) risky.offer(risk, i);
    }
    // The floor of 1 keeps the remainder and division below valid when cols is 0. With 4 columns,
    // index 7 becomes x 3, y 1.
    const std::int64_t width = world.terrain_mask->cols < 2 ? 1 : world.terrain_mask->cols;
    for (const std::size_t index : risky.items()) {
      CardOpportunity o;
      const auto i = static_cast<std::int64_t>(index);
      o.target_tile_x = sat_i32(i % width);
      o.target_tile_y = sat_i32(i / width);
      o.village_id = nearest_plan_village(world.village_plans, *o.target_tile_x, *o.target_tile_y);
      o.action_key = "terrain.hazard_response";
      o.title = "Hazard Response";
      o.body = "Dispatch crews to stabilize a rapidly degrading terrain cell.";
      o.target_kind = "terrain-cell";
      o.target_id = std::to_string(index);
      o.score = cell_risk(index) * 2.0f + 0.55f;
      o.domain = CardDomain::TerrainTransport;
      out.push_back(std::move(o));
    }
  }

  std::vector<std::pair<float, const DiplomaticRelation *>> closed;
  for (const DiplomaticRelation &r : world.diplomatic_relations) {
    if (!r.open_route) closed.emplace_back(r.trust, &r);
  }
  for (const DiplomaticRelation *r : first_by_key(closed, 3, KeyOrder::SmallestFirst)) {
    CardOpportunity o;
    o.village_id = r->source_village_id;
    o.action_key = "transport.route_resilience";
    o.title = "Reopen Route";
    o.body = "Stabilize supply and travel links between settlements.";
    o.target_kind = "relation";
    o.target_id = "relation:" + std::to_string(r->source_village_id) + "-" + std::to_string(r->target_village_id);
    // The card belongs to the source village, whose plan supplies the tile; the target village
    // appears only in target_id.
    o.target_tile_x = plan_core_x(world.village_plans, r->source_village_id);
    o.target_tile_y = plan_core_y(world.village_plans, r->source_village_id);
    o.score = (1.0f - r->trust) * 0.8f + 0.7f;
    o.domain = CardDomain::TerrainTransport;
    out.push_back(std::move(o));
  }
  // A single closed route ends the function, so code added below runs only when no relation is
  // closed.
  if (!closed.empty()) return;

  std::vector<std::pair<float, const Boat *>> slow;
  for (const Boat &boat : world.boats) {
    if (boat.active && boat.progress < 0.85f) slow.emplace_back(boat.progress, &boat);
  }
  for (const Boat *boat : first_by_key(slow, 3, KeyOrder::SmallestFirst)) {
    CardOpportunity o;
    o.villager_id = boat->villager_id;
    o.village_id = boat->origin_village_id;
    // Shares its action key with the reopened routes; target_kind and the id prefix tell the two
    // apart.
    o.action_key = "transport.route_resilience";
    o.title = "Support Boat Route";
    o.body = "Assign logistics support to speed a vulnerable travel route.";
    o.target_kind = "boat";
    o.target_id = "boat:" + boat->id;
    o.target_tile_x = boat->tile_x;
    o.target_tile_y = boat->tile_y;
    o.score = (1.0f - boat->progress) + 0.65f;
    o.domain = CardDomain::TerrainTransport;
    out.push_back(std::move(o));
  }
}

void generate_world_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  const float unrest = mean_over_villages(world, [](const VillageRecord &v) { return v.unrest; });
  const float food = mean_over_villages(world, [](const VillageRecord &v) { return v.food_security; });
  std::uint64_t active_threats = 0;
  for (const ThreatEncounter &t : world.threat_encounters) active_threats += t.active ? 1 : 0;
  const float threats = u64_to_f32(active_threats);
  // One sign of trouble is enough, and the limits are strict: 24 events, unrest of 0.5 or food
  // security of 0.45 do not count. Villages are tested singly, so good ones cannot average a bad
  // one away.
  bool troubled = world.recent_events.size() > 24 || active_threats > 0;
  for (const VillageRecord &village : world.villages) {
    if (village.unrest > 0.5f || village.food_security < 0.45f) troubled = true;
  }

  struct Pulse {
    const char *key;
    const char *title;
    const char *body;
    float score;
  };
  // The array order is the card order. Trouble lowers the survey, while the other scores rise with
  // unrest, threats or hunger. With mean unrest 0.3, mean food security 0.75 and one active threat
  // they are 0.06, 0.3, 0.28, 0.265 and 0.286. max_f keeps a mean above 1 from pushing the audit
  // below 0.18.
  const Pulse pulses[] = {
      {"world.survey", "Survey The Realm", "Run a world-level coordination pulse to refresh intent and momentum.",
       troubled ? 0.06f : 0.28f},
      {"world.census", "Census Pulse", "Reconcile leadership reports and align village directives.",
       0.24f + 0.2f * unrest},
      {"world.training_drill", "Training Drill", "Run a rapid readiness exercise across your settlements.",
       0.2f + 0.08f * threats},
      {"world.ration_audit", "Ration Audit", "Re-balance rations and emergency stores across villages.",
       0.18f + 0.34f * max_f(0.0f, 1.0f - food)},
      {"world.watch_rotations", "Watch Rotations", "Reassign night watches to cut risk spikes across the map.",
       0.18f + 0.12f * unrest + 0.07f * threats},
  };
  for (const Pulse &pulse : pulses) {
    CardOpportunity o;
    // The player's villager is the only link to the world on these cards: village, target and tile
    // stay unset.
    o.villager_id = world.active_player_villager_id;
    o.action_key = pulse.key;
    o.title = pulse.title;
    o.body = pulse.body;
    o.score = pulse.score;
    o.domain = CardDomain::World;
    out.push_back(std::move(o));
  }
}

}  // namespace vc::game
