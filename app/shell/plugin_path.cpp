// The "path" module: folders of the system and POSIX path text operations.
//
// Commands and their arguments (all paths are strings):
//   resolve_directory {directory, path?}  directory is one of appData,
//                                         appLocalData, appConfig, appCache,
//                                         appLog, home, desktop, document,
//                                         download, picture, video, audio,
//                                         temp, resource; `path` is joined to
//                                         it. Resolves the folder's path.
//   resolve {paths: [..]}                 absolute, normalized path
//   normalize {path}
//   join {paths: [..]}
//   dirname {path}
//   extname {path}                        "" when there is no extension
//   basename {path, ext?}
//   is_absolute {path}                    boolean
#include "app/shell/plugin_path.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>

#include "app/args.h"
#include "app/shell/plugins.h"
#include "app/shell/url_scheme.h"
#include "config/settings.h"

namespace vc::app::shell {
namespace {

// The returned views point into the text behind `path`, which must outlive them. Empty segments
// are skipped, so "a//b/" gives "a" and "b".
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t slash = path.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > i) out.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// The normalized segments of `path`, without leading or trailing slash.
std::string normalize_segments(std::string_view path, bool absolute) {
  std::vector<std::string_view> stack;
  for (std::string_view seg : split_segments(path)) {
    if (seg == ".") continue;
    if (seg == "..") {
      // A ".." removes the real segment before it. With none to remove, a relative path keeps it,
      // since it climbs above an unknown start, and an absolute path drops it, since nothing lies
      // above the root. So "../../x/.." leaves "../..", and "/../x" leaves "x".
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!absolute) {
        stack.push_back(seg);
      }
      continue;
    }
    stack.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : stack) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

// Stops at one character so that the root stays "/": "///" becomes "/", not an empty text.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string user_dir(GUserDirectory which) {
  // GLib returns null for a folder that is not configured, and a std::string must not be built
  // from null. The empty string stands for that case and resolve_directory turns it into an error.
  const char *dir = g_get_user_special_dir(which);
  return dir != nullptr ? std::string(dir) : std::string();
}

std::string app_dir(const char *base) {
  return (std::filesystem::path(base) / config::build_settings().app_identifier).string();
}

}  // namespace

std::string path_normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::string body = normalize_segments(path, absolute);
  // A relative path that cancels out still needs a name, so "a/.." becomes "." and "./" stays
  // "./". For the root the body stays empty, and the check below then adds no second slash.
  if (body.empty() && !absolute) body = ".";
  if (!body.empty() && trailing) body += '/';
  return absolute ? "/" + body : body;
}

std::string path_join(const std::vector<std::string> &parts) {
  std::string joined;
  // A leading slash counts only in the first non-empty part. {"a", "/b"} is joined to "a//b", and
  // normalizing makes it "a/b".
  for (const std::string &p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return path_normalize(joined);
}

std::string path_resolve(const std::vector<std::string> &parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Goes from the last part to the first and stops at an absolute one, which makes the parts
  // before it irrelevant. {"/x", "/y", "z"} grows from "z" to "/y/z" and never reads "/x".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = it->front() == '/';
  }
  // `cwd` is expected to be absolute, because the return line puts a slash in front whatever it
  // holds.
  if (!absolute) resolved = std::string(cwd) + (resolved.empty() ? "" : "/" + resolved);
  return "/" + normalize_segments(resolved, true);
}

// Cuts the text as it stands, without normalizing, so "." and ".." count as ordinary names:
// "/../x" gives "/..".
std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  path = strip_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return rooted ? "/" : ".";
  // The cut is at the last slash, so a doubled slash leaves one behind: "a//b" first gives "a/",
  // which the loop below trims to "a". For "/a" nothing is left and the answer is the root.
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty() || dir == "/") return rooted ? "/" : ".";
  return std::string(dir);
}

