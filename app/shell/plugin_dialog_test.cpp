/*
 * Plays the user against the dialog plugin and the page's alert() and confirm(), using real GTK
 * windows. A test starts a command without blocking, pumps the main loop until the dialog shows,
 * inspects it, then sends a response as a button press would. Only after that does it wait for the
 * reply, because the reply depends on the dialog being answered. Dialogs are found by widget type
 * among the visible top-level windows, so one must be gone before the next is looked up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "app/shell/gobject_ptr.h"
#include "app/shell/plugin_dialog.h"
#include "app/shell/plugin_test_support.h"
#include "app/shell/signals.h"
#include "testing/temp_dir.h"

namespace vc::app::shell {
namespace {

using ::testing::StartsWith;

namespace fs = std::filesystem;
using plugin_test::CallResult;

// The first visible top-level window of type `type`, waiting for it to show.
GtkWindow *wait_for_window(GType type) {
  // Stays null if the pumping gives up first, so callers check for null before using the window.
  GtkWindow *found = nullptr;
  plugin_test::pump_until([&] {
    const GListPtr all(gtk_window_list_toplevels());
    for (GList *w = all.get(); w != nullptr && found == nullptr; w = w->next) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
        found = GTK_WINDOW(w->data);
      }
    }
    return found != nullptr;
  });
  return found;
}

// g_object_get returns a new copy of the text that the caller owns, and take_string takes it over.
std::string message_text(GtkWindow *dialog) {
  gchar *text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  return take_string(text);
}

// Starts a call and returns a handle to its reply.
std::shared_ptr<CallResult> start(const std::string &command, const Json &args) {
  // The callback holds its own share of the result, so a late reply still has somewhere to write
  // after the caller has let go.
  auto result = std::make_shared<CallResult>();
  plugin_test::call_async(command, args, [result](CallResult r) { *result = std::move(r); });
  return result;
}

// A rejected call becomes the text "failed: ..." instead of a value, so a comparison with the
// expected answer fails and prints the error.
OrderedJson wait_reply(const std::shared_ptr<CallResult> &r) {
  EXPECT_TRUE(plugin_test::pump_until([&] { return r->answered; }));
  return r->ok ? r->value : OrderedJson("failed: " + r->value.dump());
}

TEST(DialogPlugin, MessageAskAndConfirmAnswerWithTheButtonPressed) {
  VC_REQUIRE_DISPLAY();
  struct Case {
    const char *command;
    Json args;
    int response;
    OrderedJson expected;
  };
  // The nullptr expected for message compares as JSON null. A closed dialog is neither OK nor Yes,
  // so confirm answers false for it.
  const Case cases[] = {
      {"ask", {{"message", "Delete the document?"}, {"title", "Delete"}, {"kind", "warning"}}, GTK_RESPONSE_YES, true},
      {"ask", {{"message", "Delete the document?"}}, GTK_RESPONSE_NO, false},
      {"confirm", {{"message", "Leave?"}, {"okLabel", "Leave"}, {"cancelLabel", "Stay"}}, GTK_RESPONSE_OK, true},
      {"confirm", {{"message", "Leave?"}}, GTK_RESPONSE_DELETE_EVENT, false},  // closed by the window manager
      {"message", {{"message", "Saved."}, {"kind", "error"}}, GTK_RESPONSE_OK, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = start(std::string("plugin:dialog|") + c.command, c.args);
    GtkWindow *dialog = wait_for_window(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(reply->answered);  // the page waits for the user
    EXPECT_EQ(message_text(dialog), c.args["message"].get<std::string>());
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    // Without a title the dialog takes its parent's, so only a given title is checked.
    if (c.args.contains("title")) {
      EXPECT_STREQ(gtk_window_get_title(dialog), "Delete");
    }
    // The signal runs its handlers before this returns: they resolve the reply and destroy the
    // dialog, so the next round cannot find the old one.
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    EXPECT_EQ(wait_reply(reply), c.expected);
  }
  // Arguments are checked before any dialog is built, so these calls can wait for their answer
  // with nobody to press a button.
  auto bad = plugin_test::call("plugin:dialog|message", {{"message", "x"}, {"kind", "loud"}});
  EXPECT_THAT(bad.value.get<std::string>(), StartsWith("invalid args `kind`"));
  EXPECT_THAT(plugin_test::call("plugin:dialog|ask", {{"title", "x"}}).value.get<std::string>(),
              StartsWith("invalid args `message`"));
}

// Provides a folder with two Markdown files, spelled in different cases, and one text file, so
// that a filter has something to keep and something to hide.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    VC_REQUIRE_DISPLAY();
    dir_ = fs::path(plugin_test::test_root()) / "dialog-files";
    fs::create_directories(dir_);
    for (const char *name : {"a.md", "B.MD", "c.txt"}) testing::write_file(dir_ / name, name);
  }
  // The chooser that the native dialog shows when no portal runs.
  static GtkFileChooser *chooser() { return GTK_FILE_CHOOSER(wait_for_window(GTK_TYPE_FILE_CHOOSER_DIALOG)); }
  fs::path dir_;
};

TEST_F(FileDialogs, OpenAnswersTheChosenPathsOrNull) {
  auto reply = start("plugin:dialog|open", {{"defaultPath", dir_.string()},
                                            {"multiple", true},
                                            {"filters", {{{"name", "Markdown"}, {"extensions", {"md"}}}}}});
  GtkFileChooser *fc = chooser();
  ASSERT_NE(fc, nullptr);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(fc));
  // The filter matches both spellings of the extension and nothing else.
  GtkFileFilter *filter = gtk_file_chooser_get_filter(fc);
  ASSERT_NE(filter, nullptr);
  // Asks the filter directly, by display name. The extension "md" became the pattern "*.[mM][dD]",
  // which has to match through to the end of the name, so "a.md.txt" fails.
  auto passes = [&](const char *name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) != 0;
  };
  EXPECT_TRUE(passes("a.md"));
  EXPECT_TRUE(passes("B.MD"));
  EXPECT_FALSE(passes("c.txt"));
  EXPECT_FALSE(passes("a.md.txt"));

  auto selected = [&] {
    const GStringListPtr files(gtk_file_chooser_get_filenames(fc));
    return g_slist_length(files.get());
  };
  // One file first (applied once the folder is read), then everything the
  // filter shows: both Markdown files.
  gtk_file_chooser_select_filename(fc, (dir_ / "a.md").c_str());
  plugin_test::pump_until([&] { return selected() == 1; });
  gtk_file_chooser_select_all(fc);
  plugin_test::pump_until([&] { return selected() == 2; });
  gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
  OrderedJson paths = wait_reply(reply);
  // Stops here on a "failed: ..." text, which the conversion to a vector below would throw on.
  ASSERT_TRUE(paths.is_array()) << paths;
  std::vector<std::string> got = paths.get<std::vector<std::string>>();
  // Sorting makes the result independent of the chooser's order. Capitals sort before small
  // letters, so "B.MD" precedes "a.md".
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{(dir_ / "B.MD").string(), (dir_ / "a.md").string()}));

  auto cancelled = start("plugin:dialog|open", {{"directory", true}});
  fc = chooser();
  ASSERT_NE(fc, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(wait_reply(cancelled).is_null());
}

// The file export.md does not exist, so the default path is split: its folder becomes the starting
// folder and "export.md" the suggested name. Overwrite confirmation is checked only as a setting.
TEST_F(FileDialogs, SaveSuggestsTheDefaultNameAndConfirmsReplacing) {
  auto reply = start("plugin:dialog|save", {{"title", "Export"}, {"defaultPath", (dir_ / "export.md").string()}});
  GtkFileChooser *fc = chooser();
  ASSERT_NE(fc, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(fc)), "Export");
  EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(fc));
  EXPECT_EQ(take_string(gtk_file_chooser_get_current_name(fc)), "export.md");
  // The folder may be applied after the dialog shows, and the answered path is built from it, so
  // accepting waits for it.
  plugin_test::pump_until([&] { return take_string(gtk_file_chooser_get_current_folder(fc)) == dir_.string(); });
  gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(wait_reply(reply), (dir_ / "export.md").string());
}

// The page's alert() and confirm() wait for a native dialog.
TEST(PageDialogs, ConfirmAndAlertShowNativeDialogs) {
  VC_REQUIRE_DISPLAY();
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "page");
  auto *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  connect_page_dialogs(view);
  gtk_widget_show_all(window);
  bool loaded = false;
  connect_signal(
      view, signals::kLoadChanged,
      [](WebKitWebView *, WebKitLoadEvent e, gpointer data) {
        // Earlier load events are ignored; scripts run only once the page has finished loading.
        if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool *>(data) = true;
      },
      &loaded);
  webkit_web_view_load_html(view, "<p>page</p>", "about:blank");
  ASSERT_TRUE(plugin_test::pump_until([&] { return loaded; }, 20000));

  struct Run {
    bool done = false;
    std::string value;
  };
  // Runs a script that opens a dialog and returns "dialog text -> script result". The script is
  // held up until the dialog closes, so the response has to be sent before waiting for done.
  auto run = [&](const char *script, int response) {
    Run r;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        +[](GObject *source, GAsyncResult *res, gpointer data) {
          auto *out = static_cast<Run *>(data);
          const auto v = adopt_object(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr));
          // A script that fails leaves the value empty but still sets done, so the comparison
          // fails without waiting for the time limit.
          if (v) out->value = take_string(jsc_value_to_string(v.get()));
          out->done = true;
        },
        &r);
    GtkWindow *dialog = wait_for_window(GTK_TYPE_MESSAGE_DIALOG);
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return std::string("no dialog");
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window));
    // Read before responding, because the response handler destroys the dialog.
    const std::string text = message_text(dialog);
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    EXPECT_TRUE(plugin_test::pump_until([&] { return r.done; }));
    return text + " -> " + r.value;
  };
  EXPECT_EQ(run("confirm('Discard changes?')", GTK_RESPONSE_OK), "Discard changes? -> true");
  EXPECT_EQ(run("confirm('Discard changes?')", GTK_RESPONSE_CANCEL), "Discard changes? -> false");
  // An alert has no result of its own, so the trailing 'after' shows that the script carried on
  // once it was closed.
  EXPECT_EQ(run("alert('Saved'); 'after'", GTK_RESPONSE_OK), "Saved -> after");
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace vc::app::shell
