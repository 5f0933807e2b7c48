// The "dialog" plugin: native dialogs, modal to the calling window.
//
// Commands and their arguments (every one optional unless marked):
//   message {message*, title, kind, okLabel}              -> null
//   ask {message*, title, kind, okLabel, cancelLabel}     -> true for Yes
//   confirm {message*, title, kind, okLabel, cancelLabel} -> true for OK
//       kind: "info" (default), "warning" or "error". ask shows Yes/No and
//       confirm OK/Cancel unless the labels are given. Closing the dialog
//       answers false.
//   open {title, defaultPath, directory, multiple, filters}
//       -> the chosen path; with multiple: an array of paths; null when the
//          user cancels. directory: choose folders instead of files.
//   save {title, defaultPath, filters}
//       -> the chosen path, or null when the user cancels. Replacing an
//          existing file is confirmed first.
//   filters: [{name, extensions: ["md", "txt"]}], matched without regard to
//   case. defaultPath: a folder to start in, or a file path whose folder is
//   the start and whose name is the suggested name.
#include "app/shell/plugin_dialog.h"

#include <gtk/gtk.h>

#include <memory>

#include "app/args.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/plugins.h"
#include "app/shell/signals.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

GtkWindow *parent_of(const Invoke &inv) {
  ShellWindow *win = find_window(inv.window_label);
  return win != nullptr ? win->window : nullptr;
}

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

Result<Filter> read_filter(const Json &v) {
  if (!v.is_object()) return Error::invalid_argument(invalid_type(v, "a filter {name, extensions}"));
  Filter f;
  if (v.contains("name")) {
    VC_TRY(f.name, read_string(v["name"]));
  }
  if (!v.contains("extensions") || !v["extensions"].is_array()) {
    return Error::invalid_argument(invalid_type(v.value("extensions", Json()), "a sequence of extensions"));
  }
  for (const Json &e : v["extensions"]) {
    VC_TRY(std::string ext, read_string(e));
    f.extensions.push_back(std::move(ext));
  }
  return f;
}

