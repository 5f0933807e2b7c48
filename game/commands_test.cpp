/*
 * Checks the command bodies through their visible results: the value or exact error text that
 * comes back, and the world and snapshot left in the state. The mask reader is tested alone on
 * JSON values. The command tests each start from a fresh GameRuntimeState and call game_new_world
 * before reading, since a fresh state answers "null".
 */
#include "game/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.h"

namespace vc::game {
namespace {

using ::testing::StartsWith;

// The tile count is passed separately from cols and rows, so a case can build a mask whose list
// does not match its size.
Json mask_json(std::int64_t cols, std::int64_t rows, std::size_t tiles, const char *tile = "land") {
  return Json{{"cols", cols}, {"rows", rows}, {"tiles", Json(std::vector<std::string>(tiles, tile))}};
}

TEST(ReadTerrainMaskArg, FormsAndRefusals) {
  const auto ok = read_terrain_mask_arg(mask_json(3, 2, 6, "fresh-water"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->cols, 3);
  EXPECT_EQ(ok->rows, 2);
  EXPECT_EQ(ok->tiles, std::vector<TileClass>(6, TileClass::FreshWater));

  // One unknown key beside the three known ones must not cause a refusal.
  Json extra = mask_json(2, 1, 2);
  extra["note"] = "ignored";
  EXPECT_TRUE(read_terrain_mask_arg(extra).ok());
  const auto array = read_terrain_mask_arg(Json::array({2, 1, Json::array({"deep-water", "land"})}));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->tiles, (std::vector<TileClass>{TileClass::DeepWater, TileClass::Land}));

  Json no_tiles = mask_json(2, 1, 2);
  no_tiles.erase("tiles");
  Json lava = mask_json(2, 1, 2);
  lava["tiles"][1] = "lava";
  Json fraction = mask_json(2, 1, 2);
  fraction["cols"] = 1.5;
  // Several rows break more than one rule and so pin the order of the checks. The 5000 x 5000 mask
  // has no tiles, yet 25000000 cells over the limit is what gets reported, not the tile count. The
  // 0 x 2 mask has exactly the 0 tiles its size asks for and is still refused.
  const std::pair<Json, std::string> refused[] = {
      {no_tiles, "missing field `tiles`"},
      {lava, "unknown variant `lava`, expected one of `land`, `fresh-water`, `shallow-water`, `deep-water`"},
      {mask_json(3000000000, 1, 0), "invalid value: integer `3000000000`, expected i32"},
      {fraction, "invalid type: floating point `1.5`, expected i32"},
      {Json::array({2, 1}), "invalid length 2, expected struct TerrainMask with 3 elements"},
      {Json::array({2, 1, Json::array(), 4}), "invalid length 4, expected struct TerrainMask with 3 elements"},
      {Json("land"), "invalid type: string \"land\", expected struct TerrainMask"},
      {Json{{"cols", 1}, {"rows", 1}, {"tiles", "land"}}, "invalid type: string \"land\", expected a sequence"},
      {mask_json(-5, 2, 0), "terrain mask of -5 x 2 tiles: cols and rows must be positive"},
      {mask_json(0, 2, 0), "terrain mask of 0 x 2 tiles: cols and rows must be positive"},
      {mask_json(4, 4, 15), "terrain mask of 4 x 4 tiles has 15 tiles, expected 16"},
      {mask_json(5000, 5000, 0), "terrain mask of 5000 x 5000 tiles exceeds the limit of 16777216 tiles"},
  };
  for (const auto &[value, message] : refused) {
    const auto r = read_terrain_mask_arg(value);
    ASSERT_FALSE(r.ok()) << value.dump();
    EXPECT_EQ(r.error(), message);
  }
}

TEST(GameCommands, NewWorldThenGetWorld) {
  GameRuntimeState state;
  // "null" is a successful reply here, not an error.
  EXPECT_EQ(*game_get_world(state), "null");
  const auto first = game_new_world(state, 0, std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_THAT(*first, StartsWith("{\"seed\":0,\"worldId\":15118244192743526964,"));
  EXPECT_EQ(*game_get_world(state), *first);
  EXPECT_EQ(*game_get_world(state), *first);  // reading changes nothing

  // A new world replaces the old one whole.
  const TerrainMask small{16, 10, std::vector<TileClass>(160, TileClass::Land)};
  const auto second = game_new_world(state, 5, small);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*game_get_world(state), *second);
  {
    // The block ends the lock's scope before the next command, which needs the same lock.
    auto lock = state.data.lock();
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ((*lock)->world->seed, 5u);
    EXPECT_EQ((*lock)->world->terrain_mask, small);
    EXPECT_EQ((*lock)->snapshot->seed, 5u);
  }
  // Seed 0 without a mask must give the first text again, so nothing of the 16 x 10 world may leak
  // into a later one.
  EXPECT_EQ(*game_new_world(state, 0, std::nullopt), *first);
}

TEST(GameCommands, WithoutASeedTheClockSeeds) {
  GameRuntimeState state;
  // Clock readings on both sides of the call bound the seed, because its exact value cannot be
  // known.
  const std::uint64_t before = clock_seed();
  const auto reply = game_new_world(state, std::nullopt, std::nullopt);
  const std::uint64_t after = clock_seed();
  ASSERT_TRUE(reply.ok());
  const auto parsed = parse_json(*reply);
  ASSERT_TRUE(parsed.ok());
  const std::uint64_t seed = (*parsed)["seed"].get<std::uint64_t>();
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
  // A count in seconds would be about a thousand times smaller and fail here.
  EXPECT_GT(before, 1700000000000u);  // milliseconds, not seconds
}

TEST(GameCommands, APoisonedStateAnswersAndStaysUnchanged) {
  GameRuntimeState state;
  ASSERT_TRUE(game_new_world(state, 1, std::nullopt).ok());
  // Poisoning comes after a world exists, so the errors below come from the lock and not from a
  // missing world.
  state.data.poison_for_test();
  EXPECT_EQ(game_new_world(state, 2, std::nullopt).error(), "Game runtime state lock poisoned");
  EXPECT_EQ(game_get_world(state).error(), "Game runtime state lock poisoned");
}

}  // namespace
}  // namespace vc::game
