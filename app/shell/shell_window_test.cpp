// The window's rules that need no page: where a window may go, its context
// menu, deep-link arguments, the desktop entry and the events held for pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/shell/event_delivery.h"
#include "app/shell/plugin_test_support.h"
#include "app/shell/url_scheme.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

// The accepted addresses are the three shapes stays_in_app() knows: the origin alone or followed
// by a slash, a blob: address made by that origin, and two about: addresses matched whole.
TEST(WindowRules, OnlyTheAppsOwnPagesLoadInAWindow) {
  for (const char *uri : {"vellumcraft-app://localhost", "vellumcraft-app://localhost/", "vellumcraft-app://localhost/feeds/",
                          "vellumcraft-app://localhost/studio-preview-shell.html?nonce=1",
                          "blob:vellumcraft-app://localhost/5f1c", "about:blank", "about:srcdoc"}) {
    EXPECT_TRUE(stays_in_app(uri)) << uri;
  }
  // The host that continues after "localhost" begins with the same characters as the origin, so a
  // bare prefix test would let it in. about:config shows that the about: scheme alone is not
  // enough, and the empty string is what on_decide_policy() passes on when a request has no
  // address.
  for (const char *uri : {"https://example.org/", "http://127.0.0.1:8080/", "vellumcraft-app://localhost.evil.example/",
                          "vellumcraft-app://other/", "file:///etc/passwd", "data:text/html,<p>x", "javascript:alert(1)",
                          "blob:https://example.org/5f1c", "about:config", "mailto:a@example.org", ""}) {
    EXPECT_FALSE(stays_in_app(uri)) << uri;
  }
}

TEST(WindowRules, ContextMenuKeepsOnlyEditingEntriesInTextFields) {
  VC_REQUIRE_DISPLAY();
  const WebKitContextMenuAction all[] = {
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,     WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,       WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
  };
  // Each call builds a fresh menu, because keep_editing_entries() removes items from the menu it
  // is given. The result lists the surviving actions in menu order, so the comparison below also
  // proves that the order is kept.
  auto remaining = [&](bool editable) {
    WebKitContextMenu *menu = webkit_context_menu_new();
    for (WebKitContextMenuAction a : all) webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(a));
    // A separator carries no editing action and has to go too. If it stayed, the menu outside text
    // fields would hold one item and on_context_menu() would still show it.
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    keep_editing_entries(menu, editable);
    std::vector<WebKitContextMenuAction> kept;
    // The menu owns this list, so it is walked here and not freed.
    for (GList *it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
      kept.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem *>(it->data)));
    }
    g_object_unref(menu);
    return kept;
  };
  EXPECT_EQ(remaining(true), (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                                                   WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                                                   WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
  EXPECT_TRUE(remaining(false).empty());
  // The program a user runs (a release build without a WebDriver) has no
  // web inspector.
#ifdef NDEBUG
  EXPECT_FALSE(developer_extras());
#endif
}

TEST(WindowRules, ResizeBordersAtEveryEdgeAndCorner) {
  struct Case {
    int x, y;
    std::optional<GdkWindowEdge> edge;
  };
  // A 400 x 300 view, 5-pixel borders, 16-pixel corners.
  const Case cases[] = {
      {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},   {15, 2, GDK_WINDOW_EDGE_NORTH_WEST},
      {2, 15, GDK_WINDOW_EDGE_NORTH_WEST},  {16, 2, GDK_WINDOW_EDGE_NORTH},
      {200, 4, GDK_WINDOW_EDGE_NORTH},      {399, 0, GDK_WINDOW_EDGE_NORTH_EAST},
      {396, 150, GDK_WINDOW_EDGE_EAST},     {399, 299, GDK_WINDOW_EDGE_SOUTH_EAST},
      {200, 295, GDK_WINDOW_EDGE_SOUTH},    {3, 290, GDK_WINDOW_EDGE_SOUTH_WEST},
      {0, 150, GDK_WINDOW_EDGE_WEST},       {5, 150, std::nullopt},
      {200, 5, std::nullopt},               {394, 294, std::nullopt},
      {200, 150, std::nullopt},
  };
  // Borders are half-open ranges: x = 4 is on the left border and 5 is not, and the right one
  // starts at 400 - 5 = 395. (15, 2) is a corner and (16, 2) plain north, since a corner covers 0
  // to 15. (3, 290) is south-west because 290 is at least 300 - 16 = 284. (394, 294) lies within
  // corner distance of both sides but on no border, so it belongs to the page.
  for (const Case &c : cases) {
    EXPECT_EQ(resize_edge(c.x, c.y, 400, 300, 5, 16), c.edge) << c.x << "," << c.y;
  }
}

TEST(WindowRules, APressOnTheBorderOfAnUndecoratedWindowStartsAResize) {
  VC_REQUIRE_DISPLAY();
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // resizes_from_edges() wants a window that is undecorated, resizable and not maximised. A new
  // GTK window is already resizable, so only the decorations have to be switched off.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  GtkWidget *content = gtk_event_box_new();
  connect_resize_edges(content);
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show_all(window);
  // The edges are computed from the allocated size, so a press before the layout is done would be
  // measured against the wrong width. At 300 x 200 the right border starts at 295 and the bottom
  // one at 195, which puts (298, 198) on both.
  plugin_test::pump_until([&] { return gtk_widget_get_mapped(content) && gtk_widget_get_allocated_width(content) == 300; }, 5000);

  auto press = [&](double x, double y) {
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free() drops the reference an event holds on its window, so the event is given one
    // of its own.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(content)));
    event->button.button = GDK_BUTTON_PRIMARY;
    event->button.x = x;
    event->button.y = y;
    // The edge is found from x and y alone. The root position is passed on to the resize drag, so
    // it need not be the true place on the screen here.
    event->button.x_root = x;
    event->button.y_root = y;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(content))));
    // Delivers the event to the widget directly, without the main loop, so the result tells at
    // once whether on_edge_press() took the press.
    const bool handled = gtk_widget_event(content, event) != FALSE;
    gdk_event_free(event);
    // No button is really held: end the drag's pointer grab, if it took one.
    gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(content)));
    return handled;
  };
  EXPECT_FALSE(press(150, 100));  // inside: the page's own
  EXPECT_TRUE(press(298, 198));   // the bottom-right corner
  // A maximised window has no borders to pull.
  gtk_window_maximize(GTK_WINDOW(window));
  // A display may have no window manager to carry out the request. The wait is therefore bounded,
  // and the check below runs only if the window did become maximised.
  plugin_test::pump_until([&] { return gtk_window_is_maximized(GTK_WINDOW(window)) != FALSE; }, 1000);
  if (gtk_window_is_maximized(GTK_WINDOW(window))) {
    EXPECT_FALSE(press(1, 1));
  }
  gtk_widget_destroy(window);
}

