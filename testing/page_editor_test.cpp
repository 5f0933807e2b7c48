// Page tests of the editor as a person uses it: keys typed through the X
// server into the real window (testing/real_input.h), undo and redo, and
// undo after the document was saved.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/page_test_support.h"
#include "testing/real_input.h"
#include "testing/webdriver.h"

namespace vc::testing {
namespace {

constexpr const char *kEditorContent = ".editor-input .cm-content";

// The text of the workspace record's current document as stored in the SQL
// database, or null while nothing is stored.
Json stored_document(WebDriverSession &page) {
  auto rows = page.invoke("plugin:sql|select",
                          {{"db", "sqlite:vellumcraft.db"}, {"query", "SELECT value FROM meta WHERE key = 'workspace'"}});
  if (!rows.ok() || !rows->contains("ok") || (*rows)["ok"].empty()) return nullptr;
  auto workspace = parse_json((*rows)["ok"][0]["value"].get<std::string>());
  if (!workspace.ok()) return nullptr;
  for (const Json &doc : (*workspace)["documents"]) {
    if (doc["id"] == (*workspace)["currentId"]) return doc["markdown"];
  }
  return nullptr;
}

// Waits until the stored document is `expected`; returns what was stored last.
Json wait_until_stored(WebDriverSession &page, const std::string &expected) {
  Json last;
  for (int i = 0; i < 100; ++i) {
    last = stored_document(page);
    if (last == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

// The editor's text once it differs from `before`; `before` when it stays
// for three seconds.
Json changed_text(WebDriverSession &page, const Json &before) {
  const Json now = poll_page(page, std::string("const now = (() => {") + kEditorText +
                                       "})(); return now !== arguments[0] ? now : null;",
                             30, Json::array({before}));
  return now.is_null() ? before : now;
}

// Presses `combination` until the editor's text is `expected`, at most
// `presses` times, each time waiting until the text has changed; returns the
// text last seen. (How many steps a stretch of typing takes to undo depends
// on how the history groups it.)
Json press_until(WebDriverSession &page, RealInput &keys, const std::string &combination, const std::string &expected,
                 int presses = 6) {
  Json seen = poll_page(page, kEditorText);
  for (int i = 0; i < presses && seen != expected; ++i) {
    if (!keys.key(combination).ok()) return "the keys were not sent";
    seen = changed_text(page, seen);
  }
  return seen;
}

struct EditorWindow {
  std::unique_ptr<WebDriverSession> page;
  std::unique_ptr<RealInput> input;
};

// The program with `text` in the editor and the keyboard in it, the caret
// at the end.
Result<EditorWindow> open_editor_with(const std::string &text) {
  VC_TRY(auto page, open_program());
  if (!type_into_editor(*page, text)) return Error::internal("the editor took no text");
  VC_TRY(auto input, RealInput::attach(*page, kMainWindowTitle));
  VC_TRY_STATUS(input->focus(kEditorContent));
  VC_TRY_STATUS(input->key("ctrl+End"));
  return EditorWindow{std::move(page), std::move(input)};
}

// Typing keys, Return continuing a list, Tab indenting, then Ctrl+Z taking
// the typing back and Ctrl+Y and Ctrl+Shift+Z bringing it again.
TEST_F(PageTest, EditorTakesTypingUndoAndRedoFromTheKeyboard) {
  TempHome home;
  auto opened = open_editor_with("# List\n\n- one");
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = *opened->page;
  RealInput &keys = *opened->input;

  ASSERT_TRUE(keys.type("\ntwo\nthree").ok());
  ASSERT_EQ(wait_for_editor_text(page, "# List\n\n- one\n- two\n- three"), "# List\n\n- one\n- two\n- three");
  ASSERT_TRUE(keys.key("Tab").ok());
  ASSERT_EQ(wait_for_editor_text(page, "# List\n\n- one\n- two\n  - three"), "# List\n\n- one\n- two\n  - three");

  const std::string typed = "# List\n\n- one\n- two\n  - three";
  ASSERT_TRUE(keys.key("ctrl+z").ok());
  EXPECT_EQ(wait_for_editor_text(page, "# List\n\n- one\n- two\n- three"), "# List\n\n- one\n- two\n- three");
  // Undo until the typing is gone; the text from before it comes back.
  EXPECT_EQ(press_until(page, keys, "ctrl+z", "# List\n\n- one"), "# List\n\n- one");
  // Each of the two redo keys brings a step back, then Ctrl+Y the rest.
  ASSERT_TRUE(keys.key("ctrl+y").ok());
  const Json after_ctrl_y = changed_text(page, "# List\n\n- one");
  EXPECT_NE(after_ctrl_y, "# List\n\n- one");
  ASSERT_TRUE(keys.key("ctrl+shift+z").ok());
  EXPECT_NE(changed_text(page, after_ctrl_y), after_ctrl_y);
  EXPECT_EQ(press_until(page, keys, "ctrl+y", typed), typed);
  EXPECT_TRUE(keys.program_alive());
}

// Select-all and a paste over the document is saved within a moment; Ctrl+Z
// still brings the document back, and the saved record follows.
TEST_F(PageTest, EditorUndoesAPasteOverEverythingAfterItWasSaved) {
  TempHome home;
  const std::string text = "# Report\n\nThree pages of careful work.";
  auto opened = open_editor_with(text);
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = *opened->page;
  RealInput &keys = *opened->input;
  ASSERT_EQ(wait_until_stored(page, text), text);

  // The last line is copied (the caret is at its end), then pasted over the
  // whole document. (Another test may put something else on the display's
  // clipboard meanwhile: whatever was pasted, it replaced the document.)
  ASSERT_TRUE(keys.key("shift+Home").ok());
  ASSERT_TRUE(keys.key("ctrl+c").ok());
  ASSERT_TRUE(keys.key("ctrl+a").ok());
  ASSERT_TRUE(keys.key("ctrl+v").ok());
  const Json pasted = changed_text(page, text);
  ASSERT_TRUE(pasted.is_string() && pasted != text && pasted != "") << pasted.dump();
  ASSERT_EQ(wait_until_stored(page, pasted), pasted);

  ASSERT_TRUE(keys.key("ctrl+z").ok());
  EXPECT_EQ(wait_for_editor_text(page, text), text);
  EXPECT_EQ(wait_until_stored(page, text), text);

  // A visit to another page keeps the history of the open document.
  ASSERT_TRUE(keys.click("a[href='/feeds/']").ok());
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.feeds')"), true);
  ASSERT_TRUE(keys.click("a.brand").ok());
  ASSERT_EQ(poll_page(page, "return !!document.querySelector(arguments[0])", 100, Json::array({kEditorReady})), true);
  ASSERT_TRUE(keys.focus(kEditorContent).ok());
  ASSERT_TRUE(keys.key("ctrl+y").ok());
  EXPECT_EQ(wait_for_editor_text(page, pasted.get<std::string>()), pasted);
  // What is done in the editor after the visit is saved as before.
  EXPECT_EQ(wait_until_stored(page, pasted.get<std::string>()), pasted);
  ASSERT_TRUE(keys.key("ctrl+End").ok());
  ASSERT_TRUE(keys.type(" Saved.").ok());
  const std::string typed = pasted.get<std::string>() + " Saved.";
  ASSERT_EQ(wait_for_editor_text(page, typed), typed);
  EXPECT_EQ(wait_until_stored(page, typed), typed);
}

}  // namespace
}  // namespace vc::testing
