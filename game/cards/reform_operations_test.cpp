// Household reform: the launch and step cards on offer, the six effects
// with their checks, and the tick's drift, stages and outcomes.
#include "game/cards/reform_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/cards/card_effects.h"
#include "game/cards/test_worlds.h"

namespace vc::game {
namespace {

using cards_test::village;
using cards_test::villager;

// Food security is full, so the need sums worked out in the tests have just three parts:
// grievance, missing loyalty and missing security.
Household household(std::uint64_t id, std::uint64_t village_id, float grievance, float loyalty, float security) {
  Household h;
  h.id = id;
  h.village_id = village_id;
  h.grievance = grievance;
  h.loyalty_to_leader = loyalty;
  h.security = security;
  h.food_security = 1.0f;
  return h;
}

// The MC (villager 5) lives in household 10 of village 1; households 11
// and 12 are its neighbours.
GameWorld reform_world() {
  // Tests rely on these exact numbers, so a change here shifts the expected supports, risks,
  // scores and drifts below.
  GameWorld w;
  w.clock.tick_count = 30;
  w.villages = {village(1)};
  w.villages[0].unrest = 0.4f;
  // The two stores add up to 4 units. The step card test adds preserved food on top to land just
  // under or exactly on 5.
  w.villages[0].food_stock = 3.0f;
  w.villages[0].cooked_food = 1.0f;
  w.villagers = {villager(5, 1), villager(6, 1), villager(7, 1)};
  w.villagers[0].role.household_id = 10;
  w.villagers[1].role.household_id = 11;
  w.villagers[2].role.household_id = 12;
  // This politics skill gives the 0.5 x 0.24 = 0.12 part of the launch support.
  w.villagers[0].skills.politics = 0.5f;
  // The MC's own household has the worst values of the three, so it would win the launch card if
  // the generator did not leave it out.
  w.households = {household(10, 1, 1.0f, 0.0f, 0.0f), household(11, 1, 0.2f, 0.8f, 0.8f),
                  household(12, 1, 0.2f, 0.8f, 0.8f)};
  // Each neighbour household has a single member, so that villager's stress is the stress of the
  // whole household in the drift test.
  w.households[1].member_ids = {6};
  w.households[2].member_ids = {7};
  w.active_player_villager_id = 5;
  // The plan puts the village core at tile (20, 30), which is where the launch card is expected to
  // point.
  w.village_plans = {cards_test::plan(1, 20, 30)};
  return w;
}

// Starts from an empty list on each call, because the generator fills a list that its caller owns.
std::vector<CardOpportunity> offers(const GameWorld &w) {
  std::vector<CardOpportunity> out;
  generate_operation_cards(w, out);
  return out;
}

// Builds an opportunity with just the fields the reform effects are tested on. Passing nullopt for
// the village or villager gives a card without that context.
CardOpportunity card(std::string key, std::string target, std::optional<std::uint64_t> village_id = 1,
                     std::optional<std::uint64_t> villager_id = 5) {
  CardOpportunity o;
  o.action_key = std::move(key);
  o.target_id = std::move(target);
  o.village_id = village_id;
  o.villager_id = villager_id;
  return o;
}

TEST(ReformCards, LaunchCardForTheNeediestOtherHousehold) {
  GameWorld w = reform_world();
  // Households 11 and 12 need 0.2 x 1.28 + 0.2 x 0.84 + 0.2 x 0.78 = 0.58:
  // too little. The MC's own household is never offered.
  EXPECT_TRUE(offers(w).empty());
  // Just under and just over the threshold of 0.62 (at grievance 0.23125).
  w.households[2].grievance = 0.231f;
  // 0.231 x 1.28 + 0.324 = 0.6197, just short of the threshold, while 0.2315 gives 0.6203 and
  // passes. The 0.324 is the loyalty and security part, which stays the same.
  EXPECT_TRUE(offers(w).empty());
  w.households[2].grievance = 0.2315f;
  const std::vector<CardOpportunity> out = offers(w);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].action_key, "mc.operation.household_reform_start");
  EXPECT_EQ(out[0].title, "MC Operation: Household Reform (12)");
  EXPECT_EQ(out[0].target_id, "12");
  EXPECT_EQ(out[0].target_kind, "household");
  EXPECT_EQ(out[0].villager_id, 5u);
  EXPECT_EQ(out[0].target_tile_x, 20);
  // The parts are the need x 0.94, a fixed 1.12 and the village's unrest of 0.4 x 0.32, about
  // 1.831 in all.
  EXPECT_NEAR(out[0].score, 0.6204f * 0.94f + 1.12f + 0.4f * 0.32f, 1e-4f);
  // Equal needs: the later household wins.
  w.households[1].grievance = w.households[2].grievance;
  // Both households now need 0.6203, and the choice still falls on 12, which stands after 11 in
  // the list.
  EXPECT_EQ(offers(w)[0].target_id, "12");
  // With any operation running no launch card is offered.
  w.mc_operations.push_back(McOperation{"mc-op-9", "other.kind"});
  // The running operation has a foreign key, so it blocks the launch card and brings no reform
  // step cards either.
  EXPECT_TRUE(offers(w).empty());
}

