/*
 * Plays the desktop portal on the session bus, so that file dialogs can be tested without a user.
 * The constructor starts a thread that connects, registers the interfaces, claims the portal's
 * name and then runs a main loop, on which calls are answered. A file dialog call is recorded,
 * answered at once with a request handle, and later answered again by a repeated Response signal
 * carrying the paths last given to choose. The test's thread and the loop thread share State, with
 * a mutex over the paths and the recorded requests. The destructor stops the loop and joins the
 * thread before it frees either.
 */
#include "testing/fake_portal.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vc::testing {
namespace {

// Serves both as the object path of the interfaces and as the prefix of the request handles.
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";

// GDBus checks incoming calls against this description before on_call sees them, so on_call can
// unpack arguments without testing their types. A method handled there has to be declared here
// too, or calls to it are refused.
constexpr const char *kInterfaces =
    "<node>"
    "<interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.NetworkMonitor'>"
    "<method name='GetAvailable'><arg type='b' direction='out'/></method>"
    "<method name='GetMetered'><arg type='b' direction='out'/></method>"
    "<method name='GetConnectivity'><arg type='u' direction='out'/></method>"
    "<method name='GetStatus'><arg type='a{sv}' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.ProxyResolver'>"
    "<method name='Lookup'><arg type='s' direction='in'/><arg type='as' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "</node>";

// The object path of a request, as the portal documents it: the caller's
// unique name without its ':' and with '.' as '_', then the caller's token.
std::string request_path(const char *sender, const std::string &token) {
  // For example, sender ":1.42" with token "t7" gives ".../request/1_42/t7". A caller that chose
  // its own token can work out this path before the call returns.
  std::string name = sender != nullptr && sender[0] == ':' ? sender + 1 : (sender != nullptr ? sender : "");
  for (char &c : name) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + name + "/" + token;
}

}  // namespace

struct FakeDesktopPortal::State {
  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  GDBusConnection *connection = nullptr;
  std::thread thread;
  // True only if the bus made this connection the owner of the name. It is written on the loop
  // thread before the constructor's wait ends and not changed afterwards, so running() reads it
  // without the mutex.
  bool owned = false;
  // Guards chosen, requests and tokens, which on_call uses on the loop thread while a test calls
  // choose or requests.
  mutable std::mutex mutex;
  std::vector<std::string> chosen;
  std::vector<Request> requests;
  unsigned tokens = 0;

  // Runs on the loop thread, with the State given at registration as self. Calls to the proxy and
  // network interfaces are answered and return early; what remains is the file chooser, whose two
  // methods differ here only in the recorded name.
  static void on_call(GDBusConnection *connection, const char *sender, const char *, const char *interface,
                      const char *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self) {
    auto *state = static_cast<State *>(self);
    const std::string iface = interface;
    const std::string name = method;
    if (iface == "org.freedesktop.portal.ProxyResolver") {
      const char *direct[] = {"direct://", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", direct));
      return;
    }
    if (iface == "org.freedesktop.portal.NetworkMonitor") {
      // A desktop on a full, unmetered network (connectivity 4: full).
      GVariant *reply = nullptr;
      if (name == "GetAvailable") {
        reply = g_variant_new("(b)", TRUE);
      } else if (name == "GetMetered") {
        reply = g_variant_new("(b)", FALSE);
      } else if (name == "GetConnectivity") {
        reply = g_variant_new("(u)", 4u);
      } else {
        // Only GetStatus is left at this point. It repeats the values of the three single methods,
        // so a change to one of them belongs here as well.
        GVariantBuilder status;
        g_variant_builder_init(&status, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&status, "{sv}", "available", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&status, "{sv}", "metered", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&status, "{sv}", "connectivity", g_variant_new_uint32(4));
        reply = g_variant_new("(@a{sv})", g_variant_builder_end(&status));
      }
      g_dbus_method_invocation_return_value(invocation, reply);
      return;
    }
    const char *parent = nullptr;
    const char *title = nullptr;
    GVariant *options = nullptr;
    // "&s" borrows the strings from parameters, while "@a{sv}" hands over a reference to options
    // that has to be released below.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    Request request;
    request.method = method;
    request.title = title;
    gboolean flag = FALSE;
    // An option that is absent or not a boolean leaves the request's own default in place.
    if (g_variant_lookup(options, "multiple", "b", &flag)) request.multiple = flag;
    if (g_variant_lookup(options, "directory", "b", &flag)) request.directory = flag;
    // Each filter becomes one line of its name and patterns. A filter "Images" with the patterns
    // "*.png" and "*.jpg" is recorded as "Images: *.png *.jpg"; the number that comes with each
    // pattern is dropped.
    if (GVariant *filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"))) {
      GVariantIter iter;
      g_variant_iter_init(&iter, filters);
      const char *name = nullptr;
      GVariantIter *patterns = nullptr;
      while (g_variant_iter_next(&iter, "(&sa(us))", &name, &patterns)) {
        std::string line = std::string(name) + ":";
        guint32 kind = 0;
        const char *pattern = nullptr;
        while (g_variant_iter_next(patterns, "(u&s)", &kind, &pattern)) line += std::string(" ") + pattern;
        // Each round hands out a new iterator for the patterns, which the loop has to free itself.
        g_variant_iter_free(patterns);
        request.filters.push_back(std::move(line));
      }
      g_variant_unref(filters);
    }
    std::string token;
    const char *given = nullptr;
    // Copied into token at once, because given points to data held by options, which is released
    // on the next line.
    if (g_variant_lookup(options, "handle_token", "&s", &given)) token = given;
    g_variant_unref(options);

    std::vector<std::string> chosen;
    {
      // The request is recorded before any reply goes out, so a caller that has its handle can
      // already find the request in requests(). The paths are copied, so a later choose does not
      // alter the answer to this dialog.
      std::lock_guard lock(state->mutex);
      state->requests.push_back(std::move(request));
      chosen = state->chosen;
      // A caller that sent no token gets "fake1", "fake2" and so on, which keeps the handles of
      // its requests apart.
      if (token.empty()) token = "fake" + std::to_string(++state->tokens);
    }
    const std::string handle = request_path(sender, token);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));

