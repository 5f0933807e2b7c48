/*
 * Banks simulated time as charge and spends it on cards drawn at random, by weight, from what the
 * world offers now. A tick adds charge and calls the refill, which collects offers and domain
 * pressures once, then draws until the hand is full, the charge runs short or no candidate is
 * left. A draw filters the offers, weighs them, picks one with the card generator's next fraction
 * and copies it into the hand. Hand, charge, generator state and two lists of past keys live in
 * the world's card runtime, so one draw shapes the next.
 */
#include "game/cards/card_runtime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "game/bootstrap.h"
#include "game/cards/command_cards.h"
#include "game/cards/domain_cards.h"
#include "game/cards/reform_operations.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

// The newest drawn keys a candidate should not repeat.
constexpr std::size_t kRecentWindow = 10;
// How many drawn keys, and distinct offered keys, the runtime remembers.
constexpr std::size_t kRecentKeysKept = 24;
// When a 97th distinct key is drawn the oldest one drops out, and that key counts as not yet
// offered again.
constexpr std::size_t kOfferedKeysKept = 96;

// Sizes the per-domain tables in card_draw_weights, so it must grow with CardDomain; a domain at
// or past this count is tallied in slot 0.
constexpr std::size_t kDomains = 6;

std::size_t domain_index(CardDomain domain) {
  const auto i = static_cast<std::size_t>(domain);
  // Keeps an out-of-range enum value from indexing past the per-domain arrays.
  return i < kDomains ? i : 0;
}

template <class Value>
float mean_of(const std::vector<VillageRecord> &villages, Value value) {
  // Without villages the mean is 0, which drops the term from a pressure and avoids dividing by
  // zero.
  if (villages.empty()) return 0.0f;
  float sum = 0.0f;
  for (const VillageRecord &v : villages) sum += value(v);
  return sum / u64_to_f32(villages.size());
}

