#include "game/cards/card_play.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "game/cards/card_effects.h"
#include "game/cards/lookups.h"
#include "game/journal.h"
#include "game/metrics.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

// The size must equal the number of entries: too many do not compile, while too few leave empty
// views at the end, and an empty base key would then count as known. A key added here also needs a
// branch in opportunity_target_valid, or its cards fail the target check.
constexpr std::array<std::string_view, 19> kKnownKeys = {
    "threat.intercept_frontline", "threat.repel_creature",      "construction.rush_site",
    "construction.repair_defenses", "economy.food_stabilize",   "economy.hunt_drive",
    "social.rally_loyalty",       "social.calm_unrest",         "terrain.hazard_response",
    "transport.route_resilience", "world.survey",               "world.census",
    "world.training_drill",       "world.ration_audit",         "world.watch_rotations",
    "mc.command_presence",        "mc.emergency_rations",       "mc.family_council",
    "mc.operation.household_reform_start",
};

// The orders a named villager carries out.
bool is_executor_key(std::string_view base) {
  return base == "economy.hunt_drive" || base == "social.rally_loyalty" || base == "construction.rush_site";
}

bool living_villager_exists(const GameWorld &world, std::uint64_t id) {
  return std::any_of(world.villagers.begin(), world.villagers.end(),
                     [id](const Villager &v) { return v.alive() && v.id == id; });
}

bool active_village_exists(const GameWorld &world, std::optional<std::uint64_t> id) {
  if (!id) return false;
  for (const VillageRecord &v : world.villages) {
    // The first village with this id settles the answer, so a ruin gives false without a look at
    // the rest.
    if (v.id == *id) return v.settlement_state == "active";
  }
  return false;
}

// The card's villager, when it names one, must be alive.
bool card_villager_alive(const GameWorld &world, const CardOpportunity &r) {
  return !r.villager_id || living_villager_exists(world, *r.villager_id);
}

// The default covers every other result, but play_runtime_card asks for a label only after a card
// is consumed, when the result is success, partial or refusal.
std::string_view result_label(CardResult result) {
  switch (result) {
    case CardResult::Partial: return "partial";
    case CardResult::Refusal: return "refusal";
    default: return "success";
  }
}

}  // namespace

bool is_known_card_key(std::string_view base_key) {
  return std::find(kKnownKeys.begin(), kKnownKeys.end(), base_key) != kKnownKeys.end() ||
         is_villager_order_key(base_key) || is_reform_step_key(base_key);
}

CardOpportunity play_record_of(const HandCard &card) {
  CardOpportunity r;
  r.villager_id = card.offer_villager_id;
  r.village_id = card.offer_village_id;
  r.title = card.title;
  r.body = card.body;
  r.target_kind = card.target_kind;
  r.target_id = card.target_id;
  r.target_tile_x = card.target_tile_x;
  r.target_tile_y = card.target_tile_y;
  r.domain = card.domain;
  const std::string_view base = card_base_key(card.action_key);
  // An unknown card is not rejected: it becomes a survey, which needs no target, so it is spent
  // with the survey's effect. A known key is kept in full, variant parts included, rather than cut
  // to its base.
  r.action_key = is_known_card_key(base) ? card.action_key : std::string("world.survey");
  r.score = 1.0f;
  // The executor keys are all in kKnownKeys, so a card turned into a survey is never sent to an
  // executor.
  r.executor_order = is_executor_key(base);
  return r;
}

