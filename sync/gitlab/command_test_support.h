// Test support of the GitLab command tests: a fake GitLab with one signed-in
// user whose personal access token sits in the throwaway keyring, and the
// settings that point at it with a pinned clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sync/core/command_test_support.h"
#include "sync/gitlab/client.h"
#include "testing/fake_gitlab.h"

namespace vc::sync::gitlab::test {

inline constexpr const char *kPat = "glpat-commands0000000000000";
inline constexpr std::int64_t kNow = 1800000000;

using vc::sync::test::json_escaped;
using vc::sync::test::text;

class GitlabCommandTest : public vc::sync::test::ProviderCommandTest<vc::testing::FakeGitlab> {
 protected:
  GitlabCommandTest() : ProviderCommandTest(config::kGitlabPatKey, config::kGitlabOauthKey, kPat) {}
  void SetUp() override {
    ProviderCommandTest::SetUp();
    if (IsSkipped()) return;
    user_id = fake.add_user("jdoe", "Jane Doe", kPat);
    fake.set_clock([] { return kNow; });
  }
  GitlabSettings settings() const {
    GitlabSettings s = gitlab_settings_for(fake.web_base());
    s.client_id = vc::testing::FakeGitlab::kClientId;
    s.client_secret = vc::testing::FakeGitlab::kClientSecret;
    s.pages_domain = "gitlab.io";
    s.now = [] { return kNow; };
    return s;
  }
  // The requests so far, as "METHOD path?query" with the API prefix cut.
  std::vector<std::string> request_lines() const { return ProviderCommandTest::request_lines("/api/v4"); }

  std::uint64_t user_id = 0;
};

}  // namespace vc::sync::gitlab::test