bool contains(const std::vector<std::string> &keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Keeps the candidates that pass; falls back to all of them when none does.
template <class Keep>
std::vector<const CardOpportunity *> narrowed(const std::vector<const CardOpportunity *> &from, Keep keep) {
  std::vector<const CardOpportunity *> kept;
  for (const CardOpportunity *o : from) {
    if (keep(*o)) kept.push_back(o);
  }
  // May be empty; card_draw_candidates tests for that after each stage and goes back to the list
  // it passed in.
  return kept;
}

// Damps a candidate by the number of cards the hand already holds in its domain: the first card of
// a domain keeps full weight, the third gets 0.47, the fourth and later 0.28.
float spread(std::size_t g) {
  if (g == 0) return 1.0f;
  if (g == 1) return 0.76f;
  if (g == 2) return 0.47f;
  return 0.28f;
}

// Factor of a key drawn `position` places before the newest (0 = newest).
float recency_factor(std::size_t position, const std::array<float, 4> &factors) {
  if (position <= 1) return factors[0];
  if (position <= 4) return factors[1];
  if (position <= 10) return factors[2];
  return factors[3];
}

// Multiplies two separate penalties, one for the newest draw with the same base key and one for
// the newest draw of the exact key. If a#1 was drawn last, a#1 gets 0.62 * 0.18 = 0.1116 while its
// variant a#2 gets 0.62. With no match in the list the factor stays 1.
float recency(const std::vector<std::string> &recent, const CardOpportunity &o) {
  const std::string_view base = card_base_key(o.action_key);
  float factor = 1.0f;
  const std::size_t n = recent.size();
  for (std::size_t p = 0; p < n; ++p) {
    // The list is oldest first, so n - 1 - p walks back from the newest draw and the first match
    // is the most recent one.
    if (card_base_key(recent[n - 1 - p]) == base) {
      factor = recency_factor(p, {0.62f, 0.78f, 0.9f, 0.96f});
      break;
    }
  }
  for (std::size_t q = 0; q < n; ++q) {
    if (recent[n - 1 - q] == o.action_key) {
      factor *= recency_factor(q, {0.18f, 0.35f, 0.62f, 0.84f});
      break;
    }
  }
  return factor;
}

// Drops the oldest entries beyond `keep`.
void keep_newest(std::vector<std::string> &keys, std::size_t keep) {
  // The size test comes first because end() - keep would point before begin() on a shorter list.
  if (keys.size() > keep) keys.erase(keys.begin(), keys.end() - static_cast<std::ptrdiff_t>(keep));
}

// Copies the offer's fields, so the card stays valid after the refill's list of offers is gone.
HandCard hand_card(const CardOpportunity &o, std::string instance_id) {
  HandCard card;
  card.instance_id = std::move(instance_id);
  card.domain = o.domain;
  card.action_key = o.action_key;
  card.title = o.title;
  card.body = o.body;
  card.target_kind = o.target_kind;
  card.target_id = o.target_id;
  card.target_tile_x = o.target_tile_x;
  card.target_tile_y = o.target_tile_y;
  card.offer_villager_id = o.villager_id;
  card.offer_village_id = o.village_id;
  return card;
}

// One draw from the offers into the hand. False when nothing could be drawn
// (everything in hand, or no weight), which spends nothing.
bool draw_one(GameWorld &world, const std::vector<CardOpportunity> &offers, const CardPressures &pressures,
              bool forced) {
  CardRuntime &cards = world.card_runtime;
  // Takes the runtime as mutable because a draw that starts a new round of variety empties
  // card_key_history here.
  const std::vector<const CardOpportunity *> candidates = card_draw_candidates(cards, offers);
  if (candidates.empty()) return false;
  std::vector<const CardOpportunity *> entered;
  std::vector<float> weights;
  {
    const std::vector<float> all = card_draw_weights(cards, candidates, pressures);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Zero weights are left out, since a target of 0 would satisfy the >= test below and pick
      // one.
      if (all[i] > 0.0f) {
        entered.push_back(candidates[i]);
        weights.push_back(all[i]);
      }
    }
  }
  float total = 0.0f;
  for (const float w : weights) total += w;
  // The negated comparison also rejects a NaN total. Returning here, before the generator
  // advances, means a failed draw uses up no random number.
  if (entered.empty() || !(total > 0.0f)) return false;

  float target = total * next_card_fraction(cards, world.seed);
  // Float rounding in the subtractions can leave the target just above the final weight; the last
  // entry then wins.
  const CardOpportunity *drawn = entered.back();
  for (std::size_t i = 0; i < entered.size(); ++i) {
    // Walks the weights as adjoining segments. With weights 1, 2, 1 and fraction 0.5 the target is
    // 2: the first weight is too small, the target drops to 1, and the second entry is drawn.
    if (weights[i] >= target) {
      drawn = entered[i];
      break;
    }
    target -= weights[i];
  }

  // Charge is unsigned, so the comparison keeps the subtraction from wrapping; a charge equal to
  // the interval ends at 0.
  if (!forced) cards.charge_ms = cards.charge_ms > cards.interval_ms ? cards.charge_ms - cards.interval_ms : 0;
  cards.recent_card_keys.push_back(drawn->action_key);
  keep_newest(cards.recent_card_keys, kRecentKeysKept);
  // This list holds distinct keys, while recent_card_keys above takes repeats too, because recency
  // depends on the place of the newest draw.
  if (!contains(cards.card_key_history, drawn->action_key)) {
    cards.card_key_history.push_back(drawn->action_key);
    keep_newest(cards.card_key_history, kOfferedKeysKept);
  }
  std::string instance_id = "card-" + std::to_string(cards.next_instance_number);
  // Stops at the largest value instead of wrapping to 0; from then on further cards share one
  // instance id.
  cards.next_instance_number = sat_add_u64(cards.next_instance_number, 1);
  cards.hand.push_back(hand_card(*drawn, std::move(instance_id)));
  return true;
}

}  // namespace

// The result is a view into the argument, so the key's storage must outlive it. A key that starts
// with "#" has an empty base.
std::string_view card_base_key(std::string_view action_key) {
  const std::size_t hash = action_key.find('#');
  return hash == std::string_view::npos ? action_key : action_key.substr(0, hash);
}

std::vector<CardOpportunity> collect_card_opportunities(const GameWorld &world) {
  std::vector<CardOpportunity> offers;
  // The order matters for repeatable hands: a draw walks the offers' weights in this order, so
  // swapping two generators can change the card a given fraction picks.
  generate_threat_cards(world, offers);
  generate_construction_cards(world, offers);
  generate_economy_cards(world, offers);
  generate_social_cards(world, offers);
  generate_command_cards(world, offers);
  generate_operation_cards(world, offers);
  generate_hazard_cards(world, offers);
  generate_world_cards(world, offers);
  return offers;
}

float CardPressures::of(CardDomain domain) const {
  switch (domain) {
    case CardDomain::Creatures: return creatures;
    case CardDomain::Construction: return construction;
    case CardDomain::Economy: return economy;
    case CardDomain::Social: return social;
    case CardDomain::TerrainTransport: return terrain_transport;
    case CardDomain::World: return world;
  }
  // Reached by a value outside the enum; its weight becomes 0 and draw_one leaves it out.
  return 0.0f;
}

