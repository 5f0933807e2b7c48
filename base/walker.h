// The ignore-aware directory walker.
//
// Walks a folder and hands every entry that the ignore rules keep to a
// visitor. Rules, in order of precedence:
//   1. the override globs of the options (gitignore syntax, relative to the
//      root; a match excludes);
//   2. ".ignore" files (the deepest file with a matching pattern decides);
//   3. inside a repository (a folder with ".git" or ".jj" at or above the
//      entry) only: ".gitignore" files up to the repository's top, then its
//      ".git/info/exclude", then the user's global excludes file.
// Ignore files in the folders above the root apply as well. Within a file
// the last matching pattern wins; a "!" pattern keeps the entry. An excluded
// folder is not entered. Hidden entries are visited; symbolic links are
// reported but never followed. Names are bytes (no UTF-8 requirement).
//
// With one thread the walk runs on the calling thread, depth first, each
// folder's entries in the order the file system lists them. With more, it
// runs on a oneTBB arena of that many workers; entries then come in no fixed
// order and every worker has its own visitor, made by the factory.
// walk_tree_sequential keeps the one-thread order whatever the thread count:
// more threads only list folders (and apply the rules) ahead of the visitor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/gitignore.h"

namespace vc {

enum class WalkKind : std::uint8_t { File, Dir, Symlink, Other };

enum class WalkAction : std::uint8_t {
  Continue,  // go on (and enter this folder)
  Skip,      // do not enter this folder
  Quit,      // stop the whole walk, every worker
};

struct WalkEntry {
  std::string_view path;   // the root joined with the relative path
  std::string_view name;   // last component of `path`
  std::size_t depth = 0;   // 0 for the root itself
  WalkKind kind = WalkKind::Other;
  // Non-empty for an entry the walker could not read (a folder that cannot
  // be listed, an entry whose type cannot be read): the system's error text.
  std::string_view error;
  std::size_t root_length = 0;  // length of the root prefix inside `path`

  bool is_error() const { return !error.empty(); }
  // The path below the root ("" for the root itself), "/" separated.
  std::string_view relative() const {
    return path.size() > root_length ? path.substr(root_length + 1) : std::string_view();
  }
};

struct WalkOptions {
  bool git_ignore = true;  // .gitignore, info/exclude, global excludes (in a repository)
  bool dot_ignore = true;  // .ignore files
  // Globs that exclude what they match, relative to the root (IgnoreRules
  // built with add_glob; a "!" pattern added through add_line keeps).
  std::shared_ptr<const IgnoreRules> overrides;
  std::size_t threads = 1;
  // Checked before every entry; once set, every worker stops.
  std::shared_ptr<std::atomic<bool>> cancel;
};

enum class WalkEnd : std::uint8_t { Completed, Quit, Cancelled };

using WalkVisitor = std::function<WalkAction(const WalkEntry &)>;
using WalkVisitorFactory = std::function<WalkVisitor()>;

// Walks `root` with one visitor per worker (the factory is called once per
// worker that takes part, on that worker). The root itself is the first
// entry; it is never excluded by the ignore rules.
WalkEnd walk_tree(const std::string &root, const WalkOptions &options, const WalkVisitorFactory &make_visitor);

// The same walk with one visitor on the calling thread, depth first, in the
// order of the one-thread walk. With options.threads above 1, that many
// workers list folders ahead of the visitor (a folder the visitor then skips
// may have been listed for nothing); the entries, their order, the errors
// and the visitor's calls are the same as with one thread.
WalkEnd walk_tree_sequential(const std::string &root, const WalkOptions &options, const WalkVisitor &visitor);

}  // namespace vc