bool opportunity_target_valid(const GameWorld &world, const CardOpportunity &r) {
  const std::string_view base = card_base_key(r.action_key);
  if (base == "world.survey" || base == "world.census" || base == "world.training_drill" ||
      base == "world.ration_audit" || base == "world.watch_rotations") {
    return true;
  }
  if (base == "threat.intercept_frontline") {
    return r.target_id && std::any_of(world.threat_encounters.begin(), world.threat_encounters.end(),
                                      [&](const ThreatEncounter &t) { return t.active && t.id == *r.target_id; });
  }
  // Presence in the list is enough; unlike threats and construction sites, creatures are not asked
  // for an active flag.
  if (base == "threat.repel_creature") {
    return r.target_id && std::any_of(world.creatures.begin(), world.creatures.end(),
                                      [&](const Creature &c) { return c.creature_key == *r.target_id; });
  }
  if (base == "construction.rush_site") {
    return r.target_id && std::any_of(world.construction_sites.begin(), world.construction_sites.end(),
                                      [&](const ConstructionSite &s) { return s.active && s.id == *r.target_id; });
  }
  // Only the village is checked. A dead executor of social.rally_loyalty therefore does not cancel
  // the card: the play goes on to resolve_executor_order, which answers with a refusal, and the
  // card is spent.
  if (base == "construction.repair_defenses" || base == "economy.food_stabilize" || base == "social.rally_loyalty" ||
      base == "social.calm_unrest" || base == "mc.command_presence" || base == "mc.emergency_rations") {
    return active_village_exists(world, r.village_id);
  }
  if (base == "economy.hunt_drive") {
    const AnimalHerd *herd = find_animal_group(r.target_id, world.animals);
    // The group found must carry the target id itself. The null and empty tests come first because
    // both values are dereferenced in the comparison.
    return herd != nullptr && r.target_id && herd->id == *r.target_id;
  }
  if (base == "mc.family_council") return r.villager_id && living_villager_exists(world, *r.villager_id);
  if (base == "mc.operation.household_reform_start") {
    const auto n = parse_target_number(r.target_id);
    if (!n) return false;
    const auto household = std::find_if(world.households.begin(), world.households.end(),
                                        [&](const Household &h) { return h.id == *n; });
    if (household == world.households.end()) return false;
    return has_active_entity(r.village_id, household->village_id, world.villages) && card_villager_alive(world, r);
  }
  // The operation only has to exist; its stage is not compared with the step that the key asks
  // for.
  if (is_reform_step_key(base)) {
    return r.target_id && std::any_of(world.mc_operations.begin(), world.mc_operations.end(),
                                      [&](const McOperation &op) { return op.id == *r.target_id; });
  }
  if (is_villager_order_key(base)) {
    const auto n = parse_target_number(r.target_id);
    if (!n) return false;
    const auto target = std::find_if(world.villagers.begin(), world.villagers.end(),
                                     [&](const Villager &v) { return v.alive() && v.id == *n; });
    if (target == world.villagers.end()) return false;
    return has_active_entity(r.village_id, target->role.village_id, world.villages) && card_villager_alive(world, r);
  }
  if (base == "terrain.hazard_response") {
    if (!world.terrain_mask || !r.target_tile_x || !r.target_tile_y) return false;
    return grid_index(world.terrain_mask->cols, world.terrain_mask->rows, *r.target_tile_x, *r.target_tile_y)
        .has_value();
  }
  if (base == "transport.route_resilience") {
    if (!r.target_id) return false;
    const std::string_view target = *r.target_id;
    // A target "boat:b1" is looked up as "b1"; other texts are read as relation keys. Taking the
    // first five characters also works on a shorter text, and the cut at five runs only once the
    // prefix has matched.
    if (target.substr(0, 5) == "boat:") return boat_target_exists(world.boats, target.substr(5));
    const auto pair = parse_relation_key(target);
    return pair && std::any_of(world.diplomatic_relations.begin(), world.diplomatic_relations.end(),
                               [&](const DiplomaticRelation &d) {
                                 // Direction counts: a relation stored from 1 to 2 does not match
                                 // a target naming 2 first.
                                 return d.source_village_id == pair->first && d.target_village_id == pair->second;
                               });
  }
  return false;
}

std::optional<CardOpportunity> resolve_or_retarget_opportunity(const GameWorld &world, const CardOpportunity &record,
                                                               std::string_view card_action_key) {
  if (opportunity_target_valid(world, record)) return record;
  std::vector<CardOpportunity> offers = collect_card_opportunities(world);
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < offers.size(); ++i) {
    if (offers[i].action_key != card_action_key) continue;
    // Negating "less than" lets an equal score replace the earlier pick: scores 0.4, 0.7, 0.7
    // select the third offer.
    if (!best || !(offers[i].score < offers[*best].score)) best = i;
  }
  if (!best) return std::nullopt;
  // The whole offer replaces the record, so its villager, village and executor flag apply from
  // here on, not the card's.
  return std::move(offers[*best]);
}

// With inputs in [0, 1] the raw sum runs from -0.20 to 0.98, so it is the lower clamp that
// matters. All inputs at 0.5 give 0.49 from the favourable terms less 0.10 for suspicion and
// trauma, which is 0.39.
float executor_compliance(const Villager &v) {
  return clamp01(0.22f * v.personality.loyalty + 0.2f * v.personality.diligence + 0.14f * (1.0f - v.needs.hunger) +
                 0.1f * (1.0f - v.needs.rest) + 0.1f * v.needs.safety + 0.14f * v.needs.purpose +
                 0.08f * v.skills.politics - 0.12f * v.memory.suspicion - 0.08f * v.memory.trauma);
}

