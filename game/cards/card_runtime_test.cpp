// The card runtime: base keys, domain pressures, the draw's stages and
// weights, the refill's charge bookkeeping, the first hand of a new world
// and the hands that ticking fixed worlds deals.
#include "game/cards/card_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "game/bootstrap.h"
#include "game/cards/test_worlds.h"
#include "game/tick.h"
#include "testing/golden.h"

namespace vc::game {
namespace {

using cards_test::plan;
using cards_test::village;
using cards_test::villager;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using ::testing::Pointwise;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// The fixed instance id is harmless here, since filtering and weighing read just the key and the
// domain of a held card.
HandCard card_in_hand(std::string key, CardDomain domain) {
  HandCard card;
  card.instance_id = "card-0";
  card.action_key = std::move(key);
  card.domain = domain;
  return card;
}

// With the default score of 1 a weight equals the product of the other factors, which keeps the
// expected values readable.
CardOpportunity offer(std::string key, CardDomain domain, float score = 1.0f) {
  CardOpportunity o;
  o.action_key = std::move(key);
  o.domain = domain;
  o.score = score;
  return o;
}

// Keeps hand order, which is draw order while no card has been played, so the result can be
// compared with recent_card_keys.
std::vector<std::string> hand_keys(const GameWorld &w) {
  std::vector<std::string> keys;
  for (const HandCard &card : w.card_runtime.hand) keys.push_back(card.action_key);
  return keys;
}

// Duplicates collapse in the set, so a size equal to the hand's proves that no two cards share a
// base key.
std::set<std::string> hand_base_keys(const GameWorld &w) {
  std::set<std::string> keys;
  for (const HandCard &card : w.card_runtime.hand) keys.insert(std::string(card_base_key(card.action_key)));
  return keys;
}

// Being sorted, the set ends with world.watch_rotations; copied into recent_card_keys it makes
// that key the newest draw.
const std::set<std::string> kWorldKeys = {"world.survey", "world.census", "world.training_drill", "world.ration_audit",
                                          "world.watch_rotations"};

// An empty world offers exactly the five world cards.
GameWorld empty_world() {
  GameWorld w;
  w.seed = 7;
  // Seeded up front with the same formula next_card_fraction uses for a zero state, so tests can
  // compare the state before and after a refill.
  w.card_runtime.rng = GameRng::seeded(w.seed ^ kCardStream);
  return w;
}

TEST(CardRuntime, BaseKeys) {
  // The cut is at the first "#", so a second suffix goes with it.
  EXPECT_EQ(card_base_key("mc.villager_feed#urgent#household"), "mc.villager_feed");
  EXPECT_EQ(card_base_key("world.survey"), "world.survey");
  EXPECT_EQ(card_base_key("#x"), "");
  EXPECT_EQ(card_base_key(""), "");
}

TEST(CardRuntime, Pressures) {
  const GameWorld quiet;
  // With no records every mean and count is 0, which leaves the constant term of each formula and
  // shows that empty lists cause no division by zero.
  const CardPressures q = card_pressures(quiet);
  EXPECT_THAT(q.creatures, FloatEq(0.72f));
  EXPECT_THAT(q.construction, FloatEq(0.74f));
  EXPECT_THAT(q.economy, FloatEq(0.7f));
  EXPECT_THAT(q.social, FloatEq(0.68f));
  EXPECT_THAT(q.terrain_transport, FloatEq(0.6f));
  // The last three terms are half the social, construction and terrain pressures: 0.68, 0.74 and
  // 0.6 divided by their bound of 2.
  EXPECT_THAT(q.world, FloatEq(0.92f - 0.5f * ((0.72f / 2.2f + 0.7f / 2.1f + 0.34f + 0.37f + 0.3f) / 5.0f)));

  GameWorld w;
  w.villages = {village(1), village(2)};
  for (VillageRecord &v : w.villages) {
    // Both villages get the same figures, so each mean equals the single value. Food adds up to 4
    // of the 8 that count as enough, a shortfall of 0.5.
    v.danger = 0.5f;
    v.unrest = 0.5f;
    v.organization = 0.5f;
    v.leadership_legitimacy = 0.5f;
    v.food_security = 0.5f;
    v.food_stock = 2.0f;
    v.cooked_food = 2.0f;
  }
  ThreatEncounter t;
  t.active = true;
  t.intensity = 0.5f;
  // The inactive encounter is stronger and comes first; if it were counted, the threat term would
  // be 0.88 instead of 0.44.
  ThreatEncounter gone = t;
  gone.active = false;
  gone.intensity = 1.0f;
  w.threat_encounters = {gone, t};
  Creature c;
  c.pressure = 0.25f;
  w.creatures = {c};
  // Three kinds of site: half built, active with no build ticks, and inactive. The first two
  // count, and the third must change neither the count nor the remaining work.
  ConstructionSite half, instant, idle;
  half.active = true;
  half.progress_ticks = 5;
  half.build_ticks = 10;
  instant.active = true;
  idle.build_ticks = 10;
  w.construction_sites = {half, instant, idle};
  // The relation's route is closed by default, so the two copies count as two closed routes.
  DiplomaticRelation closed;
  w.diplomatic_relations = {closed, closed};
  Boat slow, fast;
  slow.active = true;
  slow.progress = 0.5f;
  fast.active = true;
  // Exactly on the threshold: the comparison is strict, so this boat is not slow and one slow boat
  // remains.
  fast.progress = 0.72f;
  w.boats = {slow, fast};
  TerrainFields fields;
  // One value lies 0.2 below 0.55 and the others add nothing, so the mean over four is 0.05. The
  // 0.8 must not cancel the weak one.
  fields.stability = {0.35f, 0.55f, 0.8f, 0.55f};
  w.terrain_fields = fields;

  const CardPressures p = card_pressures(w);
  // Adds up to 0.72 + 0.44 + 0.13 + 0.15 = 1.44, well inside the bounds, so the terms are tested
  // and not the clamp.
  EXPECT_THAT(p.creatures, FloatEq(0.72f + 0.88f * 0.5f + 0.52f * 0.25f + 0.3f * 0.5f));
  // Two active sites, half and none of their work left.
  EXPECT_THAT(p.construction, FloatEq(0.74f + 0.08f * 2.0f + 0.7f * 0.25f + 0.38f * 0.5f));
  EXPECT_THAT(p.economy, FloatEq(0.7f + 0.85f * 0.5f + 0.62f * 0.5f));
  EXPECT_THAT(p.social, FloatEq(0.68f + 0.78f * 0.5f + 0.52f * 0.5f + 0.32f * 0.5f));
  EXPECT_THAT(p.terrain_transport, FloatEq(0.6f + 0.18f * 2.0f + 0.08f * 1.0f + 0.9f * 0.05f));
  EXPECT_THAT(p.world, FloatEq(0.92f - 0.5f * ((p.creatures / 2.2f + p.economy / 2.1f + p.social * 0.5f +
                                                 p.construction * 0.5f + p.terrain_transport * 0.5f) /
                                                5.0f)));

  // Extremes stay inside each domain's bounds.
  for (VillageRecord &v : w.villages) {
    v.danger = 1.0f;
    v.unrest = 1.0f;
    v.organization = 0.0f;
    v.leadership_legitimacy = 0.0f;
    v.food_security = 0.0f;
    v.food_stock = 0.0f;
    v.cooked_food = 0.0f;
  }
  // Index 1 is the active encounter; raising the inactive one would have no effect.
  w.threat_encounters[1].intensity = 1.0f;
  w.creatures[0].pressure = 1.0f;
  // The eight added relations are default ones with closed routes, so the route term alone becomes
  // 0.18 * 10 = 1.8.
  w.diplomatic_relations.resize(10);
  const CardPressures high = card_pressures(w);
  // The unclamped sums are 2.42 for creatures, 2.17 for economy, 2.3 for social and 2.525 for
  // terrain transport, each above its bound.
  EXPECT_THAT(high.creatures, FloatEq(2.2f));
  EXPECT_THAT(high.construction, FloatEq(0.74f + 0.16f + 0.7f * 0.25f + 0.38f));  // below its cap of 2.0
  EXPECT_THAT(high.economy, FloatEq(2.1f));
  EXPECT_THAT(high.social, FloatEq(2.0f));
  EXPECT_THAT(high.terrain_transport, FloatEq(2.0f));
}

TEST(CardRuntime, Weights) {
  // Unit pressures drop out of the product, so the cases show the hand and recency factors by
  // themselves.
  CardPressures ones{1, 1, 1, 1, 1, 1};
  const auto C = CardDomain::Creatures, E = CardDomain::Economy, S = CardDomain::Social;
  // The wanted weights stand in candidate order, because card_draw_weights returns one weight per
  // candidate in the order given.
  struct Case {
    const char *name;
    std::vector<HandCard> hand;
    std::vector<std::string> recent;  // oldest first
    std::vector<CardOpportunity> candidates;
    std::vector<float> want;
  };
  // The factors are written out in the order spread, saturation, diversity, recency, with those
  // equal to 1 left out. In the case with three of a kind, the crowded domain has 0.28 for spread,
  // 0.5 for saturation and 0.36 for diversity, since a third domain on offer is missing from the
  // hand: 0.0504 in all, against 1.32 for the missing domain. The recency cases hold one card of
  // the offered domain, so 0.76 for spread and no gap.
  const std::vector<Case> cases = {
      {"empty hand: every domain is new", {}, {}, {offer("a", C, 0.5f), offer("b", E, 0.0f)},
       {0.5f * 1.32f, 0.01f * 1.32f}},
      {"one card in hand, another domain on offer",
       {card_in_hand("x", C)}, {}, {offer("a", C), offer("b", E)}, {0.76f * 0.62f, 1.32f}},
      {"no gap: every offered domain is in hand",
       {card_in_hand("x", C), card_in_hand("y", E)}, {}, {offer("a", C), offer("b", E)}, {0.76f, 0.76f}},
      {"a crowded domain is saturated",
       {card_in_hand("x", C), card_in_hand("y", C), card_in_hand("z", E)}, {}, {offer("a", C), offer("b", E)},
       {0.47f * 0.72f, 0.76f}},
      {"saturation needs two domains on offer",
       {card_in_hand("x", C), card_in_hand("y", C), card_in_hand("z", E)}, {}, {offer("a", C)}, {0.47f}},
      {"three and four of a kind",
       {card_in_hand("w", C), card_in_hand("x", C), card_in_hand("y", C), card_in_hand("z", E)}, {},
       {offer("a", C), offer("b", E), offer("c", S)}, {0.28f * 0.5f * 0.36f, 0.76f * 0.62f, 1.32f}},
      {"base key drawn last or second last",
       {card_in_hand("x", S)}, {"a#1", "q"}, {offer("a#2", S)}, {0.76f * 0.62f}},
      {"full key drawn last",
       {card_in_hand("x", S)}, {"q", "a#1"}, {offer("a#1", S)}, {0.76f * 0.62f * 0.18f}},
      {"drawn 3, 7 and 15 places back",
       {card_in_hand("x", S)},
       {"c", "q", "q", "q", "q", "q", "q", "q", "b", "q", "q", "q", "a", "q", "q", "q"},
       {offer("a", S), offer("b", S), offer("c", S)},
       {0.76f * 0.78f * 0.35f, 0.76f * 0.9f * 0.62f, 0.76f * 0.96f * 0.84f}},
  };
  for (const Case &c : cases) {
    CardRuntime cards;
    cards.hand = c.hand;
    cards.recent_card_keys = c.recent;
    std::vector<const CardOpportunity *> candidates;
    // The pointers refer to the case's own offers, which outlive the call.
    for (const CardOpportunity &o : c.candidates) candidates.push_back(&o);
    EXPECT_THAT(card_draw_weights(cards, candidates, ones), Pointwise(FloatEq(), c.want)) << c.name;
  }
  // Pressure multiplies in by domain.
  CardRuntime cards;
  const CardOpportunity social = offer("a", S, 2.0f);
  const std::vector<const CardOpportunity *> one = {&social};
  // The fourth pressure is the social one. The hand is empty, so the domain is a gap and the
  // weight is 2 * 1.5 * 1.32 = 3.96.
  EXPECT_THAT(card_draw_weights(cards, one, CardPressures{1, 1, 1, 1.5f, 1, 1}), ElementsAre(FloatEq(2.0f * 1.5f * 1.32f)));
}

// Takes the runtime by mutable reference so that a test can see the offered list being emptied by
// the call.
std::vector<std::string> candidate_keys(CardRuntime &cards, const std::vector<CardOpportunity> &offers) {
  std::vector<std::string> keys;
  for (const CardOpportunity *o : card_draw_candidates(cards, offers)) keys.push_back(o->action_key);
  return keys;
}

// One runtime carries through all the steps, so each expectation builds on the state left by the
// one before; moving a step changes what the later ones test.
TEST(CardRuntime, Stages) {
  const auto E = CardDomain::Economy;
  // All offers share one domain because the stages look at keys alone.
  const std::vector<CardOpportunity> offers = {offer("a#1", E), offer("a#2", E), offer("b", E), offer("c", E)};
  CardRuntime cards;
  // A card in hand blocks every variant of its base key.
  cards.hand = {card_in_hand("a#9", E)};
  EXPECT_THAT(candidate_keys(cards, offers), ElementsAre("b", "c"));
  // Recently drawn keys step aside while others remain ...
  cards.recent_card_keys = {"b"};
  // The held a#9 still blocks both variants of a, and b is inside the recent window, so c is what
  // remains.
  EXPECT_THAT(candidate_keys(cards, offers), ElementsAre("c"));
  // ... and come back when nothing else does; the newest still steps aside.
  cards.recent_card_keys = {"c", "b"};
  // Both b and c are recent, so the window stage falls back to the two of them; the last stage
  // then removes b, the newest.
  EXPECT_THAT(candidate_keys(cards, offers), ElementsAre("c"));
  // Keys more than ten draws back count as not recent.
  cards.recent_card_keys = {"b", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"};
  // The list has eleven entries, so b as the oldest lies just outside the window of ten. The
  // newest key is x, which is not on offer, so the last stage removes nothing.
  EXPECT_THAT(candidate_keys(cards, offers), ElementsAre("b", "c"));
  // Offered keys step aside; when all were offered the list starts over.
  cards.recent_card_keys.clear();
  cards.card_key_history = {"b"};
  // The recent list is empty here, so the result comes from the offered stage alone.
  EXPECT_THAT(candidate_keys(cards, offers), ElementsAre("c"));
  cards.card_key_history = {"c", "b", "z"};
  EXPECT_THAT(candidate_keys(cards, offers), ElementsAre("b", "c"));
  // The whole list goes, including z, which was not on offer.
  EXPECT_THAT(cards.card_key_history, IsEmpty());
  // Everything in hand: no candidate.
  cards.hand.push_back(card_in_hand("b", E));
  cards.hand.push_back(card_in_hand("c", E));
  // The earlier a#9 and these two cards together cover every base key on offer.
  EXPECT_THAT(candidate_keys(cards, offers), IsEmpty());
}

TEST(CardRefill, FullHandChargesButDrawsNothing) {
  GameWorld w = empty_world();
  // Forced draws need no charge, so the hand fills from a charge of 0; the five slots take all
  // five world cards.
  refill_hand(w, true);
  ASSERT_EQ(w.card_runtime.hand.size(), 5u);
  // A copy to compare with later: an unchanged state proves that no random number was drawn.
  const GameRng rng = w.card_runtime.rng;
  for (int i = 0; i < 30; ++i) tick_card_runtime(w, 1000);
  // Thirty ticks of 1000 add up to 30000, but the charge stops at its cap of 25000.
  EXPECT_EQ(w.card_runtime.charge_ms, 25000u);
  EXPECT_EQ(w.card_runtime.rng, rng);
  EXPECT_EQ(w.card_runtime.hand.size(), 5u);
  // The filling refill used numbers 1 to 5, and the ticks after it used none.
  EXPECT_EQ(w.card_runtime.next_instance_number, 6u);
}

TEST(CardRefill, ChargeBuysWholeCards) {
  // The number of cards drawn is limited by either the free slots or the charge, and the cases
  // cover both.
  struct Case {
    std::size_t in_hand;
    std::size_t drawn;
    std::uint64_t left;
  };
  // A card costs 5000 here. With three cards held, two slots take 10000 and leave 2000; with four
  // held, one slot leaves 7000; with an empty hand the charge runs out after two cards and the
  // remaining 2000 is kept.
  for (const Case c : {Case{3, 2, 2000}, Case{4, 1, 7000}, Case{0, 2, 2000}}) {
    GameWorld w = empty_world();
    // This key is not on offer, so the held cards take up slots without blocking any world card.
    for (std::size_t i = 0; i < c.in_hand; ++i) w.card_runtime.hand.push_back(card_in_hand("other", CardDomain::Social));
    w.card_runtime.charge_ms = 12000;
    refill_hand(w, false);
    EXPECT_EQ(w.card_runtime.hand.size(), c.in_hand + c.drawn) << c.in_hand;
    EXPECT_EQ(w.card_runtime.charge_ms, c.left) << c.in_hand;
    // Cards placed in the hand directly do not enter the recent list; drawn ones do.
    EXPECT_EQ(w.card_runtime.recent_card_keys.size(), c.drawn);
  }
}

TEST(CardRefill, NothingNewOnOfferSpendsNothing) {
  GameWorld w = empty_world();
  // Leaves three slots free, so a full hand cannot be the reason that nothing is drawn.
  w.card_runtime.hand_size_max = 8;
  // The suffix makes each full key differ from the offered one, so the block has to come from the
  // base key.
  for (const std::string &key : kWorldKeys) w.card_runtime.hand.push_back(card_in_hand(key + "#old", CardDomain::World));
  // Enough charge for five cards, so a shortage of charge is ruled out as well.
  w.card_runtime.charge_ms = 25000;
  const GameRng rng = w.card_runtime.rng;
  refill_hand(w, false);
  EXPECT_EQ(w.card_runtime.hand.size(), 5u);
  EXPECT_EQ(w.card_runtime.charge_ms, 25000u);
  // The refill gave up before taking a fraction, so trying again on each tick does not shift later
  // draws.
  EXPECT_EQ(w.card_runtime.rng, rng);
}

TEST(CardRefill, RecentAndOfferedKeysFallBackAndStayBounded) {
  GameWorld w = empty_world();
  w.card_runtime.recent_card_keys = {kWorldKeys.begin(), kWorldKeys.end()};
  // Both lists hold every key on offer, so the recent stage and the offered stage each find
  // nothing and must fall back.
  w.card_runtime.card_key_history = {kWorldKeys.begin(), kWorldKeys.end()};
  // A single slot means a single draw, which lets the checks below see the lists right after it.
  w.card_runtime.hand_size_max = 1;
  refill_hand(w, true);
  ASSERT_EQ(w.card_runtime.hand.size(), 1u);
  // The newest drawn key steps aside; the offered list started over.
  EXPECT_NE(w.card_runtime.hand[0].action_key, "world.watch_rotations");
  // The list was emptied during filtering and the drawn key was added afterwards, so exactly one
  // entry is left.
  EXPECT_THAT(w.card_runtime.card_key_history, ElementsAre(w.card_runtime.hand[0].action_key));

  // Many draws: the lists keep their newest 24 and 96 keys.
  GameWorld many = empty_world();
  // Starts above the limit of 24, so the first draw has to trim several entries at once. The key
  // is not on offer and holds no card back.
  many.card_runtime.recent_card_keys.assign(30, "old");
  many.card_runtime.card_key_history.clear();
  for (int i = 0; i < 100; ++i) many.card_runtime.card_key_history.push_back("old-" + std::to_string(i));
  // Cuts the last four entries and leaves old-0 to old-95: a full list, in which each new key must
  // push out the oldest.
  many.card_runtime.card_key_history.resize(96);
  refill_hand(many, true);
  EXPECT_EQ(many.card_runtime.recent_card_keys.size(), 24u);
  // Trimming happens at the front, so the newest key is still last.
  EXPECT_EQ(many.card_runtime.recent_card_keys.back(), many.card_runtime.hand.back().action_key);
  EXPECT_EQ(many.card_runtime.card_key_history.size(), 96u);
  EXPECT_EQ(many.card_runtime.card_key_history.back(), many.card_runtime.hand.back().action_key);
}

TEST(CardRefill, InstanceNumbersSaturate) {
  GameWorld w = empty_world();
  // One below the maximum, so the first card takes the last number that can still be raised and
  // the second takes the maximum.
  w.card_runtime.next_instance_number = kU64Max - 1;
  refill_hand(w, true);
  EXPECT_THAT(hand_keys(w).size(), 5u);
  EXPECT_EQ(w.card_runtime.hand[0].instance_id, "card-18446744073709551614");
  EXPECT_EQ(w.card_runtime.hand[1].instance_id, "card-18446744073709551615");
  // Cards two to five all carry the maximum: the counter stays there and ids repeat, but the
  // refill still fills the hand.
  EXPECT_EQ(w.card_runtime.hand[4].instance_id, "card-18446744073709551615");
  EXPECT_EQ(w.card_runtime.next_instance_number, kU64Max);
}

TEST(CardRefill, CardGeneratorSeedsItselfAndTakesTheTopBits) {
  CardRuntime cards;
  // Zero is the state that next_card_fraction takes as not yet seeded.
  cards.rng.state = 0;
  const float u = next_card_fraction(cards, 5);
  GameRng expect = GameRng::seeded(5 ^ kCardStream);
  const std::uint64_t x = expect.next();
  // One call advances the generator exactly one step past the seeded state, and the value returned
  // by next() is also the new state.
  EXPECT_EQ(cards.rng.state, x);
  // Shifting by 40 leaves 24 bits, and 16777216 is 2 to the 24th. A float holds such integers
  // exactly, so the result never rounds up to 1.
  EXPECT_EQ(u, static_cast<float>(x >> 40) / 16777216.0f);
  cards.rng.state = 0;
  // Equal values cancel in the exclusive or and give a seed of 0, which must not leave the
  // generator in the zero state.
  next_card_fraction(cards, kCardStream);  // the seed equals the stream
  // The state that seeding with 0 is expected to produce in place of zero.
  GameRng replaced{0x9e3779b97f4a7c15ull};
  EXPECT_EQ(cards.rng.state, replaced.next());
}

// One line per card of the hand, everything the snapshot and the card
// rules keep.
std::string hand_text(const GameWorld &w) {
  std::string text;
  // An absent value prints as "-", so it differs in the text from a present 0.
  const auto opt = [](const auto &v) { return v ? std::to_string(*v) : std::string("-"); };
  for (const HandCard &c : w.card_runtime.hand) {
    text += c.instance_id + "|" + std::string(json_name(c.domain)) + "|" + c.action_key + "|" + c.title + "|" +
            c.body + "|" + c.target_kind.value_or("-") + "|" + c.target_id.value_or("-") + "|" + opt(c.target_tile_x) +
            "," + opt(c.target_tile_y) + "|" + opt(c.offer_villager_id) + "|" + opt(c.offer_village_id) + "\n";
  }
  // With the charge and the generator state included, the digest also changes when a draw took
  // place that the cards alone would not show.
  text += "charge " + std::to_string(w.card_runtime.charge_ms) + " rng " + std::to_string(w.card_runtime.rng.state) +
          "\n";
  return text;
}

TEST(CardHands, NewWorldsStartWithAFullHand) {
  std::string lines;
  // Covers both ends of the seed range and an ordinary value between them.
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{42}, kU64Max}) {
    const GameWorld w = generate_world(seed, std::nullopt);
    const CardRuntime &cards = w.card_runtime;
    ASSERT_EQ(cards.hand.size(), 5u) << seed;
    // The first hand is drawn by force, so it leaves no debt and uses no charge.
    EXPECT_EQ(cards.charge_ms, 0u);
    EXPECT_EQ(cards.next_instance_number, 6u);
    EXPECT_EQ(cards.hand[0].instance_id, "card-1");
    EXPECT_EQ(cards.hand[4].instance_id, "card-5");
    // Nothing has been played yet, so the draws and the hand list the same keys in the same order.
    EXPECT_EQ(cards.recent_card_keys, hand_keys(w));
    EXPECT_EQ(hand_base_keys(w).size(), 5u) << "one card per base key";
    lines += vc::testing::digest_line("seed-" + std::to_string(seed), hand_text(w));
    // The copy is ticked so that the fresh world stays as it was generated.
    GameWorld later = w;
    // The steps cycle through 250, 500, 750 and 1000, so the charge grows unevenly and leftovers
    // below one interval have to carry over.
    for (int i = 0; i < 200; ++i) tick_world(later, 250 + static_cast<std::uint32_t>(i % 4) * 250);
    lines += vc::testing::digest_line("seed-" + std::to_string(seed) + "-200-ticks", hand_text(later));
  }
  // The digests pin down the exact hands; a change to a factor, to the order of the generators or
  // to the use of random numbers can show up here.
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/card_hand_digests.txt", lines));
}

// Fixed worlds, ticked with a hand big enough for every base key on offer;
// each then holds its domain's predicted card.
struct DomainCase {
  // Names the case in failure messages and labels its digest line, so renaming one changes the
  // golden text.
  const char *name;
  // A function rather than a stored world, so each case starts from a newly built one.
  GameWorld (*make)();
  HandCard want;
};

HandCard predicted(std::string key, CardDomain domain, std::string title, std::string body,
                   std::optional<std::string> kind, std::optional<std::string> id, std::optional<std::int32_t> x,
                   std::optional<std::int32_t> y, std::optional<std::uint64_t> villager,
                   std::optional<std::uint64_t> village_id) {
  // The instance id stays empty, because it depends on when the card was drawn; the test clears it
  // on the other side as well.
  HandCard c;
  c.domain = domain;
  c.action_key = std::move(key);
  c.title = std::move(title);
  c.body = std::move(body);
  c.target_kind = std::move(kind);
  c.target_id = std::move(id);
  c.target_tile_x = x;
  c.target_tile_y = y;
  c.offer_villager_id = villager;
  c.offer_village_id = village_id;
  return c;
}

GameWorld threat_world() {
  GameWorld w;
  ThreatEncounter t;
  // The id, the creature key and the tile return in the predicted card as target id, part of the
  // title and target tile.
  t.id = "threat-1";
  t.creature_key = "ash_hound";
  t.tile_x = 3;
  t.tile_y = 4;
  t.intensity = 0.7f;
  t.active = true;
  w.threat_encounters = {t};
  return w;
}

GameWorld site_world() {
  GameWorld w;
  w.villages = {village(1)};
  w.villagers = {villager(10, 1), villager(11, 1)};
  // Building skill is set for villager 11, while the predicted card names villager 10.
  w.villagers[1].skills.building = 0.5f;
  ConstructionSite s;
  s.id = "construction-1-3-granary";
  s.kind = "granary";
  s.village_id = 1;
  s.tile_x = 9;
  s.tile_y = 2;
  s.build_ticks = 40;
  s.active = true;
  w.construction_sites = {s};
  return w;
}

GameWorld herd_world() {
  GameWorld w;
  AnimalHerd h;
  // The world has no villages, so the predicted hunt card carries the herd's id and tile but no
  // villager or village.
  h.id = "herd-deer-1";
  h.species_key = "deer";
  h.tile_x = 12;
  h.tile_y = 13;
  h.population = 6;
  w.animals = {h};
  return w;
}

GameWorld unrest_world() {
  GameWorld w;
  w.villages = {village(1)};
  w.villages[0].unrest = 0.5f;
  // The tile of this plan is the target tile of both social cards predicted for the village.
  w.village_plans = {plan(1, 20, 21)};
  w.villagers = {villager(10, 1), villager(11, 1)};
  // Villager 10 gets the high politics skill and is the one named by the predicted rally card; the
  // calming card from the same world names nobody.
  w.villagers[0].skills.politics = 0.9f;
  return w;
}

GameWorld route_world() {
  GameWorld w;
  DiplomaticRelation r;
  // The two village ids form the target id relation:1-2, and the source village supplies the
  // plan's tile and the offering village.
  r.source_village_id = 1;
  r.target_village_id = 2;
  r.trust = 0.3f;
  w.diplomatic_relations = {r};
  w.village_plans = {plan(1, 5, 6)};
  return w;
}

// With no records at all, the world cards are what is left on offer.
GameWorld quiet_world() { return GameWorld{}; }

GameWorld mc_world() {
  GameWorld w;
  w.villages = {village(1)};
  w.villagers = {villager(10, 1), villager(11, 1)};
  // The name appears in the order's title, where the test looks for it.
  w.villagers[1].identity.given_name = "Bo";
  w.villagers[1].health.injury = 0.5f;
  w.villagers[1].position.tile_x = 4;
  w.villagers[1].position.tile_y = 5;
  // Villager 10 acts as the player, so the order is offered by 10 and aimed at the injured
  // villager 11.
  w.active_player_villager_id = 10;
  return w;
}

TEST(CardHands, TickedWorldsHoldTheirDomainsCards) {
  const std::vector<DomainCase> cases = {
      {"creatures", threat_world,
       predicted("threat.intercept_frontline", CardDomain::Creatures, "Intercept ash_hound",
                 "Dispatch immediate defenders to blunt this active threat.", "threat", "threat-1", 3, 4, std::nullopt,
                 std::nullopt)},
      {"construction", site_world,
       predicted("construction.rush_site", CardDomain::Construction, "Rush granary",
                 "Issue an emergency build order to accelerate this site.", "construction-site",
                 "construction-1-3-granary", 9, 2, 10, 1)},
      {"economy", herd_world,
       predicted("economy.hunt_drive", CardDomain::Economy, "Targeted Hunt (deer)",
                 "Push a focused hunt to convert wildlife pressure into supplies.", "animal-group", "herd-deer-1", 12,
                 13, std::nullopt, std::nullopt)},
      {"social", unrest_world,
       predicted("social.calm_unrest", CardDomain::Social, "Calm Unrest (Village 1)",
                 "Deploy mediators and fair rationing signals to cool tension.", "village", "1", 20, 21, std::nullopt,
                 1)},
      {"social rally", unrest_world,
       predicted("social.rally_loyalty", CardDomain::Social, "Rally Loyalty (Village 1)",
                 "Issue a coordinated social directive to strengthen cohesion.", "village", "1", 20, 21, 10, 1)},
      {"terrain-transport", route_world,
       predicted("transport.route_resilience", CardDomain::TerrainTransport, "Reopen Route",
                 "Stabilize supply and travel links between settlements.", "relation", "relation:1-2", 5, 6,
                 std::nullopt, 1)},
      {"world", quiet_world,
       predicted("world.census", CardDomain::World, "Census Pulse",
                 "Reconcile leadership reports and align village directives.", std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
  };
  std::string lines;
  for (const DomainCase &c : cases) {
    GameWorld w = c.make();
    // A fixed seed makes the draws, and so the digests, repeatable.
    w.seed = 99;
    initialize_card_runtime(w);
    // Raised after the runtime is initialized and before the ticks, so there is room for the
    // domain's card next to the five world cards.
    w.card_runtime.hand_size_max = 16;
    // Each step equals the price of one card, so the twelve ticks together earn twelve draws while
    // slots and new keys last.
    for (int i = 0; i < 12; ++i) tick_world(w, 5000);
    // One card per base key, the world's pulses always on offer, and the
    // domain's card in hand.
    EXPECT_EQ(w.card_runtime.hand.size(), hand_base_keys(w).size()) << c.name;
    std::set<std::string> offered;
    // Variants are reduced to their base keys, since the hand holds at most one card for each.
    for (const CardOpportunity &o : collect_card_opportunities(w)) offered.insert(std::string(card_base_key(o.action_key)));
    for (const std::string &key : kWorldKeys) EXPECT_EQ(offered.count(key), 1u) << c.name;
    bool found = false;
    for (const HandCard &card : w.card_runtime.hand) {
      // Compares the full key, so a variant with a suffix would not pass for the predicted card.
      if (card.action_key != c.want.action_key) continue;
      found = true;
      HandCard got = card;
      // The id depends on the order of the draws, so it is cleared before the whole card is
      // compared in one step.
      got.instance_id.clear();
      EXPECT_EQ(got, c.want) << c.name;
    }
    // The comparison above is skipped when the card is missing, so this check makes the case fail
    // then and prints the hand.
    EXPECT_TRUE(found) << c.name << ": " << ::testing::PrintToString(hand_keys(w));
    lines += vc::testing::digest_line(c.name, hand_text(w));
  }
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/card_domain_hands.txt", lines));
}

TEST(CardHands, TickedMcWorldHoldsAnOrder) {
  GameWorld w = mc_world();
  w.seed = 3;
  initialize_card_runtime(w);
  w.card_runtime.hand_size_max = 16;
  for (int i = 0; i < 12; ++i) tick_world(w, 5000);
  const HandCard *order = nullptr;
  for (const HandCard &card : w.card_runtime.hand) {
    // Matches by base key because the order comes in variants and the suffix is not fixed by this
    // test.
    if (card_base_key(card.action_key) == "mc.villager_medical_aid") order = &card;
  }
  // Stops the test here, before the null pointer would be read below.
  ASSERT_NE(order, nullptr) << ::testing::PrintToString(hand_keys(w));
  EXPECT_EQ(order->domain, CardDomain::Social);
  EXPECT_EQ(order->target_kind, "villager");
  // The target id is text and names the injured villager, while the offering villager below is a
  // number and names the player.
  EXPECT_EQ(order->target_id, "11");
  EXPECT_EQ(order->target_tile_x, 4);
  EXPECT_EQ(order->offer_villager_id, 10u);
  EXPECT_EQ(order->offer_village_id, 1u);
  // The two words in brackets are left open, as they may differ between variants; the order's name
  // and the villager's name must match exactly.
  EXPECT_THAT(order->title, ::testing::MatchesRegex(R"(MC: Medical Aid \[[A-Za-z]+/[A-Za-z]+\] \(Bo\))"));
}

}  // namespace
}  // namespace vc::game