TEST(DeepLinkArguments, SchemeMatchesInAnyCaseAndOtherTextIsLeftAlone) {
  const std::vector<std::string> schemes{"vellumcraft"};
  struct Case {
    std::string text;
    bool ok;
    std::string result;  // the link, or the message
  };
  // "VELLUMCRAFT:x" shows that the part after the colon is returned as it came and that no slashes
  // are needed. "vellumcraft-app" does not match "vellumcraft", because the whole text before the
  // colon is compared. The last case has a matching scheme and so gets a message, while the
  // unrelated texts fail with an empty one.
  const Case cases[] = {
      {"vellumcraft://oauth/gitlab?code=C&state=S", true, "vellumcraft://oauth/gitlab?code=C&state=S"},
      {"VellumCraft://oauth/gitlab?code=C", true, "vellumcraft://oauth/gitlab?code=C"},
      {"VELLUMCRAFT:x", true, "vellumcraft:x"},
      {"vellumcraft-app://localhost/", false, ""},
      {"https://example.org/", false, ""},
      {"file:///home/u/notes.md", false, ""},
      {"notes.md", false, ""},
      {"vellumcraft://oauth/\xff\xfe", false, "a vellumcraft: link that is not UTF-8 text was ignored"},
  };
  for (const Case &c : cases) {
    auto link = our_link(c.text, schemes);
    ASSERT_EQ(link.ok(), c.ok) << c.text;
    EXPECT_EQ(link.ok() ? *link : link.error(), c.result) << c.text;
  }
}

TEST(DeepLinkArguments, DesktopEntryDoublesAPercentInTheExecutablePath) {
  namespace fs = std::filesystem;
  // The path joins three cases in one: a percent sign, a space and a double quote.
  const std::string exe = plugin_test::test_root() + "/100% sure/vellum\"craft";
  ASSERT_TRUE(register_url_schemes({"vellumcraft"}, exe).ok());
  // This finds the entry only if g_get_user_data_dir() names the "data" folder under the test
  // root. GLib reads the environment for it once and keeps the answer.
  std::ifstream in(fs::path(plugin_test::test_root()) / "data" / "applications" / kDesktopId);
  std::string line, exec;
  while (std::getline(in, line)) {
    // The TryExec= line also holds the path but does not start with "Exec=", so it is passed over.
    if (line.starts_with("Exec=")) exec = line;
  }
  // The quote is escaped in two layers: quote_exec_arg() writes \" and the key file then doubles
  // the backslash, leaving \\" in the file. The percent sign is doubled once, the space needs
  // nothing inside the quotes, and %u stays outside them so that it still works as a field code.
  EXPECT_EQ(exec, "Exec=\"" + plugin_test::test_root() + "/100%% sure/vellum\\\\\"craft\" %u");
}

TEST(HeldEvents, DeepLinksWaitingForAPageAreBounded) {
  // Forty links arrive with no page to take them and 16 stay held, so 24 are gone. The test checks
  // the number, not which of them were kept.
  for (int i = 0; i < 40; ++i) deliver_event("deep-link://new-url", OrderedJson::array({"vellumcraft://x/" + std::to_string(i)}));
  EXPECT_EQ(held_events("deep-link://new-url"), 16u);
  // Other events are never held.
  deliver_event("feeds://changed", OrderedJson());
  EXPECT_EQ(held_events("feeds://changed"), 0u);
}

}  // namespace
}  // namespace vc::app::shell