CardResult executor_decision(float c, float u) {
  const float p = clamp01(0.72f * c + 0.18f);
  if (p >= u) return CardResult::Success;
  if (min_f(1.0f, c + 0.32f) >= u) return CardResult::Partial;
  return CardResult::Refusal;
}

ExecutorOutcome resolve_executor_order(GameWorld &world, const CardOpportunity &record) {
  if (!record.villager_id) {
    return {CardResult::Success, std::string(kOrderSpread) + " " + resolve_opportunity(world, record, 1.0f)};
  }
  const auto executor = std::find_if(world.villagers.begin(), world.villagers.end(),
                                     [&](const Villager &v) { return v.alive() && v.id == *record.villager_id; });
  // Leaving before the roll keeps the card generator where it was.
  if (executor == world.villagers.end()) return {CardResult::Refusal, std::string(kExecutorGone)};
  // The id and the compliance are taken before resolve_opportunity may change the world, so the
  // iterator is not needed afterwards.
  const std::string id = std::to_string(executor->id);
  const float c = executor_compliance(*executor);
  const float u = next_card_fraction(world.card_runtime, world.seed);
  switch (executor_decision(c, u)) {
    case CardResult::Success:
      return {CardResult::Success, "Villager " + id + " complied. " + resolve_opportunity(world, record, 1.0f)};
    case CardResult::Partial:
      return {CardResult::Partial, "Villager " + id + " only carried out part of the directive. " +
                                       resolve_opportunity(world, record, 0.55f)};
    default:
      return {CardResult::Refusal, "Villager " + id + " refused the directive."};
  }
}

// The position must lie inside the hand, as it is used for indexing and erasing without a check.
RuntimeEvent play_runtime_card(GameWorld &world, std::size_t position) {
  CardRuntime &cards = world.card_runtime;
  const std::uint64_t tick = world.clock.tick_count;
  // The outcome and the event show the card as it stood in the hand.
  const HandCard card = cards.hand[position];
  const std::optional<CardOpportunity> record =
      resolve_or_retarget_opportunity(world, play_record_of(card), card.action_key);
  if (!record) {
    std::string detail = "The target changed before the card resolved; no card was consumed.";
    cards.last_outcome = CardOutcome{card.instance_id, card.action_key, card.title, CardResult::CanceledNoTarget,
                                     detail, false, tick};
    return RuntimeEvent{tick, "card", card.title + " could not resolve", std::move(detail), std::nullopt, std::nullopt};
  }
  // The world has only been read so far, so the position still points at the played card. Erasing
  // it now frees its place for the refill below.
  cards.hand.erase(cards.hand.begin() + static_cast<std::ptrdiff_t>(position));
  ExecutorOutcome outcome;
  if (record->executor_order) {
    outcome = resolve_executor_order(world, *record);
  } else {
    // The result keeps its default, success: an order without an executor cannot be refused or
    // half done.
    outcome.detail = resolve_opportunity(world, *record, 1.0f);
  }
  world.card_runtime.last_outcome =
      CardOutcome{card.instance_id, card.action_key, card.title, outcome.result, outcome.detail, true, tick};
  // The title comes from the card, but villager and village come from the record, which may be a
  // fresh offer. The detail is moved only now because the outcome above needed its own copy.
  RuntimeEvent event{tick,
                     "card",
                     card.title + " [" + std::string(result_label(outcome.result)) + "]",
                     std::move(outcome.detail),
                     record->villager_id,
                     record->village_id};
  refresh_world_metrics(world);
  refill_hand(world, false);
  return event;
}

void play_world_card(GameWorld &world, std::string_view instance_id) {
  const std::vector<HandCard> &hand = world.card_runtime.hand;
  const auto card = std::find_if(hand.begin(), hand.end(),
                                 [&](const HandCard &c) { return c.instance_id == instance_id; });
  if (card != hand.end()) {
    // The play erases from this hand, so the iterator is turned into an index first and not used
    // again.
    push_event(world, play_runtime_card(world, static_cast<std::size_t>(card - hand.begin())));
    return;
  }
  const std::uint64_t tick = world.clock.tick_count;
  std::string detail = "Card " + std::string(instance_id) +
                       " was not found in the active hand. This can happen after rapid repeat clicks.";
  world.card_runtime.last_outcome = CardOutcome{std::string(instance_id), "unknown", "Card not found",
                                                CardResult::NotFound, detail, false, tick};
  push_event(world, RuntimeEvent{tick, "card", "Card no longer available", std::move(detail), std::nullopt,
                                 std::nullopt});
}

}  // namespace vc::game