CardPressures card_pressures(const GameWorld &world) {
  const std::vector<VillageRecord> &villages = world.villages;
  CardPressures p;

  bool any_threat = false;
  float intensity = 0.0f;
  for (const ThreatEncounter &t : world.threat_encounters) {
    if (!t.active) continue;
    // The first active encounter sets the value outright and later ones can only raise it, so the
    // strongest active threat counts, not the sum.
    intensity = any_threat ? max_f(intensity, t.intensity) : t.intensity;
    any_threat = true;
  }
  float creature_pressure = 0.0f;
  for (std::size_t i = 0; i < world.creatures.size(); ++i) {
    creature_pressure = i == 0 ? world.creatures[i].pressure : max_f(creature_pressure, world.creatures[i].pressure);
  }
  p.creatures = clamp_f(0.72f + 0.88f * intensity + 0.52f * creature_pressure +
                            0.3f * mean_of(villages, [](const VillageRecord &v) { return v.danger; }),
                        0.4f, 2.2f);

  std::uint64_t active_sites = 0;
  float remaining = 0.0f;
  for (const ConstructionSite &s : world.construction_sites) {
    if (!s.active) continue;
    ++active_sites;
    // A site without build ticks still counts as active but has no work left, and skipping it
    // avoids a division by zero. One site at 5 of 10 ticks plus one such site gives a mean of 0.5
    // / 2 = 0.25.
    if (s.build_ticks != 0) {
      remaining += 1.0f - min_f(1.0f, static_cast<float>(s.progress_ticks) / static_cast<float>(s.build_ticks));
    }
  }
  const float mean_remaining = active_sites == 0 ? 0.0f : remaining / u64_to_f32(active_sites);
  const float disorder = mean_of(villages, [](const VillageRecord &v) { return 1.0f - v.organization; });
  p.construction = clamp_f(0.74f + 0.08f * u64_to_f32(std::min<std::uint64_t>(active_sites, 5)) +
                               0.7f * mean_remaining + 0.38f * disorder,
                           0.4f, 2.0f);

  p.economy = clamp_f(
      0.7f + 0.85f * mean_of(villages, [](const VillageRecord &v) { return max_f(0.0f, 1.0f - v.food_security); }) +
          0.62f * mean_of(villages,
                          [](const VillageRecord &v) {
                            // Food stock of 8 or more gives no pressure and none at all gives 1; a
                            // total of 4 gives (8 - 4) * 0.125 = 0.5.
                            return clamp_f((8.0f - (v.food_stock + v.cooked_food)) * 0.125f, 0.0f, 1.0f);
                          }),
      0.4f, 2.1f);

  p.social = clamp_f(0.68f + 0.78f * mean_of(villages, [](const VillageRecord &v) { return v.unrest; }) +
                         0.52f * disorder +
                         0.32f * mean_of(villages, [](const VillageRecord &v) { return 1.0f - v.leadership_legitimacy; }),
                     0.4f, 2.0f);

  std::uint64_t closed_routes = 0;
  for (const DiplomaticRelation &r : world.diplomatic_relations) closed_routes += r.open_route ? 0 : 1;
  std::uint64_t slow_boats = 0;
  for (const Boat &b : world.boats) slow_boats += (b.active && b.progress < 0.72f) ? 1 : 0;
  float instability = 0.0f;
  if (world.terrain_fields && !world.terrain_fields->stability.empty()) {
    const std::vector<float> &stability = world.terrain_fields->stability;
    // Values at or above 0.55 add 0 rather than offsetting weak ones, but they still count in the
    // divisor.
    for (const float s : stability) instability += max_f(0.0f, 0.55f - s);
    instability /= u64_to_f32(stability.size());
  }
  p.terrain_transport = clamp_f(0.6f + 0.18f * u64_to_f32(closed_routes) + 0.08f * u64_to_f32(slow_boats) +
                                    0.9f * instability,
                                0.35f, 2.0f);

  // Each pressure is divided by its own upper bound, so the mean stays at or below 1 and a changed
  // bound above needs the same change here. It rises with trouble: at 1 the world pressure is 0.92
  // - 0.5 = 0.42, so world cards gain weight when the other domains are quiet.
  const float calm = (p.creatures / 2.2f + p.economy / 2.1f + p.social * 0.5f + p.construction * 0.5f +
                      p.terrain_transport * 0.5f) /
                     5.0f;
  p.world = clamp_f(0.92f - 0.5f * calm, 0.2f, 0.95f);
  return p;
}

