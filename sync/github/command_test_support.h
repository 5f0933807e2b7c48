// Test support of the GitHub command tests: a fake GitHub with one signed-in
// user whose token sits in the throwaway keyring of scripts/with-keyring.sh,
// fault injection, and the reply of a command as one line of text.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/result.h"
#include "config/credential_store.h"
#include "sync/github/client.h"
#include "testing/fake_github.h"
#include "testing/scoped_env.h"

namespace vc::sync::github::test {

inline constexpr const char *kToken = "ghp_commands00000000000000000000000000000";

using vc::testing::throwaway_keyring;

class GithubCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
    ASSERT_TRUE(config::delete_secret(config::kGithubOauthKey).ok());
    ASSERT_TRUE(config::store_secret(config::kGithubPatKey, kToken).ok());
    fake.add_user("octo", "Octo Cat", kToken);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
    EXPECT_TRUE(config::delete_secret(config::kGithubOauthKey).ok());
  }
  GithubSettings settings() const { return {fake.api_base(), fake.web_base(), vc::testing::FakeGithub::kClientId, "github.io"}; }
  // The next request to the method and path gets this answer.
  void fault(const std::string &method, const std::string &path, int status, std::string body, int times = 1) {
    vc::testing::FakeFault f;
    f.status = status;
    f.body = std::move(body);
    f.times = times;
    fake.inject(method, path, f);
  }
  // The paths (with their query) of the API requests so far.
  std::vector<std::string> request_lines() const {
    std::vector<std::string> out;
    for (const auto &r : fake.requests()) {
      out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    }
    return out;
  }

  vc::testing::FakeGithub fake;
};

// The record as compact JSON, or "error: <message>".
inline std::string text(const Result<OrderedJson> &r) { return r.ok() ? dump_json(*r) : "error: " + r.error(); }

}  // namespace vc::sync::github::test
