// Test support of the GitHub command tests: a fake GitHub with one signed-in
// user whose token sits in the throwaway keyring, and the settings that
// point at it.
#pragma once

#include "sync/core/command_test_support.h"
#include "sync/github/client.h"
#include "testing/fake_github.h"

namespace vc::sync::github::test {

inline constexpr const char *kToken = "ghp_commands00000000000000000000000000000";

using vc::sync::test::text;
using vc::testing::throwaway_keyring;

class GithubCommandTest : public vc::sync::test::ProviderCommandTest<vc::testing::FakeGithub> {
 protected:
  GithubCommandTest() : ProviderCommandTest(config::kGithubPatKey, config::kGithubOauthKey, kToken) {}
  void SetUp() override {
    ProviderCommandTest::SetUp();
    if (!IsSkipped()) fake.add_user("octo", "Octo Cat", kToken);
  }
  GithubSettings settings() const { return {fake.api_base(), fake.web_base(), vc::testing::FakeGithub::kClientId, "github.io"}; }
};

}  // namespace vc::sync::github::test
