/*
 * Checks that the registry refuses a type it already holds, using one that start-up registration
 * has put there, and reports kAlreadyExists.
 */
#include "app/state_registry.h"

#include <memory>

#include <gtest/gtest.h>

#include "analyzer/analyze_state.h"

namespace vc::app {
namespace {

TEST(StateRegistry, SecondRegistrationOfATypeFails) {
  StateRegistry states;
  ASSERT_TRUE(register_app_states(states).ok());
  Status again = states.manage(std::make_unique<analyzer::RepoAnalyzeState>());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.code(), ErrorCode::kAlreadyExists) << again.error();
}

}  // namespace
}  // namespace vc::app
