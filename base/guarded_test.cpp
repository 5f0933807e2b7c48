/*
 * Checks that a released lock leaves the value usable, while an exception thrown under the lock
 * makes the next locker get the configured message and a failed-precondition code.
 */
#include "base/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vc {
namespace {

TEST(Guarded, ExceptionWhileHeldPoisons) {
  Guarded<int> g("State lock poisoned", 1);
  {
    auto lock = g.lock();
    ASSERT_TRUE(lock.ok());
    **lock = 2;
  }
  try {
    auto lock = g.lock();
    throw std::runtime_error("fail while holding");
  } catch (const std::runtime_error &) {
  }
  auto again = g.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "State lock poisoned");
  EXPECT_EQ(again.code(), ErrorCode::kFailedPrecondition);
}

}  // namespace
}  // namespace vc
