#include "game/villager_ai.h"

#include <gtest/gtest.h>

namespace vc::game {
namespace {

TEST(PreferredWorkFocus, StrongestSkillEarlierWinsTies) {
  Villager v;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Farming);  // all equal
  v.skills.hunting = 0.5f;
  v.skills.combat = 0.5f;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Hunting);
  v.skills.repairing = 0.51f;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Repair);
  v.skills.combat = 0.6f;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Guarding);
}

}  // namespace
}  // namespace vc::game
