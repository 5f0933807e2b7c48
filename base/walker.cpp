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

  // Lists a folder, with each entry's type (read without following links),
  // in the order the file system gives them.
  Result<std::vector<RawEntry>> list(const Dir &dir) const {
    const std::string path = dir.path.empty() ? std::string("/") : dir.path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error::from_errno(errno, os_error_text(errno));
    std::vector<RawEntry> out;
    alignas(8) char buf[32768];
    std::size_t count = 0;
    bool stop = false;
    while (!stop) {
      const ssize_t got = ::getdents64(fd, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return Error::from_errno(err, os_error_text(err));
      }
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto *e = reinterpret_cast<const dirent64 *>(buf + at);
        at += e->d_reclen;
        if ((++count & 1023) == 0 && stopped()) {
          stop = true;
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
    }
    ::close(fd);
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

  // Joins the path of a listed entry of `dir` (whose own node is `node`)
  // into `buf`, and its match path into `mbuf` when the two differ; false
  // when the rules exclude the entry.
  bool admit(const Dir &dir, const NodePtr &node, const RawEntry &raw, std::string &buf, std::string &mbuf) const {
    join_into(buf, dir.path, raw.name);
    std::string_view match = buf;
    if (dir.separate) {
      join_into(mbuf, dir.match, raw.name);
      match = mbuf;
    }
    return !raw.error.empty() || !excluded(match, raw.kind == WalkKind::Dir, node.get());
  }

  // The folder to enter for an admitted entry of `dir` (paths in `buf` and
  // `mbuf`, as admit left them).
  static Dir child_dir(const Dir &dir, const NodePtr &node, const std::string &buf, const std::string &mbuf) {
    Dir d;
    d.path = buf;
    d.separate = dir.separate;
    if (d.separate) d.match = mbuf;
    d.node = node;
    d.depth = dir.depth + 1;
    return d;
  }

  std::size_t root_length() const { return join_root_.size(); }

  // Handles one listed entry of `dir` (whose own node is `node`): the rules,
  // then the visitor. Returns the visitor's action (Skip for an excluded
  // entry) and fills `child` with the folder to enter.
  WalkAction process(const Dir &dir, const NodePtr &node, const RawEntry &raw, std::string &buf, std::string &mbuf,
                     const WalkVisitor &visitor, std::optional<Dir> &child) {
    if (!admit(dir, node, raw, buf, mbuf)) return WalkAction::Skip;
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
      child = child_dir(dir, node, buf, mbuf);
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

// A folder listed ahead of the visitor of an ordered walk, with the entries
// that the rules keep, in listing order.
struct Listing {
  struct Item {
    std::string path;
    std::size_t name_length = 0;
    WalkKind kind = WalkKind::Other;
    std::string error;
    std::shared_ptr<Listing> child;  // the folder's own listing, when it is one to enter
  };
  Dir dir;
  std::atomic<bool> claimed{false};  // taken by a worker or by the visitor's thread
  std::atomic<bool> ready{false};
  std::atomic<bool> dropped{false};  // the visitor will not enter it
  std::string error;                 // the folder could not be listed
  std::vector<Item> items;
};
using ListingPtr = std::shared_ptr<Listing>;

// Lists folders on a oneTBB arena ahead of the one thread that visits them.
// Every listed folder queues its subfolders at once; the visiting thread
// takes a folder's listing when it enters the folder, and lists it itself
// when no worker has started on it yet.
class Prefetcher {
 public:
  Prefetcher(WalkCore &core, std::size_t threads)
      : core_(core), arena_(static_cast<int>(std::min<std::size_t>(threads, 256))) {}
  Prefetcher(const Prefetcher &) = delete;
  Prefetcher &operator=(const Prefetcher &) = delete;
  ~Prefetcher() { finish(); }

  ListingPtr start(Dir dir) {
    auto listing = std::make_shared<Listing>();
    listing->dir = std::move(dir);
    return listing;
  }

  // Waits for the listing, or makes it on this thread.
  void obtain(Listing &listing) {
    if (listing.ready.load(std::memory_order_acquire)) return;
    if (!listing.claimed.exchange(true, std::memory_order_acq_rel)) {
      fill(listing);
      return;
    }
    listing.ready.wait(false, std::memory_order_acquire);
  }

  // The visitor skipped the folder: what is not listed yet need not be.
  void drop(Listing &listing) {
    listing.dropped.store(true, std::memory_order_relaxed);
    if (!listing.ready.load(std::memory_order_acquire)) return;
    for (Listing::Item &item : listing.items) {
      if (item.child) drop(*item.child);
    }
  }

  // Stops the listing and waits for every worker to let go.
  void finish() {
    if (finished_) return;
    finished_ = true;
    halt_.store(true, std::memory_order_relaxed);
    arena_.execute([this] { group_.wait(); });
  }

 private:
  bool halted() const { return halt_.load(std::memory_order_relaxed) || core_.stopped(); }

  void queue(ListingPtr listing) {
    arena_.enqueue(group_.defer([this, listing = std::move(listing)] {
      if (!listing->claimed.exchange(true, std::memory_order_acq_rel)) fill(*listing);
    }));
  }

  void fill(Listing &listing) {
    if (!listing.dropped.load(std::memory_order_relaxed) && !halted()) {
      auto entries = core_.list(listing.dir);
      if (!entries.ok()) {
        listing.error = entries.error();
      } else {
        const NodePtr node = core_.node_for(listing.dir, *entries);
        std::string buf, mbuf;
        listing.items.reserve(entries->size());
        for (RawEntry &raw : *entries) {
          if (!core_.admit(listing.dir, node, raw, buf, mbuf)) continue;
          Listing::Item item;
          item.path = buf;
          item.name_length = raw.name.size();
          item.kind = raw.kind;
          item.error = std::move(raw.error);
          if (item.kind == WalkKind::Dir && item.error.empty() && !listing.dropped.load(std::memory_order_relaxed)) {
            item.child = start(WalkCore::child_dir(listing.dir, node, buf, mbuf));
            queue(item.child);
          }
          listing.items.push_back(std::move(item));
        }
      }
    }
    listing.ready.store(true, std::memory_order_release);
    listing.ready.notify_all();
  }

  WalkCore &core_;
  tbb::task_arena arena_;
  tbb::task_group group_;
  std::atomic<bool> halt_{false};
  bool finished_ = false;
};

// The one-thread walk's order with folders listed ahead on `threads` workers.
WalkEnd walk_ordered(WalkCore &core, std::size_t threads, const WalkVisitor &visitor) {
  std::optional<Dir> top;
  if (core.visit_root(visitor, top) == WalkAction::Quit || !top) return core.end();

  Prefetcher prefetch(core, threads);
  struct Frame {
    ListingPtr listing;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](ListingPtr listing) -> bool {
    prefetch.obtain(*listing);
    if (!listing->error.empty()) return core.report_error(listing->dir, listing->error, visitor) != WalkAction::Quit;
    stack.push_back(Frame{std::move(listing), 0});
    return true;
  };
  if (enter(prefetch.start(std::move(*top)))) {
    while (!stack.empty()) {
      if (core.stopped()) break;
      Frame &f = stack.back();
      if (f.next == f.listing->items.size()) {
        stack.pop_back();
        continue;
      }
      Listing::Item &item = f.listing->items[f.next++];
      WalkEntry entry;
      entry.path = item.path;
      entry.name = std::string_view(item.path).substr(item.path.size() - item.name_length);
      entry.depth = f.listing->dir.depth + 1;
      entry.kind = item.kind;
      entry.root_length = core.root_length();
      entry.error = item.error;
      const WalkAction action = visitor(entry);
      if (action == WalkAction::Quit) {
        core.quit();
        break;
      }
      if (!item.child) continue;
      ListingPtr child = std::move(item.child);
      if (action != WalkAction::Continue) {
        prefetch.drop(*child);
      } else if (!enter(std::move(child))) {
        break;
      }
    }
  }
  prefetch.finish();
  return core.end();
}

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
  if (options.threads > 1) return walk_ordered(core, options.threads, visitor);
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
