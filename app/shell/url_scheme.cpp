/*
 * Makes the running program the desktop's handler for its link schemes, and recognises such links
 * when they arrive as text. Registration first writes a desktop entry that starts the executable,
 * then names that entry in mimeapps.list for each scheme, so the list does not point to an entry
 * that could not be written. The schemes come from the configuration behind app_context(), which
 * init_windows() must have set before. our_link() takes the schemes as an argument and touches
 * neither files nor shared state.
 */
#include "app/shell/url_scheme.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/shell/gobject_ptr.h"
#include "app/shell/windows.h"
#include "base/text.h"

namespace vc::app::shell {
namespace {

// Quotes an argument for the Exec key: inside double quotes, the characters
// " ` $ \ are escaped with a backslash, and % is doubled.
std::string quote_exec_arg(const std::string &arg) {
  // Works on one character at a time, so an added backslash is not escaped again. For example,
  // /opt/50% a becomes "/opt/50%% a" with the quotes included.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A literal percent sign is written twice: "%u" and the like are field
    // codes.
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

Status error_from(const GErrorPtr &error) { return Error{error.code(), error.message()}; }

}  // namespace

std::string current_executable() {
  // With an error code the call does not throw for a link that cannot be read; callers get an
  // empty string instead.
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

Result<std::string> our_link(const std::string &text, const std::vector<std::string> &schemes) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return Error::invalid_argument("");
  std::string scheme = text.substr(0, colon);
  // ASCII folding does not depend on the user's locale. The comparison below ignores case as well,
  // because a configured scheme may itself contain capitals.
  for (char &c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  bool ours = false;
  for (const auto &s : schemes) ours = ours || g_ascii_strcasecmp(s.c_str(), scheme.c_str()) == 0;
  if (!ours) return Error::invalid_argument("");
  // Tested only after the scheme has matched, so a file name in another encoding is passed over
  // without a message. A link must be valid text because on_open() puts it into JSON.
  if (!is_valid_utf8(text)) {
    return Error::invalid_argument("a " + scheme + ": link that is not UTF-8 text was ignored");
  }
  // For "VELLUMCRAFT:x" the colon is at index 11, so the result is the lowered scheme followed by
  // ":x".
  return scheme + text.substr(colon);
}

std::vector<std::string> configured_schemes() {
  std::vector<std::string> out;
  const OrderedJson &plugins = app_context().config.plugins;
  if (!plugins.contains("deep-link")) return out;
  // A missing "desktop" gives a null value, which take() skips because it is not an object, so the
  // list stays empty.
  const OrderedJson &desktop = plugins["deep-link"].value("desktop", OrderedJson());
  auto take = [&](const OrderedJson &entry) {
    if (!entry.is_object() || !entry.contains("schemes")) return;
    for (const auto &s : entry["schemes"]) {
      if (s.is_string()) out.push_back(s.get<std::string>());
    }
  };
  if (desktop.is_array()) {
    for (const auto &entry : desktop) take(entry);
  } else {
    take(desktop);
  }
  return out;
}

Status register_url_schemes(const std::vector<std::string> &schemes, const std::string &executable) {
  if (schemes.empty()) return {};
  const std::filesystem::path apps = std::filesystem::path(g_get_user_data_dir()) / "applications";
  // A folder that already exists counts as success. errno is read straight after the call, before
  // another call can change it.
  if (g_mkdir_with_parents(apps.c_str(), 0755) != 0) return Error::from_errno(errno, os_error_text(errno));

  std::string mime;
  // Each item of the list ends with a semicolon, the last one too: schemes a and b give
  // "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto &s : schemes) mime += "x-scheme-handler/" + s + ";";
  const GKeyFilePtr entry(g_key_file_new());
  const char *group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME, "vellumcraft");
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC,
                        (quote_exec_arg(executable) + " %u").c_str());
  // TryExec is a plain path, with neither the quoting nor the field code of Exec.
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, executable.c_str());
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime.c_str());
  g_key_file_set_boolean(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  g_key_file_set_boolean(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  GErrorPtr error;
  const std::string entry_path = (apps / kDesktopId).string();
  if (!g_key_file_save_to_file(entry.get(), entry_path.c_str(), error.out())) return error_from(error);

  // Default handler: one line per scheme in [Default Applications] of
  // mimeapps.list; every other entry of the file stays as it was.
  const std::filesystem::path config = g_get_user_config_dir();
  if (g_mkdir_with_parents(config.c_str(), 0700) != 0) return Error::from_errno(errno, os_error_text(errno));
  const std::string list_path = (config / "mimeapps.list").string();
  const GKeyFilePtr list(g_key_file_new());
  if (!g_key_file_load_from_file(list.get(), list_path.c_str(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 error.out())) {
    // A missing list is normal and starts out empty. On any other error the function must return
    // before the save below, which would replace the user's unread entries with ours alone.
    const bool missing = g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT);
    if (!missing) return error_from(error);
  }
  for (const auto &s : schemes) {
    const std::string type = "x-scheme-handler/" + s;
    g_key_file_set_string(list.get(), "Default Applications", type.c_str(), kDesktopId);
    // Keep it first among the added associations too.
    gsize n = 0;
    const GStrvPtr added(g_key_file_get_string_list(list.get(), "Added Associations", type.c_str(), &n, nullptr));
    // The items point into the strings of `added`, which has to live until the list is set. With
    // a.desktop, our entry and b.desktop stored, the new order is ours, a, b; a second run gives
    // the same list, so repeated starts add no duplicates. Without a stored list n stays 0 and
    // ours is the one item.
    std::vector<const char *> items{kDesktopId};
    for (gsize i = 0; i < n; ++i) {
      if (g_strcmp0(added.get()[i], kDesktopId) != 0) items.push_back(added.get()[i]);
    }
    g_key_file_set_string_list(list.get(), "Added Associations", type.c_str(), items.data(), items.size());
  }
  if (!g_key_file_save_to_file(list.get(), list_path.c_str(), error.out())) return error_from(error);
  return {};
}

}  // namespace vc::app::shell