std::string path_basename(std::string_view path, std::string_view ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  const std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The strict size comparison keeps a name that consists of the suffix alone: ".md" with ext
  // ".md" stays ".md", while "report.md" becomes "report".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  const std::string base = path_basename(path);
  // The last dot decides, so "archive.tar.gz" gives ".gz". For ".a.b" the first other character is
  // at 1 and the last dot at 2, so ".b" is an extension; for ".bashrc" they are at 1 and 0, so
  // there is none.
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  // Dots that only lead the name (".bashrc", "..") start no extension.
  if (base.find_first_not_of('.') >= dot) return "";
  return base.substr(dot);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Only works out the path; it neither creates the folder nor checks that it exists. appData and
// appLocalData are the same folder, and appLog is "logs" inside it.
Result<std::string> resolve_directory(std::string_view kind) {
  std::string dir;
  std::string missing;
  if (kind == "appData" || kind == "appLocalData") {
    dir = app_dir(g_get_user_data_dir());
  } else if (kind == "appConfig") {
    dir = app_dir(g_get_user_config_dir());
  } else if (kind == "appCache") {
    dir = app_dir(g_get_user_cache_dir());
  } else if (kind == "appLog") {
    dir = app_dir(g_get_user_data_dir()) + "/logs";
  } else if (kind == "home") {
    dir = g_get_home_dir();
  } else if (kind == "desktop") {
    dir = user_dir(G_USER_DIRECTORY_DESKTOP);
  } else if (kind == "document") {
    dir = user_dir(G_USER_DIRECTORY_DOCUMENTS);
  } else if (kind == "download") {
    dir = user_dir(G_USER_DIRECTORY_DOWNLOAD);
  } else if (kind == "picture") {
    dir = user_dir(G_USER_DIRECTORY_PICTURES);
  } else if (kind == "video") {
    dir = user_dir(G_USER_DIRECTORY_VIDEOS);
  } else if (kind == "audio") {
    dir = user_dir(G_USER_DIRECTORY_MUSIC);
  } else if (kind == "temp") {
    dir = g_get_tmp_dir();
  } else if (kind == "resource") {
    dir = path_dirname(current_executable());
  } else {
    return Error::invalid_argument("Unknown directory kind `" + std::string(kind) + "`");
  }
  // Without this check an empty folder would reach path_join, which skips empty parts, and a
  // sub-path "x" would come back as the relative path "x".
  if (dir.empty()) return Error::not_found("The " + std::string(kind) + " folder is not set up on this system");
  return dir;
}

namespace {

std::string working_directory() {
  std::error_code ec;
  // The error_code form does not throw when the working directory cannot be read, for instance
  // because it was deleted. The fallback "/" keeps path_resolve supplied with an absolute start.
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

void resolve_directory_command(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string kind, inv, args.string("directory"));
  VC_ARG(const auto sub, inv, args.optional_string("path"));
  auto dir = resolve_directory(kind);
  if (!dir.ok()) return inv.reply.reject(dir.error());
  // A given sub-path is joined and normalized, even when it starts with a slash; without one the
  // folder is returned as it is.
  inv.reply.resolve(sub ? path_join({*dir, *sub}) : *dir);
}

void resolve_command(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const auto parts, inv, args.string_list("paths"));
  inv.reply.resolve(path_resolve(parts, working_directory()));
}

void join_command(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const auto parts, inv, args.string_list("paths"));
  inv.reply.resolve(path_join(parts));
}

// Needs its own handler because path_basename takes two parameters; text_op calls through a
// function pointer, where the default for `ext` does not apply.
void basename_command(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string path, inv, args.string("path"));
  VC_ARG(const auto ext, inv, args.optional_string("ext"));
  inv.reply.resolve(path_basename(path, ext.value_or("")));
}

// A command that answers `op` of its one "path" argument.
template <auto op>
void text_op(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string path, inv, args.string("path"));
  // The type `op` returns sets the type of the reply: a string for the text functions, a boolean
  // for path_is_absolute.
  inv.reply.resolve(op(path));
}

constexpr PluginCommand kCommands[] = {
    {"resolve_directory", resolve_directory_command},
    {"resolve", resolve_command},
    {"normalize", text_op<path_normalize>},
    {"join", join_command},
    {"dirname", text_op<path_dirname>},
    {"extname", text_op<path_extname>},
    {"basename", basename_command},
    {"is_absolute", text_op<path_is_absolute>},
};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const PluginCommand> path_commands() { return kCommands; }

}  // namespace vc::app::shell
