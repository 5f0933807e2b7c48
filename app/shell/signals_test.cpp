// The signal catalogue against GLib's own description of each signal, and
// handlers of the wrong type that must not connect.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/shell/signals.h"

namespace vc::app::shell {
namespace {

// Whether a value of C type T can carry a value of GType `type` as GLib
// passes it to a handler.
template <class T>
bool carries(GType type) {
  // Registered types are reduced to the basic type they descend from, so one comparison covers a
  // whole family: the type of WebKitHitTestResult becomes G_TYPE_OBJECT and that of GdkEvent
  // becomes G_TYPE_BOXED.
  const GType fundamental = G_TYPE_FUNDAMENTAL(type);
  if constexpr (std::is_enum_v<T>) {
    return fundamental == G_TYPE_ENUM || fundamental == G_TYPE_FLAGS;
  } else if constexpr (std::is_pointer_v<T>) {
    // The pointer branch checks that GLib passes some pointer, not which one. GFile ** matches
    // G_TYPE_POINTER and const gchar * matches G_TYPE_STRING, but two object classes are not told
    // apart here.
    return fundamental == G_TYPE_OBJECT || fundamental == G_TYPE_INTERFACE || fundamental == G_TYPE_BOXED ||
           fundamental == G_TYPE_STRING || fundamental == G_TYPE_POINTER || fundamental == G_TYPE_VARIANT;
  } else if constexpr (std::is_integral_v<T>) {
    // gboolean is a typedef of gint, so C++ cannot separate them and both GTypes have to be
    // accepted for either.
    return fundamental == G_TYPE_INT || fundamental == G_TYPE_UINT || fundamental == G_TYPE_BOOLEAN;
  } else {
    return false;
  }
}

// void pairs with G_TYPE_NONE in both directions: a void handler fails on a signal that expects a
// result, and a handler with a result fails on a signal that takes none.
template <class T>
bool returns(GType type) {
  if constexpr (std::is_void_v<T>) {
    return type == G_TYPE_NONE;
  } else {
    return type != G_TYPE_NONE && carries<T>(type);
  }
}

template <class R, class Instance, class... Rest>
void expect_as_glib_says(const Signal<R (*)(Instance *, Rest...)> &signal, GType instance_type) {
  // Names the signal in each failure below, since every check shares these lines. A failed ASSERT
  // leaves only this helper, so the signals after it are still checked.
  SCOPED_TRACE(signal.name);
  // A class registers its signals when it is initialised, and g_signal_lookup() finds nothing
  // before that. Taking a reference once forces the initialisation, after which the signals stay
  // registered.
  g_type_class_unref(g_type_class_ref(instance_type));
  const guint id = g_signal_lookup(signal.name, instance_type);
  ASSERT_NE(id, 0u) << "no such signal";
  GSignalQuery query;
  g_signal_query(id, &query);
  // The query names the class that defined the signal, which may be an ancestor of the instance
  // type.
  EXPECT_TRUE(g_type_is_a(instance_type, query.itype));
  EXPECT_TRUE(returns<R>(query.return_type)) << g_type_name(query.return_type);
  // The arguments between the instance and the user data.
  using Arguments = std::tuple<Rest...>;
  // Rest includes the user data and n_params does not: for "open" Rest has four types and GLib
  // reports three. This has to be an ASSERT, because the expansion below reads param_types at each
  // of these positions.
  ASSERT_EQ(query.n_params, sizeof...(Rest) - 1);
  // Tuple elements need an index known at compile time, hence the pack instead of a loop. GLib may
  // set a flag bit in a parameter type, and it is masked off because the result would otherwise
  // not be a valid GType. A signal with user data alone gives an empty list.
  const std::vector<bool> fits = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<bool>{carries<std::tuple_element_t<I, Arguments>>(query.param_types[I] & ~G_SIGNAL_TYPE_STATIC_SCOPE)...};
  }(std::make_index_sequence<sizeof...(Rest) - 1>());
  for (std::size_t i = 0; i < fits.size(); ++i) {
    EXPECT_TRUE(fits[i]) << "argument " << i << ": " << g_type_name(query.param_types[i] & ~G_SIGNAL_TYPE_STATIC_SCOPE);
  }
}

TEST(Signals, EachHandlerTypeIsTheOneGlibPassesArgumentsFor) {
  using namespace signals;
  // The list is written by hand, so a signal added to the catalogue is checked only once it has a
  // line here.
  expect_as_glib_says(kActivate, G_TYPE_APPLICATION);
  expect_as_glib_says(kOpen, G_TYPE_APPLICATION);
  expect_as_glib_says(kShutdown, G_TYPE_APPLICATION);
  expect_as_glib_says(kHandleLocalOptions, G_TYPE_APPLICATION);
  expect_as_glib_says(kDestroy, GTK_TYPE_WIDGET);
  expect_as_glib_says(kButtonPressEvent, GTK_TYPE_WIDGET);
  expect_as_glib_says(kMotionNotifyEvent, GTK_TYPE_WIDGET);
  expect_as_glib_says(kDialogResponse, GTK_TYPE_DIALOG);
  expect_as_glib_says(kNativeDialogResponse, GTK_TYPE_NATIVE_DIALOG);
  expect_as_glib_says(kLoadChanged, WEBKIT_TYPE_WEB_VIEW);
  expect_as_glib_says(kLoadFailed, WEBKIT_TYPE_WEB_VIEW);
  expect_as_glib_says(kDecidePolicy, WEBKIT_TYPE_WEB_VIEW);
  expect_as_glib_says(kContextMenu, WEBKIT_TYPE_WEB_VIEW);
  expect_as_glib_says(kWebProcessTerminated, WEBKIT_TYPE_WEB_VIEW);
  expect_as_glib_says(kScriptDialog, WEBKIT_TYPE_WEB_VIEW);
  expect_as_glib_says(kScriptMessageWithReplyReceived, WEBKIT_TYPE_USER_CONTENT_MANAGER);
  expect_as_glib_says(kAutomationStarted, WEBKIT_TYPE_WEB_CONTEXT);
  expect_as_glib_says(kCreateWebView, WEBKIT_TYPE_AUTOMATION_SESSION);
}

// A handler connects only with the signal's exact type and instance.
template <class Handler>
concept ConnectsToContextMenu = requires(WebKitWebView *view, Handler handler) {
  // connect_signal() deduces the handler type from the signal alone, so a function pointer of
  // another type has nothing to convert to. The concept turns that compile error into false, which
  // a static_assert can test.
  connect_signal(view, signals::kContextMenu, handler);
};
template <class Instance>
concept ConnectsToDestroy = requires(Instance *instance, void (*handler)(GtkWidget *, gpointer)) {
  connect_signal(instance, signals::kDestroy, handler);
};
static_assert(ConnectsToContextMenu<gboolean (*)(WebKitWebView *, WebKitContextMenu *, GdkEvent *,
                                                 WebKitHitTestResult *, gpointer)>);
// The handler that read the GdkEvent as the hit-test result.
static_assert(!ConnectsToContextMenu<gboolean (*)(WebKitWebView *, WebKitContextMenu *, WebKitHitTestResult *,
                                                  gpointer)>);
// The arguments are right but the result is missing; WebKit would read a gboolean that the handler
// did not set.
static_assert(!ConnectsToContextMenu<void (*)(WebKitWebView *, WebKitContextMenu *, GdkEvent *,
                                              WebKitHitTestResult *, gpointer)>);
static_assert(ConnectsToDestroy<GtkWidget>);
// GTK's C structs are unrelated types to C++, so a GtkWindow * needs the GTK_WIDGET() cast first.
// A void * is refused as well, since C++ does not convert it implicitly.
static_assert(!ConnectsToDestroy<GtkWindow>);
static_assert(!ConnectsToDestroy<void>);

TEST(Signals, OwnedUserDataIsFreedWithTheConnection) {
  GObject *object = G_OBJECT(g_object_new(G_TYPE_APPLICATION, "application-id", "org.example.SignalsTest", nullptr));
  // Counts destructions instead of setting a flag, so freeing the data twice would show as 2. With
  // copying deleted, no temporary copy can add to the count.
  struct Counted {
    explicit Counted(int *count) : freed(count) {}
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;
    ~Counted() { ++*freed; }
    int *freed;
  };
  int freed = 0;
  // The lambda captures nothing, which lets it convert to the plain function pointer that the
  // signal asks for.
  const gulong id = connect_signal(G_APPLICATION(object), signals::kActivate, [](GApplication *, gpointer) {},
                                   std::make_unique<Counted>(&freed));
  ASSERT_NE(id, 0u);
  EXPECT_EQ(freed, 0);
  g_signal_handler_disconnect(object, id);
  // The object is still alive at this point, so it is the disconnection alone that freed the data.
  EXPECT_EQ(freed, 1);
  g_object_unref(object);
}

}  // namespace
}  // namespace vc::app::shell
