// Test support shared by the command tests of both providers: a fixture
// around a provider double whose signed-in user's personal access token sits
// in the throwaway keyring of scripts/with-keyring.sh, fault injection, the
// request log as text, and the reply of a command as one line of text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "config/credential_store.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/records.h"
#include "testing/fake_server.h"
#include "testing/scoped_env.h"

namespace vc::sync::test {

// A fixture around a provider double (FakeGithub, FakeGitlab).
template <class Fake>
class FakeProviderTest : public ::testing::Test {
 protected:
  // The next request(s) to the method and raw path get this answer.
  void fault(const std::string &method, const std::string &path, int status, std::string body, int times = 1) {
    vc::testing::FakeFault f;
    f.status = status;
    f.body = std::move(body);
    f.times = times;
    fake.inject(method, path, f);
  }

  // The requests so far, as "METHOD path?query" with `prefix` cut from the
  // paths that start with it.
  std::vector<std::string> request_lines(std::string_view prefix = "") const {
    std::vector<std::string> out;
    for (const auto &r : fake.requests()) {
      std::string path = r.path;
      if (!prefix.empty() && path.rfind(prefix, 0) == 0) path = path.substr(prefix.size());
      out.push_back(r.method + " " + path + (r.query.empty() ? "" : "?" + r.query));
    }
    return out;
  }

  Fake fake;
};

// The keyring holds the token under `pat_key` and no OAuth bundle under
// `oauth_key` for the length of each test.
template <class Fake>
class ProviderCommandTest : public FakeProviderTest<Fake> {
 protected:
  ProviderCommandTest(std::string_view pat_key, std::string_view oauth_key, std::string token)
      : pat_key_(pat_key), oauth_key_(oauth_key), token_(std::move(token)) {}

  void SetUp() override {
    if (!vc::testing::throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
    ASSERT_TRUE(config::delete_secret(oauth_key_).ok());
    ASSERT_TRUE(config::store_secret(pat_key_, token_).ok());
  }
  void TearDown() override {
    if (this->IsSkipped()) return;
    EXPECT_TRUE(config::delete_secret(pat_key_).ok());
    EXPECT_TRUE(config::delete_secret(oauth_key_).ok());
  }

 private:
  std::string pat_key_;
  std::string oauth_key_;
  std::string token_;
};

// The record as compact JSON, or "error: <message>".
inline std::string text(const Result<OrderedJson> &r) { return r.ok() ? dump_json(*r) : "error: " + r.error(); }

// The hidden markers the page writes into issue and comment bodies.
inline std::string document_marker_text(const std::string &id) {
  return "\n\n<!-- qel:document workspaceId=\"w\" documentId=\"" + id + "\" -->";
}
inline std::string comment_marker_text(const std::string &id, const std::string &doc) {
  return "\n\n<!-- qel:comment commentId=\"" + id + "\" workspaceId=\"w\" documentId=\"" + doc + "\" parentId=\"\" -->";
}

// The three files of a synced workspace with one document, under `root`.
inline std::vector<RepoFileInput> workspace_files(const std::string &root = ".vellumcraft") {
  return {{root + "/manifest.json", R"({"workspaceId":"w","documents":{"d1":{}}})"},
          {root + "/workspace.json", R"({"documents":{"d1":{"title":"One"}}})"},
          {root + "/docs/one.md", "# One\n"}};
}

// The text as it stands inside a JSON string.
inline std::string json_escaped(const std::string &text) {
  const std::string quoted = dump_json(Json(text));
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace vc::sync::test
