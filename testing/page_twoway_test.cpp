// The Sync Center as a two-way sync, driven in the real window against the
// fake GitHub: a collaborator's sync, or their edit of a document's issue on
// the web page, comes into the workspace without being written over, a
// document changed on both sides is written as the person chooses, and a
// publish does not make the next apply stale.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/fake_github.h"
#include "testing/page_test_support.h"
#include "testing/real_input.h"
#include "testing/scoped_env.h"

namespace vc::testing {
namespace {

constexpr const char *kTwoWayNotes = "# Field notes\n\nThe river rose today.";  // what open_sync_center types

// The workspace's documents as the program stored them: text -> count.
std::map<std::string, int> twoway_stored_texts(WebDriverSession &page) {
  std::map<std::string, int> out;
  auto rows = page.invoke("plugin:sql|select", {{"db", "sqlite:vellumcraft.db"},
                                                {"query", "SELECT value FROM meta WHERE key = 'workspace'"}});
  if (!rows.ok() || !rows->contains("ok") || (*rows)["ok"].empty()) return out;
  auto workspace = parse_json((*rows)["ok"][0]["value"].get<std::string>());
  if (!workspace.ok()) return out;
  for (const Json &doc : (*workspace)["documents"]) ++out[doc["markdown"].get<std::string>()];
  return out;
}

// Replaces the text of the workspace's only document in the program's store.
bool twoway_edit_stored(WebDriverSession &page, const std::string &text) {
  const Json db = "sqlite:vellumcraft.db";
  auto rows = page.invoke("plugin:sql|select", {{"db", db}, {"query", "SELECT value FROM meta WHERE key = 'workspace'"}});
  if (!rows.ok() || !rows->contains("ok") || (*rows)["ok"].empty()) return false;
  auto workspace = parse_json((*rows)["ok"][0]["value"].get<std::string>());
  if (!workspace.ok() || (*workspace)["documents"].size() != 1) return false;
  (*workspace)["documents"][0]["markdown"] = text;
  auto done = page.invoke("plugin:sql|execute", {{"db", db},
                                                 {"query", "UPDATE meta SET value = $1 WHERE key = 'workspace'"},
                                                 {"values", Json::array({workspace->dump()})}});
  return done.ok();
}

// The panel's state once no command runs and `ready` holds: the heads, each
// heading's titles, the outcome of the last step.
Json twoway_state(WebDriverSession &page, const std::string &ready, int tries = 150) {
  return poll_page(page, R"JS(
    const section = document.querySelector("[data-repository]");
    if (!section || section.dataset.busy !== "no" || !()JS" + ready + R"JS()) return null;
    const text = (sel) => { const el = section.querySelector(sel); return el ? el.textContent.trim() : null; };
    const groups = {};
    for (const g of section.querySelectorAll("[data-group]")) {
      groups[g.dataset.group] = [...g.querySelectorAll("[data-document-title]")].map(t => t.textContent.trim());
    }
    return {
      repo: text("[data-chosen-repo]"), head: text("[data-head]"), remoteRoot: section.querySelector("[data-remote-root]")?.value ?? null,
      previewHead: text("[data-preview-head]"), unchanged: text("[data-unchanged]"), groups,
      applied: text("[data-applied-head]"), stale: text("[data-stale-head]"), failure: text("[data-repo-failure]"),
      applyEnabled: !!section.querySelector("[data-apply-sync]:not([disabled])"),
    };
  )JS", tries);
}

// The Sync Center with octo/notes on the fake GitHub, and a keyring of its own.
class SyncTwoWayPage : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    if (IsSkipped()) return;
    if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  }

  // The Sync Center with octo/notes chosen and the workspace's first sync applied.
  Result<std::unique_ptr<WebDriverSession>> open_after_first_sync() {
    fake.add_user("octo", "Octo Cat", pat);
    fake.add_repo("octo", "notes");
    fake.commit("octo", "notes", "main", {{"README.md", "# Notes\n"}});
    env.set("VC_TEST_SETTING_github_api_base", fake.api_base());
    env.set("VC_TEST_SETTING_github_web_base", fake.web_base());
    env.set("VC_TEST_SETTING_github_pages_domain", "github.io");
    VC_TRY(auto page, open_sync_center("github", pat));
    if (poll_page(*page, "return !!document.querySelector(\"[data-repo='octo/notes']\")", 300) != true ||
        !click_when_enabled(*page, "[data-repo='octo/notes']") ||
        twoway_state(*page, "document.querySelector('[data-workspaces] [data-head]')").is_null() ||
        !click_when_enabled(*page, "[data-preview]")) {
      return Error::internal("the repository was not offered");
    }
    const Json first = twoway_state(*page, "document.querySelector('[data-preview-result]')");
    if (first["groups"]["local-only"] != Json::array({"Field notes"})) return Error::internal(first.dump());
    if (!click_when_enabled(*page, "[data-apply-sync]")) return Error::internal("no apply button");
    const Json done = twoway_state(*page, "document.querySelector('[data-applied]') || document.querySelector('[data-repo-failure]')");
    if (!done["failure"].is_null() || fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes.md") != kTwoWayNotes) {
      return Error::internal(done.dump());
    }
    return page;
  }

