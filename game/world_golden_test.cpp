// Regression pins of whole generated worlds: the same seed and mask must
// give the same snapshot bytes on every build (normal and sanitizer), now
// and after any change that is not meant to alter the world. Set
// VC_UPDATE_GOLDEN=1 to rewrite the pins after an intended change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "game/bootstrap.h"
#include "game/projection.h"
#include "game/snapshot_json.h"

#ifndef VC_GAME_TESTDATA
#error "VC_GAME_TESTDATA must name the game test data folder"
#endif

namespace vc::game {
namespace {

constexpr unsigned long long kMax = 18446744073709551615ull;

// A hand-drawn 128 x 80 map: an oval main island with a pond, two
// rectangular islands, and water striped shallow and deep.
TerrainMask drawn_mask() {
  TerrainMask mask{128, 80, {}};
  for (std::int64_t y = 0; y < 80; ++y) {
    for (std::int64_t x = 0; x < 128; ++x) {
      TileClass t = x % 7 == 0 ? TileClass::ShallowWater : TileClass::DeepWater;
      if ((x - 40) * (x - 40) * 484 + (y - 40) * (y - 40) * 900 <= 435600) t = TileClass::Land;
      if (x >= 35 && x <= 38 && y >= 38 && y <= 41) t = TileClass::FreshWater;
      if (x >= 80 && x <= 115 && y >= 10 && y <= 35) t = TileClass::Land;
      if (x >= 75 && x <= 110 && y >= 50 && y <= 70) t = TileClass::Land;
      mask.tiles.push_back(t);
    }
  }
  return mask;
}

std::string snapshot_text(std::uint64_t seed, std::optional<TerrainMask> mask) {
  const GameWorld world = generate_world(seed, std::move(mask));
  const auto text = world_snapshot_json(build_world_snapshot(world));
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

// FNV-1a, 64 bits: a pin that needs no large file per world.
std::uint64_t fnv1a(const std::string &text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool updating() { return std::getenv("VC_UPDATE_GOLDEN") != nullptr; }

std::string path(const char *name) { return std::string(VC_GAME_TESTDATA) + "/" + name; }

struct Pin {
  const char *name;
  std::uint64_t seed;
  bool drawn;
};
constexpr Pin kPins[] = {
    {"seed-0", 0, false},         {"seed-1", 1, false},         {"seed-max", kMax, false},
    {"seed-0-drawn", 0, true},    {"seed-1-drawn", 1, true},    {"seed-max-drawn", kMax, true},
};

TEST(WorldGolden, SameSeedAndMaskGiveTheSameBytes) {
  for (const Pin &pin : kPins) {
    const auto mask = pin.drawn ? std::optional<TerrainMask>(drawn_mask()) : std::nullopt;
    EXPECT_EQ(snapshot_text(pin.seed, mask), snapshot_text(pin.seed, mask)) << pin.name;
  }
  EXPECT_NE(snapshot_text(0, std::nullopt), snapshot_text(1, std::nullopt));
}

// Each pinned world as "<name> <length> <fnv1a hex>" lines.
TEST(WorldGolden, PinnedWorldDigests) {
  std::ostringstream lines;
  for (const Pin &pin : kPins) {
    const std::string text = snapshot_text(pin.seed, pin.drawn ? std::optional<TerrainMask>(drawn_mask()) : std::nullopt);
    char line[128];
    std::snprintf(line, sizeof line, "%s %zu %016llx\n", pin.name, text.size(),
                  static_cast<unsigned long long>(fnv1a(text)));
    lines << line;
  }
  const std::string file = path("world_digests.txt");
  if (updating()) std::ofstream(file, std::ios::binary) << lines.str();
  const std::string expected = read_file(file);
  ASSERT_FALSE(expected.empty()) << "missing " << file;
  EXPECT_EQ(lines.str(), expected);
}

// Two worlds checked in whole, so that a change shows where it lands: the
// default seed-0 archipelago, and a tiny supplied map far too small for the
// settlements (every structure dropped, no herd placed).
TEST(WorldGolden, CheckedInSnapshots) {
  const std::pair<const char *, std::string> worlds[] = {
      {"world_seed0.json", snapshot_text(0, std::nullopt)},
      {"world_tiny_mask.json",
       snapshot_text(5, TerrainMask{6, 4, {TileClass::DeepWater, TileClass::Land, TileClass::Land, TileClass::ShallowWater,
                                           TileClass::Land, TileClass::Land, TileClass::Land, TileClass::FreshWater,
                                           TileClass::Land, TileClass::DeepWater, TileClass::Land, TileClass::Land,
                                           TileClass::DeepWater, TileClass::DeepWater, TileClass::DeepWater,
                                           TileClass::DeepWater, TileClass::Land, TileClass::Land, TileClass::Land,
                                           TileClass::ShallowWater, TileClass::DeepWater, TileClass::DeepWater,
                                           TileClass::Land, TileClass::Land}})},
  };
  for (const auto &[name, text] : worlds) {
    const std::string file = path(name);
    if (updating()) std::ofstream(file, std::ios::binary) << text;
    const std::string expected = read_file(file);
    ASSERT_FALSE(expected.empty()) << "missing " << file;
    EXPECT_TRUE(text == expected) << name << " differs from the checked-in snapshot";
  }
}

}  // namespace
}  // namespace vc::game
