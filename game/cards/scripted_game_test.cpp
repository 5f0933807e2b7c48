// A scripted game: a fixed world, a fixed sequence of ticks and card plays
// that covers every card domain and runs a household reform to its outcome,
// pinned by the digest of every outcome and of the final snapshot. The same
// seed, steps and plays must give the same bytes on every build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/bootstrap.h"
#include "game/cards/card_play.h"
#include "game/cards/card_runtime.h"
#include "game/cards/reform_operations.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/tick.h"
#include "testing/golden.h"

namespace vc::game {
namespace {

// The hand card of `domain` (or of the base key `key` when given): the
// first such card in the hand, else the best such offer of the world dealt
// into the hand as the refill would deal it. Empty when the world offers
// none.
std::optional<std::string> card_to_play(GameWorld &w, std::optional<CardDomain> domain, std::string_view key = {},
                                        bool commands = false) {
  const auto wanted = [&](CardDomain d, std::string_view action_key) {
    if (!key.empty()) return card_base_key(action_key) == key;
    return d == *domain && (action_key.substr(0, 3) == "mc.") == commands;
  };
  for (const HandCard &card : w.card_runtime.hand) {
    if (wanted(card.domain, card.action_key)) return card.instance_id;
  }
  const std::vector<CardOpportunity> offers = collect_card_opportunities(w);
  const CardOpportunity *best = nullptr;
  for (const CardOpportunity &o : offers) {
    if (wanted(o.domain, o.action_key) && (best == nullptr || o.score > best->score)) best = &o;
  }
  if (best == nullptr) return std::nullopt;
  HandCard card;
  card.instance_id = "card-" + std::to_string(w.card_runtime.next_instance_number++);
  card.domain = best->domain;
  card.action_key = best->action_key;
  card.title = best->title;
  card.body = best->body;
  card.target_kind = best->target_kind;
  card.target_id = best->target_id;
  card.target_tile_x = best->target_tile_x;
  card.target_tile_y = best->target_tile_y;
  card.offer_villager_id = best->villager_id;
  card.offer_village_id = best->village_id;
  w.card_runtime.hand.push_back(std::move(card));
  return w.card_runtime.hand.back().instance_id;
}

std::string outcome_line(const GameWorld &w) {
  const CardOutcome &o = *w.card_runtime.last_outcome;
  return std::to_string(o.tick) + " " + o.card_instance_id + " " + o.action_key + " " +
         std::string(json_name(o.result)) + " " + o.detail + "\n";
}

TEST(ScriptedGame, EveryDomainAndAReformArePinned) {
  constexpr std::uint64_t kSeed = 20260417;
  GameWorld w = generate_world(kSeed, std::nullopt);
  std::string outcomes;
  std::set<CardDomain> played;
  std::string spent;
  const auto play = [&](std::optional<std::string> id) {
    if (!id) return;
    play_world_card(w, *id);
    const CardOutcome &o = *w.card_runtime.last_outcome;
    if (o.consumed) {
      spent = *id;
      for (const HandCard &c : w.card_runtime.hand) ASSERT_NE(c.instance_id, *id);
    }
    outcomes += outcome_line(w);
  };
  const CardDomain kDomains[] = {CardDomain::Creatures, CardDomain::Construction, CardDomain::Economy,
                                 CardDomain::Social,    CardDomain::TerrainTransport, CardDomain::World};
  bool reform_started = false;
  bool reform_closed = false;
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 5; ++i) tick_world(w, 250 + static_cast<std::uint32_t>((round + i) % 4) * 250);
    for (const CardDomain d : kDomains) {
      if (played.count(d) != 0) continue;
      // The domain's own generators first; the MC's orders only when those
      // offer nothing.
      std::optional<std::string> id = card_to_play(w, d);
      if (!id && round >= 10) id = card_to_play(w, d, {}, true);
      if (!id) continue;
      play(id);
      if (w.card_runtime.last_outcome->consumed) played.insert(d);
    }
    // The reform: launched once, then one follow-up step per round while
    // it runs.
    if (!reform_started) {
      if (auto id = card_to_play(w, std::nullopt, "mc.operation.household_reform_start")) {
        play(id);
        reform_started = !w.mc_operations.empty();
      }
    } else if (!w.mc_operations.empty()) {
      play(card_to_play(w, std::nullopt, "mc.operation.household_reform_public_hearing"));
    }
    for (const RuntimeEvent &e : w.recent_events) {
      if (e.category == "operation" && e.title.find("reform") != std::string::npos) reform_closed = true;
    }
    if (played.size() == std::size(kDomains) && reform_closed) break;
  }
  EXPECT_EQ(played.size(), std::size(kDomains)) << outcomes;
  EXPECT_TRUE(reform_started) << outcomes;
  EXPECT_TRUE(reform_closed) << outcomes;
  EXPECT_TRUE(w.mc_operations.empty());
  // A spent card played again is not found.
  ASSERT_FALSE(spent.empty());
  play(spent);
  EXPECT_EQ(w.card_runtime.last_outcome->result, CardResult::NotFound);

  const auto snapshot = world_snapshot_json(build_world_snapshot(w));
  ASSERT_TRUE(snapshot.ok());
  std::string lines = vc::testing::digest_line("outcomes", outcomes);
  lines += vc::testing::digest_line("snapshot", *snapshot);
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/scripted_game_digests.txt", lines)) << outcomes;
}

}  // namespace
}  // namespace vc::game
