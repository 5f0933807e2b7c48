// The card hand: a charge that fills with simulated time, and the refill
// that tops the hand up by weighted draw from the opportunities the world
// offers now (see domain_cards.h and command_cards.h). The refill runs when
// a world is made (forced, free), once per tick after the charge grows, and
// after every played card.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/world.h"

namespace vc::game {

// One card the world offers: what a generator emits, and what card play
// resolves. Drawn into the hand it keeps everything but `score` and
// `executor_order`.
struct CardOpportunity {
  std::optional<std::uint64_t> villager_id;
  std::optional<std::uint64_t> village_id;
  std::string action_key;
  std::string title;
  std::string body;
  std::optional<std::string> target_kind;
  std::optional<std::string> target_id;
  std::optional<std::int32_t> target_tile_x;
  std::optional<std::int32_t> target_tile_y;
  // The generator's estimate of how pressing the offer is.
  float score = 0.0f;
  // Set only for the orders a named villager carries out (site rush, hunt
  // drive, loyalty rally).
  bool executor_order = false;
  CardDomain domain = CardDomain::Creatures;
  bool operator==(const CardOpportunity &) const = default;
};

// The key up to its first "#" (the whole key without one): the variants of
// one order share it.
std::string_view card_base_key(std::string_view action_key);

// Every opportunity of the world, from the generators in their fixed order:
// threat, construction, economy, social, command, operation, hazard, world.
std::vector<CardOpportunity> collect_card_opportunities(const GameWorld &world);

// How pressing each domain is now, from the world's figures.
struct CardPressures {
  float creatures = 0.0f;
  float construction = 0.0f;
  float economy = 0.0f;
  float social = 0.0f;
  float terrain_transport = 0.0f;
  float world = 0.0f;
  float of(CardDomain domain) const;
};
CardPressures card_pressures(const GameWorld &world);

// The candidates of one draw, in generation order: what is not in hand by
// full or base key, then (each stage falling back to the one before when it
// would leave nothing) not among the 10 newest drawn keys, not yet offered
// (emptying the offered list when all were), and not the newest drawn key.
// Empty when everything is in hand. The pointers point into `offers`.
std::vector<const CardOpportunity *> card_draw_candidates(CardRuntime &cards, std::span<const CardOpportunity> offers);

// The draw weight of each candidate: its score (at least 0.01) times its
// domain's pressure, damped by how many cards of its domain the hand holds
// and how recently its key was drawn.
std::vector<float> card_draw_weights(const CardRuntime &cards, std::span<const CardOpportunity *const> candidates,
                                     const CardPressures &pressures);

// The card generator's next fraction in [0, 1) (the top 24 bits of the new
// state), seeding a zero state from the world seed first.
float next_card_fraction(CardRuntime &cards, std::uint64_t world_seed);

// Tops the hand up to its size: unless `forced`, each card costs one
// interval of charge. Draws nothing (and spends nothing) when everything on
// offer is already in hand.
void refill_hand(GameWorld &world, bool forced);

// The tick's card phase: the charge grows by the step (capped), then an
// unforced refill.
void tick_card_runtime(GameWorld &world, std::uint32_t step_ms);

}  // namespace vc::game
