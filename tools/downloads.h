// Files saved for the user land in the Downloads folder under a cleaned name
// that never replaces what is there. Shared by the exports and the screen
// capture.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vc::tools {

// The messages of saving into the Downloads folder.
inline constexpr std::string_view kResolveDownloadsFailed = "Failed to resolve downloads folder: ";
inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kCreateDownloadsFailed = "Failed to create downloads folder: ";

// The user's Downloads folder, looked up anew at every call: the XDG
// download directory of user-dirs.dirs, else "$HOME/Downloads" (as
// xdg-user-dirs does). Fails with "unknown path" when there is no home.
Result<std::string> resolve_downloads_folder();

// The requested name made into one plain file name: white space trimmed at
// both ends, the characters " * / : < > ? \ | and control characters each
// replaced by "_", dots and then white space trimmed at both ends;
// "export.bin" when nothing is left. Never a path: it holds no "/" and is
// never "." or "..".
std::string clean_file_name(std::string_view requested);

// The name's n-th numbered variant: "report (2).json", "README (3)".
std::string numbered_file_name(std::string_view name, int n);

// The full path at which a new file for `requested` would be written in
// `folder`: the cleaned name, else its first numbered variant (2 to 9999)
// at which nothing exists (a dangling symbolic link counts as something).
// Only reads attributes; when all are taken, the last variant (which the
// exclusive creation below then refuses).
std::string sanitize_file_name(const std::string &folder, std::string_view requested);

// Creates a new file in `folder` for `requested` and writes `bytes`. The
// file is made with O_CREAT|O_EXCL|O_NOFOLLOW relative to the folder itself,
// trying the cleaned name and then its numbered variants in order, so a name
// that another file takes meanwhile moves on to the next free one and a
// symbolic link planted under a name is never followed. Returns the full
// path; the failure is the system's error text alone (callers add their
// prefix). A partly written file stays.
Result<std::string> write_new_file(const std::string &folder, std::string_view requested, std::string_view bytes);

// The whole save into the Downloads folder: resolve it, create it with its
// parents when missing, then write_new_file. Failures are "Failed to resolve
// downloads folder: unknown path", "Failed to create downloads folder: " and
// the system text, or `write_failure_prefix` and the system text.
Result<std::string> save_to_downloads(std::string_view requested, std::string_view bytes,
                                      std::string_view write_failure_prefix);

}  // namespace vc::tools
