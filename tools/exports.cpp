/*
 * Saves decoded exports into the Downloads folder and shows files and folders on the desktop. Both
 * folder-opening functions end in reveal_in_explorer, which makes a file: URI of the path, asks
 * the file manager over D-Bus and falls back to the handler GIO knows for the URI. They call stat
 * first, so a path that does not exist is dealt with before a URI is built. The bus calls are
 * synchronous and hold up the caller while they run.
 */
#include "tools/exports.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <gio/gio.h>

#include "base/base64.h"
#include "base/text.h"
#include "tools/downloads.h"

namespace vc::tools {
namespace {

constexpr std::string_view kSpawnFailed = "Failed to spawn explorer: ";
constexpr const char *kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char *kFileManagerPath = "/org/freedesktop/FileManager1";
// A file manager that is started on demand by the bus may take a moment.
constexpr int kFileManagerTimeoutMs = 5000;

// unique_ptr runs its deleter only on a non-null pointer, so an ErrorPtr made from an unset GError
// is fine, although g_error_free itself takes no null.
struct GErrorFree {
  void operator()(GError *e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct GFree {
  void operator()(char *p) const { g_free(p); }
};
using CharPtr = std::unique_ptr<char, GFree>;

bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The file: URI of a path, made absolute against the working directory.
std::string file_uri(const std::string &path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // If this leaves a relative path, g_filename_to_uri refuses it and the caller gets the empty
  // string that reveal_in_explorer reports.
  if (ec) absolute = path;
  CharPtr uri(g_filename_to_uri(absolute.lexically_normal().c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// Asks the file manager on the session bus to show the URI; false when no
// file manager answers (no bus, no owner of the name, an error reply).
bool ask_file_manager(const char *method, const std::string &uri) {
  GError *raw = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (bus == nullptr) return false;
  // The "^as" format reads a null-terminated array, hence the closing nullptr.
  const char *uris[] = {uri.c_str(), nullptr};
  raw = nullptr;
  // The call consumes the floating variant from g_variant_new, so only the reply has to be
  // released here.
  GVariant *reply = g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath, kFileManagerName, method,
                                                g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kFileManagerTimeoutMs, nullptr, &raw);
  error.reset(raw);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

Status open_with_default_handler(const std::string &uri) {
  GError *raw = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  ErrorPtr error(raw);
  if (launched) return {};
  return Error::unavailable(std::string(kSpawnFailed) + (error ? error->message : "no handler for folders"));
}

}  // namespace

Status reveal_in_explorer(const std::string &path, bool select) {
  const std::string uri = file_uri(path);
  if (uri.empty()) return Error::invalid_argument(std::string(kSpawnFailed) + "the path cannot be made into a URI");
  if (ask_file_manager(select ? "ShowItems" : "ShowFolders", uri)) return {};
  if (!select) return open_with_default_handler(uri);
  // The URI of a file would start the program for its type, so the fallback opens the folder
  // around it. A bare name such as "a.txt" has an empty parent, which stands for the working
  // directory.
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return open_with_default_handler(file_uri(parent.empty() ? "." : parent));
}

Result<std::string> save_export_to_downloads(std::string_view filename, std::string_view bytes_base64) {
  auto bytes = base64_decode(trim_unicode(bytes_base64));
  if (!bytes.ok()) return Error::invalid_argument("Invalid base64 payload: " + bytes.error());
  // The limit applies to the decoded size, so the payload is decoded in memory before it can be
  // refused.
  if (bytes->size() > kExportSizeLimit) {
    return Error::resource_exhausted("Export too large (" + std::to_string(bytes->size()) + " bytes). Limit is " +
                                     std::to_string(kExportSizeLimit) + " bytes.");
  }
  return save_to_downloads(filename, *bytes, "Failed to write export: ");
}

Status open_downloads_folder() {
  auto folder = resolve_downloads_folder();
  if (!folder.ok()) return folder.failure().with_message(std::string(kResolveDownloadsFailed) + folder.error());
  if (!exists(*folder)) return Error::not_found("Downloads folder path does not exist");
  auto shown = reveal_in_explorer(*folder, false);
  if (!shown.ok()) return shown.failure().with_message("Failed to open downloads folder: " + shown.error());
  return {};
}

Status open_path_parent(std::string_view requested) {
  const std::string path(trim_unicode(requested));
  if (path.empty()) return Error::invalid_argument("Path is empty");
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return reveal_in_explorer(path, !S_ISDIR(st.st_mode));
  // Only the direct parent is tried: for "/a/b/c" with "/a/b" missing too, the answer is not_found
  // even if "/a" exists.
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty() && exists(parent)) return reveal_in_explorer(parent, false);
  return Error::not_found("Folder could not be opened");
}

}  // namespace vc::tools
