// POSIX path text operations of the "path" module. They work on the text
// only: nothing here looks at the file system, except that resolve() starts
// from the working directory when no absolute path is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vc::app::shell {

// "a//b/./c/../d/" -> "a/b/d/"; "" -> "."; ".." segments above the root of an
// absolute path are dropped, those of a relative path are kept.
std::string path_normalize(std::string_view path);
// Joins the non-empty parts with "/" and normalizes; no parts -> ".".
std::string path_join(const std::vector<std::string> &parts);
// Works from the last part back to the first absolute one (the working
// directory when there is none) and normalizes; no trailing slash except "/".
std::string path_resolve(const std::vector<std::string> &parts, std::string_view cwd);
// "/a/b/" -> "/a"; "a" -> "."; "/" -> "/".
std::string path_dirname(std::string_view path);
// The last segment without trailing slashes; `ext` is cut off its end when it
// matches and is not the whole segment.
std::string path_basename(std::string_view path, std::string_view ext = {});
// ".md" of "notes.md"; "" for ".bashrc", "..", "name"; "." for "name.".
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// The folder of a directory kind ("appData", "download", ...), from the XDG
// base and user directories; a failure names an unknown kind or a folder
// that is not set up on this system.
Result<std::string> resolve_directory(std::string_view kind);

}  // namespace vc::app::shell