    // The user's answer, sent to the caller alone: 0 with the chosen files'
    // URIs, 1 (cancelled) with none. GTK reads "uris" in either case.
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string &path : chosen) {
      // The conversion needs an absolute path and returns null for a relative one. Such a path is
      // left out, but the answer still counts as a choice, since the code depends on chosen and
      // not on the URIs made.
      gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
      if (uri != nullptr) g_variant_builder_add(&uris, "s", uri);
      g_free(uri);
    }
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
    // The response is sent many times, so its floating reference is sunk here; otherwise the first
    // signal would consume it. Answer owns this reference and the one taken on the connection, and
    // gives both back in free.
    auto *answer = new Answer{connection, sender, handle,
                              g_variant_ref_sink(g_variant_new("(u@a{sv})", chosen.empty() ? 1u : 0u,
                                                               g_variant_builder_end(&results))),
                              0};
    g_object_ref(connection);
    GSource *timer = g_timeout_source_new(kAnswerEveryMs);
    g_source_set_callback(timer, &Answer::send, answer, &Answer::free);
    // Attached to the loop thread's own context. A plain g_timeout_add would use the global
    // default context, which this thread does not run.
    g_source_attach(timer, g_main_context_get_thread_default());
    g_source_unref(timer);
  }

  // GTK 3 subscribes to a request's answer only once the call has returned
  // (on its main loop), and an answer sent before that is lost. So the
  // answer is sent a little later and again a few times: the caller takes
  // the first one it sees and ignores the rest.
  static constexpr guint kAnswerEveryMs = 150;
  // With 150 ms between them, 40 signals cover about six seconds. A caller that subscribes later
  // than that gets no answer.
  static constexpr int kAnswerTimes = 40;
  struct Answer {
    GDBusConnection *connection;
    std::string caller;
    std::string handle;
    GVariant *response;
    int sent;
    static gboolean send(gpointer data) {
      auto *a = static_cast<Answer *>(data);
      g_dbus_connection_emit_signal(a->connection, a->caller.c_str(), a->handle.c_str(),
                                    "org.freedesktop.portal.Request", "Response", a->response, nullptr);
      // Counts the signal just sent, so the 40th returns G_SOURCE_REMOVE, which also makes GLib
      // call free.
      return ++a->sent < kAnswerTimes ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    // Called by GLib when the timer is destroyed, whether it has run out or its context goes away
    // first.
    static void free(gpointer data) {
      auto *a = static_cast<Answer *>(data);
      g_variant_unref(a->response);
      g_object_unref(a->connection);
      delete a;
    }
  };

  static GVariant *on_property(GDBusConnection *, const char *, const char *, const char *interface,
                               const char *property, GError **error, gpointer) {
    if (std::string(property) == "version") {
      const std::string iface = interface;
      return g_variant_new_uint32(iface == "org.freedesktop.portal.ProxyResolver" ? 1u : 3u);
    }
    // A getter that returns null has to set the error, which GDBus passes on to the caller.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
  }
};

