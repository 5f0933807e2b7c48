// Every GraphQL document the GitHub commands send is valid against GitHub's
// published schema: testing/node/check-graphql.mjs runs graphql-js's
// validate with the schema of @octokit/graphql-schema (installed into
// testing/node by scripts/install-deps.sh).
#include "sync/github/graphql_documents.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"

namespace vc::sync::github {
namespace {

namespace fs = std::filesystem;

struct Check {
  int status = -1;
  std::string out;
};

Check check(const std::vector<GraphqlDocument> &documents) {
  Json list = Json::array();
  for (const auto &d : documents) list.push_back({{"name", d.name}, {"query", d.text}});
  char tmpl[] = "/tmp/vc-graphql-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "documents.json") << list.dump();
  const std::string source = std::getenv("VC_SOURCE_DIR");
  const std::string command =
      "node " + source + "/testing/node/check-graphql.mjs " + (dir / "documents.json").string() + " 2>&1";
  Check result;
  FILE *p = popen(command.c_str(), "r");
  char buf[512];
  while (p != nullptr && std::fgets(buf, sizeof buf, p)) result.out += buf;
  const int status = p != nullptr ? pclose(p) : -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove_all(dir);
  return result;
}

TEST(GraphqlDocuments, AreValidAgainstGithubsSchema) {
  if (std::getenv("VC_SOURCE_DIR") == nullptr) GTEST_SKIP() << "VC_SOURCE_DIR not set (run through ctest)";
  // The check itself: a field GitHub does not have is caught.
  const Check wrong = check({{"probe", "query { viewer { login } }"}, {"typo", "query { viewer { loginx } }"}});
  EXPECT_EQ(wrong.status, 1) << wrong.out;
  EXPECT_EQ(wrong.out, "typo: Cannot query field \"loginx\" on type \"User\". Did you mean \"login\"?\n");

  const auto registered = graphql_documents();
  const Check ours = check({registered.begin(), registered.end()});
  EXPECT_EQ(ours.status, 0) << ours.out;
  EXPECT_EQ(ours.out, "");
}

}  // namespace
}  // namespace vc::sync::github