TEST(ReformCards, StepCardsOfTheRunningOperation) {
  GameWorld w = reform_world();
  McOperation op;
  op.id = "mc-op-3";
  op.operation_key = kHouseholdReformKey;
  op.target_household_id = 11;
  op.target_village_id = 1;
  op.owner_villager_id = 6;  // not the MC the player follows now
  op.risk = 0.2f;
  op.support = 0.5f;
  w.mc_operations = {op};
  // Each case moves one condition at a time. Investing needs 5 units of food in all, enforcing
  // appears at a risk of 0.34, and narrowing the scope appears at a risk of 0.48 or in a crisis,
  // even when the risk is as low as 0.1.
  struct Case {
    float food;
    float risk;
    McOperationStage stage;
    std::vector<std::string> keys;
  } cases[] = {
      {0.9f, 0.2f, McOperationStage::Active, {"public_hearing", "delegate_mediator"}},
      {1.0f, 0.2f, McOperationStage::Active, {"public_hearing", "delegate_mediator", "invest_resources"}},
      {1.0f, 0.34f, McOperationStage::Active,
       {"public_hearing", "delegate_mediator", "invest_resources", "enforce_order"}},
      {0.9f, 0.48f, McOperationStage::Active,
       {"public_hearing", "delegate_mediator", "enforce_order", "stabilize_scope"}},
      {0.9f, 0.1f, McOperationStage::Crisis, {"public_hearing", "delegate_mediator", "stabilize_scope"}},
  };
  for (const Case &c : cases) {
    // 4 units plus the case's preserved food: 4.9 offers no invest card.
    w.villages[0].food_system.preserved_food = c.food;
    w.mc_operations[0].risk = c.risk;
    w.mc_operations[0].stage = c.stage;
    std::vector<std::string> keys;
    for (const CardOpportunity &o : offers(w)) {
      // Cuts off the shared key prefix so that the cases can list bare step names. A launch card
      // slipping in would show up as "start".
      keys.push_back(o.action_key.substr(std::string("mc.operation.household_reform_").size()));
      // The cards carry the operation's owner, villager 6, although the active player is villager
      // 5.
      EXPECT_EQ(o.villager_id, 6u);
      EXPECT_EQ(o.target_id, "mc-op-3");
      EXPECT_EQ(o.target_kind, "operation");
    }
    // The vectors are compared whole, so the order of the cards counts as well as their presence.
    EXPECT_EQ(keys, c.keys) << c.food << " " << c.risk;
  }
  // Without its village the operation still offers its other steps, but no
  // investment however much food the MC's village holds.
  w.villages[0].id = 2;
  // The village is renumbered to 2 and the MC moves with it, so the operation's target village 1
  // no longer exists. The large store belongs to village 2 and must not count for the investment.
  w.villages[0].food_system.preserved_food = 50.0f;
  w.villagers[0].role.village_id = 2;
  w.mc_operations[0].risk = 0.1f;
  w.mc_operations[0].stage = McOperationStage::Active;
  // With a risk of 0.1 and no crisis, the hearing and the mediator are what is left.
  EXPECT_EQ(offers(w).size(), 2u);
}