  // A second copy of the program's sync, as a collaborator's would write it:
  // the note gets `theirs`, `edit` changes the record and manifest further,
  // `files` are the other documents written.
  void their_sync(const std::string &theirs, const std::function<void(Json &record, Json &manifest)> &edit = {},
                  const std::map<std::string, std::string> &files = {}) {
    Json record = parse_json(*fake.file_at("octo", "notes", "main", ".vellumcraft/workspace.json")).value();
    Json manifest = parse_json(*fake.file_at("octo", "notes", "main", ".vellumcraft/manifest.json")).value();
    for (auto &[id, doc] : record["documents"].items()) doc["markdown"] = theirs;
    if (edit) edit(record, manifest);
    std::map<std::string, std::string> all = files;
    all[".vellumcraft/docs/field-notes.md"] = theirs;
    all[".vellumcraft/workspace.json"] = record.dump(2);
    all[".vellumcraft/manifest.json"] = manifest.dump(2);
    fake.commit("octo", "notes", "main", all);
  }

  FakeGithub fake;
  ScopedEnv env;
  TempHome home;
  std::string pat = "ghp_pagetwoway0000000000000000000000000";
};

TEST_F(SyncTwoWayPage, SyncCenterBringsACollaboratorsWorkIn) {
  auto opened = open_after_first_sync();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  // The collaborator edits the note and adds a document.
  const std::string theirs = "# Field notes\n\nThe river rose today. By noon it had fallen again.";
  const std::string idea = "# Remote idea\n\nA bridge upstream.";
  their_sync(theirs, [&](Json &record, Json &manifest) {
    record["documents"]["remote-idea"] = {{"title", "Remote idea"}, {"updatedAt", "2026-01-02T00:00:00.000Z"}, {"markdown", idea}};
    manifest["documents"]["remote-idea"] = {{"path", "docs/remote-idea.md"}, {"title", "Remote idea"}};
  }, {{".vellumcraft/docs/remote-idea.md", idea}});

  // The preview names both; the apply brings both in and writes neither over.
  ASSERT_TRUE(click_when_enabled(page, "[data-preview]"));
  Json state = twoway_state(page, "document.querySelector('[data-preview-result]')");
  EXPECT_EQ(state["groups"]["changed-remotely"], Json::array({"Field notes"})) << state.dump();
  EXPECT_EQ(state["groups"]["remote-only"], Json::array({"Remote idea"}));
  EXPECT_EQ(state["groups"]["changed-locally"], Json::array());
  ASSERT_TRUE(click_when_enabled(page, "[data-apply-sync]"));
  state = twoway_state(page, "document.querySelector('[data-applied]') || document.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();
  EXPECT_EQ(twoway_stored_texts(page), (std::map<std::string, int>{{theirs, 1}, {idea, 1}}));
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes.md"), theirs);
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/remote-idea.md"), idea);
  EXPECT_EQ(state["unchanged"], "2");  // the preview read after the apply

  // Publishing moves the branch; the page reads the head again, so the next
  // apply is not refused as stale.
  ASSERT_TRUE(click_when_enabled(page, "[data-publish]"));
  ASSERT_TRUE(click_when_enabled(page, "[data-confirm-publish]"));
  ASSERT_FALSE(poll_page(page, "return document.querySelector('[data-published]')", 150).is_null());
  const std::string published = *fake.branch_head("octo", "notes", "main");
  state = twoway_state(page, "document.querySelector('[data-preview-head]')?.textContent.includes('" + published + "')");
  EXPECT_EQ(state["head"], published);
  EXPECT_EQ(state["previewHead"], published);
  ASSERT_TRUE(click_when_enabled(page, "[data-apply-sync]"));
  state = twoway_state(page, "document.querySelector('[data-applied]') || document.querySelector('[data-repo-failure]') || "
                        "document.querySelector('[data-stale-head]')");
  EXPECT_TRUE(state["stale"].is_null()) << state.dump();
  EXPECT_TRUE(state["failure"].is_null()) << state.dump();
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes.md"), theirs);
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
}

TEST_F(SyncTwoWayPage, SyncCenterAsksWhichTextToKeepWhenBothSidesChanged) {
  auto opened = open_after_first_sync();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  const std::string theirs = "# Field notes\n\nTheir account of the river.";
  their_sync(theirs);

  // A visit to the editor and back: the repository, branch and folder are
  // still chosen. Then the note is edited here too.
  ASSERT_TRUE(follow_link(page, "/", kEditorReady));
  ASSERT_TRUE(follow_link(page, "/sync/", "[data-provider='github']"));
  Json state = twoway_state(page, "document.querySelector('[data-workspaces] [data-head]')", 300);
  EXPECT_EQ(state["repo"], "octo/notes");
  EXPECT_EQ(state["remoteRoot"], ".vellumcraft");
  const std::string mine = "# Field notes\n\nMy account of the river.";
  ASSERT_TRUE(twoway_edit_stored(page, mine));
  ASSERT_EQ(twoway_stored_texts(page), (std::map<std::string, int>{{mine, 1}}));

  // Both texts side by side; nothing applies until one is chosen.
  ASSERT_TRUE(click_when_enabled(page, "[data-preview]"));
  state = twoway_state(page, "document.querySelector('[data-conflict]')");
  EXPECT_EQ(state["groups"]["conflicts"], Json::array({"Field notes"})) << state.dump();
  EXPECT_FALSE(state["applyEnabled"]);
  EXPECT_EQ(poll_page(page, "return document.querySelector('[data-conflict] [data-local-text]')?.textContent"), mine);
  EXPECT_EQ(poll_page(page, "return document.querySelector('[data-conflict] [data-remote-text]')?.textContent"), theirs);

  // Keep both: their text stays theirs, mine becomes a second document on both sides.
  auto input = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(input.ok()) << input.error();
  ASSERT_TRUE((*input)->click("[data-conflict] [data-choice='both']").ok());
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('[data-apply-sync]:not([disabled])')"), true);
  ASSERT_TRUE((*input)->click("[data-apply-sync]").ok());
  state = twoway_state(page, "document.querySelector('[data-applied]') || document.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes.md"), theirs);
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes-2.md"), mine);
  EXPECT_EQ(twoway_stored_texts(page), (std::map<std::string, int>{{theirs, 1}, {mine, 1}}));
  EXPECT_EQ(state["unchanged"], "2");
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
}

