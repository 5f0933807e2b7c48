// Page tests that act as a person does: clicks, right-clicks and keys sent
// through the X server to the real window (testing/real_input.h), not only
// scripted calls in the page.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fake_github.h"
#include "testing/page_test_support.h"
#include "testing/real_input.h"
#include "testing/scoped_env.h"
#include "testing/webdriver.h"

namespace vc::testing {
namespace {

// The editor's text area.
constexpr const char *kEditorField = ".editor-input .cm-content";

// Counts the page's contextmenu events, so that a test can wait until a
// right-click has reached the page.
constexpr const char *kCountContextMenus = R"JS(
  if (window.__vcMenus === undefined) {
    window.__vcMenus = 0;
    document.addEventListener("contextmenu", () => { window.__vcMenus += 1; }, true);
  }
  return window.__vcMenus;
)JS";

// A gesture's outcome, with its message when it failed.
::testing::AssertionResult gesture_done(const Status &gesture) {
  if (gesture.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << gesture.error();
}

// Whether the program lives on and its page still runs scripts.
::testing::AssertionResult program_answers(const RealInput &input, WebDriverSession &page) {
  if (!input.program_alive()) return ::testing::AssertionFailure() << "the program has ended";
  auto sum = page.execute("return 20 + 22");
  if (!sum.ok()) return ::testing::AssertionFailure() << "the page does not answer: " << sum.error();
  if (*sum != 42) return ::testing::AssertionFailure() << "the page answered " << sum->dump();
  return ::testing::AssertionSuccess();
}

// Right-clicks `selector` and waits until the page has seen it and the
// window had time to answer with its menu (or none).
::testing::AssertionResult right_click_answered(RealInput &input, WebDriverSession &page, const std::string &selector) {
  auto before = page.execute(kCountContextMenus);
  if (!before.ok()) return ::testing::AssertionFailure() << before.error();
  if (Status clicked = input.right_click(selector); !clicked.ok()) {
    return ::testing::AssertionFailure() << clicked.error();
  }
  const Json seen = poll_page(page, "return window.__vcMenus > arguments[0]", 50, Json::array({*before}));
  if (seen != true) {
    if (!input.program_alive()) return ::testing::AssertionFailure() << "the program has ended";
    return ::testing::AssertionFailure() << "the right-click did not reach " << selector;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return program_answers(input, page);
}

// A right-click anywhere in a window (a text field, the preview, the game's
// map) leaves the program running; in a text field its menu offers the
// editing entries and closes with Escape. Typed keys reach the editor.
TEST_F(PageTest, RightClicksInTheEditorThePreviewAndTheGameLeaveTheProgramRunning) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(type_into_editor(page, "# Field notes\n\nThe river rose today."));
  auto attached = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(attached.ok()) << attached.error();
  RealInput &main_window = **attached;

  ASSERT_TRUE(gesture_done(main_window.focus(kEditorField)));
  ASSERT_TRUE(gesture_done(main_window.key("ctrl+End")));
  ASSERT_TRUE(gesture_done(main_window.type(" It rained.")));
  EXPECT_EQ(wait_for_editor_text(page, "# Field notes\n\nThe river rose today. It rained."),
            "# Field notes\n\nThe river rose today. It rained.");

  EXPECT_TRUE(right_click_answered(main_window, page, kEditorField));
  ASSERT_TRUE(gesture_done(main_window.key("Escape")));
  EXPECT_TRUE(right_click_answered(main_window, page, ".document-preview .preview-section"));

  ASSERT_TRUE(open_game_window(page));
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('canvas.game-map')"), true);
  auto game = RealInput::attach(page, kGameWindowTitle);
  ASSERT_TRUE(game.ok()) << game.error();
  EXPECT_TRUE(right_click_answered(**game, page, "canvas.game-map"));
}

// A sync apply, then ten seconds of ordinary use with real input (pages
// changed, clicks, typing and undo in the editor), then the quiet in which
// the web view's engine lets go of what it no longer uses: the program lives
// on through all of it.
TEST_F(PageTest, ASyncApplyThenOrdinaryUseLeavesTheProgramRunning) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  const std::string pat = "ghp_pageinput0000000000000000000000000";
  OctoNotesOnGithub github(pat);
  FakeGithub &fake = github.fake;
  fake.commit("octo", "notes", "main", {{"README.md", "# Notes\n"}});
  // A document of some length, so that the preview has work on every key.
  std::string notes = "# Field notes\n";
  for (int day = 1; day <= 150; ++day) {
    notes += "\n## Day " + std::to_string(day) + "\n\nThe river rose " + std::to_string(day) +
             " cm today; the ferry kept to its hours and the *north bank* stayed dry.\n";
  }
  TempHome home;
  auto opened = open_sync_center("github", pat, notes);
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  auto attached = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(attached.ok()) << attached.error();
  RealInput &input = **attached;
  const auto when_ready = [&](const std::string &selector) {
    return poll_page(page, "const el = document.querySelector(arguments[0]); return !!el && !el.disabled && "
                           "!document.querySelector('[data-repository][data-busy=\"yes\"]');",
                     150, Json::array({selector})) == true;
  };
  const auto click_ready = [&](const std::string &selector) -> ::testing::AssertionResult {
    if (!when_ready(selector)) return ::testing::AssertionFailure() << selector << " is not ready";
    const Status clicked = input.click(selector);
    if (!clicked.ok()) return ::testing::AssertionFailure() << clicked.error();
    return ::testing::AssertionSuccess();
  };

  ASSERT_TRUE(click_ready("[data-repo='octo/notes']"));
  ASSERT_TRUE(click_ready("[data-preview]"));
  ASSERT_TRUE(when_ready("[data-preview-result]"));
  ASSERT_TRUE(when_ready("[data-commit-message]"));
  ASSERT_TRUE(gesture_done(input.focus("[data-commit-message]")));
  ASSERT_TRUE(gesture_done(input.type("Sync from the river")));
  ASSERT_TRUE(click_ready("[data-apply-sync]"));
  ASSERT_TRUE(when_ready("[data-applied], [data-repo-failure]"));
  ASSERT_EQ(poll_page(page, "return document.querySelector('[data-repo-failure]')?.textContent ?? null", 1), nullptr);
  EXPECT_TRUE(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes.md").has_value());

  // Ten seconds of ordinary use.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    ASSERT_TRUE(gesture_done(input.click(".app-nav a[href='/']"))) << round;
    ASSERT_TRUE(when_ready(kEditorReady)) << round;
    ASSERT_TRUE(gesture_done(input.focus(kEditorField))) << round;
    ASSERT_TRUE(gesture_done(input.key("ctrl+End")));
    ASSERT_TRUE(gesture_done(input.type("\nRound " + std::to_string(round) + ": all calm.")));
    ASSERT_TRUE(gesture_done(input.key("ctrl+z")));
    ASSERT_TRUE(gesture_done(input.click(".app-nav a[href='/feeds/']"))) << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(program_answers(input, page)) << round;
  }
  // The quiet after it.
  for (int second = 0; second < 12 && input.program_alive(); ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_TRUE(program_answers(input, page));
}

}  // namespace
}  // namespace vc::testing