TEST(ReformCards, LaunchChecksInOrder) {
  // Each case breaks one condition: no villager, a target that is not a number, no village, an
  // operation already running, an unknown household and an unknown village. A missing id and an
  // unknown one give the same sentence.
  struct Case {
    CardOpportunity card;
    bool running;
    const char *sentence;
  } cases[] = {
      {card("mc.operation.household_reform_start", "11", 1, std::nullopt), false,
       "No active MC was available to launch household reform."},
      {card("mc.operation.household_reform_start", "eleven"), false, "No household target remained for reform."},
      {card("mc.operation.household_reform_start", "11", std::nullopt), false,
       "No settlement context remained for household reform."},
      {card("mc.operation.household_reform_start", "11"), true, "An MC strategic operation is already active."},
      {card("mc.operation.household_reform_start", "99"), false, "No household target remained for reform."},
      {card("mc.operation.household_reform_start", "11", 3), false,
       "No settlement context remained for household reform."},
  };
  for (const Case &c : cases) {
    GameWorld w = reform_world();
    if (c.running) w.mc_operations.push_back(McOperation{"mc-op-1", kHouseholdReformKey});
    // A refused launch must leave the world as it was, so the whole world is compared with this
    // copy.
    const GameWorld before = w;
    EXPECT_EQ(resolve_opportunity(w, c.card, 1.0f), c.sentence);
    EXPECT_EQ(w, before);
  }
}

TEST(ReformCards, LaunchNumbersOperationsAndSetsTheirStart) {
  GameWorld w = reform_world();
  // support = 0.8 x 0.34 + 0.34 + 0 + 0.5 x 0.24 = 0.732;
  // risk = 0.2 x 0.44 + 0.22 + 0.2 x 0.24 - 0.096 = 0.26.
  EXPECT_EQ(resolve_opportunity(w, card("mc.operation.household_reform_start", "11"), 1.0f),
            "MC launched Household Reform for household 11 (support 0.73, risk 0.26).");
  ASSERT_EQ(w.mc_operations.size(), 1u);
  const McOperation &op = w.mc_operations[0];
  EXPECT_EQ(op.id, "mc-op-1");
  EXPECT_EQ(op.stage, McOperationStage::Forming);
  EXPECT_EQ(op.started_tick, 30u);
  EXPECT_EQ(op.ticks_remaining, 14u);
  // A new reform starts with some progress, and the launch itself already lowers the household's
  // grievance from 0.2 to 0.12.
  EXPECT_NEAR(op.progress, 0.18f, 1e-5f);
  EXPECT_NEAR(w.households[1].grievance, 0.12f, 1e-5f);
  // The number comes from a counter in the world and not from the size of the list, so an id is
  // not used again after its operation has closed.
  EXPECT_EQ(w.next_mc_operation_number, 2u);
  // Once it has closed, the next launch is mc-op-2; a dead MC counts 0.108.
  w.mc_operations.clear();
  w.villagers[0].health.alive = false;
  // The launch still works with a dead MC. Household 12 has the same loyalty as 11, so just the
  // politics part changes, from 0.12 to 0.108, and the support becomes 0.72.
  resolve_opportunity(w, card("mc.operation.household_reform_start", "12"), 1.0f);
  EXPECT_EQ(w.mc_operations[0].id, "mc-op-2");
  EXPECT_NEAR(w.mc_operations[0].support, 0.8f * 0.34f + 0.34f + 0.108f, 1e-5f);
}

