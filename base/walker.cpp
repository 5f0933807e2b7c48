#include "base/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <optional>
#include <vector>

#include "base/result.h"
#include "base/text.h"

namespace vc {
namespace {

// The ignore files of one folder. Folders without any share their parent's
// node; `dir_len` is the length of the folder's match path (the canonical
// path, "" standing for "/"), so a path below it is `match.substr(dir_len + 1)`.
struct IgnoreNode {
  std::shared_ptr<const IgnoreNode> parent;
  std::size_t dir_len = 0;
  std::optional<IgnoreRules> dot_ignore;
  std::optional<IgnoreRules> git_ignore;
  std::optional<IgnoreRules> git_exclude;
  bool repo_root = false;
  bool in_repo = false;
};
using NodePtr = std::shared_ptr<const IgnoreNode>;

struct RawEntry {
  std::string name;
  WalkKind kind;
  std::string error;
};

// A folder to list. Paths are in "join form": the folder's path to which
// "/" and a name are appended ("" standing for "/").
struct Dir {
  std::string path;   // as yielded
  std::string match;  // canonical form for the rules, when `separate`
  bool separate = false;
  NodePtr node;
  std::size_t depth = 0;
  const std::string &match_path() const { return separate ? match : path; }
};

WalkKind kind_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return WalkKind::File;
  if (S_ISDIR(mode)) return WalkKind::Dir;
  if (S_ISLNK(mode)) return WalkKind::Symlink;
  return WalkKind::Other;
}

void join_into(std::string &out, std::string_view dir, std::string_view name) {
  out.assign(dir);
  out += '/';
  out += name;
}

bool file_exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

class WalkCore {
 public:
  WalkCore(const std::string &root, const WalkOptions &options) : options_(options) {
    root_ = strip_trailing_slashes(root);
    join_root_ = root_ == "/" ? std::string() : root_;
    if (char *real = ::realpath(root_.c_str(), nullptr)) {
      canonical_ = real;
      std::free(real);
      join_match_ = canonical_ == "/" ? std::string() : canonical_;
      prepare_ancestors();
    } else {
      join_match_ = join_root_;
    }
  }

  bool stopped() const {
    if (stop_.load(std::memory_order_relaxed)) return true;
    if (options_.cancel && options_.cancel->load(std::memory_order_relaxed)) {
      cancelled_.store(true, std::memory_order_relaxed);
      stop_.store(true, std::memory_order_relaxed);
      return true;
    }
    return false;
  }
  void quit() {
    quit_.store(true, std::memory_order_relaxed);
    stop_.store(true, std::memory_order_relaxed);
  }
  WalkEnd end() const {
    stopped();
    if (cancelled_.load()) return WalkEnd::Cancelled;
    if (quit_.load()) return WalkEnd::Quit;
    return WalkEnd::Completed;
  }

  // The root entry; `dir` is filled when the root is a folder to enter.
  WalkAction visit_root(const WalkVisitor &visitor, std::optional<Dir> &dir) {
    if (stopped()) return WalkAction::Quit;
    WalkEntry entry;
    entry.path = root_;
    const auto slash = root_.rfind('/');
    entry.name = slash == std::string::npos || root_ == "/" ? std::string_view(root_)
                                                            : std::string_view(root_).substr(slash + 1);
    entry.root_length = join_root_.size();
    struct stat st {};
    std::string error;
    if (::stat(root_.c_str(), &st) != 0) {
      error = os_error_text(errno);
      entry.error = error;
      entry.kind = WalkKind::Dir;
    } else {
      entry.kind = kind_from_mode(st.st_mode);
    }
    const WalkAction action = visitor(entry);
    if (action == WalkAction::Quit) {
      quit();
      return action;
    }
    if (action == WalkAction::Continue && error.empty() && entry.kind == WalkKind::Dir) {
      Dir d;
      d.path = join_root_;
      d.separate = join_match_ != join_root_;
      if (d.separate) d.match = join_match_;
      d.node = ancestors_;
      dir = std::move(d);
    }
    return action;
  }

