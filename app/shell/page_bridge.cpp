#include "app/shell/page_bridge.h"

#include <memory>

#include "app/dispatcher.h"
#include "app/page_message.h"
#include "app/shell/bridge_script.h"
#include "app/shell/signals.h"
#include "app/shell/windows.h"
#include "base/task_pool.h"

namespace vc::app::shell {
namespace {

// The answer to one message of a page: its postMessage() promise, settled
// with the reply line unless the page's view has gone meanwhile. Main thread.
//
// The line goes back as text, as the promise's rejection message, which the
// bridge script reads as the reply (bridge_script.h). A reply value would be
// a JavaScript value, and WebKit reads it with its own engine: the one it
// made the message's value in, which it drops after ten idle seconds and
// makes anew on the next message. A value of any other engine (a context of
// our own, or the message's context kept past WebKit's replacing it) leaves
// its strings in that engine's string table, which then crashes when WebKit
// drops the engine. So the shell holds no JavaScript engine object past the
// signal: it reads the message's text while the signal runs, and replies
// with text.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply *reply, WebKitWebView *view)
      : reply_(webkit_script_message_reply_ref(reply)), view_(view) {}

  void finish(const std::string &text) {
    if (!view_.lock()) return;
    webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
  }

 private:
  ScriptReplyPtr reply_;
  GWeakPtr<WebKitWebView> view_;
};

// Requests of the page's own window frame (its drag regions).
void handle_internal(ShellWindow &win, const Json &what) {
  if (what == "start_drag") {
    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(win.window));
    GdkSeat *seat = gdk_display_get_default_seat(display);
    GdkDevice *pointer = gdk_seat_get_pointer(seat);
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(win.window, 1, x, y, GDK_CURRENT_TIME);
  } else if (what == "toggle_maximize") {
    toggle_maximized(win.window);
  }
}

gboolean on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply, gpointer data) {
  const std::string &label = *static_cast<std::string *>(data);
  ShellWindow *win = find_window(label);
  auto pending = std::make_shared<PageReply>(reply, win ? win->view : nullptr);
  auto refuse = [&](const std::string &message) { pending->finish(dump_json(OrderedJson{{"error", message}})); };
  if (win == nullptr || !jsc_value_is_string(value)) {
    refuse(kInvalidPageMessage);
    return TRUE;
  }
  // The message is read straight from the engine's text, which lives only
  // while it is read: a document-sized argument is then held once, in the
  // call.
  auto message = [&] {
    const GCharPtr text(jsc_value_to_string(value));
    return read_page_message(text != nullptr ? std::string_view(text.get()) : std::string_view());
  }();
  if (!message.ok()) {
    refuse(message.error());
    return TRUE;
  }
  const bool local = shows_own_page(*win);
  if (message->internal) {
    if (local) handle_internal(*win, *message->internal);
    pending->finish("{\"ok\":null}");
    return TRUE;
  }
  Invoke invoke = std::move(message->call);
  invoke.window_label = label;  // from the native view, never from the message
  invoke.states = app_states();
  // The reply is settled and dropped on the main thread, whichever thread
  // answers: the sink hands its share of the reply on to the posted task.
  invoke.reply = ReplyChannel(invoke.command, [pending = std::move(pending)](Reply r) mutable {
    post_to_main([pending = std::move(pending), text = reply_line(std::move(r))] { pending->finish(text); });
  });
  route_call(app_context().permissions, CallSource{label, local}, std::move(invoke));
  return TRUE;
}

}  // namespace

GObjectPtr<WebKitUserContentManager> make_bridge_content_manager(const std::string &label) {
  auto ucm = adopt_object(webkit_user_content_manager_new());
  const std::string allow = std::string(kAppOrigin) + "/*";
  const char *allow_list[] = {allow.c_str(), nullptr};
  const UserScriptPtr script(webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allow_list, nullptr));
  webkit_user_content_manager_add_script(ucm.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), kBridgeHandler, kBridgeWorld);
  connect_signal(ucm.get(), signals::kScriptMessageWithReplyReceived, on_message, std::make_unique<std::string>(label),
                 {.detail = kBridgeHandler});
  return ucm;
}

}  // namespace vc::app::shell
