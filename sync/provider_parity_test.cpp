// What both providers must answer alike from the same repository content.
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"
#include "sync/github/workspaces.h"
#include "sync/gitlab/command_test_support.h"
#include "sync/gitlab/workspaces.h"

namespace vc::sync {
namespace {

constexpr const char *kParityRegistry =
    R"({"version":2,"updatedAt":"t","workspaces":[{"key":" Team-A "},{"key":"b","remoteRoot":"/a/b/","archived":true},{"name":"no key"},{"key":"c","remoteRoot":"../out"}]})";

struct ProviderParity : gitlab::test::GitlabCommandTest {};

TEST_F(ProviderParity, TheSameRegistryTextGivesTheSameRegistry) {
  fake.add_group("group", "Group", "jdoe", 40);
  fake.add_project("group", "notes");
  fake.commit("group/notes", "main", {{".vellumcraft/workspaces.json", kParityRegistry}});
  auto on_gitlab = gitlab::gitlab_repo_workspaces_list(settings(), "group", "notes", std::nullopt, std::nullopt);

  vc::testing::FakeGithub github;
  github.add_user("octo", "Octo", github::test::kToken);
  github.add_repo("octo", "notes");
  github.commit("octo", "notes", "main", {{".vellumcraft/workspaces.json", kParityRegistry}});
  ASSERT_TRUE(config::store_secret(config::kGithubPatKey, github::test::kToken).ok());
  auto on_github = github::github_repo_workspaces_list({github.api_base(), github.web_base(), "", ""}, "octo", "notes",
                                                       std::nullopt, std::nullopt);
  EXPECT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
  ASSERT_TRUE(on_github.ok()) << on_github.error();
  ASSERT_TRUE(on_gitlab.ok()) << on_gitlab.error();
  EXPECT_EQ(dump_json((*on_github)["registry"]), dump_json((*on_gitlab)["registry"]));
}

}  // namespace
}  // namespace vc::sync
