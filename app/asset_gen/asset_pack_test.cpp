/*
 * Checks the build-time index builder against the lookup arithmetic that the running program uses,
 * and checks how packing fails. Keys are generated in memory, and the one front end on disk lives
 * in a temporary folder.
 */
#include "app/asset_gen/asset_pack.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/asset_index.h"
#include "testing/temp_dir.h"

namespace vc::app {
namespace {

TEST(AssetIndex, EveryKeyGetsASlotOfItsOwn) {
  // The sizes cross the group boundary of five keys per pair: 5 keys need (5 + 4) / 5 = 1 pair, 6
  // need 2.
  for (std::size_t n : {1u, 2u, 5u, 6u, 619u, 5000u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/_nuxt/chunk-" + std::to_string(i * 7919) + ".js");
    auto plan = build_asset_index(keys);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->disps.size(), (n + 4) / 5);
    ASSERT_EQ(plan->slots.size(), n);
    // A set drops repeats, so n distinct positions mean that no key was placed twice or left out.
    std::set<std::size_t> used(plan->slots.begin(), plan->slots.end());
    EXPECT_EQ(used.size(), n);
    for (std::size_t slot = 0; slot < n; ++slot) {
      const std::string &key = keys[plan->slots[slot]];
      EXPECT_EQ(asset_slot(asset_hash(key, plan->hash_key), plan->disps, n), slot) << key;
    }
  }
  EXPECT_TRUE(build_asset_index({}).ok());
  const std::vector<std::string> twice = {"/a", "/b", "/a"};
  auto dup = build_asset_index(twice);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.code(), ErrorCode::kAlreadyExists) << dup.error();
}

TEST(AssetPack, RefusesAFrontEndWithoutShell) {
  std::string root;
  {
    const testing::TempDir t;
    root = t.path();
    t.write("404.html", "x");
    auto packed = pack_front_end(root);
    ASSERT_FALSE(packed.ok());
    EXPECT_EQ(packed.code(), ErrorCode::kNotFound) << packed.error();
  }
  // Nor is a folder that is gone.
  EXPECT_FALSE(pack_front_end(root).ok());
}

}  // namespace
}  // namespace vc::app