TEST(ReformCards, StepEffects) {
  struct Case {
    const char *step;
    const char *sentence;
    float progress, risk, support;
  } cases[] = {
      {"invest_resources", "Reform teams received extra supplies and advanced the plan.", 0.4f, 0.36f, 0.82f},
      {"public_hearing", "A public hearing improved trust and reduced grievances around reform.", 0.34f, 0.42f, 0.74f},
      {"enforce_order", "Enforcement accelerated reforms, but public backlash risk increased.", 0.42f, 0.74f, 0.36f},
      {"stabilize_scope", "The reform scope was narrowed to reduce volatility and regain control.", 0.28f, 0.22f,
       0.62f},
  };
  for (const Case &c : cases) {
    GameWorld w = reform_world();
    // The fields are filled by position: after the stage come household 11, village 1, owner 5,
    // start tick 0 and 10 ticks remaining, and the last three are progress, risk and support.
    McOperation op{"mc-op-1", kHouseholdReformKey, McOperationStage::Active, 11, 1, 5, 0, 10, 14, 0.2f, 0.5f, 0.5f};
    w.mc_operations = {op};
    EXPECT_EQ(resolve_opportunity(w, card(std::string("mc.operation.household_reform_") + c.step, "mc-op-1"), 1.0f),
              c.sentence);
    EXPECT_NEAR(w.mc_operations[0].progress, c.progress, 1e-5f) << c.step;
    EXPECT_NEAR(w.mc_operations[0].risk, c.risk, 1e-5f) << c.step;
    EXPECT_NEAR(w.mc_operations[0].support, c.support, 1e-5f) << c.step;
  }
  // The invest step floors the stores at 0.
  GameWorld w = reform_world();
  w.mc_operations = {McOperation{"mc-op-1", kHouseholdReformKey}};
  // The step takes its food from the operation's target village, so this id must be set for the
  // stores to change.
  w.mc_operations[0].target_village_id = 1;
  resolve_opportunity(w, card("mc.operation.household_reform_invest_resources", "mc-op-1"), 1.0f);
  // The food stock pays 2.6 of its 3.0, while the 1.0 of cooked food ends at exactly 0 and not
  // below.
  EXPECT_NEAR(w.villages[0].food_stock, 0.4f, 1e-5f);
  EXPECT_EQ(w.villages[0].cooked_food, 0.0f);
  EXPECT_EQ(resolve_opportunity(w, card("mc.operation.household_reform_public_hearing", "mc-op-7"), 1.0f),
            "No active reform operation remained.");
  // The id now matches but the kind does not, which gives a different sentence from an id that is
  // not found.
  w.mc_operations[0].operation_key = "other.kind";
  EXPECT_EQ(resolve_opportunity(w, card("mc.operation.household_reform_public_hearing", "mc-op-1"), 1.0f),
            "The targeted operation no longer supports this action.");
}

// The operation begins in the Forming stage, so any other stage seen after a tick was set by that
// tick. With remaining at 1 the next tick is its last.
McOperation running(float progress, float risk, float support, std::uint32_t remaining = 10) {
  return McOperation{"mc-op-1", kHouseholdReformKey, McOperationStage::Forming, 11, 1, 5, 0, remaining, 14,
                     progress, risk, support};
}

// Progress is looked at before risk: 0.85 progress with 0.8 risk is Resolution, not Crisis. An
// operation near full progress closes in this tick, and its risk then decides between success,
// partial result and failure. When time runs out first, progress decides: 0.5 gives a partial
// result and 0.2 a failure.
TEST(ReformAdvance, StagesAndOutcomes) {
  struct Case {
    McOperation op;
    std::optional<McOperationStage> stage;  // nothing: closed
    const char *event;
  } cases[] = {
      {running(0.1f, 0.1f, 0.5f), McOperationStage::Forming, nullptr},
      {running(0.3f, 0.1f, 0.5f), McOperationStage::Active, nullptr},
      {running(0.3f, 0.75f, 0.5f), McOperationStage::Crisis, nullptr},
      {running(0.85f, 0.8f, 0.5f), McOperationStage::Resolution, nullptr},
      {running(0.99f, 0.5f, 0.5f), std::nullopt, "Household 11 reform succeeded"},
      {running(0.99f, 0.7f, 0.5f), std::nullopt, "Household 11 reform partially stabilized"},
      {running(0.99f, 0.99f, 0.5f), std::nullopt, "Household 11 reform failed"},
      {running(0.5f, 0.1f, 0.5f, 1), std::nullopt, "Household 11 reform partially stabilized"},
      {running(0.2f, 0.1f, 0.5f, 1), std::nullopt, "Household 11 reform failed"},
  };
  for (const Case &c : cases) {
    GameWorld w = reform_world();
    w.mc_operations = {c.op};
    std::vector<RuntimeEvent> events;
    advance_mc_operations(w, events);
    // A running operation must stay silent. A closed one must leave the list and report exactly
    // one event, tied to its owner and village.
    if (c.stage) {
      ASSERT_EQ(w.mc_operations.size(), 1u);
      EXPECT_EQ(w.mc_operations[0].stage, *c.stage) << c.op.progress << " " << c.op.risk;
      EXPECT_TRUE(events.empty());
    } else {
      EXPECT_TRUE(w.mc_operations.empty());
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].title, c.event) << c.op.progress << " " << c.op.risk;
      EXPECT_EQ(events[0].category, "operation");
      EXPECT_EQ(events[0].villager_id, 5u);
      EXPECT_EQ(events[0].village_id, 1u);
    }
  }
}

