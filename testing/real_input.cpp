#include "testing/real_input.h"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Last: Xlib's macros must not reach the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace vc::testing {
namespace {

// A window of another program can go at any moment; Xlib's default handler
// would end the test for that. Errors are ignored: the calls that matter
// check their outcome.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// The process state and parent of `pid` from /proc/<pid>/stat; state '\0'
// when the process is gone.
std::pair<char, pid_t> process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {'\0', 0};
  // The command name is in parentheses and may hold anything, ")" too.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {'\0', 0};
  std::istringstream rest(line.substr(close + 1));
  char state = '\0';
  pid_t parent = 0;
  rest >> state >> parent;
  return {state, parent};
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent *entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (process_state(pid).second == parent) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// A 32-bit property of `window` (the first item), or -1.
long cardinal_property(Display *display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = nullptr;
  long value = -1;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr && format == 32 && items == 1) {
    value = *reinterpret_cast<long *>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::string window_title(Display *display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr && format == 8) {
    title.assign(reinterpret_cast<char *>(data), items);
  }
  if (data != nullptr) XFree(data);
  if (title.empty()) {
    char *name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// The viewable top-level window of `pid` titled `title` (Xvfb has no window
// manager: top-level windows are the root's children), or 0.
Window find_window(Display *display, pid_t pid, const std::string &title) {
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    if (cardinal_property(display, children[i], wm_pid) != pid) continue;
    XWindowAttributes at;
    if (XGetWindowAttributes(display, children[i], &at) == 0 || at.map_state != IsViewable) continue;
    if (window_title(display, children[i]) == title) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

struct RealInput::X {
  Display *display = nullptr;
  Window window = 0;
  ~X() {
    if (display != nullptr) XCloseDisplay(display);
  }

  // Raises the window and gives it the keyboard, as a window manager does on
  // a click, then runs `send` (which queues XTest events) and waits until the
  // server has handed them out: all under a server grab, so no other
  // client's window comes between.
  template <class Send>
  void gesture(Send send) {
    XGrabServer(display);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    send();
    XSync(display, False);
    XUngrabServer(display);
    XSync(display, False);
  }
};

RealInput::RealInput(WebDriverSession &page, pid_t pid, std::unique_ptr<X> x)
    : page_(page), pid_(pid), x_(std::move(x)) {}
RealInput::~RealInput() = default;

Result<std::unique_ptr<RealInput>> RealInput::attach(WebDriverSession &page, const std::string &title) {
  XSetErrorHandler(ignore_x_error);
  auto x = std::make_unique<X>();
  // The display may refuse a connection for a moment while many open.
  for (int attempt = 0; attempt < 10 && x->display == nullptr; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    x->display = XOpenDisplay(nullptr);
  }
  if (x->display == nullptr) return Error::unavailable("cannot open the X display");
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x->display, &event_base, &error_base, &major, &minor)) {
    return Error::unavailable("the X server has no XTest extension");
  }
  pid_t pid = -1;
  for (int i = 0; i < 50; ++i) {
    if (pid < 0) {
      const auto children = children_of(page.driver_pid());
      if (children.size() == 1) pid = children.front();
    }
    if (pid > 0) x->window = find_window(x->display, pid, title);
    if (x->window != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (pid < 0) return Error::not_found("the program of the WebDriver session was not found");
  if (x->window == 0) return Error::not_found("the program shows no window titled \"" + title + "\"");
  return std::unique_ptr<RealInput>(new RealInput(page, pid, std::move(x)));
}

bool RealInput::program_alive() const {
  const char state = process_state(pid_).first;
  return state != '\0' && state != 'Z' && state != 'X' && ::kill(pid_, 0) == 0;
}

Result<std::pair<int, int>> RealInput::screen_point(double x, double y) {
  VC_TRY(Json view, page_.execute("return [window.innerWidth, window.innerHeight, window.devicePixelRatio || 1]"));
  if (!view.is_array() || view.size() != 3) return Error::internal("the page did not give its viewport");
  const double scale = view[2].get<double>();
  XWindowAttributes at;
  if (XGetWindowAttributes(x_->display, x_->window, &at) == 0) return Error::not_found("the window is gone");
  int left = 0, top = 0;
  Window child = 0;
  XTranslateCoordinates(x_->display, x_->window, DefaultRootWindow(x_->display), 0, 0, &left, &top, &child);
  // The web view fills the window; what the window has beyond the viewport
  // (none for our windows) is taken as a frame above and to the left.
  const int frame_x = std::max(0, at.width - static_cast<int>(std::lround(view[0].get<double>() * scale)));
  const int frame_y = std::max(0, at.height - static_cast<int>(std::lround(view[1].get<double>() * scale)));
  return std::pair<int, int>{left + frame_x + static_cast<int>(std::lround(x * scale)),
                             top + frame_y + static_cast<int>(std::lround(y * scale))};
}

Result<std::pair<double, double>> RealInput::element_middle(const std::string &selector) {
  // Waits up to five seconds for the element and for a box of it in view: a
  // page that has just changed may not have laid it out yet.
  Json box;
  for (int i = 0; i < 50; ++i) {
    VC_TRY(box, page_.execute(R"JS(
      const el = document.querySelector(arguments[0]);
      if (!el) return null;
      el.scrollIntoView({ block: "nearest", inline: "nearest", behavior: "instant" });
      const r = el.getBoundingClientRect();
      // The middle of the part of the box that the viewport shows.
      const left = Math.max(r.left, 0), right = Math.min(r.right, window.innerWidth);
      const top = Math.max(r.top, 0), bottom = Math.min(r.bottom, window.innerHeight);
      if (right <= left || bottom <= top) return [];
      return [(left + right) / 2, (top + bottom) / 2];
    )JS", Json::array({selector})));
    if (box.is_array() && box.size() == 2) return std::pair<double, double>{box[0].get<double>(), box[1].get<double>()};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (box.is_null()) return Error::not_found("no element matches " + selector);
  return Error::failed_precondition(selector + " is not in view");
}

Status RealInput::click_at(double x, double y, int button, int count) {
  VC_TRY(auto at, screen_point(x, y));
  x_->gesture([&] {
    Display *d = x_->display;
    XTestFakeMotionEvent(d, -1, at.first, at.second, CurrentTime);
    for (int i = 0; i < count; ++i) {
      XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
      XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
    }
  });
  return {};
}

Status RealInput::click(const std::string &selector) {
  VC_TRY(auto at, element_middle(selector));
  return click_at(at.first, at.second, 1, 1);
}

Status RealInput::right_click(const std::string &selector) {
  VC_TRY(auto at, element_middle(selector));
  return click_at(at.first, at.second, 3, 1);
}

Status RealInput::double_click(const std::string &selector) {
  VC_TRY(auto at, element_middle(selector));
  return click_at(at.first, at.second, 1, 2);
}

Status RealInput::focus(const std::string &selector) {
  // Clicked again each second while the focus has not come (a window under
  // Xvfb at times misses its very first input).
  for (int i = 0; i < 50; ++i) {
    if (i % 10 == 0) VC_TRY_STATUS(click(selector));
    VC_TRY(Json focused, page_.execute("const el = document.querySelector(arguments[0]); "
                                       "return !!el && el.contains(document.activeElement);",
                                       Json::array({selector})));
    if (focused == true) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Error::failed_precondition(selector + " did not take the keyboard focus");
}

namespace {

struct Stroke {
  KeyCode code = 0;
  bool shift = false;
};

// The key that gives `sym`, with or without Shift.
Result<Stroke> stroke_for(Display *d, KeySym sym, const std::string &name) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return Error::invalid_argument("no key gives \"" + name + "\" on this keyboard map");
  if (XkbKeycodeToKeysym(d, code, 0, 0) == sym) return Stroke{code, false};
  if (XkbKeycodeToKeysym(d, code, 0, 1) == sym) return Stroke{code, true};
  return Error::invalid_argument("\"" + name + "\" needs more than Shift on this keyboard map");
}

KeySym sym_for_char(char c) {
  if (c == '\n') return XK_Return;
  if (c == '\t') return XK_Tab;
  // Printable ASCII characters are their own key symbols.
  return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f ? static_cast<KeySym>(c)
                                                                                        : NoSymbol;
}

void press(Display *d, KeyCode code, bool down) { XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime); }

}  // namespace

Status RealInput::key(const std::string &combination) {
  Display *d = x_->display;
  std::vector<KeyCode> modifiers;
  std::string rest = combination;
  for (;;) {
    const auto plus = rest.find('+', 1);  // "+" alone is the plus key
    if (plus == std::string::npos) break;
    const std::string mod = rest.substr(0, plus);
    rest = rest.substr(plus + 1);
    KeySym sym = NoSymbol;
    if (mod == "ctrl") sym = XK_Control_L;
    else if (mod == "shift") sym = XK_Shift_L;
    else if (mod == "alt") sym = XK_Alt_L;
    else if (mod == "super") sym = XK_Super_L;
    else return Error::invalid_argument("unknown modifier \"" + mod + "\" in " + combination);
    VC_TRY(Stroke s, stroke_for(d, sym, mod));
    modifiers.push_back(s.code);
  }
  KeySym sym = rest.size() == 1 ? sym_for_char(rest[0]) : XStringToKeysym(rest.c_str());
  if (sym == NoSymbol) return Error::invalid_argument("unknown key \"" + rest + "\" in " + combination);
  // A letter with ctrl is the letter's key: "ctrl+Z" means ctrl+shift+z.
  VC_TRY(Stroke main, stroke_for(d, sym, rest));
  Stroke shift;
  if (main.shift) {
    VC_TRY(shift, stroke_for(d, XK_Shift_L, "shift"));
    modifiers.push_back(shift.code);
  }
  x_->gesture([&] {
    for (KeyCode m : modifiers) press(d, m, true);
    press(d, main.code, true);
    press(d, main.code, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) press(d, *m, false);
  });
  return {};
}

Status RealInput::type(const std::string &text) {
  Display *d = x_->display;
  VC_TRY(Stroke shift, stroke_for(d, XK_Shift_L, "shift"));
  std::vector<Stroke> strokes;
  for (char c : text) {
    const KeySym sym = sym_for_char(c);
    if (sym == NoSymbol) return Error::invalid_argument("cannot type the byte " + std::to_string(static_cast<int>(c)));
    VC_TRY(Stroke s, stroke_for(d, sym, std::string(1, c)));
    strokes.push_back(s);
  }
  x_->gesture([&] {
    for (const Stroke &s : strokes) {
      if (s.shift) press(d, shift.code, true);
      press(d, s.code, true);
      press(d, s.code, false);
      if (s.shift) press(d, shift.code, false);
    }
  });
  return {};
}

}  // namespace vc::testing