// Returns once the thread has tried to connect and claim the name. Failure is not thrown; it shows
// as running() being false.
FakeDesktopPortal::FakeDesktopPortal() : state_(std::make_unique<State>()) {
  const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without a session bus no thread, context or loop is made, and the destructor copes with all
  // three missing.
  if (address == nullptr) return;
  State &s = *state_;
  s.context = g_main_context_new();
  s.loop = g_main_loop_new(s.context, FALSE);
  std::mutex m;
  std::condition_variable ready;
  bool started = false;
  s.thread = std::thread([&s, &m, &ready, &started, address = std::string(address)] {
    // GDBus delivers calls to the context that is the thread's default at registration, so this
    // has to come before the objects are registered.
    g_main_context_push_thread_default(s.context);
    // A connection of its own and not the process-wide shared one, so closing it at the end does
    // not cut off other users of the bus in the same process.
    s.connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (s.connection != nullptr) {
      GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
      static const GDBusInterfaceVTable vtable = {&State::on_call, &State::on_property, nullptr, {}};
      // All interfaces go on one path with State as their user data. They are registered before
      // the name is claimed, so a caller that finds the name also finds the interfaces.
      for (GDBusInterfaceInfo **i = info->interfaces; *i != nullptr; ++i) {
        g_dbus_connection_register_object(s.connection, kPortalPath, *i, &vtable, &s, nullptr, nullptr);
      }
      g_dbus_node_info_unref(info);
      // Flags 4: fail at once when the name has another owner.
      GVariant *r = g_dbus_connection_call_sync(s.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r != nullptr) {
        guint32 code = 0;
        g_variant_get(r, "(u)", &code);
        // Code 1 means primary owner. Any other code, or a failed call, leaves owned false.
        s.owned = code == 1;
        g_variant_unref(r);
      }
    }
    {
      std::lock_guard lock(m);
      started = true;
    }
    ready.notify_one();
    // Runs even if the connection failed, so the destructor has a loop to quit and a thread to
    // join in either case.
    g_main_loop_run(s.loop);
    if (s.connection != nullptr) {
      // Closing the connection also gives up the name, so a later instance can claim it.
      g_dbus_connection_close_sync(s.connection, nullptr, nullptr);
      g_object_unref(s.connection);
    }
    g_main_context_pop_thread_default(s.context);
  });
  std::unique_lock lock(m);
  ready.wait(lock, [&] { return started; });
}

FakeDesktopPortal::~FakeDesktopPortal() {
  State &s = *state_;
  if (s.thread.joinable()) {
    // Quit from inside the loop, which may not be running yet.
    g_main_context_invoke(
        s.context,
        [](gpointer loop) {
          // Runs as a source of the context, so only after the loop has started. A direct quit
          // before g_main_loop_run would be lost, and the join would wait forever.
          g_main_loop_quit(static_cast<GMainLoop *>(loop));
          return G_SOURCE_REMOVE;
        },
        s.loop);
    // The thread uses the loop and the context until it ends, so both are released only after
    // this.
    s.thread.join();
  }
  if (s.loop != nullptr) g_main_loop_unref(s.loop);
  // Drops the last reference held here; answer timers still pending are destroyed with the context
  // and free their Answer.
  if (s.context != nullptr) g_main_context_unref(s.context);
}

bool FakeDesktopPortal::running() const { return state_->owned; }

// Applies to dialogs opened from now on and stays in force until the next call. An empty list,
// which is also the initial state, makes the dialog answer as cancelled.
void FakeDesktopPortal::choose(std::vector<std::string> paths) {
  std::lock_guard lock(state_->mutex);
  state_->chosen = std::move(paths);
}

std::vector<FakeDesktopPortal::Request> FakeDesktopPortal::requests() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy made under the lock, because the loop thread may append at any time.
  return state_->requests;
}

}  // namespace vc::testing
