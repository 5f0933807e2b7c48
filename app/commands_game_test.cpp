// The game commands end to end through the dispatcher: argument forms,
// raw snapshot replies and the stored world.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/test_support.h"
#include "app/permissions.h"
#include "app/state_registry.h"
#include "game/runtime_state.h"
#include "base/task_pool.h"

namespace vc::app {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Hides the base class's call with one that fixes the window to game-dev-map, so the tests give
// only the command and its arguments. The states live in the harness: calls on one harness share a
// world, and a new harness starts without one.
struct GameHarness : test::CallHarness {
  Reply call(const std::string &command, const std::string &args_json) {
    return CallHarness::call("game-dev-map", command, args_json);
  }
};

// The mask is pasted in as raw text, which lets a test send repeated keys or a wrong shape that a
// JSON object could not hold. The seed is fixed at 3, so two calls differ only in their mask.
std::string mask_args(const std::string &mask) { return R"({"seed":3,"terrainMask":)" + mask + "}"; }

// A JSON array of n land tiles: 2 gives ["land","land"] and 0 gives [].
std::string tiles(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += i == 0 ? "\"land\"" : ",\"land\"";
  return out + "]";
}

// Follows the world from absent to created, then compares replies as text and not as parsed JSON,
// because parsing would hide a change in number format or key order.
TEST(GameWorldCommands, NewWorldRepliesWithTheWritersTextAndGetWorldRepeatsIt) {
  GameHarness h;
  // Asking before a world exists is a success with null, not an error.
  const Reply none = h.call("game_get_world", "{}");
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(reply_line(none), R"({"ok":null})");

  const Reply made = h.call("game_new_world", R"({"seed":42})");
  ASSERT_TRUE(made.ok) << reply_line(made);
  // The text is dereferenced below, so the test must stop here if the reply carries none.
  ASSERT_TRUE(made.raw);
  EXPECT_THAT(*made.raw, StartsWith(R"({"seed":42,"worldId":)"));
  // Floats keep the writer's shortest text ("hourOfDay":8.0, not 8).
  EXPECT_THAT(*made.raw, HasSubstr(R"("hourOfDay":8.0)"));
  const Reply read = h.call("game_get_world", "{}");
  ASSERT_TRUE(read.raw);
  // Byte for byte the same, so reading the world neither advances nor alters it.
  EXPECT_EQ(*read.raw, *made.raw);

  // Seed 0, the largest seed and a null mask are accepted.
  EXPECT_TRUE(h.call("game_new_world", R"({"seed":0,"terrainMask":null})").ok);
  // This seed is 2^64 - 1, the top of the u64 range, which a double could not hold exactly.
  EXPECT_TRUE(h.call("game_new_world", R"({"seed":18446744073709551615})").ok);
  // The array form gives cols, rows and tiles by position. The tile count must equal cols times
  // rows, here 128 x 80 = 10240.
  const Reply array_form = h.call("game_new_world", mask_args("[128,80," + tiles(10240) + "]"));
  ASSERT_TRUE(array_form.ok) << reply_line(array_form);
  // The object form gives the same mask by name; the unknown key "extra" is ignored.
  const Reply object_form =
      h.call("game_new_world", mask_args(R"({"cols":128,"rows":80,"extra":1,"tiles":)" + tiles(10240) + "}"));
  ASSERT_TRUE(object_form.ok);
  // Equal text for the same seed and mask shows that both forms read to the same mask and that
  // world creation is repeatable, down to the worldId.
  EXPECT_EQ(*object_form.raw, *array_form.raw);
}

// Creates one world, sends a series of bad arguments and then checks that the first world is still
// the stored one.
TEST(GameWorldCommands, RefusedArgumentsLeaveTheWorldAsItWas) {
  GameHarness h;
  const Reply made = h.call("game_new_world", R"({"seed":7})");
  ASSERT_TRUE(made.ok);
  // Each pair holds the arguments and the exact message. The rows separate the stages of reading:
  // 3000000000 is over the i32 limit of 2147483647 and fails as a number, while -5 fits an i32 and
  // fails only at the check for positive sizes. A 2 x 2 mask needs 4 tiles and is given 3. In the
  // row with two terrainMask keys the repeat is found before the mask itself is read, so the null
  // in second place does not hide it.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"seed":-1})", "invalid args `seed` for command `game_new_world`: invalid value: integer `-1`, expected u64"},
      {R"({"seed":1.5})",
       "invalid args `seed` for command `game_new_world`: invalid type: floating point `1.5`, expected u64"},
      {R"({"seed":"5"})",
       "invalid args `seed` for command `game_new_world`: invalid type: string \"5\", expected u64"},
      {mask_args(R"({"cols":2,"rows":2})"),
       "invalid args `terrainMask` for command `game_new_world`: missing field `tiles`"},
      {mask_args(R"({"cols":3000000000,"rows":1,"tiles":[]})"),
       "invalid args `terrainMask` for command `game_new_world`: invalid value: integer `3000000000`, expected i32"},
      {mask_args(R"({"cols":-5,"rows":2,"tiles":[]})"),
       "invalid args `terrainMask` for command `game_new_world`: terrain mask of -5 x 2 tiles: cols and rows must "
       "be positive"},
      {mask_args(R"({"cols":1,"rows":1,"cols":1,"tiles":["land"]})"),
       "invalid args `terrainMask` for command `game_new_world`: duplicate field `cols`"},
      {R"({"seed":3,"terrainMask":{"cols":1,"rows":1,"tiles":["land"]},"terrainMask":null})",
       "invalid args `terrainMask` for command `game_new_world`: duplicate field `terrainMask`"},
      {mask_args("[2,2," + tiles(3) + "]"),
       "invalid args `terrainMask` for command `game_new_world`: terrain mask of 2 x 2 tiles has 3 tiles, expected 4"},
  };
  for (const auto &[args, message] : refused) {
    const Reply r = h.call("game_new_world", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_EQ(r.value, OrderedJson(message)) << args;
  }
  // Arguments are read in full before the world is made, so a refusal leaves the snapshot of seed
  // 7 unchanged to the byte.
  EXPECT_EQ(*h.call("game_get_world", "{}").raw, *made.raw);
}

// Every key inside terrainMask is checked, however many repeats stand
// before it elsewhere in the arguments.
TEST(GameWorldCommands, RepeatedMaskKeysAreRefusedPastOtherRepeats) {
  GameHarness h;
  // The repeated seed comes first in the text, yet the error names rows: the arm asks for the
  // repeat check on terrainMask alone.
  const Reply r =
      h.call("game_new_world", R"({"seed":1,"seed":2,"terrainMask":{"cols":1,"rows":1,"rows":1,"tiles":["land"]}})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, OrderedJson("invalid args `terrainMask` for command `game_new_world`: duplicate field `rows`"));
  // The harness had no world before the refused call, and null shows that none was made by it.
  EXPECT_EQ(reply_line(h.call("game_get_world", "{}")), R"({"ok":null})");
}

// A poisoned state answers with its message.
TEST(GameWorldCommands, GetWorldReportsAPoisonedState) {
  GameHarness h;
  // Reaches into the harness's own states, the same ones the command looks up, so the next call
  // meets the poisoned lock.
  h.states.get<vc::game::GameRuntimeState>().data.poison_for_test();
  EXPECT_EQ(h.call("game_get_world", "{}").value, "Game runtime state lock poisoned");
}

// Needs a reply that carries raw text, as the pointer is dereferenced without a check; rejected
// replies are compared through value instead.
OrderedJson parsed(const Reply &r) { return OrderedJson::parse(*r.raw); }

// Ticks one world several times, so the expected elapsed times are running totals and a new tick
// in the middle shifts those after it.
TEST(GameTick, AdvancesTheWorldAndCachesTheSnapshot) {
  GameHarness h;
  // Before any world: the message, and still no cached snapshot.
  const Reply early = h.call("game_tick", R"({"deltaMs":500})");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.value, OrderedJson("Game world not initialized"));
  // The failed tick must not leave a snapshot behind, so the world still reads as null.
  EXPECT_EQ(reply_line(h.call("game_get_world", "{}")), R"({"ok":null})");

  ASSERT_TRUE(h.call("game_new_world", R"({"seed":42})").ok);
  const Reply first = h.call("game_tick", R"({"deltaMs":500})");
  ASSERT_TRUE(first.ok) << reply_line(first);
  ASSERT_TRUE(first.raw);
  const OrderedJson one = parsed(first);
  // The first tick takes the counter from 0 to 1, both at the top level and in the clock. Half a
  // second is too short to leave day 1 or season 0; days count from 1 and seasons from 0.
  EXPECT_EQ(one["tickCount"], 1);
  EXPECT_EQ(one["elapsedMs"], 500);
  EXPECT_EQ(one["clock"]["tickCount"], 1);
  EXPECT_EQ(one["clock"]["day"], 1);
  EXPECT_EQ(one["clock"]["seasonIndex"], 0);
  // A tick replaces the stored snapshot, so reading the world afterwards gives the tick's own
  // text.
  EXPECT_EQ(*h.call("game_get_world", "{}").raw, *first.raw);

  // deltaMs 0 and the largest u32 are clamped to 50 and 60000 ms.
  EXPECT_EQ(parsed(h.call("game_tick", R"({"deltaMs":0})"))["elapsedMs"], 550);
  // The total runs 500 + 50 = 550 after the zero step, then 550 + 60000 = 60550 here. The argument
  // is 2^32 - 1, the last value that still reads as a u32; one more is refused below.
  EXPECT_EQ(parsed(h.call("game_tick", R"({"deltaMs":4294967295})"))["elapsedMs"], 60550);

  // Bad steps are refused before the world is touched.
  const std::pair<const char *, const char *> refused[] = {
      {R"({})", "invalid args `deltaMs` for command `game_tick`: command game_tick missing required key deltaMs"},
      {R"({"deltaMs":-5})", "invalid args `deltaMs` for command `game_tick`: invalid value: integer `-5`, expected u32"},
      {R"({"deltaMs":2.5})",
       "invalid args `deltaMs` for command `game_tick`: invalid type: floating point `2.5`, expected u32"},
      {R"({"deltaMs":4294967296})",
       "invalid args `deltaMs` for command `game_tick`: invalid value: integer `4294967296`, expected u32"},
  };
  // Taken after the clamped ticks, so the comparison below covers only the refused steps.
  const std::string before = *h.call("game_get_world", "{}").raw;
  for (const auto &[args, message] : refused) {
    const Reply r = h.call("game_tick", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_EQ(r.value, OrderedJson(message)) << args;
  }
  EXPECT_EQ(*h.call("game_get_world", "{}").raw, before);
}

TEST(GameTick, APoisonedStateIsReportedAndLeftAlone) {
  GameHarness h;
  // With a world in place the error can only come from the poisoned lock and not from a missing
  // world.
  ASSERT_TRUE(h.call("game_new_world", R"({"seed":42})").ok);
  h.states.get<vc::game::GameRuntimeState>().data.poison_for_test();
  const Reply r = h.call("game_tick", R"({"deltaMs":250})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, OrderedJson("Game runtime state lock poisoned"));
}

}  // namespace
}  // namespace vc::app

namespace vc::app {
namespace {

// Plays one card twice and checks that both attempts are recorded in the world's lastCardOutcome.
TEST(GamePlayCard, PlaysFromTheHandAndRecordsTheOutcome) {
  GameHarness h;
  // Without a world the missing world is reported, not an unknown card.
  const Reply early = h.call("game_play_card", R"({"cardInstanceId":"card-1"})");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.value, OrderedJson("Game world not initialized"));

