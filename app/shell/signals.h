// The GObject signals the desktop layer connects to, each with the handler
// type that GTK 3, GIO or WebKitGTK 4.1 documents for it (the instance first,
// the user data last), spelled here once, and the one way to connect them.
//
// GLib itself checks nothing: g_signal_connect() takes any function cast to
// GCallback, and a handler that leaves out an argument reads the next one in
// its place (a context-menu handler without the GdkEvent * read the event as
// the hit-test result, and a right-click ended the program). Through
// connect_signal() a handler of another type does not compile.
//
//   connect_signal(view, signals::kContextMenu, on_context_menu);
//   connect_signal(GTK_WIDGET(window), signals::kDestroy, on_destroy, std::make_unique<std::string>(label));
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/shell/gobject_ptr.h"

namespace vc::app::shell {

template <class Handler>
struct Signal;

// A signal `name` of instances of `Instance` (or a type derived from it),
// whose handlers are `Handler`.
template <class R, class Instance, class... Rest>
struct Signal<R (*)(Instance *, Rest...)> {
  using Handler = R (*)(Instance *, Rest...);
  using Self = Instance;
  using Return = R;
  // The arguments GLib passes between the instance and the user data.
  static constexpr std::size_t kArguments = sizeof...(Rest) - 1;
  static_assert(sizeof...(Rest) >= 1 &&
                    std::is_same_v<std::tuple_element_t<sizeof...(Rest) - 1, std::tuple<Rest...>>, gpointer>,
                "a signal handler takes the user data last, as a gpointer");
  const char *name;
};

namespace signals {

// GApplication
inline constexpr Signal<void (*)(GApplication *, gpointer)> kActivate{"activate"};
inline constexpr Signal<void (*)(GApplication *, GFile **, gint, const gchar *, gpointer)> kOpen{"open"};
inline constexpr Signal<void (*)(GApplication *, gpointer)> kShutdown{"shutdown"};
inline constexpr Signal<gint (*)(GApplication *, GVariantDict *, gpointer)> kHandleLocalOptions{"handle-local-options"};

// GtkWidget, GtkDialog, GtkNativeDialog. The event signals pass the
// GdkEvent member their documentation names (GdkEventButton for a button
// press, GdkEventMotion for a motion).
inline constexpr Signal<void (*)(GtkWidget *, gpointer)> kDestroy{"destroy"};
inline constexpr Signal<gboolean (*)(GtkWidget *, GdkEventButton *, gpointer)> kButtonPressEvent{"button-press-event"};
inline constexpr Signal<gboolean (*)(GtkWidget *, GdkEventMotion *, gpointer)> kMotionNotifyEvent{
    "motion-notify-event"};
inline constexpr Signal<void (*)(GtkDialog *, gint, gpointer)> kDialogResponse{"response"};
inline constexpr Signal<void (*)(GtkNativeDialog *, gint, gpointer)> kNativeDialogResponse{"response"};

// WebKitWebView
inline constexpr Signal<void (*)(WebKitWebView *, WebKitLoadEvent, gpointer)> kLoadChanged{"load-changed"};
inline constexpr Signal<gboolean (*)(WebKitWebView *, WebKitLoadEvent, const gchar *, GError *, gpointer)> kLoadFailed{
    "load-failed"};
inline constexpr Signal<gboolean (*)(WebKitWebView *, WebKitPolicyDecision *, WebKitPolicyDecisionType, gpointer)>
    kDecidePolicy{"decide-policy"};
inline constexpr Signal<gboolean (*)(WebKitWebView *, WebKitContextMenu *, GdkEvent *, WebKitHitTestResult *, gpointer)>
    kContextMenu{"context-menu"};
inline constexpr Signal<void (*)(WebKitWebView *, WebKitWebProcessTerminationReason, gpointer)> kWebProcessTerminated{
    "web-process-terminated"};
inline constexpr Signal<gboolean (*)(WebKitWebView *, WebKitScriptDialog *, gpointer)> kScriptDialog{"script-dialog"};

// WebKitUserContentManager (a detailed signal: the detail is the handler's
// name), WebKitWebContext, WebKitAutomationSession
inline constexpr Signal<gboolean (*)(WebKitUserContentManager *, JSCValue *, WebKitScriptMessageReply *, gpointer)>
    kScriptMessageWithReplyReceived{"script-message-with-reply-received"};
inline constexpr Signal<void (*)(WebKitWebContext *, WebKitAutomationSession *, gpointer)> kAutomationStarted{
    "automation-started"};
inline constexpr Signal<WebKitWebView *(*)(WebKitAutomationSession *, gpointer)> kCreateWebView{"create-web-view"};

}  // namespace signals

// How a handler is connected: after the default handler, and to one detail
// of a detailed signal.
struct ConnectOptions {
  bool after = false;
  const char *detail = nullptr;
};

namespace signal_detail {

inline gulong connect_raw(gpointer instance, const char *name, GCallback handler, gpointer data,
                          GClosureNotify free_data, const ConnectOptions &options) {
  const std::string detailed = options.detail != nullptr ? std::string(name) + "::" + options.detail : name;
  return g_signal_connect_data(instance, detailed.c_str(), handler, data, free_data,
                               options.after ? G_CONNECT_AFTER : static_cast<GConnectFlags>(0));
}

}  // namespace signal_detail

// Connects `handler` to `signal` of `instance`, with `data` as its last
// argument. The instance is passed as the signal's own instance type (cast
// it: GTK_WIDGET(window)), and the handler must have the signal's type.
template <class Handler>
gulong connect_signal(typename Signal<Handler>::Self *instance, const Signal<Handler> &signal,
                      std::type_identity_t<Handler> handler, gpointer data = nullptr, ConnectOptions options = {}) {
  // The one cast to GCallback, from the type the signal documents.
  return signal_detail::connect_raw(instance, signal.name, reinterpret_cast<GCallback>(handler), data, nullptr,
                                    options);
}

// The same with user data that the connection owns: it is freed when the
// handler is disconnected or the instance is finalised.
template <class Handler, class T>
gulong connect_signal(typename Signal<Handler>::Self *instance, const Signal<Handler> &signal,
                      std::type_identity_t<Handler> handler, std::unique_ptr<T> data, ConnectOptions options = {}) {
  return signal_detail::connect_raw(
      instance, signal.name, reinterpret_cast<GCallback>(handler), give_user_data(std::move(data)),
      [](gpointer p, GClosure *) { take_user_data<T>(p).reset(); }, options);
}

}  // namespace vc::app::shell
