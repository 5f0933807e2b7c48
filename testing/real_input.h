// Real input for page tests: clicks, right-clicks, double-clicks, key
// combinations and typed text sent through the X server (XTest), as a person
// at the keyboard and mouse would, to one window of the program that a
// WebDriverSession drives.
//
// The window is found exactly, since other tests' programs share the Xvfb
// display: the program is the child process of the session's
// WebKitWebDriver, and its window is the viewable top-level X window whose
// _NET_WM_PID is that process and whose title is the one asked for.
//
// Xvfb runs no window manager, so this does what one would: before each
// gesture it raises the window and gives it the keyboard focus. Each gesture
// runs under an X server grab, so another test's window cannot come between
// the raise and the events; the events reach the window before the grab ends.
//
// Elements are named by CSS selector in the page the session is switched to
// (switch to the game window's page before acting in it). The element is
// scrolled into view and the pointer goes to the middle of its box.
//
//   auto input = RealInput::attach(page, kGameWindowTitle);
//   ASSERT_TRUE(input.ok()) << input.error();
//   ASSERT_TRUE((*input)->right_click(".game-map").ok());
//   EXPECT_TRUE((*input)->program_alive());
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/result.h"
#include "testing/webdriver.h"

namespace vc::testing {

// The titles of the program's windows.
inline constexpr const char *kMainWindowTitle = "vellumcraft";
inline constexpr const char *kGameWindowTitle = "Hamlet Ledger";

class RealInput {
 public:
  // Finds the window titled `title` of the program `page` drives, waiting up
  // to five seconds for it to be shown. `page` must outlive the result.
  static Result<std::unique_ptr<RealInput>> attach(WebDriverSession &page, const std::string &title);
  ~RealInput();
  RealInput(const RealInput &) = delete;
  RealInput &operator=(const RealInput &) = delete;

  // The program's process id.
  pid_t program_pid() const { return pid_; }
  // Whether the program still runs (a crash leaves it ended or a zombie).
  bool program_alive() const;

  // Pointer gestures in the middle of the first element `selector` matches,
  // once it is there and in view (waiting up to five seconds).
  Status click(const std::string &selector);
  Status right_click(const std::string &selector);
  Status double_click(const std::string &selector);
  // Clicks the element until it or one inside it holds the page's keyboard
  // focus (up to five seconds). Keys and clicks reach
  // the page through queues of their own, so a key sent right after a plain
  // click may arrive before it: click with this before typing.
  Status focus(const std::string &selector);
  // A gesture at a point of the page's viewport, in CSS pixels: `count`
  // presses of `button` (1 left, 2 middle, 3 right) in quick succession.
  Status click_at(double x, double y, int button = 1, int count = 1);

  // A key combination: key names joined by "+", modifiers first, as in
  // "ctrl+z", "ctrl+shift+z", "ctrl+y", "Tab", "shift+Tab", "Return",
  // "Escape", "ctrl+a". Modifiers: ctrl, shift, alt, super. A key is an X
  // key name (XStringToKeysym) or one character.
  Status key(const std::string &combination);
  // Types `text` key by key; "\n" is Return and "\t" is Tab. Only characters
  // of the display's keyboard map (printable ASCII on Xvfb) can be typed.
  Status type(const std::string &text);

 private:
  struct X;
  RealInput(WebDriverSession &page, pid_t pid, std::unique_ptr<X> x);
  // The point of the X screen that shows viewport point (x, y).
  Result<std::pair<int, int>> screen_point(double x, double y);
  Result<std::pair<double, double>> element_middle(const std::string &selector);

  WebDriverSession &page_;
  pid_t pid_;
  std::unique_ptr<X> x_;
};

}  // namespace vc::testing
