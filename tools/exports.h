// Exports saved into the Downloads folder, and showing files and folders in
// the user's file manager.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vc::tools {

// The largest export, in decoded bytes.
inline constexpr std::size_t kExportSizeLimit = 125829120;

// Shows a path in the file manager. With `select`, the folder that holds it
// opens with the entry selected (org.freedesktop.FileManager1.ShowItems);
// without, the folder itself opens (ShowFolders). When no file manager
// answers on the session bus, the folder (with `select`, the parent) opens
// with the default handler. Fails with "Failed to spawn explorer: " and the
// reason when neither works.
Status reveal_in_explorer(const std::string &path, bool select);

// Decodes the Base64 payload, checks the size limit and writes a new file
// in the Downloads folder; returns its full path.
Result<std::string> save_export_to_downloads(std::string_view filename, std::string_view bytes_base64);
// Opens the Downloads folder (which must exist) in the file manager.
Status open_downloads_folder();
// Shows a path: a folder opens, a file is selected in its folder, a missing
// entry opens its parent folder when that exists.
Status open_path_parent(std::string_view path);

}  // namespace vc::tools