TEST(ReformAdvance, DriftOfOneTick) {
  GameWorld w = reform_world();
  // Villager 6 is the one member of the target household 11, so this sets the household's stress.
  w.villagers[1].stress = 0.5f;
  w.mc_operations = {running(0.3f, 0.4f, 0.5f)};
  std::vector<RuntimeEvent> events;
  advance_mc_operations(w, events);
  // u 0.4, g 0.2, s 0.5, sp 0.5, sec 0.8, l 0.8.
  const float d_risk = 0.4f * 0.022f + 0.2f * 0.032f + 0.5f * 0.018f - 0.015f - 0.8f * 0.016f;
  // The risk change is -0.0036 and the progress change +0.035, so this tick ends at risk 0.3964
  // and progress 0.335.
  const float d_progress = 0.5f * 0.052f + 0.018f + 0.8f * 0.016f - 0.4f * 0.032f - 0.5f * 0.018f;
  const float R = 0.4f + d_risk;
  // Support uses the risk after its own change, 0.3964 and not 0.4, and comes to about 0.5237. The
  // tolerance of 1e-5 is tight enough to tell the two apart.
  const float S = 0.5f + (0.8f * 0.012f + 0.8f * 0.018f + 0.6f * 0.01f - R * 0.016f);
  const McOperation &op = w.mc_operations[0];
  EXPECT_NEAR(op.risk, R, 1e-5f);
  EXPECT_NEAR(op.progress, 0.3f + d_progress, 1e-5f);
  EXPECT_NEAR(op.support, S, 1e-5f);
  EXPECT_EQ(op.ticks_remaining, 9u);
  // Grievance and unrest follow from the new support and risk, so they must be updated last:
  // grievance falls to about 0.1953 and unrest to about 0.3981.
  EXPECT_NEAR(w.households[1].grievance, 0.2f - 0.009f * S, 1e-5f);
  EXPECT_NEAR(w.villages[0].unrest, 0.4f - S * 0.006f + R * 0.003f, 1e-5f);
}

TEST(ReformAdvance, DroppedWhenOwnerHouseholdOrVillageIsGone) {
  struct Case {
    int gone;
    const char *title;
    std::optional<std::uint64_t> village_id;
  } cases[] = {
      {0, "Household reform collapsed", 1},
      {1, "Household reform target disappeared", 1},
      {2, "Household reform lost village context", std::nullopt},
  };
  for (const Case &c : cases) {
    GameWorld w = reform_world();
    w.mc_operations = {running(0.3f, 0.3f, 0.5f)};
    if (c.gone == 0) w.villagers[0].health.alive = false;
    // Index 1 is household 11, the target of the operation.
    if (c.gone == 1) w.households.erase(w.households.begin() + 1);
    // With no village left the event cannot name one, which is why this case expects an empty
    // village id.
    if (c.gone == 2) w.villages.clear();
    // Copied after the case's own damage and before the tick, so the comparison shows that
    // dropping an operation leaves the remaining households untouched.
    const std::vector<Household> households = w.households;
    std::vector<RuntimeEvent> events;
    advance_mc_operations(w, events);
    EXPECT_TRUE(w.mc_operations.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, c.title);
    EXPECT_EQ(events[0].village_id, c.village_id);
    EXPECT_EQ(w.households, households);
  }
}

}  // namespace
}  // namespace vc::game
