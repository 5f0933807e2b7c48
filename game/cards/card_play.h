// Playing a card from the hand: the card is found, its target checked (and
// replaced by a fresh offer of the same key when it is gone), the card
// leaves the hand and is carried out (through its executor for the orders a
// named villager carries out), and the outcome and one "card" event are
// recorded. A consumed card is followed by the metrics refresh and a refill.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "game/cards/card_runtime.h"
#include "game/world.h"

namespace vc::game {

// The texts of the executor rule.
inline constexpr std::string_view kExecutorGone = "The assigned villager is no longer available to execute the order.";
inline constexpr std::string_view kOrderSpread = "The order spread through the settlement leadership chain.";

// Whether a base key is one that card play knows (37 of them).
bool is_known_card_key(std::string_view base_key);

// The play record of a hand card: the card's fields, the key (unknown base
// keys become "world.survey"), score 1 and the executor flag of the card's
// own key.
CardOpportunity play_record_of(const HandCard &card);

// Whether the record's target still exists, by its base key.
bool opportunity_target_valid(const GameWorld &world, const CardOpportunity &record);

// The record itself when its target is valid; otherwise the best fresh offer
// with exactly the card's full action key (the later one on equal scores),
// or nothing.
std::optional<CardOpportunity> resolve_or_retarget_opportunity(const GameWorld &world, const CardOpportunity &record,
                                                               std::string_view card_action_key);

// How an executor order went.
struct ExecutorOutcome {
  CardResult result = CardResult::Success;
  std::string detail;
};

// The compliance of a villager with an order, in [0, 1].
float executor_compliance(const Villager &villager);

// What one roll u in [0, 1) makes of a villager of compliance c: success
// when u is at most 0.72c + 0.18 (clamped), partial when it is at most
// c + 0.32 (at most 1), refusal otherwise.
CardResult executor_decision(float c, float u);

// The named villager complies (full effect), complies in part (0.55) or
// refuses (no effect), by one roll of the card generator.
ExecutorOutcome resolve_executor_order(GameWorld &world, const CardOpportunity &record);

// Plays the hand card at `position`: steps from the play record to the
// refill; returns the event to record.
RuntimeEvent play_runtime_card(GameWorld &world, std::size_t position);

// Plays the first hand card with this instance id (or records that there is
// none) and records the post-play event.
void play_world_card(GameWorld &world, std::string_view instance_id);

}  // namespace vc::game
