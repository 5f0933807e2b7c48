/*
 * Turns the state of one followed villager's village into scored card offers appended to a
 * caller's list. generate_command_cards resolves the MC, then an active village, then an optional
 * household, and bundles them in a CommandContext that the rules read. The village and household
 * cards are appended first. Each row of kDirectives then passes its gate, rates the other living
 * villagers of the village, and hands the best one to build_directive_variants if the row's
 * threshold is met. Nothing in the world is changed; the output list is the sole result.
 */
#include "game/cards/command_cards.h"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "game/cards/lookups.h"
#include "game/numeric.h"

namespace vc::game {

// The multipliers scale a directive's base score together with those of the scopes, from 0.9 x
// 0.88 = 0.792 up to 1.18 x 1.06 = 1.2508. Row order fixes the order of the variants. The
// descriptions carry no final full stop because build_directive_variants adds the punctuation.
const DirectiveMode kDirectiveStrategies[5] = {
    {"steady", "Steady", 1.0f, "Apply measured pressure and clear pacing"},
    {"urgent", "Urgent", 1.18f, "Push immediate response with higher intensity"},
    {"careful", "Careful", 0.9f, "Reduce friction and avoid over-escalation"},
    {"precise", "Precise", 1.08f, "Target narrow leverage points for higher reliability"},
    {"adaptive", "Adaptive", 1.02f, "Adjust delivery continuously as the local response changes"},
};

// The first row's multiplier is 1.0, as is the first strategy's, so the first variant of a
// directive shows the base score unchanged unless the floor applies.
const DirectiveMode kDirectiveScopes[4] = {
    {"balanced", "Balanced", 1.0f, "Keep effects centered on the immediate target"},
    {"single", "Single", 1.06f, "Maximize impact for one villager intervention"},
    {"household", "Household", 0.94f, "Bias support around household-level spillover"},
    {"village", "Village", 0.88f, "Favor broad stability over raw single-target power"},
};

namespace {

// What the directive rules read of the MC's village and household.
struct CommandContext {
  // These are references into the caller's world, so a context must not outlive it or survive a
  // change that moves its villagers or villages.
  const Villager &mc;
  const VillageRecord &village;
  // Null when no household has the MC's household id; readers must check it first.
  const Household *household;
  const GameWorld &world;
  // Each household's grievance by id (the first household of an id).
  std::unordered_map<std::uint64_t, float> grievances;
};

// Returns the first household with the id, which matches how the grievances map is filled, so both
// views agree when an id occurs twice.
const Household *find_household(const GameWorld &world, std::uint64_t id) {
  for (const Household &h : world.households) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

bool adult_or_elder(const Villager &v) {
  return v.identity.life_stage == LifeStage::Adult || v.identity.life_stage == LifeStage::Elder;
}

// Takes the single worst grievance rather than a sum, so many mild quarrels don't add up to a
// rivalry. The search starts from the first entry and not from zero, so a list of negative
// grievances gives a negative result; an empty list gives 0.
float largest_grievance(const Villager &v) {
  if (v.relationships.empty()) return 0.0f;
  float most = v.relationships.front().grievance;
  for (const VillagerRelationship &r : v.relationships) most = max_f(most, r.grievance);
  return most;
}

// Lets each rule weigh the unstable states in its own way, while Stable adds nothing.
float mental_bonus(MentalState state, float withdrawn, float argumentative, float panic) {
  switch (state) {
    case MentalState::Stable: return 0.0f;
    case MentalState::Withdrawn: return withdrawn;
    case MentalState::Argumentative: return argumentative;
    case MentalState::Panic: return panic;
  }
  // Reached just by a value outside the named states, which then counts as stable.
  return 0.0f;
}

// One directive: who it suits (v), the least v that earns an offer, and the
// offer's base score g from the chosen villager's v.
struct Directive {
  const char *key;
  const char *title;
  const char *body;
  CardDomain domain;
  // A village-wide condition, checked once before villagers are rated; null means the directive
  // has no such condition.
  bool (*gate)(const CommandContext &);
  float (*value)(const CommandContext &, const Villager &);
  // Inclusive: a best value equal to the threshold still earns the offer.
  float threshold;
  float (*score)(const CommandContext &, float v);
};

// Danger of exactly 0.2 is enough. Below that, one active encounter aimed at this village opens
// the gate; encounters elsewhere or inactive ones don't count.
bool village_in_danger(const CommandContext &c) {
  if (c.village.danger >= 0.2f) return true;
  for (const ThreatEncounter &t : c.world.threat_encounters) {
    if (t.active && t.village_id == c.village.id) return true;
  }
  return false;
}

// An active site in the village is enough; otherwise there must be fewer structures than
// villagers, so equal numbers keep the gate shut.
bool village_needs_building(const CommandContext &c) {
  for (const ConstructionSite &s : c.world.construction_sites) {
    if (s.active && s.village_id == c.village.id) return true;
  }
  return c.village.structure_count < c.village.population;
}

// Row order is the order in which offers are appended. The lambdas capture nothing, which lets
// them convert to the plain function pointers of Directive; whatever a rule needs must come
// through its arguments.
const Directive kDirectives[] = {
    {"mc.villager_feed", "MC: Direct Meal", "Prioritize one villager for immediate rations and recovery.",
     CardDomain::Economy, nullptr,
     [](const CommandContext &, const Villager &v) {
       // With safety at 1, an adult needs hunger of about 0.533 to reach 0.72, a child only about
       // 0.356 thanks to the 0.24. Hunger 0.6 gives an adult 0.81, which scores 0.81 x 0.9 + 0.88
       // = 1.609 when food security is 1.
       return v.needs.hunger * 1.35f + (1.0f - v.needs.safety) * 0.28f +
              (v.identity.life_stage == LifeStage::Child ? 0.24f : 0.0f);
     },
     0.72f,
     [](const CommandContext &c, float v) { return v * 0.9f + 0.88f + (1.0f - c.village.food_security) * 0.45f; }},
    {"mc.villager_medical_aid", "MC: Medical Aid", "Dispatch direct treatment and recovery support to one villager.",
     CardDomain::Social, nullptr,
     [](const CommandContext &, const Villager &v) {
       // Panic alone gives 0.18 and misses 0.34, so some injury or sickness is needed too: injury
       // 0.2 with panic gives 0.244 + 0.18 = 0.424.
       return v.health.injury * 1.22f + v.health.sickness * 1.08f +
              (v.mental_state == MentalState::Panic ? 0.18f : 0.0f);
     },
     0.34f, [](const CommandContext &, float v) { return v * 1.05f + 0.82f; }},
    {"mc.villager_comfort", "MC: Personal Comfort",
     "The MC meets one villager directly to restore belonging and resolve.", CardDomain::Social, nullptr,
     [](const CommandContext &, const Villager &v) {
       return v.stress * 0.76f + (1.0f - v.needs.belonging) * 0.72f + (1.0f - v.needs.comfort) * 0.86f +
              (v.status_flags.grieving ? 0.24f : 0.0f);
     },
     0.92f, [](const CommandContext &c, float v) { return v * 0.92f + 0.76f + c.village.unrest * 0.18f; }},
    {"mc.villager_stress_care", "MC: Crisis Care", "Intervene before stress and mental instability spiral.",
     CardDomain::Social, nullptr,
     [](const CommandContext &, const Villager &v) {
       // Stress 0.6 in an argumentative villager gives 0.768 + 0.24 = 1.008, past 0.88; the same
       // stress in a stable one stays at 0.768 and earns no offer.
       return v.memory.trauma * 0.78f + v.stress * 1.28f + mental_bonus(v.mental_state, 0.2f, 0.24f, 0.34f);
     },
     0.88f, [](const CommandContext &, float v) { return v + 0.9f; }},
    {"mc.villager_clear_suspicion", "MC: Trust Review", "Conduct a personal review to clear suspicion and paranoia.",
     CardDomain::Social, nullptr,
     [](const CommandContext &, const Villager &v) {
       return v.personality.paranoia * 0.42f + v.memory.suspicion * 1.34f;
     },
     0.62f, [](const CommandContext &, float v) { return v * 0.98f + 0.74f; }},
    {"mc.villager_reconcile_rivalry", "MC: Rival Mediation",
     "Broker a direct peace between one villager and their worst rival.", CardDomain::Social, nullptr,
     [](const CommandContext &, const Villager &v) {
       return v.personality.greed * 0.34f + 1.24f * largest_grievance(v);
     },
     0.68f, [](const CommandContext &c, float v) { return v * 0.9f + 0.72f + c.village.unrest * 0.16f; }},
    {"mc.villager_assign_guard", "MC: Guard Assignment", "Order one villager into focused guard duty.",
     CardDomain::Creatures, village_in_danger,
     [](const CommandContext &, const Villager &v) {
       // Combat passion counts only above 1. Villagers already guarding lose the 0.16 but stay
       // eligible, so a strong guard can still be picked over a weak idler.
       return max_f(0.0f, v.passions.combat - 1.0f) * 0.2f + v.personality.bravery * 0.24f +
              v.skills.combat * 0.66f + (v.role.work_focus != WorkFocus::Guarding ? 0.16f : 0.0f);
     },
     0.42f, [](const CommandContext &c, float v) { return v * 0.88f + 0.86f + c.village.danger * 0.34f; }},
    {"mc.villager_assign_builder", "MC: Builder Assignment", "Redirect one villager to priority construction tasks.",
     CardDomain::Construction, village_needs_building,
     [](const CommandContext &, const Villager &v) {
       // Repair work counts as building here, so neither focus gets the 0.14 that favours moving
       // someone new onto construction.
       const bool building = v.role.work_focus == WorkFocus::Building || v.role.work_focus == WorkFocus::Repair;
       return max_f(0.0f, v.passions.building - 1.0f) * 0.2f + v.skills.repairing * 0.24f +
              v.skills.building * 0.54f + (building ? 0.0f : 0.14f);
     },
     0.42f, [](const CommandContext &, float v) { return v * 0.86f + 0.8f; }},
    {"mc.villager_train_combat", "MC: Combat Drill", "Train one villager for defense and threat response.",
     CardDomain::Creatures, nullptr,
     [](const CommandContext &, const Villager &v) {
       // Zero takes the villager out altogether, because generate_command_cards skips values that
       // aren't above zero.
       if (!adult_or_elder(v)) return 0.0f;
       return max_f(0.0f, 1.0f - v.skills.combat) * 0.94f + max_f(0.0f, v.passions.combat - 0.8f) * 0.34f +
              (v.status_flags.can_hunt ? 0.0f : 0.2f);
     },
     0.68f, [](const CommandContext &c, float v) { return v * 0.82f + 0.72f + c.village.danger * 0.16f; }},
    {"mc.villager_train_craft", "MC: Craft Workshop", "Run a one-on-one craft and repair workshop.",
     CardDomain::Construction, nullptr,
     [](const CommandContext &, const Villager &v) {
       if (!adult_or_elder(v)) return 0.0f;
       // Each gap is clamped before averaging, so a skill above 1 can't hide a lack in another.
       // Skills of 1, 1 and 0 give a gap of 1/3, worth 0.3 of the value.
       const float gaps = (max_f(0.0f, 1.0f - v.skills.repairing) + max_f(0.0f, 1.0f - v.skills.crafting) +
                           max_f(0.0f, 1.0f - v.skills.building)) /
                          3.0f;
       const float passion = (v.passions.crafting + v.passions.building + v.passions.repairing) / 3.0f;
       return gaps * 0.9f + max_f(0.0f, passion - 1.0f) * 0.4f + (v.status_flags.can_build ? 0.0f : 0.16f);
     },
     0.7f, [](const CommandContext &, float v) { return v * 0.84f + 0.74f; }},
    {"mc.villager_family_support", "MC: Family Support",
     "Support one villager's immediate family bonds and stability.", CardDomain::Social, nullptr,
     [](const CommandContext &, const Villager &v) {
       // Any one tie adds the same flat 0.26; more relatives add nothing further.
       const bool family = v.spouse_id || v.partner_id || !v.parent_ids.empty() || !v.child_ids.empty();
       return (1.0f - v.needs.belonging) * 0.84f + v.stress * 0.82f + (family ? 0.26f : 0.0f);
     },
     0.84f, [](const CommandContext &, float v) { return v * 0.86f + 0.78f; }},
    {"mc.villager_probation", "MC: Probation Review", "Impose supervised reform on a high-risk villager.",
     CardDomain::Social, nullptr,
     [](const CommandContext &c, const Villager &v) {
       // This runs for each villager rated, so it uses the map instead of scanning the households.
       // Members of one household share its grievance, and an unknown household id adds 0.
       const auto household = c.grievances.find(v.role.household_id);
       // A violent disposition alone gives 0.75 and misses the 0.84 threshold; it needs household
       // grievance or the criminal flag as well. The flag alone gives 1.0 and is enough.
       const float disposition = v.crime_disposition == CrimeDisposition::Opportunistic ? 0.46f
                                 : v.crime_disposition == CrimeDisposition::Violent     ? 0.75f
                                                                                        : 0.0f;
       return (household != c.grievances.end() ? household->second * 0.44f : 0.0f) +
              (v.status_flags.flagged_criminal ? 1.0f : 0.0f) + disposition;
     },
     0.84f, [](const CommandContext &c, float v) { return v * 0.9f + 0.84f + c.village.unrest * 0.18f; }},
    {"mc.villager_restore_loyalty", "MC: Loyalty Oath", "Secure renewed loyalty from a wavering villager.",
     CardDomain::Social, nullptr,
     [](const CommandContext &, const Villager &v) {
       float d = 0.0f;
       switch (v.leadership_disposition) {
         case LeadershipDisposition::Dutiful: d = 0.0f; break;
         case LeadershipDisposition::Ambitious: d = 0.24f; break;
         case LeadershipDisposition::Defiant: d = 0.58f; break;
         case LeadershipDisposition::Fanatical: d = 0.2f; break;
       }
       // Loyalty of 0.5 gives 0.54, which earns nothing by itself, but a defiant villager adds
       // 0.58 and reaches 1.12. Loyalty above 1 is clamped so that it can't cancel suspicion.
       return v.memory.suspicion * 0.3f + max_f(0.0f, 1.0f - v.personality.loyalty) * 1.08f + d;
     },
     0.84f,
     [](const CommandContext &c, float v) { return v * 0.9f + 0.8f + (1.0f - c.village.organization) * 0.22f; }},
};

// An MC card on the village or household.
CardOpportunity mc_card(const CommandContext &c, CardDomain domain, std::string key, std::string title,
                        std::string body, std::string target_kind, std::string target_id,
                        std::optional<std::int32_t> x, std::optional<std::int32_t> y, float score) {
  CardOpportunity o;
  // The MC is recorded as the card's villager, the one who gives the order; whom or what it acts
  // on goes into the target fields.
  o.villager_id = c.mc.id;
  o.village_id = c.village.id;
  o.action_key = std::move(key);
  o.title = std::move(title);
  o.body = std::move(body);
  o.target_kind = std::move(target_kind);
  o.target_id = std::move(target_id);
  o.target_tile_x = x;
  o.target_tile_y = y;
  o.score = score;
  o.domain = domain;
  return o;
}

void append_mc_cards(const CommandContext &c, std::vector<CardOpportunity> &out) {
  const VillageRecord &village = c.village;
  const Villager &mc = c.mc;
  const std::optional<std::int32_t> x = plan_core_x(c.world.village_plans, village.id);
  const std::optional<std::int32_t> y = plan_core_y(c.world.village_plans, village.id);
  // Any one sign opens the card. The MC's stress can open it but adds nothing to the score:
  // organization 0.5 and unrest 0.22 give 0.45 + 0.308 + 1.1 = 1.858.
  if (village.unrest >= 0.22f || village.organization <= 0.68f || mc.stress >= 0.45f) {
    out.push_back(mc_card(c, CardDomain::Social, "mc.command_presence",
                          "MC: Command Presence (" + village.name + ")",
                          "The MC takes direct command to steady order and morale.", "village",
                          std::to_string(village.id), x, y,
                          (1.0f - village.organization) * 0.9f + village.unrest * 1.4f + 1.1f));
  }
  // Raw and cooked food are counted together against a fixed 10, whatever the population. Low
  // stores open the card without raising its score.
  if (village.food_security <= 0.72f || village.food_stock + village.cooked_food <= 10.0f || mc.needs.hunger >= 0.46f) {
    out.push_back(mc_card(c, CardDomain::Economy, "mc.emergency_rations",
                          "MC: Emergency Rations (" + village.name + ")",
                          "The MC personally redirects stores to halt hunger spiral.", "village",
                          std::to_string(village.id), x, y,
                          (1.0f - village.food_security) * 1.5f + 1.0f + mc.needs.hunger * 0.8f));
  }
  // A missing household record counts as no grievance, so stress or low belonging can still call
  // the council.
  const float grievance = c.household != nullptr ? c.household->grievance : 0.0f;
  if (grievance >= 0.28f || mc.stress >= 0.42f || mc.needs.belonging <= 0.52f) {
    out.push_back(mc_card(c, CardDomain::Social, "mc.family_council", "MC: Family Council",
                          "The MC meets kin and household heads to defuse grievances.", "household",
                          std::to_string(mc.role.household_id), mc.position.tile_x, mc.position.tile_y,
                          grievance * 1.2f + 0.95f + mc.stress * 0.7f));
  }
}

// A dead match doesn't end the search, so a later living villager with the same id would be found.
const Villager *living_villager(const std::vector<Villager> &villagers, std::uint64_t id) {
  for (const Villager &v : villagers) {
    if (v.id == id && v.alive()) return &v;
  }
  return nullptr;
}

}  // namespace

void build_directive_variants(const std::vector<Villager> &villagers, std::vector<CardOpportunity> &out,
                              std::uint64_t mc_id, std::uint64_t mc_village_id, std::uint64_t target_id,
                              CardDomain domain, std::string_view base_key, std::string_view base_title,
                              std::string_view base_body, float base_score) {
  const Villager *target = living_villager(villagers, target_id);
  if (target == nullptr) return;
  for (const DirectiveMode &strategy : kDirectiveStrategies) {
    for (const DirectiveMode &scope : kDirectiveScopes) {
      CardOpportunity o;
      o.villager_id = mc_id;
      o.village_id = mc_village_id;
      // The two keys follow the base key after # signs, as in mc.villager_feed#urgent#household,
      // which keeps the variants apart while the directive can be read back from the front.
      o.action_key = std::string(base_key) + "#" + std::string(strategy.key) + "#" + std::string(scope.key);
      o.title = std::string(base_title) + " [" + std::string(strategy.label) + "/" + std::string(scope.label) +
                "] (" + target->identity.given_name + ")";
      o.body = std::string(base_body) + " Mode: " + std::string(strategy.description) +
               ". Scope: " + std::string(scope.description) + ".";
      o.target_kind = "villager";
      o.target_id = std::to_string(target->id);
      o.target_tile_x = target->position.tile_x;
      o.target_tile_y = target->position.tile_y;
      // The floor is applied after both multipliers, so weak or negative base scores come out at
      // 0.05 and their variants tie. A base of 1.0 for urgent/household gives 1.18 x 0.94 =
      // 1.1092.
      o.score = max_f(0.05f, base_score * strategy.multiplier * scope.multiplier);
      o.domain = domain;
      out.push_back(std::move(o));
    }
  }
}

void generate_command_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  if (!world.active_player_villager_id) return;
  const Villager *mc = living_villager(world.villagers, *world.active_player_villager_id);
  if (mc == nullptr) return;
  const VillageRecord *village = nullptr;
  for (const VillageRecord &v : world.villages) {
    // The state is part of the match, so the village pointer stays null when the MC's village
    // exists but isn't active.
    if (v.id == mc->role.village_id && v.settlement_state == "active") {
      village = &v;
      break;
    }
  }
  if (village == nullptr) return;
  CommandContext c{*mc, *village, find_household(world, mc->role.household_id), world, {}};
  c.grievances.reserve(world.households.size());
  // emplace keeps the first entry for a repeated id, where assignment through operator[] would
  // keep the last.
  for (const Household &h : world.households) c.grievances.emplace(h.id, h.grievance);
  append_mc_cards(c, out);

  for (const Directive &d : kDirectives) {
    if (d.gate != nullptr && !d.gate(c)) continue;
    const Villager *chosen = nullptr;
    float best = 0.0f;
    for (const Villager &v : world.villagers) {
      if (!v.alive() || v.id == mc->id || v.role.village_id != village->id) continue;
      const float value = d.value(c, v);
      // The negated comparison also rejects NaN, and isfinite rejects infinity, which would
      // otherwise win over every real value.
      if (!(value > 0.0f) || !std::isfinite(value)) continue;
      // Using >= gives a tie to the villager later in the list; changing it to > would change who
      // is picked.
      if (chosen == nullptr || value >= best) {
        chosen = &v;
        best = value;
      }
    }
    // Testing the best value is enough: if it falls short, so does every other candidate's.
    if (chosen == nullptr || !(best >= d.threshold)) continue;
    build_directive_variants(world.villagers, out, mc->id, village->id, chosen->id, d.domain, d.key, d.title, d.body,
                             d.score(c, best));
  }
}

}  // namespace vc::game
