// Card play: finding the card, re-targeting or cancelling it, the executor
// roll, the outcome and the event of every kind of play, and what runs
// after a consumed card.
#include "game/cards/card_play.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/cards/test_worlds.h"

namespace vc::game {
namespace {

using cards_test::village;
using cards_test::villager;

// The two trailing ids have the same type, village before villager, so swapping them compiles
// without complaint. Fields not passed here, such as the tile and the domain, keep their defaults.
HandCard hand_card(std::string id, std::string key, std::string title,
                   std::optional<std::string> target = std::nullopt,
                   std::optional<std::uint64_t> village_id = std::nullopt,
                   std::optional<std::uint64_t> villager_id = std::nullopt) {
  HandCard c;
  c.instance_id = std::move(id);
  c.action_key = std::move(key);
  c.title = std::move(title);
  c.target_id = std::move(target);
  c.offer_village_id = village_id;
  c.offer_villager_id = villager_id;
  return c;
}

// One village of three villagers (ids 5 to 7), no charge: a consumed card
// is not replaced unless a case gives charge.
GameWorld small_world() {
  GameWorld w;
  // The tick of 12 comes back in the expected outcomes and events below.
  w.seed = 42;
  w.clock.tick_count = 12;
  w.villages = {village(1)};
  // Starting at 0.5 leaves room for a rally to show: full effect brings unrest to 0.31, and a
  // refusal leaves it unchanged.
  w.villages[0].unrest = 0.5f;
  w.villagers = {villager(5, 1), villager(6, 1), villager(7, 1)};
  return w;
}

// Needs at least one recorded event, so call it after a play; small_world starts without any.
const RuntimeEvent &last_event(const GameWorld &w) { return w.recent_events.back(); }

// Plays the same instance id twice. The first play spends the survey, and the second finds no such
// card and must leave the rest of the card state alone.
TEST(CardPlay, NotFoundAfterTheCardIsSpent) {
  GameWorld w = small_world();
  w.card_runtime.hand = {hand_card("card-3", "world.survey", "Survey")};
  play_world_card(w, "card-3");
  ASSERT_TRUE(w.card_runtime.last_outcome);
  EXPECT_EQ(*w.card_runtime.last_outcome,
            (CardOutcome{"card-3", "world.survey", "Survey", CardResult::Success,
                         "Survey directives refreshed 3 villagers.", true, 12}));
  EXPECT_TRUE(w.card_runtime.hand.empty());
  EXPECT_EQ(last_event(w), (RuntimeEvent{12, "card", "Survey [success]", "Survey directives refreshed 3 villagers.",
                                         std::nullopt, std::nullopt}));

  // With a full charge, a refill run by mistake on the not-found path would put cards into the
  // empty hand and fail the comparison below.
  w.card_runtime.charge_ms = w.card_runtime.cap_ms;
  const CardRuntime cards_before = w.card_runtime;
  play_world_card(w, "card-3");
  const std::string detail = "Card card-3 was not found in the active hand. This can happen after rapid repeat clicks.";
  EXPECT_EQ(*w.card_runtime.last_outcome,
            (CardOutcome{"card-3", "unknown", "Card not found", CardResult::NotFound, detail, false, 12}));
  EXPECT_EQ(last_event(w), (RuntimeEvent{12, "card", "Card no longer available", detail, std::nullopt, std::nullopt}));
  // Nothing else moved: no refill although the charge is full.
  CardRuntime cards_after = w.card_runtime;
  // The last outcome is the one field expected to differ, so it is evened out before the whole
  // runtime is compared.
  cards_after.last_outcome = cards_before.last_outcome;
  EXPECT_EQ(cards_after, cards_before);
}

// The world holds no threats, so the card's target is missing and no intercept offer can replace
// it. The census card shows that the rest of the hand stays as well.
TEST(CardPlay, GoneTargetWithoutReplacementIsCanceledAndKept) {
  GameWorld w = small_world();
  w.card_runtime.hand = {hand_card("card-1", "world.census", "Census"),
                         hand_card("card-2", "threat.intercept_frontline", "Intercept", "threat-9", 1)};
  // A full charge and a known generator state make an unwanted refill or roll visible in the
  // comparison at the end.
  w.card_runtime.charge_ms = w.card_runtime.cap_ms;
  w.card_runtime.rng.state = 77;
  const GameWorld before = w;
  play_world_card(w, "card-2");
  const std::string detail = "The target changed before the card resolved; no card was consumed.";
  EXPECT_EQ(*w.card_runtime.last_outcome, (CardOutcome{"card-2", "threat.intercept_frontline", "Intercept",
                                                       CardResult::CanceledNoTarget, detail, false, 12}));
  EXPECT_EQ(last_event(w), (RuntimeEvent{12, "card", "Intercept could not resolve", detail, std::nullopt, std::nullopt}));
  // Only the outcome and the journal changed.
  GameWorld rest = w;
  // The fields that recording a play may change are set back, so that the comparison covers
  // everything else, from the hand and charge to the villagers and villages.
  rest.card_runtime.last_outcome.reset();
  rest.recent_events = before.recent_events;
  rest.villager_life_journals = before.villager_life_journals;
  EXPECT_EQ(rest, before);
}

// The card points at a threat that is listed but not active, which the target check treats as
// gone. The active threat supplies the fresh offer with the same key.
TEST(CardPlay, GoneThreatRetargetsToAnOfferOfTheSameKey) {
  GameWorld w = small_world();
  ThreatEncounter gone;
  gone.id = "threat-1";
  gone.intensity = 0.05f;
  ThreatEncounter live = gone;
  live.id = "threat-2";
  live.active = true;
  live.intensity = 1.0f;
  live.village_id = 1;
  w.threat_encounters = {gone, live};
  w.card_runtime.hand = {hand_card("card-4", "threat.intercept_frontline", "Intercept the raid", "threat-1", 1)};
  play_world_card(w, "card-4");
  // The card's own id and title stay in the outcome, while the detail and the changed intensity
  // belong to threat-2, the one really acted on.
  const CardOutcome &o = *w.card_runtime.last_outcome;
  EXPECT_EQ(o.card_instance_id, "card-4");
  EXPECT_EQ(o.title, "Intercept the raid");
  EXPECT_EQ(o.result, CardResult::Success);
  EXPECT_EQ(o.detail, "Threat threat-2 intensity dropped to 0.28.");
  EXPECT_NEAR(w.threat_encounters[1].intensity, 0.28f, 1e-5f);
  EXPECT_EQ(last_event(w).title, "Intercept the raid [success]");
}

TEST(CardPlay, OrderForADeadVillagerDoesNotCrossKeys) {
  GameWorld w = small_world();
  // Index 2 is villager 7, the target of the card. Villager 5, whom the card names, is alive, so
  // it is the dead target alone that fails the check.
  w.villagers[2].health.alive = false;
  w.card_runtime.hand = {hand_card("card-5", "mc.villager_feed#urgent#single", "Feed V7", "7", 1, 5)};
  play_world_card(w, "card-5");
  EXPECT_EQ(w.card_runtime.last_outcome->result, CardResult::CanceledNoTarget);
  EXPECT_EQ(w.card_runtime.hand.size(), 1u);
}

// With the MC present the orders are on offer again: the same full key
// (strategy and scope included) aimed at another hungry villager takes the
// dead villager's place.
TEST(CardPlay, OrderForADeadVillagerRetargetsWithinItsVariant) {
  GameWorld w = small_world();
  // Villager 5 is the MC here; the test above leaves this unset and finds no replacement.
  w.active_player_villager_id = 5;
  // Index 1 is villager 6, the card's target, so the card has to be aimed anew. Villager 7 is the
  // hungry one left.
  w.villagers[1].health.alive = false;
  w.villagers[2].needs.hunger = 0.9f;
  w.card_runtime.hand = {hand_card("card-12", "mc.villager_feed#urgent#single", "Feed V6", "6", 1, 5)};
  play_world_card(w, "card-12");
  const CardOutcome &o = *w.card_runtime.last_outcome;
  EXPECT_EQ(o.result, CardResult::Success);
  // The title still names V6 because it is copied from the card, although the meal goes to V7.
  EXPECT_EQ(o.title, "Feed V6");
  EXPECT_EQ(o.detail, "V7 received an MC-priority meal.");
  // The drop is 0.30528 + 0.24 = 0.54528, which leaves hunger at about 0.355.
  EXPECT_NEAR(w.villagers[2].needs.hunger, 0.9f - (0.24f * 1.272f + 0.24f), 1e-5f);
}

// No branch knows this base key, so the play record becomes a survey and always passes the target
// check. The outcome must still show the key that the card carried.
TEST(CardPlay, UnknownKeyIsSpentAsASurvey) {
  GameWorld w = small_world();
  w.card_runtime.hand = {hand_card("card-6", "rumour.spread_gossip#loud", "Gossip")};
  play_world_card(w, "card-6");
  const CardOutcome &o = *w.card_runtime.last_outcome;
  EXPECT_EQ(o.action_key, "rumour.spread_gossip#loud");
  EXPECT_EQ(o.result, CardResult::Success);
  EXPECT_EQ(o.detail, "Survey directives refreshed 3 villagers.");
  EXPECT_TRUE(o.consumed);
  EXPECT_TRUE(w.card_runtime.hand.empty());
}

// The record is built from the card alone, without a world, so villager 9, village 3 and target
// "t" need not exist.
TEST(CardPlay, PlayRecordFromTheCard) {
  HandCard card = hand_card("card-7", "social.rally_loyalty#x", "Rally", "t", 3, 9);
  card.target_tile_x = 4;
  card.domain = CardDomain::Social;
  const CardOpportunity r = play_record_of(card);
  EXPECT_EQ(r.action_key, "social.rally_loyalty#x");
  EXPECT_TRUE(r.executor_order);
  EXPECT_EQ(r.score, 1.0f);
  EXPECT_EQ(r.village_id, 3u);
  EXPECT_EQ(r.villager_id, 9u);
  EXPECT_EQ(r.target_tile_x, 4);
  EXPECT_EQ(r.domain, CardDomain::Social);
  EXPECT_FALSE(play_record_of(hand_card("c", "social.calm_unrest", "Calm")).executor_order);
  // One letter more than an executor key: the base key has to match as a whole, so this card
  // becomes a survey and loses the executor path.
  const CardOpportunity unknown = play_record_of(hand_card("c", "construction.rush_sitex", "Rush"));
  EXPECT_EQ(unknown.action_key, "world.survey");
  EXPECT_FALSE(unknown.executor_order);
}

TEST(CardPlay, TargetValidity) {
  GameWorld w = small_world();
  // Village 2 exists but is not active, which separates "no such village" from "village not
  // usable" in the cases below.
  w.villages.push_back(village(2, "claimable-ruin"));
  w.households = {Household{}};
  w.households[0].id = 30;
  w.households[0].village_id = 1;
  // Four columns by three rows, so (3, 2) is the last tile inside and x = 4 is the first column
  // outside.
  w.terrain_mask = TerrainMask{4, 3, std::vector<TileClass>(12, TileClass::Land)};
  Boat boat;
  boat.id = "b1";
  boat.active = true;
  w.boats = {boat};
  // One direction only, from 1 to 2, so that the reversed target must fail.
  w.diplomatic_relations = {DiplomaticRelation{1, 2, "wary", 0, 0, false, std::nullopt}};
  AnimalHerd herd;
  herd.id = "herd-1";
  w.animals = {herd};
  McOperation op;
  op.id = "mc-op-1";
  // The stage differs from the public hearing step asked for below, and the case is still valid
  // because only the operation's id is matched.
  op.stage = McOperationStage::Resolution;
  w.mc_operations = {op};
  // Each row reads key, target, village, villager, tile x, tile y, expected answer. Village comes
  // before villager, as in hand_card.
  struct Case {
    const char *key;
    std::optional<std::string> target;
    std::optional<std::uint64_t> village_id, villager_id;
    std::optional<std::int32_t> tx, ty;
    bool valid;
  } cases[] = {
      {"world.watch_rotations", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
      {"social.calm_unrest", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, true},
      {"social.calm_unrest", std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt, false},
      {"social.calm_unrest", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"economy.hunt_drive", "herd-1", 1, std::nullopt, std::nullopt, std::nullopt, true},
      {"economy.hunt_drive", "herd-2", 1, std::nullopt, std::nullopt, std::nullopt, false},
      {"mc.family_council", std::nullopt, 1, 6, std::nullopt, std::nullopt, true},
      {"mc.family_council", std::nullopt, 1, 8, std::nullopt, std::nullopt, false},
      {"mc.operation.household_reform_start", "30", 1, 5, std::nullopt, std::nullopt, true},
      {"mc.operation.household_reform_start", "30", 2, 5, std::nullopt, std::nullopt, false},
      {"mc.operation.household_reform_start", "30", 1, 8, std::nullopt, std::nullopt, false},
      {"mc.operation.household_reform_start", "31", 1, 5, std::nullopt, std::nullopt, false},
      {"mc.operation.household_reform_public_hearing", "mc-op-1", 1, 5, std::nullopt, std::nullopt, true},
      {"mc.operation.household_reform_public_hearing", "mc-op-2", 1, 5, std::nullopt, std::nullopt, false},
      {"mc.villager_probation#careful#village", "6", 1, 5, std::nullopt, std::nullopt, true},
      {"mc.villager_probation", "6", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
      {"mc.villager_probation", "six", 1, 5, std::nullopt, std::nullopt, false},
      {"mc.villager_probation", "6", 2, 5, std::nullopt, std::nullopt, false},
      {"terrain.hazard_response", std::nullopt, std::nullopt, std::nullopt, 3, 2, true},
      {"terrain.hazard_response", std::nullopt, std::nullopt, std::nullopt, 4, 2, false},
      {"terrain.hazard_response", std::nullopt, std::nullopt, std::nullopt, 3, std::nullopt, false},
      {"transport.route_resilience", "boat:b1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
      {"transport.route_resilience", "boat:b2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"transport.route_resilience", "relation:1-2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
      {"transport.route_resilience", "relation:2-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"rumour.spread", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, false},
  };
  // Records are filled by hand instead of through play_record_of, which would turn "rumour.spread"
  // into a valid survey before the check could turn it down.
  for (const Case &c : cases) {
    CardOpportunity r;
    r.action_key = c.key;
    r.target_id = c.target;
    r.village_id = c.village_id;
    r.villager_id = c.villager_id;
    r.target_tile_x = c.tx;
    r.target_tile_y = c.ty;
    EXPECT_EQ(opportunity_target_valid(w, r), c.valid) << c.key << " " << c.target.value_or("-");
  }
}

// Every input at 0.5 gives 0.98 * 0.5 - 0.20 * 0.5 = 0.39, which the first three decision cases
// then reuse.
TEST(ExecutorRule, ComplianceAndDecision) {
  Villager half = villager(1, 1);
  half.personality.loyalty = half.personality.diligence = 0.5f;
  half.needs.hunger = half.needs.rest = half.needs.safety = half.needs.purpose = 0.5f;
  half.skills.politics = half.memory.suspicion = half.memory.trauma = 0.5f;
  EXPECT_NEAR(executor_compliance(half), 0.39f, 1e-5f);
  // At c = 0 the limits are 0.18 and 0.32, and the rolls 0.17, 0.3 and 0.33 fall into the three
  // bands. At c = 0.68 even 0.999 is only partial, and at c = 1 the success limit is 0.90.
  struct Case {
    float c, u;
    CardResult result;
  } cases[] = {
      {0.39f, 0.3f, CardResult::Success},  {0.39f, 0.6f, CardResult::Partial}, {0.39f, 0.8f, CardResult::Refusal},
      {0.0f, 0.17f, CardResult::Success},  {0.0f, 0.3f, CardResult::Partial},  {0.0f, 0.33f, CardResult::Refusal},
      {0.68f, 0.999f, CardResult::Partial}, {1.0f, 0.85f, CardResult::Success},
  };
  for (const Case &c : cases) EXPECT_EQ(executor_decision(c.c, c.u), c.result) << c.c << " " << c.u;
}

// A card generator state whose next fraction lies in [lo, hi).
std::uint64_t state_rolling(float lo, float hi) {
  // The search has no upper end, so a range that no roll reaches would never return; keep the
  // ranges wide. It returns the state before the roll, so a generator started from it repeats the
  // matching fraction.
  for (std::uint64_t s = 1;; ++s) {
    GameRng rng{s};
    const float u = rng.next_unit();
    if (u >= lo && u < hi) return s;
  }
}

TEST(ExecutorRule, RallyCompliedPartlyOrRefused) {
  // Villager 5's compliance is 0.56: p = 0.5832, partial up to 0.88.
  struct Case {
    // Each range lies well inside one band of the decision, away from the limits 0.5832 and 0.88,
    // so rounding cannot tip a case over.
    float lo, hi;
    CardResult result;
    std::string detail;
    // Full effect takes 0.14 + 0.05 from 0.5 and leaves 0.31. In the partial case only the 0.14 is
    // scaled by 0.55, so 0.127 goes and 0.373 is left.
    float unrest;
  } cases[] = {
      {0.0f, 0.5f, CardResult::Success,
       "Villager 5 complied. Village 1 rallied around leadership (unrest 0.31, organization 1.00).", 0.31f},
      {0.6f, 0.85f, CardResult::Partial,
       "Villager 5 only carried out part of the directive. Village 1 rallied around leadership (unrest 0.37, "
       "organization 1.00).",
       0.5f - (0.14f * 0.55f + 0.05f)},
      {0.9f, 1.0f, CardResult::Refusal, "Villager 5 refused the directive.", 0.5f},
  };
  for (const Case &c : cases) {
    // Each case needs a new world, as a play changes unrest, the generator and the hand.
    GameWorld w = small_world();
    w.card_runtime.rng.state = state_rolling(c.lo, c.hi);
    w.card_runtime.hand = {hand_card("card-8", "social.rally_loyalty", "Rally", std::nullopt, 1, 5)};
    play_world_card(w, "card-8");
    const CardOutcome &o = *w.card_runtime.last_outcome;
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.detail, c.detail);
    // A refusal has no effect on the village but still costs the card.
    EXPECT_TRUE(o.consumed);
    EXPECT_NEAR(w.villages[0].unrest, c.unrest, 1e-5f);
    EXPECT_EQ(last_event(w).title, "Rally [" + std::string(json_name(c.result)) + "]");
    EXPECT_EQ(last_event(w).villager_id, 5u);
    EXPECT_EQ(last_event(w).village_id, 1u);
  }
}

// The target check for a rally looks at the village and not at the villager, so the card is not
// cancelled. The dead executor is noticed only when the order is carried out, and the card is
// spent on a refusal.
TEST(ExecutorRule, GoneExecutorRefusesWithoutARoll) {
  GameWorld w = small_world();
  w.villagers[0].health.alive = false;
  // An arbitrary known state; finding it unchanged at the end proves that no roll was made.
  w.card_runtime.rng.state = 99;
  w.card_runtime.hand = {hand_card("card-9", "social.rally_loyalty", "Rally", std::nullopt, 1, 5)};
  play_world_card(w, "card-9");
  EXPECT_EQ(w.card_runtime.last_outcome->result, CardResult::Refusal);
  EXPECT_EQ(w.card_runtime.last_outcome->detail, kExecutorGone);
  EXPECT_TRUE(w.card_runtime.hand.empty());
  EXPECT_EQ(w.card_runtime.rng.state, 99u);
  EXPECT_FLOAT_EQ(w.villages[0].unrest, 0.5f);
  // The metrics refresh ran: the village counts its two living villagers.
  EXPECT_EQ(w.villages[0].population, 2u);
}

// Without a villager on the card nobody can refuse: the order takes full effect, unrest falls to
// 0.31 as for a compliant villager, and the generator is not touched.
TEST(ExecutorRule, UnnamedExecutorSpreadsTheOrder) {
  GameWorld w = small_world();
  w.card_runtime.rng.state = 99;
  w.card_runtime.hand = {hand_card("card-10", "social.rally_loyalty", "Rally", std::nullopt, 1)};
  play_world_card(w, "card-10");
  EXPECT_EQ(w.card_runtime.last_outcome->result, CardResult::Success);
  EXPECT_EQ(w.card_runtime.last_outcome->detail,
            "The order spread through the settlement leadership chain. Village 1 rallied around leadership (unrest "
            "0.31, organization 1.00).");
  EXPECT_EQ(w.card_runtime.rng.state, 99u);
}

TEST(CardPlay, ConsumedCardIsReplacedWhenTheChargeAllows) {
  GameWorld w = small_world();
  // One interval of charge pays for one card, so the hand is back to one and the charge ends at
  // zero.
  w.card_runtime.charge_ms = w.card_runtime.interval_ms;
  // The drawn card takes its id from this counter, which tells it apart from the spent card-11.
  w.card_runtime.next_instance_number = 20;
  w.card_runtime.hand = {hand_card("card-11", "world.census", "Census")};
  play_world_card(w, "card-11");
  ASSERT_EQ(w.card_runtime.hand.size(), 1u);
  EXPECT_EQ(w.card_runtime.hand[0].instance_id, "card-20");
  EXPECT_EQ(w.card_runtime.charge_ms, 0u);
}

}  // namespace
}  // namespace vc::game