  // Lists a folder, with each entry's type (read without following links).
  Result<std::vector<RawEntry>> list(const Dir &dir) const {
    const std::string path = dir.path.empty() ? std::string("/") : dir.path;
    DIR *d = ::opendir(path.c_str());
    if (d == nullptr) return Error::from_errno(errno, os_error_text(errno));
    std::vector<RawEntry> out;
    const int fd = ::dirfd(d);
    std::size_t count = 0;
    while (true) {
      if ((++count & 1023) == 0 && stopped()) break;
      errno = 0;
      const dirent *e = ::readdir(d);
      if (e == nullptr) {
        if (errno != 0) {
          const int err = errno;
          ::closedir(d);
          return Error::from_errno(err, os_error_text(err));
        }
        break;
      }
      const char *name = e->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      RawEntry raw{name, WalkKind::Other, {}};
      switch (e->d_type) {
        case DT_REG: raw.kind = WalkKind::File; break;
        case DT_DIR: raw.kind = WalkKind::Dir; break;
        case DT_LNK: raw.kind = WalkKind::Symlink; break;
        case DT_UNKNOWN: {
          struct stat st {};
          if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            raw.kind = kind_from_mode(st.st_mode);
          } else {
            raw.error = os_error_text(errno);
          }
          break;
        }
        default: break;
      }
      out.push_back(std::move(raw));
    }
    ::closedir(d);
    return out;
  }

  // The node of a folder whose entries are `entries`: the parent's when the
  // folder holds no ignore file and no repository marker.
  NodePtr node_for(const Dir &dir, const std::vector<RawEntry> &entries) const {
    bool has_gitignore = false, has_ignore = false, has_git = false, has_jj = false;
    for (const RawEntry &e : entries) {
      const std::string &n = e.name;
      if (n.size() < 3 || n[0] != '.') continue;
      if (n == ".gitignore") has_gitignore = true;
      else if (n == ".ignore") has_ignore = true;
      else if (n == ".git") has_git = true;
      else if (n == ".jj") has_jj = true;
    }
    if (!has_gitignore && !has_ignore && !has_git && !has_jj) return dir.node;
    return make_node(dir.node, dir.path.empty() ? std::string("/") : dir.path, dir.match_path().size(), has_ignore,
                     has_gitignore, has_git || has_jj);
  }

  // True when the rules exclude the entry whose match path is `match`, found
  // in a folder whose node is `node`.
  bool excluded(std::string_view match, bool is_dir, const IgnoreNode *node) const {
    if (options_.overrides && !options_.overrides->empty()) {
      const IgnoreMatch m = options_.overrides->match(match.substr(join_match_.size() + 1), is_dir);
      if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
    }
    if (options_.dot_ignore) {
      for (const IgnoreNode *n = node; n != nullptr; n = n->parent.get()) {
        if (!n->dot_ignore) continue;
        const IgnoreMatch m = n->dot_ignore->match(match.substr(n->dir_len + 1), is_dir);
        if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
      }
    }
    if (options_.git_ignore && node != nullptr && node->in_repo) {
      const IgnoreNode *repo = nullptr;
      for (const IgnoreNode *n = node; n != nullptr; n = n->parent.get()) {
        if (n->git_ignore) {
          const IgnoreMatch m = n->git_ignore->match(match.substr(n->dir_len + 1), is_dir);
          if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
        }
        if (n->repo_root) {
          repo = n;
          break;
        }
      }
      if (repo != nullptr) {
        const std::string_view rel = match.substr(repo->dir_len + 1);
        if (repo->git_exclude) {
          const IgnoreMatch m = repo->git_exclude->match(rel, is_dir);
          if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
        }
        if (global_) {
          const IgnoreMatch m = global_->match(rel, is_dir);
          if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
        }
      }
    }
    return false;
  }

  // Handles one listed entry of `dir` (whose own node is `node`): the rules,
  // then the visitor. Returns the visitor's action (Skip for an excluded
  // entry) and fills `child` with the folder to enter.
  WalkAction process(const Dir &dir, const NodePtr &node, const RawEntry &raw, std::string &buf, std::string &mbuf,
                     const WalkVisitor &visitor, std::optional<Dir> &child) {
    join_into(buf, dir.path, raw.name);
    std::string_view match = buf;
    if (dir.separate) {
      join_into(mbuf, dir.match, raw.name);
      match = mbuf;
    }
    if (raw.error.empty() && excluded(match, raw.kind == WalkKind::Dir, node.get())) return WalkAction::Skip;
    WalkEntry entry;
    entry.path = buf;
    entry.name = std::string_view(buf).substr(buf.size() - raw.name.size());
    entry.depth = dir.depth + 1;
    entry.kind = raw.kind;
    entry.root_length = join_root_.size();
    entry.error = raw.error;
    const WalkAction action = visitor(entry);
    if (action == WalkAction::Quit) {
      quit();
      return action;
    }
    if (action == WalkAction::Continue && raw.kind == WalkKind::Dir && raw.error.empty()) {
      Dir d;
      d.path = buf;
      d.separate = dir.separate;
      if (d.separate) d.match = mbuf;
      d.node = node;
      d.depth = dir.depth + 1;
      child = std::move(d);
    }
    return action;
  }