  const Reply made = h.call("game_new_world", R"({"seed":42})");
  ASSERT_TRUE(made.ok);
  const OrderedJson world = parsed(made);
  EXPECT_TRUE(world["lastCardOutcome"].is_null());
  // The id and title are read from the new world's hand, so the test does not depend on which
  // cards the seed deals.
  const std::string id = world["cardHand"][0]["instanceId"].get<std::string>();
  const std::string title = world["cardHand"][0]["title"].get<std::string>();

  const Reply played = h.call("game_play_card", R"({"cardInstanceId":")" + id + R"("})");
  ASSERT_TRUE(played.ok) << reply_line(played);
  const OrderedJson after = parsed(played);
  EXPECT_EQ(after["lastCardOutcome"]["cardInstanceId"], id);
  EXPECT_EQ(after["lastCardOutcome"]["title"], title);
  EXPECT_EQ(after["lastCardOutcome"]["consumed"], true);
  // Playing a card also replaces the stored snapshot, as a tick does.
  EXPECT_EQ(*h.call("game_get_world", "{}").raw, *played.raw);

  // The second click finds the card gone; the reply is still the world.
  const OrderedJson again = parsed(h.call("game_play_card", R"({"cardInstanceId":")" + id + R"("})"));
  // An id that is not in the hand is a successful call: the failure stands in the outcome, so a
  // caller has to look there and not at the reply's ok.
  EXPECT_EQ(again["lastCardOutcome"]["result"], "not-found");
  EXPECT_EQ(again["lastCardOutcome"]["title"], "Card not found");

  // Unlike an unknown id, a missing one is an argument error and rejects the call.
  const Reply missing = h.call("game_play_card", R"({})");
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.value.get<std::string>(), HasSubstr("missing required key cardInstanceId"));

  // Comes last so that the checks above run on a working state. The id need not be in the hand,
  // because the lock's error is the one expected.
  h.states.get<vc::game::GameRuntimeState>().data.poison_for_test();
  EXPECT_EQ(h.call("game_play_card", R"({"cardInstanceId":"card-1"})").value, "Game runtime state lock poisoned");
}

}  // namespace
}  // namespace vc::app
