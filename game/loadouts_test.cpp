#include "game/loadouts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vc::game {
namespace {

using ::testing::IsEmpty;

Villager with(float magic, float crafting, WorkFocus focus, std::optional<std::string> weapon) {
  Villager v;
  v.skills.magic = magic;
  v.skills.crafting = crafting;
  v.skills.farming = 0.4f;
  v.role.work_focus = focus;
  v.equipped_weapon = std::move(weapon);
  return v;
}

TEST(SyncVillagerLoadouts, SpellsFocusAndWeapons) {
  using S = std::vector<std::string>;
  std::vector<Villager> vs = {
      with(0.29f, 0.5f, WorkFocus::Farming, std::nullopt),
      with(0.30f, 0.5f, WorkFocus::Farming, "spear"),
      with(0.64f, 0.44f, WorkFocus::Channeling, "spear"),
      with(0.49f, 0.59f, WorkFocus::Channeling, "iron-blade"),
      with(0.5f, 0.1f, WorkFocus::Channeling, "bow"),
      with(0.9f, 0.9f, WorkFocus::Guarding, "iron-blade"),
  };
  vs[5].health.alive = false;
  vs[5].active_spell = "ward-flare";
  vs[5].known_magic = {"ward-flare"};
  sync_villager_loadouts(vs);
  EXPECT_EQ(vs[0].known_magic, S{});
  EXPECT_EQ(vs[1].known_magic, S{"spirit-bolt"});
  EXPECT_EQ(vs[1].equipped_weapon, "spear");
  EXPECT_EQ(vs[2].known_magic, (S{"spirit-bolt", "healing-chant", "ward-flare"}));
  EXPECT_EQ(vs[2].role.work_focus, WorkFocus::Channeling);
  EXPECT_FALSE(vs[2].equipped_weapon);  // spear below 0.45 crafting
  EXPECT_EQ(vs[3].role.work_focus, WorkFocus::Crafting);  // below 0.5 magic: strongest skill
  EXPECT_FALSE(vs[3].equipped_weapon);  // iron blade below 0.6 crafting
  EXPECT_EQ(vs[4].role.work_focus, WorkFocus::Channeling);
  EXPECT_EQ(vs[4].equipped_weapon, "bow");  // bows stay whatever the skill
  EXPECT_FALSE(vs[5].equipped_weapon);
  EXPECT_THAT(vs[5].known_magic, IsEmpty());
  EXPECT_FALSE(vs[5].active_spell);
}

}  // namespace
}  // namespace vc::game