  // Reports a folder that could not be listed.
  WalkAction report_error(const Dir &dir, const std::string &error, const WalkVisitor &visitor) {
    WalkEntry entry;
    entry.path = dir.path.empty() ? std::string_view("/") : std::string_view(dir.path);
    const auto slash = entry.path.rfind('/');
    entry.name = slash == std::string_view::npos ? entry.path : entry.path.substr(slash + 1);
    entry.depth = dir.depth;
    entry.kind = WalkKind::Dir;
    entry.error = error;
    entry.root_length = join_root_.size();
    const WalkAction action = visitor(entry);
    if (action == WalkAction::Quit) quit();
    return action;
  }

 private:
  NodePtr make_node(NodePtr parent, const std::string &dir_path, std::size_t dir_len, bool has_ignore,
                    bool has_gitignore, bool repo_marker) const {
    auto node = std::make_shared<IgnoreNode>();
    node->dir_len = dir_len;
    node->repo_root = repo_marker;
    node->in_repo = repo_marker || (parent && parent->in_repo);
    const std::string base = dir_path == "/" ? std::string() : dir_path;
    if (options_.dot_ignore && has_ignore) node->dot_ignore = read_ignore_file(base + "/.ignore");
    if (options_.git_ignore && node->in_repo) {
      if (has_gitignore) node->git_ignore = read_ignore_file(base + "/.gitignore");
      if (repo_marker) {
        if (auto git_dir = resolve_git_dir(dir_path)) {
          node->git_exclude = read_ignore_file_following(git_info_exclude_path(*git_dir));
        }
      }
    }
    if (node->dot_ignore && node->dot_ignore->empty()) node->dot_ignore.reset();
    if (node->git_ignore && node->git_ignore->empty()) node->git_ignore.reset();
    if (node->git_exclude && node->git_exclude->empty()) node->git_exclude.reset();
    if (!node->dot_ignore && !node->git_ignore && !node->git_exclude && node->repo_root == false &&
        node->in_repo == (parent && parent->in_repo))
      return parent;
    node->parent = std::move(parent);
    return node;
  }

  static std::optional<IgnoreRules> read_ignore_file_following(const std::string &path) {
    return read_ignore_file(path, true);
  }

  // The nodes of the folders above the root: ".ignore" files of every one of
  // them, ".gitignore" files from the repository's top down, and whether the
  // root lies inside a repository.
  void prepare_ancestors() {
    std::vector<std::string> chain;  // "/" first, the root's parent last
    std::string at = canonical_;
    while (at != "/" && !at.empty()) {
      const auto slash = at.rfind('/');
      at = slash == 0 ? std::string("/") : at.substr(0, slash);
      chain.push_back(at);
    }
    std::reverse(chain.begin(), chain.end());
    auto has_marker = [](const std::string &dir) {
      const std::string base = dir == "/" ? std::string() : dir;
      return file_exists(base + "/.git") || file_exists(base + "/.jj");
    };
    std::size_t repo_index = chain.size();  // none
    const bool root_is_repo = has_marker(canonical_);
    if (!root_is_repo) {
      for (std::size_t i = chain.size(); i-- > 0;) {
        if (has_marker(chain[i])) {
          repo_index = i;
          break;
        }
      }
    }
    NodePtr node;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const std::string &dir = chain[i];
      const std::string base = dir == "/" ? std::string() : dir;
      const bool in_repo = repo_index < chain.size() && i >= repo_index;
      const bool is_repo = i == repo_index;
      const bool has_ignore = options_.dot_ignore && file_exists(base + "/.ignore");
      const bool has_gitignore = options_.git_ignore && in_repo && file_exists(base + "/.gitignore");
      if (!has_ignore && !has_gitignore && !is_repo) continue;
      node = make_node(node, dir, base.size(), has_ignore, has_gitignore, is_repo);
    }
    ancestors_ = node;
    if (options_.git_ignore) {
      std::string git_dir, work_tree;
      if (root_is_repo) {
        work_tree = canonical_;
      } else if (repo_index < chain.size()) {
        work_tree = chain[repo_index];
      }
      if (!work_tree.empty()) git_dir = resolve_git_dir(work_tree).value_or(std::string());
      if (auto path = git_global_excludes_path(git_dir, work_tree)) {
        if (auto rules = read_ignore_file(*path, true); rules && !rules->empty())
          global_ = std::make_shared<IgnoreRules>(std::move(*rules));
      }
    }
  }

  const WalkOptions &options_;
  std::string root_;        // as given, without trailing slashes
  std::string join_root_;   // root_ in join form
  std::string canonical_;   // real path of the root ("" when unknown)
  std::string join_match_;  // canonical_ in join form
  NodePtr ancestors_;       // nodes of the folders above the root
  std::shared_ptr<const IgnoreRules> global_;
  mutable std::atomic<bool> stop_{false};
  mutable std::atomic<bool> cancelled_{false};
  std::atomic<bool> quit_{false};
};

