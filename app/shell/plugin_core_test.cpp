// The core modules' arguments: read strictly, with the messages the pages
// have always had where there was one.
#include <gtest/gtest.h>

#include "app/shell/plugin_test_support.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

using plugin_test::call;

// Version and identifier are compared with the loaded configuration, so changing those settings
// does not break the test. The framework version is a literal in the handler and has to be changed
// in both places.
TEST(CoreModules, AnswerTheApplicationsSettings) {
  EXPECT_EQ(call("plugin:app|version", Json::object()).value, app_context().config.version);
  EXPECT_EQ(call("plugin:app|identifier", Json::object()).value, app_context().config.identifier);
  EXPECT_EQ(call("plugin:app|framework_version", Json::object()).value, "1.0.0");
  EXPECT_TRUE(call("plugin:app|bundle_type", Json::object()).value.is_null());
}

// Each row is one call that must fail with exactly this text, so rewording a message in a handler
// or an argument reader shows up here.
TEST(CoreModules, ArgumentErrors) {
  struct Case {
    const char *command;
    Json args;
    const char *reply;
  };
  // The rows pair similar mistakes that are answered differently. The number 5 as an event name
  // gives the short required message, while 5 as a target gives the full type error. A width of
  // "wide" is an invalid type, a height of -1 an invalid value. The row with a foreign url also
  // has a label, because the label is checked first and would otherwise hide the url's refusal.
  const Case cases[] = {
      {"plugin:event|listen", Json::object(), "event name is required"},
      {"plugin:event|listen", {{"event", ""}}, "event name is required"},
      {"plugin:event|unlisten", {{"event", 5}}, "event name is required"},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", 5}},
       "invalid args `target` for command `plugin:event|emit_to`: invalid type: integer `5`, expected a string"},
      {"plugin:window|is_maximized", {{"label", "nowhere"}}, "window not found"},
      {"plugin:window|is_maximized", {{"label", true}},
       "invalid args `label` for command `plugin:window|is_maximized`: invalid type: boolean `true`, expected a "
       "string"},
      {"plugin:window|create", Json::object(), "windows are created through create_webview_window"},
      {"plugin:webview|webview_size", {{"label", "nowhere"}}, "webview not found"},
      {"plugin:webview|create_webview_window", Json::object(), "window label is required"},
      {"plugin:webview|create_webview_window", {{"options", {{"title", "t"}}}}, "window label is required"},
      {"plugin:webview|create_webview_window", {{"options", {{"label", "x"}, {"url", "https://example.com/"}}}},
       "only app pages can be opened in a window"},
      {"plugin:webview|create_webview_window", {{"options", {{"label", "x"}, {"width", "wide"}}}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: invalid type: string "
       "\"wide\", expected u32"},
      {"plugin:webview|create_webview_window", {{"options", {{"label", "x"}, {"height", -1}}}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: invalid value: integer `-1`, "
       "expected u32"},
      {"plugin:webview|create_webview_window", {{"options", "main"}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: invalid type: string "
       "\"main\", expected a map"},
      {"plugin:resources|close", {{"rid", "one"}},
       "invalid args `rid` for command `plugin:resources|close`: invalid type: string \"one\", expected u64"},
  };
  for (const Case &c : cases) {
    // The calls name "main" as their window, but no row depends on a window of that name being
    // open.
    const auto r = call(c.command, c.args, "main", true);
    // These checks do not stop the loop, so one run reports all failing rows; the command and its
    // arguments tell them apart.
    EXPECT_FALSE(r.ok) << c.command << " " << c.args;
    EXPECT_EQ(r.value, c.reply) << c.command << " " << c.args;
  }
  // A page may listen before its window is known, and close what is gone.
  EXPECT_TRUE(call("plugin:event|listen", {{"event", "e"}}, "main", true).ok);
  // An id that names no resource still succeeds, so a page may close the same one twice.
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", 123456}}, "main", true).ok);
  // A missing id is accepted too, unlike the text "one" in the table above.
  EXPECT_TRUE(call("plugin:resources|close", Json::object(), "main", true).ok);
}

}  // namespace
}  // namespace vc::app::shell
