// Every GraphQL document the GitHub commands send is valid against GitHub's
// published schema: testing/node/check-graphql.mjs runs graphql-js's
// validate with the schema of @octokit/graphql-schema (installed into
// testing/node by scripts/install-deps.sh).
#include "sync/github/graphql_documents.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"

namespace vc::sync::github {
namespace {

struct Check {
  int status = -1;
  std::string out;
};

Check check(const std::vector<GraphqlDocument> &documents) {
  Json list = Json::array();
  for (const auto &d : documents) list.push_back({{"name", d.name}, {"query", d.text}});
  const testing::TempDir dir;
  dir.write("documents.json", list.dump());
  const std::string command = "node " + testing::test_data_path("testing/node/check-graphql.mjs").string() + " " +
                              (dir / "documents.json") + " 2>&1";
  Check result;
  FILE *p = popen(command.c_str(), "r");
  char buf[512];
  while (p != nullptr && std::fgets(buf, sizeof buf, p)) result.out += buf;
  const int status = p != nullptr ? pclose(p) : -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(GraphqlDocuments, AreValidAgainstGithubsSchema) {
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