// One folder of the parallel walk: lists it and spawns a task per subfolder.
struct ParallelWalk {
  WalkCore &core;
  const WalkVisitorFactory &make_visitor;
  tbb::enumerable_thread_specific<std::optional<WalkVisitor>> visitors;
  tbb::enumerable_thread_specific<std::pair<std::string, std::string>> buffers;
  tbb::task_group *group = nullptr;

  const WalkVisitor &visitor() {
    auto &slot = visitors.local();
    if (!slot) slot.emplace(make_visitor());
    return *slot;
  }

  void run(const Dir &dir) {
    if (core.stopped()) return;
    auto entries = core.list(dir);
    const WalkVisitor &visit = visitor();
    if (!entries.ok()) {
      core.report_error(dir, entries.error(), visit);
      return;
    }
    const NodePtr node = core.node_for(dir, *entries);
    auto &[buf, mbuf] = buffers.local();
    for (const RawEntry &raw : *entries) {
      if (core.stopped()) return;
      std::optional<Dir> child;
      if (core.process(dir, node, raw, buf, mbuf, visit, child) == WalkAction::Quit) return;
      if (child) group->run([this, d = std::move(*child)] { run(d); });
    }
  }
};

}  // namespace

WalkEnd walk_tree(const std::string &root, const WalkOptions &options, const WalkVisitorFactory &make_visitor) {
  if (options.threads <= 1) {
    const WalkVisitor visitor = make_visitor();
    return walk_tree_sequential(root, options, visitor);
  }
  WalkCore core(root, options);
  ParallelWalk walk{core, make_visitor, {}, {}, nullptr};
  std::optional<Dir> top;
  if (core.visit_root(walk.visitor(), top) == WalkAction::Quit || !top) return core.end();
  tbb::task_arena arena(static_cast<int>(std::min<std::size_t>(options.threads, 256)));
  arena.execute([&] {
    tbb::task_group group;
    walk.group = &group;
    group.run([&walk, d = std::move(*top)] { walk.run(d); });
    group.wait();
  });
  return core.end();
}

WalkEnd walk_tree_sequential(const std::string &root, const WalkOptions &options, const WalkVisitor &visitor) {
  WalkCore core(root, options);
  std::optional<Dir> top;
  if (core.visit_root(visitor, top) == WalkAction::Quit || !top) return core.end();

  struct Frame {
    Dir dir;
    std::vector<RawEntry> entries;
    NodePtr node;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  std::string buf, mbuf;
  auto enter = [&](Dir dir) -> bool {
    auto entries = core.list(dir);
    if (!entries.ok()) return core.report_error(dir, entries.error(), visitor) != WalkAction::Quit;
    NodePtr node = core.node_for(dir, *entries);
    stack.push_back(Frame{std::move(dir), std::move(entries).value(), std::move(node), 0});
    return true;
  };
  if (!enter(std::move(*top))) return core.end();
  while (!stack.empty()) {
    if (core.stopped()) break;
    Frame &f = stack.back();
    if (f.next == f.entries.size()) {
      stack.pop_back();
      continue;
    }
    const RawEntry &raw = f.entries[f.next++];
    std::optional<Dir> child;
    if (core.process(f.dir, f.node, raw, buf, mbuf, visitor, child) == WalkAction::Quit) break;
    if (child && !enter(std::move(*child))) break;
  }
  return core.end();
}

}  // namespace vc
