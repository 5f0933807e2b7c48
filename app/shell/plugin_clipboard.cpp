// The "clipboard-manager" plugin: text on the system clipboard.
//
// Commands and their arguments:
//   read_text {}        -> the clipboard's text, or null when it holds none
//   write_text {text}   -> null; the text stays available after the program
//                          ends when a clipboard manager runs
#include <gtk/gtk.h>

#include <memory>

#include "app/args.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/plugins.h"
#include "tools/screen_capture.h"

namespace vc::app::shell {
namespace {

void on_text(GtkClipboard *, const gchar *text, gpointer data) {
  const auto inv = take_user_data<Invoke>(data);
  inv->reply.resolve(text != nullptr ? OrderedJson(std::string(text)) : OrderedJson());
}

// The display's clipboard, or nullptr after replying that there is none.
GtkClipboard *clipboard_of(Invoke &inv) {
  GdkDisplay *display = gdk_display_get_default();
  if (display == nullptr) {
    inv.reply.reject("The clipboard needs a display");
    return nullptr;
  }
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

void read_text(Invoke &inv) {
  GtkClipboard *clipboard = clipboard_of(inv);
  if (clipboard == nullptr) return;
  gtk_clipboard_request_text(clipboard, on_text, give_user_data(std::make_unique<Invoke>(std::move(inv))));
}

void write_text(Invoke &inv) {
  GtkClipboard *clipboard = clipboard_of(inv);
  if (clipboard == nullptr) return;
  const Args args(inv);
  VC_ARG(const std::string text, inv, args.string("text"));
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Handed to a clipboard manager when the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  inv.reply.resolve(OrderedJson());
}

constexpr PluginCommand kCommands[] = {
    {"read_text", read_text},
    {"write_text", write_text},
    {"read_image", not_provided},
    {"write_image", not_provided},
    {"write_html", not_provided},
    {"clear", not_provided},
};

}  // namespace

std::span<const PluginCommand> clipboard_commands() { return kCommands; }

Status write_clipboard_image(const tools::CapturedImage &image) {
  GdkDisplay *display = gdk_display_get_default();
  if (display == nullptr) return Error::unavailable("The clipboard needs a display");
  if (image.width == 0 || image.height == 0 || image.width > G_MAXINT / 4 || image.height > G_MAXINT ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return Error::invalid_argument("Invalid image dimensions");
  }
  GBytes *bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf *pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  if (pixbuf == nullptr) return Error::resource_exhausted("The image could not be prepared for the clipboard");
  GtkClipboard *clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_image(clipboard, pixbuf);
  // Handed to a clipboard manager when the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  g_object_unref(pixbuf);
  return {};
}

}  // namespace vc::app::shell
