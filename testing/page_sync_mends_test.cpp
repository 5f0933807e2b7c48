// Page tests of the Sync Center where a sync cannot go as asked: a sign-in
// the build cannot offer, a registry entry whose folder is refused, a remote
// folder typed with a trailing slash, and an apply that fails after its
// commit. Buttons are clicked with real X input.

#include <string>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "testing/fake_github.h"
#include "testing/page_test_support.h"
#include "testing/real_input.h"
#include "testing/scoped_env.h"
#include "testing/webdriver.h"

namespace vc::testing {
namespace {

// The text of the first element `selector` finds inside the GitHub or
// GitLab section once it is there, else null.
Json provider_text(WebDriverSession &page, const std::string &provider, const std::string &selector) {
  return poll_page(page, R"JS(
    const el = document.querySelector(`[data-provider='${arguments[0]}'] ${arguments[1]}`);
    return el ? el.textContent.replace(/\s+/g, ' ').trim() : null;
  )JS", 100, Json::array({provider, selector}));
}

// Whether an element `selector` finds is on the page now.
bool shown(WebDriverSession &page, const std::string &selector) {
  const auto found = page.execute("return !!document.querySelector(arguments[0])", Json::array({selector}));
  return !found.ok() || *found != false;
}

TEST_F(PageTest, SyncCenterSaysWhatCannotWorkAndWhatStayedWritten) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  const std::string pat = "ghp_pagemends00000000000000000000000000";
  OctoNotesOnGithub github(pat);
  FakeGithub &fake = github.fake;
  fake.commit("octo", "notes", "main",
              {{".vellumcraft/workspaces.json",
                R"({"workspaces":[{"key":"out","name":"Outside","remoteRoot":"../out"},)"
                R"({"key":"journal","name":"My journal"}]})"}});
  ScopedEnv &env = github.env;
  env.set("VC_TEST_SETTING_github_client_id", "");
  env.unset("QEL_GITLAB_CLIENT_ID");

  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(type_into_editor(page, "# Field notes\n\nThe river rose today."));
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
  ASSERT_TRUE(page.invoke("gitlab_auth_clear_pat").ok());
  ASSERT_TRUE(follow_link(page, "/sync/", "[data-provider='github'][data-state='disconnected']"));

  // Neither sign-in can work without its client id: each section says so
  // in place of its button.
  EXPECT_EQ(provider_text(page, "github", "[data-sign-in-missing]"),
            "Signing in through GitHub needs the program's GitHub OAuth application, which this build does not name "
            "(GitHub OAuth client id not set at build time (VC_SETTING_GITHUB_CLIENT_ID)). Save a personal access "
            "token instead.");
  EXPECT_FALSE(shown(page, "[data-device-flow]"));
  if (config::build_settings().gitlab_client_id.empty()) {
    EXPECT_EQ(provider_text(page, "gitlab", "[data-sign-in-missing]"),
              "Signing in through GitLab needs a GitLab OAuth application, which is not configured "
              "(QEL_GITLAB_CLIENT_ID not set via env! or var). Save a personal access token instead.");
    EXPECT_FALSE(shown(page, "[data-sign-in]"));
  }

  // The token, saved with a click.
  auto attached = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(attached.ok()) << attached.error();
  RealInput &input = **attached;
  ASSERT_TRUE(type_into(page, "[data-provider='github'] [data-token-input]", pat).ok());
  ASSERT_TRUE(input.click("[data-provider='github'] [data-save-token]").ok());
  ASSERT_EQ(poll_page(page, "return !!document.querySelector(\"[data-repo='octo/notes']\")", 300), true);
  ASSERT_TRUE(click_when_enabled(page, "[data-repo='octo/notes']"));

  const auto settled = [&](const std::string &ready, int tries = 150) {
    return poll_page(page, R"JS(
      const section = document.querySelector("[data-repository]");
      if (!section || section.dataset.busy !== "no" || !()JS" + ready + R"JS()) return null;
      const text = (sel) => { const el = section.querySelector(sel); return el ? el.textContent.trim() : null; };
      return {
        workspaces: [...section.querySelectorAll("[data-workspace-list] li")].map(li => [...li.children].map(c => c.textContent.trim()).join(" | ")),
        refusedDisabled: section.querySelector("[data-workspace='out']")?.disabled ?? null,
        chosen: text("[data-workspace].chosen"), remoteRoot: section.querySelector("[data-remote-root]")?.value ?? null,
        previewHead: text("[data-preview-head]"), failure: text("[data-repo-failure]"), written: text("[data-written-before]"),
      };
    )JS", tries);
  };

  // The refused entry is listed last with its reason, cannot be chosen, and
  // the usable one is chosen first.
  Json state = settled("document.querySelector('[data-workspace]')");
  const std::string reason = "Invalid remoteRoot: use a folder inside the repository, without empty, `.` or "
                             "`..` segments, a leading `/` or backslashes";
  EXPECT_EQ(state["workspaces"], Json::array({"My journal | .vellumcraft/workspaces/journal", "Outside | ../out | " + reason}));
  EXPECT_EQ(state["refusedDisabled"], true);
  EXPECT_EQ(state["chosen"], "My journal");
  ASSERT_TRUE(input.click("[data-workspace='out']").ok());
  state = settled("true");
  EXPECT_EQ(state["chosen"], "My journal");
  EXPECT_EQ(state["remoteRoot"], ".vellumcraft/workspaces/journal");

  // A folder typed with a trailing slash is that folder.
  ASSERT_TRUE(type_into(page, "[data-remote-root]", "ws/one/").ok());
  ASSERT_EQ(settled("document.querySelector('[data-remote-root]').value === 'ws/one/'")["remoteRoot"], "ws/one/");
  ASSERT_TRUE(click_when_enabled(page, "[data-preview]"));
  state = settled("document.querySelector('[data-preview-result]') || document.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();

  // The issue is refused after the commit: the message is GitHub's alone,
  // and the page says beside it that the files' commit stayed.
  FakeFault refused;
  refused.status = 502;
  refused.body = R"({"message":"Server Error"})";
  refused.times = 1;
  fake.inject("POST", "/repos/octo/notes/issues", refused);
  ASSERT_TRUE(input.click("[data-apply-sync]").ok());
  state = settled("document.querySelector('[data-written-before]')");
  const std::string synced = fake.branch_head("octo", "notes", "main").value_or("");
  EXPECT_EQ(state["failure"],
            "GitHub API POST " + fake.api_base() + "/repos/octo/notes/issues failed (502): {\"message\":\"Server Error\"}");
  EXPECT_EQ(state["written"], "Written before the failure, and kept: the files, in commit " + synced + ".");
  EXPECT_EQ(state["previewHead"], synced);
  EXPECT_TRUE(fake.file_at("octo", "notes", "main", "ws/one/manifest.json").has_value());
  EXPECT_EQ(fake.file_at("octo", "notes", "main", "ws/one/docs/field-notes.md"), "# Field notes\n\nThe river rose today.");
  EXPECT_TRUE(fake.issues("octo", "notes").empty());
  EXPECT_TRUE(input.program_alive());
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
}

}  // namespace
}  // namespace vc::testing
