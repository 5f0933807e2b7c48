// The analyser's commands through the dispatcher: cancelling a running
// analysis by its request id.
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "analyzer/analyze_state.h"
#include "app/test_support.h"

namespace vc::app {
namespace {

using Harness = test::CallHarness;

// Plants a cancel flag by hand instead of running an analysis. An unknown id gives an error and
// leaves the flag alone, a known id sets it, and cancelling again succeeds with the flag still
// set.
TEST(CancelAnalyzeFolder, UnknownActiveAndRepeated) {
  Harness h;
  auto &state = h.states.get<analyzer::RepoAnalyzeState>();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    // The inner block releases the lock before the commands run, since cancelling needs the same
    // lock.
    auto lock = state.cancels.lock();
    ASSERT_TRUE(lock.ok());
    (**lock)["run-1"] = flag;
  }
  EXPECT_EQ(h.call("main", "cancel_analyze_folder", R"({"requestId":"run-2"})").value,
            "No active analysis found for that requestId");
  EXPECT_FALSE(flag->load());
  for (int i = 0; i < 2; ++i) {
    Reply r = h.call("main", "cancel_analyze_folder", R"({"requestId":"run-1"})");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    EXPECT_TRUE(flag->load());
  }
  auto lock = state.cancels.lock();
  EXPECT_EQ((*lock)->count("run-1"), 1u);  // the analysis removes its own entry
}

// The id is not registered either, so this also shows that the lock's error is reported and not
// the one for an unknown id.
TEST(CancelAnalyzeFolder, PoisonedLock) {
  Harness h;
  h.states.get<analyzer::RepoAnalyzeState>().cancels.poison_for_test();
  EXPECT_EQ(h.call("main", "cancel_analyze_folder", R"({"requestId":"x"})").value, "Cancel state lock poisoned");
}

}  // namespace
}  // namespace vc::app
