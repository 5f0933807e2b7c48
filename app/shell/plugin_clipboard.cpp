// The "clipboard-manager" plugin: text on the system clipboard.
//
// Commands and their arguments:
//   read_text {}        -> the clipboard's text, or null when it holds none
//   write_text {text}   -> null; the text stays available after the program
//                          ends when a clipboard manager runs
#include <gtk/gtk.h>

#include <memory>

#include "app/args.h"
#include "app/dispatcher.h"
#include "app/shell/plugins.h"

namespace vc::app::shell {
namespace {

void on_text(GtkClipboard *, const gchar *text, gpointer data) {
  std::unique_ptr<Invoke> inv(static_cast<Invoke *>(data));
  inv->reply.resolve(text != nullptr ? OrderedJson(std::string(text)) : OrderedJson());
}

void clipboard_plugin(const std::string &command, Invoke &inv) {
  if (command != "read_text" && command != "write_text") {
    return reply_unknown_plugin_command("clipboard-manager", command, inv);
  }
  GdkDisplay *display = gdk_display_get_default();
  if (display == nullptr) return inv.reply.reject("The clipboard needs a display");
  GtkClipboard *clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (command == "read_text") {
    gtk_clipboard_request_text(clipboard, on_text, new Invoke(std::move(inv)));
    return;
  }
  const Args args(inv);
  VC_ARG(const std::string text, inv, args.string("text"));
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Handed to a clipboard manager when the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  inv.reply.resolve(OrderedJson());
}

}  // namespace

void install_clipboard_plugin() { install_plugin("clipboard-manager", clipboard_plugin); }

}  // namespace vc::app::shell