std::vector<const CardOpportunity *> card_draw_candidates(CardRuntime &cards,
                                                          std::span<const CardOpportunity> offers) {
  // Not in hand: a card in hand blocks every key that shares its base key,
  // its own full key included.
  std::vector<const CardOpportunity *> fresh;
  for (const CardOpportunity &o : offers) {
    const std::string_view base = card_base_key(o.action_key);
    const bool in_hand = std::any_of(cards.hand.begin(), cards.hand.end(), [&](const HandCard &card) {
      return card.action_key == o.action_key || card_base_key(card.action_key) == base;
    });
    if (!in_hand) fresh.push_back(&o);
  }
  // Leaving early also protects card_key_history, which the offered stage would otherwise clear on
  // an empty list.
  if (fresh.empty()) return fresh;

  const std::vector<std::string> &recent = cards.recent_card_keys;
  const std::size_t window = std::min(recent.size(), kRecentWindow);
  std::vector<const CardOpportunity *> not_recent = narrowed(fresh, [&](const CardOpportunity &o) {
    return std::find(recent.end() - static_cast<std::ptrdiff_t>(window), recent.end(), o.action_key) == recent.end();
  });
  if (not_recent.empty()) not_recent = fresh;

  std::vector<const CardOpportunity *> not_offered =
      narrowed(not_recent, [&](const CardOpportunity &o) { return !contains(cards.card_key_history, o.action_key); });
  if (not_offered.empty()) {
    // Everything left was offered before: a new round of variety starts.
    cards.card_key_history.clear();
    not_offered = not_recent;
  }

  // back() needs a non-empty list. This last stage matters when the recent stage fell back and let
  // the newest key in again.
  if (recent.empty()) return not_offered;
  std::vector<const CardOpportunity *> not_last =
      narrowed(not_offered, [&](const CardOpportunity &o) { return o.action_key != recent.back(); });
  return not_last.empty() ? not_offered : not_last;
}

std::vector<float> card_draw_weights(const CardRuntime &cards, std::span<const CardOpportunity *const> candidates,
                                     const CardPressures &pressures) {
  std::array<std::size_t, kDomains> in_hand{};
  for (const HandCard &card : cards.hand) ++in_hand[domain_index(card.domain)];
  const std::size_t most = *std::max_element(in_hand.begin(), in_hand.end());
  std::array<bool, kDomains> offered{};
  bool gap = false;
  for (const CardOpportunity *o : candidates) {
    offered[domain_index(o->domain)] = true;
    // A gap means some candidate belongs to a domain the hand lacks; it turns on the diversity
    // factor for the whole draw.
    if (in_hand[domain_index(o->domain)] == 0) gap = true;
  }
  const auto distinct = static_cast<std::size_t>(std::count(offered.begin(), offered.end(), true));

  std::vector<float> weights;
  weights.reserve(candidates.size());
  for (const CardOpportunity *o : candidates) {
    const std::size_t g = in_hand[domain_index(o->domain)];
    float saturation = 1.0f;
    // Applies to the fullest domain of the hand, and only if another domain is on offer to take
    // its place. With two cards of one domain and one of another in hand, both on offer, the
    // weights carry 0.47 * 0.72 = 0.3384 against 0.76.
    if (distinct >= 2 && most >= 2 && g >= most) saturation = g == 2 ? 0.72f : g == 3 ? 0.5f : 0.36f;
    const float diversity = !gap ? 1.0f : g == 0 ? 1.32f : g == 1 ? 0.62f : 0.36f;
    weights.push_back(max_f(o->score, 0.01f) * pressures.of(o->domain) * spread(g) * saturation * diversity *
                      recency(cards.recent_card_keys, *o));
  }
  return weights;
}

float next_card_fraction(CardRuntime &cards, std::uint64_t world_seed) {
  // A zero state marks a generator not yet seeded. The state is kept in the runtime, so later
  // draws continue the sequence.
  if (cards.rng.state == 0) cards.rng = GameRng::seeded(world_seed ^ kCardStream);
  return cards.rng.next_unit();
}

void refill_hand(GameWorld &world, bool forced) {
  CardRuntime &cards = world.card_runtime;
  const auto can_draw = [&cards, forced] {
    return cards.hand.size() < cards.hand_size_max && (forced || cards.charge_ms >= cards.interval_ms);
  };
  // Skips the cost of running the generators on ticks that cannot draw.
  if (!can_draw()) return;
  // The generators read only the world, and drawing changes only the card
  // runtime, so one collection serves every card of this refill.
  const std::vector<CardOpportunity> offers = collect_card_opportunities(world);
  const CardPressures pressures = card_pressures(world);
  while (can_draw()) {
    // Each successful draw adds a card, so the loop ends at the hand limit at the latest, even
    // when forced draws cost nothing.
    if (!draw_one(world, offers, pressures, forced)) return;
  }
}

void tick_card_runtime(GameWorld &world, std::uint32_t step_ms) {
  CardRuntime &cards = world.card_runtime;
  // Saturating before taking the minimum keeps a huge charge from wrapping to a small one. The cap
  // limits how many draws a full hand can save up.
  cards.charge_ms = std::min(sat_add_u64(cards.charge_ms, step_ms), cards.cap_ms);
  refill_hand(world, false);
}

}  // namespace vc::game