// "*.md" that also matches "*.MD": each letter as a [xX] class, other glob
// characters escaped.
std::string caseless_pattern(const std::string &extension) {
  std::string out = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else if (c == '*' && extension == "*") {
      out += '*';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// ---- message, ask, confirm

enum class MessageKind { Message, Ask, Confirm };

struct MessageRequest {
  ReplyChannel reply;
  MessageKind kind;
};

void on_message_response(GtkDialog *dialog, gint response, gpointer data) {
  auto *req = static_cast<MessageRequest *>(data);
  if (req->kind == MessageKind::Message) {
    req->reply.resolve(OrderedJson());
  } else {
    req->reply.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(MessageKind kind, Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string message, inv, args.string("message"));
  VC_ARG(const auto title, inv, args.optional_string("title"));
  VC_ARG(const auto level, inv, args.optional_string("kind"));
  VC_ARG(const auto ok_label, inv, args.optional_string("okLabel"));
  VC_ARG(const auto cancel_label, inv, args.optional_string("cancelLabel"));
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (level && *level == "warning") {
    type = GTK_MESSAGE_WARNING;
  } else if (level && *level == "error") {
    type = GTK_MESSAGE_ERROR;
  } else if (level && *level != "info") {
    return inv.reply.reject(args.error("kind", "expected \"info\", \"warning\" or \"error\"").message);
  }
  if (kind == MessageKind::Ask && type == GTK_MESSAGE_INFO) type = GTK_MESSAGE_QUESTION;

  GtkWindow *parent = parent_of(inv);
  GtkWidget *dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", message.c_str());
  GtkDialog *d = GTK_DIALOG(dialog);
  const bool two = kind != MessageKind::Message;
  if (two) {
    const char *no = kind == MessageKind::Ask ? "_No" : "_Cancel";
    gtk_dialog_add_button(d, cancel_label ? cancel_label->c_str() : no,
                          kind == MessageKind::Ask ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL);
  }
  const char *yes = kind == MessageKind::Ask ? "_Yes" : "_OK";
  gtk_dialog_add_button(d, ok_label ? ok_label->c_str() : yes,
                        kind == MessageKind::Ask ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(d, kind == MessageKind::Ask ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  const char *window_title = parent != nullptr ? gtk_window_get_title(parent) : nullptr;
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : window_title ? window_title : "");

  // The request lives as long as the dialog; a dialog destroyed with its
  // window answers as closed.
  auto req = std::make_unique<MessageRequest>(MessageRequest{std::move(inv.reply), kind});
  connect_signal(GTK_DIALOG(dialog), signals::kDialogResponse, on_message_response, req.get());
  connect_signal(
      dialog, signals::kDestroy,
      [](GtkWidget *, gpointer data) {
        auto *r = static_cast<MessageRequest *>(data);
        if (r->kind == MessageKind::Message) {
          r->reply.resolve(OrderedJson());
        } else {
          r->reply.resolve(false);
        }
      },
      std::move(req));
  gtk_widget_show(dialog);
}

// ---- open, save

struct FileRequest {
  ReplyChannel reply;
  bool multiple = false;
};

// The request is freed with the dialog, which this answer lets go of.
void on_file_response(GtkNativeDialog *native, gint response, gpointer data) {
  const auto dialog = adopt_object(native);
  auto *req = static_cast<FileRequest *>(data);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(native);
  if (response != GTK_RESPONSE_ACCEPT) {
    req->reply.resolve(OrderedJson());
  } else if (req->multiple) {
    OrderedJson paths = OrderedJson::array();
    const GStringListPtr files(gtk_file_chooser_get_filenames(chooser));
    for (GSList *f = files.get(); f != nullptr; f = f->next) paths.push_back(static_cast<const char *>(f->data));
    req->reply.resolve(paths);
  } else {
    const GCharPtr file(gtk_file_chooser_get_filename(chooser));
    req->reply.resolve(file != nullptr ? OrderedJson(std::string(file.get())) : OrderedJson());
  }
}

void apply_default_path(GtkFileChooser *chooser, const std::string &path, bool save) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const GCharPtr dir(g_path_get_dirname(path.c_str()));
  const GCharPtr name(g_path_get_basename(path.c_str()));
  if (g_path_is_absolute(path.c_str()) && g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, dir.get());
  }
  if (save) {
    gtk_file_chooser_set_current_name(chooser, name.get());
  } else if (g_path_is_absolute(path.c_str()) && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

void show_file_dialog(bool save, Invoke &inv) {
  const Args args(inv);
  VC_ARG(const auto title, inv, args.optional_string("title"));
  VC_ARG(const auto default_path, inv, args.optional_string("defaultPath"));
  VC_ARG(const auto filters, inv, args.optional_list<Filter>("filters", read_filter));
  bool directory = false, multiple = false;
  if (!save) {
    VC_ARG(const auto dir_flag, inv, args.optional_record<bool>("directory", read_bool));
    VC_ARG(const auto multi_flag, inv, args.optional_record<bool>("multiple", read_bool));
    directory = dir_flag.value_or(false);
    multiple = multi_flag.value_or(false);
  }
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char *fallback_title = save ? "Save File" : directory ? "Select Folder" : "Open File";
  auto native = adopt_object(gtk_file_chooser_native_new(title ? title->c_str() : fallback_title, parent_of(inv),
                                                         action, save ? "_Save" : "_Open", "_Cancel"));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native.get()), TRUE);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(native.get());
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (filters && !directory) {
    for (const Filter &f : *filters) {
      GtkFileFilter *filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string &ext : f.extensions) gtk_file_filter_add_pattern(filter, caseless_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  if (default_path) apply_default_path(chooser, *default_path, save);
  connect_signal(GTK_NATIVE_DIALOG(native.get()), signals::kNativeDialogResponse, on_file_response,
                std::make_unique<FileRequest>(FileRequest{std::move(inv.reply), multiple}));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native.get()));
  // The dialog stays until it answers; on_file_response drops this reference.
  static_cast<void>(native.release());
}

constexpr PluginCommand kCommands[] = {
    {"ask", [](Invoke &inv) { show_message(MessageKind::Ask, inv); }},
    {"confirm", [](Invoke &inv) { show_message(MessageKind::Confirm, inv); }},
    {"message", [](Invoke &inv) { show_message(MessageKind::Message, inv); }},
    {"open", [](Invoke &inv) { show_file_dialog(false, inv); }},
    {"save", [](Invoke &inv) { show_file_dialog(true, inv); }},
};

// ---- the page's alert() and confirm()

// The page's dialog, closed once: by the answer, or else when the native
// dialog goes away.
struct PageDialog {
  ScriptDialogPtr script;

  void close() {
    if (!script) return;
    webkit_script_dialog_close(script.get());
    script.reset();
  }
};

void on_page_dialog_response(GtkDialog *dialog, gint response, gpointer data) {
  auto *pd = static_cast<PageDialog *>(data);
  if (pd->script && webkit_script_dialog_get_dialog_type(pd->script.get()) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(pd->script.get(), response == GTK_RESPONSE_OK);
  }
  pd->close();
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView *view, WebKitScriptDialog *script, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow *parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget *dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                             webkit_script_dialog_get_message(script));
  const char *title = parent != nullptr ? gtk_window_get_title(parent) : nullptr;
  gtk_window_set_title(GTK_WINDOW(dialog), title != nullptr ? title : "");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The page waits until the dialog is closed; a dialog destroyed with its
  // window answers as cancelled.
  auto pd = std::make_unique<PageDialog>(PageDialog{ScriptDialogPtr(webkit_script_dialog_ref(script))});
  connect_signal(GTK_DIALOG(dialog), signals::kDialogResponse, on_page_dialog_response, pd.get());
  connect_signal(dialog, signals::kDestroy, [](GtkWidget *, gpointer data) { static_cast<PageDialog *>(data)->close(); },
                 std::move(pd));
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

void connect_page_dialogs(WebKitWebView *view) {
  connect_signal(view, signals::kScriptDialog, on_script_dialog);
}

std::span<const PluginCommand> dialog_commands() { return kCommands; }

}  // namespace vc::app::shell
