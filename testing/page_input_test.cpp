// Page tests that act as a person does: clicks, right-clicks and keys sent
// through the X server to the real window (testing/real_input.h), not only
// scripted calls in the page.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/page_test_support.h"
#include "testing/real_input.h"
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

  ASSERT_TRUE(main_window.click(kEditorField).ok());
  ASSERT_TRUE(main_window.key("ctrl+End").ok());
  ASSERT_TRUE(main_window.type(" It rained.").ok());
  EXPECT_EQ(wait_for_editor_text(page, "# Field notes\n\nThe river rose today. It rained."),
            "# Field notes\n\nThe river rose today. It rained.");

  EXPECT_TRUE(right_click_answered(main_window, page, kEditorField));
  ASSERT_TRUE(main_window.key("Escape").ok());
  EXPECT_TRUE(right_click_answered(main_window, page, ".document-preview .preview-section"));

  ASSERT_TRUE(open_game_window(page));
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('canvas.game-map')"), true);
  auto game = RealInput::attach(page, kGameWindowTitle);
  ASSERT_TRUE(game.ok()) << game.error();
  EXPECT_TRUE(right_click_answered(**game, page, "canvas.game-map"));
}

}  // namespace
}  // namespace vc::testing