TEST_F(SyncTwoWayPage, SyncCenterBringsAnEditOfTheIssueOnTheWebPageIn) {
  auto opened = open_after_first_sync();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  // A collaborator edits the note's issue on the provider's web page (which
  // sends CRLF line ends), and nothing else.
  const auto issues = fake.issues("octo", "notes");
  ASSERT_EQ(issues.size(), 1u);
  const std::string body = issues[0].body;
  const std::string marker = body.substr(body.find("<!--"));
  ASSERT_EQ(body, std::string(kTwoWayNotes) + "\n\n" + marker);
  const std::string theirs = "# Field notes\n\nThe river rose today.\nBy dusk the ford was gone.";
  fake.edit_issue_on_web("octo", "notes", issues[0].number, theirs + "\n\n" + marker);
  const std::string head = *fake.branch_head("octo", "notes", "main");

  // The preview names it as changed there, in its issue.
  auto input = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(input.ok()) << input.error();
  ASSERT_TRUE((*input)->click("[data-preview]").ok());
  Json state = twoway_state(page, "document.querySelector('[data-preview-result] [data-edited-item]')");
  EXPECT_EQ(state["groups"]["changed-remotely"], Json::array({"Field notes"})) << state.dump();
  EXPECT_EQ(state["groups"]["changed-locally"], Json::array());
  EXPECT_EQ(poll_page(page, "return document.querySelector('[data-edited-item]')?.textContent"),
            "(edited in its issue #" + std::to_string(issues[0].number) + ")");

  // The apply brings their text in, writes it to the file and record, and
  // leaves it in the issue.
  ASSERT_TRUE((*input)->click("[data-apply-sync]").ok());
  state = twoway_state(page, "(document.querySelector('[data-applied-head]')?.textContent ?? '" + head + "') !== '" + head +
                                 "' || document.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();
  EXPECT_EQ(twoway_stored_texts(page), (std::map<std::string, int>{{theirs, 1}}));
  EXPECT_NE(fake.branch_head("octo", "notes", "main"), head);
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes.md"), theirs);
  auto record = parse_json(*fake.file_at("octo", "notes", "main", ".vellumcraft/workspace.json"));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ((*record)["documents"].begin().value()["markdown"], theirs);
  std::string after = fake.issues("octo", "notes")[0].body;
  std::erase(after, '\r');
  EXPECT_EQ(after, theirs + "\n\n" + marker);
  // The preview read after the apply finds it unchanged.
  EXPECT_EQ(state["unchanged"], "1");
  EXPECT_EQ(state["groups"]["changed-remotely"], Json::array());
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
}

}  // namespace
}  // namespace vc::testing
