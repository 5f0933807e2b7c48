/*
 * Moves villagers between settlements and raises homesteads that have grown. Drawing a partner and
 * claiming a village run alike: list the settlements to serve, scan the villagers for the lowest
 * score, take the chosen one out of the old household, then rewrite role, position and needs and
 * queue a RuntimeEvent. Records in GameWorld refer to each other by id and are found by linear
 * search, so the lists of households, members and villagers must be changed together. Promotion
 * moves nobody; it reads village records and plans, then changes kind, role and name.
 */
#include "game/frontier.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "game/numeric.h"
#include "game/tables.h"

namespace vc::game {
namespace {

bool is_grown(LifeStage stage) { return stage == LifeStage::Adult || stage == LifeStage::Elder; }

// Steps along the two axes, not a straight line: from (0, 4) to (10, 0) it is 10 + 4 = 14. The
// coordinates are widened first because the difference of two 32-bit values can overflow 32 bits.
float tile_distance(const Villager &v, std::int32_t x, std::int32_t y) {
  const std::int64_t d = std::llabs(static_cast<std::int64_t>(v.position.tile_x) - x) +
                         std::llabs(static_cast<std::int64_t>(v.position.tile_y) - y);
  return static_cast<float>(d);
}

Household *first_household(std::vector<Household> &households, std::uint64_t id) {
  for (Household &h : households) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

VillageRecord *first_village(std::vector<VillageRecord> &villages, std::uint64_t id) {
  for (VillageRecord &v : villages) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// The village number is read out of the plan's site id: "village-site-1" belongs to village 1.
// Null when the village has no plan.
const VillagePlan *plan_of(const GameWorld &world, std::uint64_t village_id) {
  for (const VillagePlan &plan : world.village_plans) {
    if (id_number(plan.site.id) == village_id) return &plan;
  }
  return nullptr;
}

// A bond toward a new partner, unless one toward that villager is held.
void add_partner_bond(Villager &v, std::uint64_t other, float trust, float attraction, float warmth) {
  for (const VillagerRelationship &r : v.relationships) {
    if (r.villager_id == other) return;
  }
  VillagerRelationship r;
  r.villager_id = other;
  r.trust = trust;
  r.affection = attraction;
  r.rivalry = 0.04f;
  r.respect = warmth;
  r.grievance = 0.02f;
  r.kind = RelationKind::Partner;
  r.status = BondStatus::Warm;
  v.relationships.push_back(r);
}

void start_courting(Villager &v, std::uint64_t partner, std::uint64_t tick_count) {
  v.partner_id = partner;
  v.courtship_partner_id = partner;
  v.courtship_since_tick = tick_count;
  v.courtship_stage = 0;
  v.marriage_state = MarriageState::Courting;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not replaced again. `from` must not be empty: an empty string is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

void leave_household(GameWorld &world, std::uint64_t villager_id, std::uint64_t household_id,
                     std::uint64_t village_id) {
  Household *h = first_household(world.households, household_id);
  if (h == nullptr) return;
  std::erase(h->member_ids, villager_id);
  // The head is worked out anew whoever leaves: with members 4 and 1, removing 1 keeps 4 as head,
  // and removing 4 makes it 1.
  h->head_villager_id =
      h->member_ids.empty() ? std::nullopt : std::optional<std::uint64_t>(h->member_ids.front());
  if (!h->member_ids.empty()) return;
  // Only the village's list forgets the household. The record stays in world.households without
  // members, so its id still counts when maybe_claim_empty_village picks a new one.
  if (VillageRecord *village = first_village(world.villages, village_id)) {
    std::erase(village->household_ids, household_id);
  }
}

void maybe_form_frontier_households(GameWorld &world, std::uint64_t tick_count,
                                    std::vector<RuntimeEvent> &pending_events) {
  if (tick_count == 0 || tick_count % 6 != 0) return;
  std::vector<std::uint64_t> homesteads;
  for (const VillageRecord &v : world.villages) {
    if (v.settlement_kind == "homestead" && v.settlement_state == "active") homesteads.push_back(v.id);
  }
  std::vector<Villager> &villagers = world.villagers;
  // Adults are counted afresh for each homestead, since an earlier round may have moved someone.
  // If a lone homesteader was drawn away to another homestead, the count here is 0 and the place
  // is passed over.
  for (const std::uint64_t V : homesteads) {
    std::size_t adults = 0;
    std::size_t h_index = 0;
    for (std::size_t i = 0; i < villagers.size(); ++i) {
      const Villager &v = villagers[i];
      if (v.alive() && v.role.village_id == V && is_grown(v.identity.life_stage)) {
        if (adults++ == 0) h_index = i;
      }
    }
    if (adults != 1) continue;
    if (villagers[h_index].partner_id || villagers[h_index].spouse_id) continue;
    const Villager &H = villagers[h_index];

    std::optional<std::size_t> p_index;
    float best = 0.0f;
    for (std::size_t i = 0; i < villagers.size(); ++i) {
      const Villager &p = villagers[i];
      // The limits are strict comparisons, so a safety of exactly 0.42 still passes. A villager
      // drawn for one homestead has a partner_id from then on and cannot be drawn again for the
      // next in the same call.
      if (!p.alive() || p.role.village_id == V || !is_grown(p.identity.life_stage) || !p.status_flags.is_established ||
          p.spouse_id || p.partner_id || p.identity.sex == H.identity.sex || p.needs.safety < 0.42f ||
          p.needs.rest > 0.82f || p.needs.hunger > 0.78f) {
        continue;
      }
      // The score is in tiles and lower is better. A candidate 16 tiles away with full kindness
      // and loyalty scores 16 - 4 - 3 = 9 and beats one at 10 without them; full suspicion adds 3.
      const float score = tile_distance(p, H.position.tile_x, H.position.tile_y) - 4.0f * p.personality.kindness -
                          3.0f * p.personality.loyalty + 3.0f * p.memory.suspicion;
      // The first candidate is taken whatever the score, because the starting 0 in `best` is no
      // real score. Afterwards a strictly lower one is needed, which keeps the earlier villager on
      // a tie.
      if (!p_index || score < best) {
        p_index = i;
        best = score;
      }
    }
    if (!p_index) continue;

    Villager &h = villagers[h_index];
    Villager &p = villagers[*p_index];
    // Has to run while the role still holds the old ids. With the new ones in place, the villager
    // would stay on the old household's member list.
    leave_household(world, p.id, p.role.household_id, p.role.village_id);
    // The partner joins the homesteader's household when there is a record
    // of it; without one the couple still forms.
    if (Household *home = first_household(world.households, h.role.household_id)) {
      if (std::find(home->member_ids.begin(), home->member_ids.end(), p.id) == home->member_ids.end()) {
        home->member_ids.push_back(p.id);
      }
      home->head_villager_id = h.id;
    }

    start_courting(h, p.id, tick_count);
    add_partner_bond(h, p.id, 0.58f, 0.54f, 0.48f);
    h.needs.belonging = clamp01(h.needs.belonging + 0.22f);
    h.memory.hope = clamp01(h.memory.hope + 0.18f);

    p.role.village_id = V;
    p.role.household_id = h.role.household_id;
    p.role.household_key = h.role.household_key;
    start_courting(p, h.id, tick_count);
    add_partner_bond(p, h.id, 0.56f, 0.5f, 0.46f);
    p.position.tile_x = h.position.tile_x;
    p.position.tile_y = h.position.tile_y;
    p.position.target_tile_x = h.position.tile_x;
    p.position.target_tile_y = h.position.tile_y;
    p.needs.belonging = clamp01(p.needs.belonging + 0.24f);
    p.memory.hope = clamp01(p.memory.hope + 0.14f);
    if (p.identity.sex == VillagerSex::Female) p.health.pregnancy_state = PregnancyState::trying();

    const std::string &pn = p.identity.given_name;
    pending_events.push_back(RuntimeEvent{
        tick_count, "family", pn + " reached the frontier",
        pn + " joined " + h.identity.given_name + " at the homestead and the two began building a household together.",
        p.id, V});
  }
}

void maybe_claim_empty_village(GameWorld &world, std::uint64_t tick_count, std::vector<RuntimeEvent> &pending_events,
                               EconomyTick *economy) {
  // An entry is created only for a village with someone alive, so the presence of the key is the
  // whole test and the count is not read.
  std::map<std::uint64_t, std::size_t> living;
  for (const Villager &v : world.villagers) {
    if (v.alive()) ++living[v.role.village_id];
  }
  // The list is fixed before anyone moves: a village that loses its last villager to a claim below
  // is not picked up in this call.
  std::vector<std::uint64_t> empty;
  for (const VillageRecord &village : world.villages) {
    if (living.contains(village.id)) continue;
    const bool threatened = std::any_of(world.threat_encounters.begin(), world.threat_encounters.end(),
                                        [&](const ThreatEncounter &e) { return e.active && e.village_id == village.id; });
    if (!threatened) empty.push_back(village.id);
  }

  // Settlers are ranked anew for each village from the current state. Whoever claimed the previous
  // one now stands on its site and may be chosen again.
  for (const std::uint64_t V : empty) {
    const VillagePlan *plan = plan_of(world, V);
    if (plan == nullptr) continue;
    const std::int32_t site_x = plan->site.core_x;
    const std::int32_t site_y = plan->site.core_y;
    std::optional<std::string> home_key;
    for (const PlanStructure &s : plan->structures) {
      if (s.kind == "house") {
        home_key = s.id;
        break;
      }
    }
    // Without a house, the first structure of whatever kind serves as home. With no structures the
    // key stays unset and the claim still goes ahead.
    if (!home_key && !plan->structures.empty()) home_key = plan->structures.front().id;

    std::optional<std::size_t> s_index;
    float best = 0.0f;
    for (std::size_t i = 0; i < world.villagers.size(); ++i) {
      const Villager &s = world.villagers[i];
      if (!s.alive() || s.role.village_id == V || world.active_player_villager_id == s.id ||
          s.status_flags.in_combat || !s.status_flags.can_lead || s.identity.life_stage == LifeStage::Child ||
          s.needs.safety < 0.42f || s.needs.rest > 0.78f || s.needs.hunger > 0.76f) {
        continue;
      }
      // Full purpose makes up for eight tiles of distance. Hunger and rest count against a
      // settler: at 0.2 each they add 0.6 + 0.4 = 1.
      const float score = tile_distance(s, site_x, site_y) - 8.0f * s.needs.purpose - 5.0f * s.personality.anxiety -
                          2.5f * s.personality.loyalty + 3.0f * s.needs.hunger + 2.0f * s.needs.rest;
      if (!s_index || score < best) {
        s_index = i;
        best = score;
      }
    }
    if (!s_index) continue;

    // One above the highest id on record, emptied households included: 10, 11 and 20 give 21, and
    // an empty list gives 1.
    std::uint64_t household_id = 1;
    for (const Household &h : world.households) household_id = std::max(household_id, sat_add_u64(h.id, 1));

    Villager &s = world.villagers[*s_index];
    leave_household(world, s.id, s.role.household_id, s.role.village_id);
    Household household;
    household.id = household_id;
    household.village_id = V;
    household.member_ids = {s.id};
    household.head_villager_id = s.id;
    household.home_structure_key = home_key;
    household.cult_affiliation_key = std::nullopt;
    household.political_weight = 0.56f;
    household.food_security = 0.38f;
    household.loyalty_to_leader = 1.0f;
    household.grievance = 0.12f;
    household.prestige = 0.52f;
    household.security = 0.4f;
    world.households.push_back(std::move(household));

    s.role.village_id = V;
    s.role.household_id = household_id;
    s.role.household_key = home_key;
    s.role.work_focus = WorkFocus::Building;
    s.role.primary_job = "founding a new village";
    s.role.activity_icon_key = "building";
    s.role.assigned_target_kind = "village-site";
    s.role.assigned_target_id = "village-site-" + std::to_string(V);
    s.position.tile_x = site_x;
    s.position.tile_y = site_y;
    s.position.target_tile_x = site_x;
    s.position.target_tile_y = site_y;
    s.position.movement_state = MovementState::Working;
    s.position.activity_level = 1.0f;
    s.needs.purpose = clamp01(s.needs.purpose + 0.24f);
    s.needs.belonging = clamp01(s.needs.belonging + 0.18f);
    s.memory.hope = clamp01(s.memory.hope + 0.2f);
    s.memory.tags.push_back(MemoryTag{std::nullopt, "claimed_empty_village", 0, 0.72f});

    const std::string founder = s.identity.family_name ? *s.identity.family_name : "Founder";
    // The lookup cannot come back null: V was taken from this same list, and no village is removed
    // during the call.
    VillageRecord &village = *first_village(world.villages, V);
    village.household_ids = {household_id};
    village.settlement_state = "active";
    village.is_claimable = false;
    village.leader_villager_id = s.id;
    village.political_temperature = 0.18f;
    village.morale = 0.46f;
    village.food_security = 0.34f;
    village.danger = 0.24f;
    village.leadership_legitimacy = 0.58f;
    village.unrest = 0.18f;
    village.organization = 0.46f;
    village.threat_spawn_cooldown_ticks = 0;
    village.threat_spawn_budget = 0.34f;
    // Shared by the record and the working copies, so both get the same starting values. Fields
    // not named here are left as they were.
    const auto settle = [](VillageFoodSystem &food, VillageLivestock &stock) {
      food.rationing_policy = "lean";
      food.crop_growth = 0.28f;
      food.harvest_readiness = 0.22f;
      food.preserved_food = 0.9f;
      stock.goats = 0;
      stock.rabbits = 0;
      stock.chickens = 0;
      stock.pack_animals = 0;
      stock.grazing_quality = 0.46f;
    };
    settle(village.food_system, village.livestock);
    if (economy != nullptr) {
      const VillageStores stores = village_stores(*economy, village);
      settle(stores.food_system, stores.livestock);
    }
    // The settlement kind is kept and decides the form: founder Fam4 gives "Fam4 Homestead" or
    // "Fam4's Claim". The first is what promote_homesteads can later turn into "Fam4 Village".
    const std::string claim = village.settlement_kind == "homestead" ? founder + " Homestead" : founder + "'s Claim";
    village.name = claim;

    const std::string &sn = s.identity.given_name;
    pending_events.push_back(RuntimeEvent{tick_count, "settlement", sn + " reclaimed a settlement",
                                          sn + " found the abandoned site empty and claimed it as " + founder + ".",
                                          s.id, V});
  }
}

bool PromotableHomesteads::qualifies(const VillageRecord &village) const {
  if (village.settlement_kind != "homestead" || village.settlement_state != "active") return false;
  const VillagePlan *plan = plan_of(world_, village.id);
  if (plan == nullptr) return false;
  // Two listed households are enough; leave_household drops emptied ones from that list. Otherwise
  // one villager of the homestead with a child on record will do, living or dead.
  const bool kin = village.household_ids.size() >= 2 ||
                   std::any_of(world_.villagers.begin(), world_.villagers.end(), [&](const Villager &v) {
                     return v.role.village_id == village.id && !v.child_ids.empty();
                   });
  if (!kin) return false;
  if (village.population < 4 || village.structure_count < 4) return false;
  return plan->summary.utility_structures + plan->summary.work_structures >= 1 && plan->summary.farms >= 1;
}

std::optional<std::uint64_t> PromotableHomesteads::next() {
  while (position_ < world_.villages.size()) {
    // The position moves on before the test, so the next call resumes after the village just
    // returned instead of finding it again.
    const VillageRecord &village = world_.villages[position_++];
    if (qualifies(village)) return village.id;
  }
  return std::nullopt;
}

void promote_homesteads(GameWorld &world, std::uint64_t tick_count, std::vector<RuntimeEvent> &pending_events) {
  std::vector<std::uint64_t> promoted;
  PromotableHomesteads search(world);
  while (const auto id = search.next()) promoted.push_back(*id);
  for (const std::uint64_t id : promoted) {
    VillageRecord *village = first_village(world.villages, id);
    if (village == nullptr) continue;
    // With the kind changed, the first check in qualifies turns the village away, so it is
    // promoted and reported once.
    village->settlement_kind = "village";
    village->role = "secondary";
    village->name = replace_all(village->name, "Homestead", "Village");
    pending_events.push_back(RuntimeEvent{tick_count, "settlement", village->name + " became a village",
                                          "A frontier homestead gathered enough kin and common structures to stand "
                                          "as a real village.",
                                          std::nullopt, village->id});
  }
}

}  // namespace vc::game
