// Test support of the GitLab command tests: a fake GitLab with one signed-in
// user whose personal access token sits in the throwaway keyring of
// scripts/with-keyring.sh, the settings that point at it with a pinned
// clock, fault injection, and the reply of a command as one line of text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/result.h"
#include "config/credential_store.h"
#include "sync/github/command_test_support.h"
#include "sync/gitlab/client.h"
#include "testing/fake_gitlab.h"

namespace vc::sync::gitlab::test {

inline constexpr const char *kPat = "glpat-commands0000000000000";
inline constexpr std::int64_t kNow = 1800000000;

class GitlabCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!github::test::throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
    ASSERT_TRUE(config::delete_secret(config::kGitlabOauthKey).ok());
    ASSERT_TRUE(config::store_secret(config::kGitlabPatKey, kPat).ok());
    user_id = fake.add_user("jdoe", "Jane Doe", kPat);
    fake.set_clock([] { return kNow; });
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
    EXPECT_TRUE(config::delete_secret(config::kGitlabOauthKey).ok());
  }
  GitlabSettings settings() const {
    GitlabSettings s = gitlab_settings_for(fake.web_base());
    s.client_id = vc::testing::FakeGitlab::kClientId;
    s.client_secret = vc::testing::FakeGitlab::kClientSecret;
    s.pages_domain = "gitlab.io";
    s.now = [] { return kNow; };
    return s;
  }
  // The next request(s) to the method and raw path get this answer.
  void fault(const std::string &method, const std::string &path, int status, std::string body, int times = 1) {
    vc::testing::FakeFault f;
    f.status = status;
    f.body = std::move(body);
    f.times = times;
    fake.inject(method, path, f);
  }
  // The requests so far, as "METHOD path?query" with the API prefix cut.
  std::vector<std::string> request_lines() const {
    std::vector<std::string> out;
    for (const auto &r : fake.requests()) {
      std::string path = r.path;
      if (path.rfind("/api/v4", 0) == 0) path = path.substr(7);
      out.push_back(r.method + " " + path + (r.query.empty() ? "" : "?" + r.query));
    }
    return out;
  }

  vc::testing::FakeGitlab fake;
  std::uint64_t user_id = 0;
};

// The record as compact JSON, or "error: <message>".
inline std::string text(const Result<OrderedJson> &r) { return r.ok() ? dump_json(*r) : "error: " + r.error(); }

// The text as it stands inside a JSON string.
inline std::string json_escaped(const std::string &text) {
  const std::string quoted = dump_json(Json(text));
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace vc::sync::gitlab::test
