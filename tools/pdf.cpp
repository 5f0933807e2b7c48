#include "tools/pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "base/text.h"
#include "base/unique_fd.h"

namespace vc::tools {
namespace {

constexpr std::string_view kReadFailed = "Failed to read PDF: ";
constexpr std::string_view kExtractFailed = "Failed to extract PDF: ";

// The whole file, or the reason it cannot be read (without prefix). The
// entry is opened without blocking (a FIFO with no writer would otherwise
// wait) and must be a regular file, checked on the descriptor itself.
Result<std::string> read_regular_file(const std::string &path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return Error::from_errno(errno, os_error_text(errno));
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return Error::from_errno(errno, os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return Error::invalid_argument(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return Error::invalid_argument("not a regular file (a device, pipe or socket)");
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto too_large = [](std::size_t n) {
    return Error::resource_exhausted("file too large (" + std::to_string(n) + " bytes). Limit is " +
                                     std::to_string(kPdfSizeLimit) + " bytes.");
  };
  if (size > kPdfSizeLimit) return too_large(size);
  std::string bytes;
  bytes.resize(size);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      // The file may have grown since fstat: read on until it ends, within
      // the limit.
      if (bytes.size() > kPdfSizeLimit) return too_large(bytes.size());
      bytes.resize(bytes.size() + 65536);
    }
    const ssize_t n = ::read(file.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno, os_error_text(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  if (bytes.size() > kPdfSizeLimit) return too_large(bytes.size());
  return bytes;
}

// "File not found" when the entry's metadata cannot be read (symbolic links
// followed).
bool entry_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void quiet(void *, const char *) {}

// A MuPDF context for one call: its own allocator state and error stack,
// silent (failures come back as values).
struct Context {
  fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  Context() {
    if (ctx != nullptr) {
      fz_set_warning_callback(ctx, quiet, nullptr);
      fz_set_error_callback(ctx, quiet, nullptr);
    }
  }
  ~Context() {
    if (ctx != nullptr) fz_drop_context(ctx);
  }
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
};

// What a page gives when neither reading finds any text on it.
constexpr std::string_view kNoTextOnPage = "(no text on this page)";

// The plain text of a text page; called inside a MuPDF try block.
std::string plain_text(fz_context *ctx, fz_stext_page *text) {
  fz_buffer *buffer = fz_new_buffer_from_stext_page(ctx, text);
  unsigned char *data = nullptr;
  const std::size_t length = fz_buffer_storage(ctx, buffer, &data);
  std::string out(reinterpret_cast<const char *>(data), length);
  fz_drop_buffer(ctx, buffer);
  return out;
}

// Page `index`'s text as MuPDF lays the page out, or false when MuPDF cannot
// load or measure the page. Objects live only inside the MuPDF try block (it
// unwinds with longjmp), so every one is dropped in fz_always.
bool page_text(fz_context *ctx, pdf_document *doc, int index, std::string &out) {
  pdf_page *page = nullptr;
  fz_stext_page *text = nullptr;
  bool ok = false;
  fz_var(page);
  fz_var(text);
  fz_var(ok);
  fz_try(ctx) {
    page = pdf_load_page(ctx, doc, index);
    fz_stext_options options = {};
    text = fz_new_stext_page_from_page(ctx, &page->super, &options);
    out = plain_text(ctx, text);
    ok = true;
  }
  fz_always(ctx) {
    fz_drop_stext_page(ctx, text);
    if (page != nullptr) fz_drop_page(ctx, &page->super);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// The text of a page that MuPDF cannot load (its size or resources cannot be
// worked out, for instance through a loop of parents): the page's own
// content stream run with its own resources on a Letter-sized page, nothing
// inherited. False when even that fails.
bool unmeasured_page_text(fz_context *ctx, pdf_document *doc, pdf_obj *page, std::string &out) {
  fz_stext_page *text = nullptr;
  fz_device *device = nullptr;
  pdf_processor *processor = nullptr;
  bool ok = false;
  fz_var(text);
  fz_var(device);
  fz_var(processor);
  fz_var(ok);
  fz_try(ctx) {
    if (!pdf_is_dict(ctx, page)) fz_throw(ctx, FZ_ERROR_GENERIC, "the page is no dictionary");
    constexpr float kWidth = 612, kHeight = 792;
    text = fz_new_stext_page(ctx, fz_make_rect(0, 0, kWidth, kHeight));
    fz_stext_options options = {};
    device = fz_new_stext_device(ctx, text, &options);
    // PDF space grows upwards; the text page reads from the top.
    processor = pdf_new_run_processor(ctx, device, fz_make_matrix(1, 0, 0, -1, 0, kHeight), "View", nullptr,
                                      nullptr, nullptr);
    pdf_process_contents(ctx, processor, doc, pdf_dict_get(ctx, page, PDF_NAME(Resources)),
                         pdf_dict_get(ctx, page, PDF_NAME(Contents)), nullptr);
    pdf_close_processor(ctx, processor);
    fz_close_device(ctx, device);
    out = plain_text(ctx, text);
    ok = true;
  }
  fz_always(ctx) {
    pdf_drop_processor(ctx, processor);
    fz_drop_device(ctx, device);
    fz_drop_stext_page(ctx, text);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// The object of page `index`, or nullptr when the page tree holds no such
// page (its count promised more pages than it has, or it loops).
pdf_obj *page_object(fz_context *ctx, pdf_document *doc, int index) {
  pdf_obj *obj = nullptr;
  fz_var(obj);
  fz_try(ctx) { obj = pdf_lookup_page_obj(ctx, doc, index); }
  fz_catch(ctx) { obj = nullptr; }
  return obj;
}

// The pages of the page tree in order, found in one walk: a node with a
// Kids array holds pages, anything else is a page, and a branch that loops
// back to a node above it holds none. Nothing when a page is no indirect
// object or looks like a node, or when the walk meets more pages than the
// document could hold: such a tree is left to MuPDF's own lookups.
std::optional<std::vector<pdf_obj *>> walk_page_tree(fz_context *ctx, pdf_document *doc) {
  struct Frame {
    pdf_obj *kids;
    int next;
    int num;  // the node's object number, 0 when it has none
  };
  // Declared outside the try block, which MuPDF leaves by longjmp.
  std::vector<pdf_obj *> found;
  std::vector<Frame> stack;
  std::unordered_set<int> on_path;  // the object numbers of the nodes in `stack`
  bool usable = false;
  fz_var(found);
  fz_var(stack);
  fz_var(on_path);
  fz_var(usable);
  fz_try(ctx) {
    pdf_obj *root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    pdf_obj *root_kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, root_kids)) fz_throw(ctx, FZ_ERROR_GENERIC, "no page list");
    // A shared branch is walked once for each place it hangs from; the
    // bound keeps a lattice of them from multiplying the walk.
    const std::size_t limit = 4 * static_cast<std::size_t>(std::max(pdf_xref_len(ctx, doc), 1));
    std::size_t steps = 0;
    usable = true;
    stack.push_back(Frame{root_kids, 0, pdf_to_num(ctx, root)});
    on_path.insert(stack.back().num);
    while (usable && !stack.empty()) {
      Frame &frame = stack.back();
      if (frame.next >= pdf_array_len(ctx, frame.kids)) {
        on_path.erase(frame.num);
        stack.pop_back();
        continue;
      }
      pdf_obj *kid = pdf_array_get(ctx, frame.kids, frame.next++);
      pdf_obj *kids = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
      if (++steps > limit) {
        usable = false;
      } else if (pdf_is_array(ctx, kids)) {
        const int num = pdf_to_num(ctx, kid);
        // A node without a number of its own sits inside its parent and
        // cannot hold that parent.
        if (num == 0 || on_path.insert(num).second) stack.push_back(Frame{kids, 0, num});
      } else if (!pdf_is_indirect(ctx, kid) || kids != nullptr ||
                 pdf_name_eq(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Type)), PDF_NAME(Pages))) {
        usable = false;
      } else {
        found.push_back(kid);
      }
    }
  }
  fz_catch(ctx) { usable = false; }
  if (!usable) return std::nullopt;
  return found;
}

// Looking page n up walks the page tree from its root, child by child, so a
// flat tree of n pages costs n * n / 2 steps to read whole. The pages found
// by one walk are hung instead under a tree of our own (in memory only) of
// at most kBranching children per node, which MuPDF's lookup descends by the
// nodes' counts. Each page keeps its own parent, so what it inherits stays
// the same. The number of pages, or nothing when the tree is left as it
// was.
constexpr int kBranching = 32;

std::optional<int> rebuild_page_tree(fz_context *ctx, pdf_document *doc) {
  const auto pages = walk_page_tree(ctx, doc);
  if (!pages || pages->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  // The objects of each level and the number of pages under each, declared
  // outside the try block, which MuPDF leaves by longjmp.
  std::vector<pdf_obj *> level, up;
  std::vector<int> counts, up_counts;
  std::vector<pdf_obj *> made;  // the nodes made here, dropped at the end
  bool rebuilt = false;
  fz_var(level);
  fz_var(up);
  fz_var(counts);
  fz_var(up_counts);
  fz_var(made);
  fz_var(rebuilt);
  fz_try(ctx) {
    level = *pages;
    counts.assign(level.size(), 1);
    while (level.size() > static_cast<std::size_t>(kBranching)) {
      up.clear();
      up_counts.clear();
      for (std::size_t first = 0; first < level.size(); first += kBranching) {
        const std::size_t last = std::min(level.size(), first + kBranching);
        made.push_back(pdf_new_dict(ctx, doc, 3));
        pdf_obj *node = made.back();
        pdf_obj *kids = pdf_dict_put_array(ctx, node, PDF_NAME(Kids), static_cast<int>(last - first));
        int count = 0;
        for (std::size_t i = first; i < last; ++i) {
          pdf_array_push(ctx, kids, level[i]);
          count += counts[i];
        }
        pdf_dict_put(ctx, node, PDF_NAME(Type), PDF_NAME(Pages));
        pdf_dict_put_int(ctx, node, PDF_NAME(Count), count);
        up.push_back(node);
        up_counts.push_back(count);
      }
      level.swap(up);
      counts.swap(up_counts);
    }
    pdf_obj *root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    pdf_obj *kids = pdf_dict_put_array(ctx, root, PDF_NAME(Kids), static_cast<int>(level.size()));
    for (pdf_obj *kid : level) pdf_array_push(ctx, kids, kid);
    pdf_dict_put(ctx, root, PDF_NAME(Type), PDF_NAME(Pages));
    pdf_dict_put_int(ctx, root, PDF_NAME(Count), static_cast<std::int64_t>(pages->size()));
    rebuilt = true;
  }
  fz_always(ctx) {
    for (pdf_obj *node : made) pdf_drop_obj(ctx, node);
  }
  fz_catch(ctx) { rebuilt = false; }
  if (!rebuilt) return std::nullopt;
  return static_cast<int>(pages->size());
}

}  // namespace

Result<std::vector<std::string>> extract_pdf_page_texts(std::string_view bytes) {
  Context context;
  fz_context *ctx = context.ctx;
  if (ctx == nullptr) return Error::resource_exhausted("cannot create the PDF reader");
  fz_stream *stream = nullptr;
  pdf_document *doc = nullptr;
  int page_count = 0;
  std::string failure;
  fz_var(stream);
  fz_var(doc);
  fz_var(page_count);
  fz_try(ctx) {
    stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    doc = pdf_open_document_with_stream(ctx, stream);
    if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, "")) {
      fz_throw(ctx, FZ_ERROR_GENERIC, "the document is encrypted and needs a password");
    }
    page_count = pdf_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    failure = fz_caught_message(ctx);
    if (failure.empty()) failure = "cannot open the document";
  }
  std::vector<std::string> pages;
  if (failure.empty()) {
    if (const auto rebuilt = rebuild_page_tree(ctx, doc)) page_count = *rebuilt;
    // Every page of the tree comes in: a page MuPDF cannot load gives what
    // its own content stream holds, and a page where both readings fail
    // says so, so that later pages keep their numbers.
    for (int i = 0; i < page_count; ++i) {
      pdf_obj *page = page_object(ctx, doc, i);
      if (page == nullptr) break;
      std::string text;
      if (!page_text(ctx, doc, i, text)) {
        if (!unmeasured_page_text(ctx, doc, page, text) || trim_unicode(text).empty()) text = kNoTextOnPage;
      }
      if (!is_valid_utf8(text)) text = decode_utf8_lenient(text);
      pages.push_back(std::move(text));
    }
  }
  pdf_drop_document(ctx, doc);
  fz_drop_stream(ctx, stream);
  if (!failure.empty()) return Error::invalid_argument(std::move(failure));
  return pages;
}

Result<std::string> read_pdf_bytes(const std::string &path) {
  if (!entry_exists(path)) return Error::not_found("File not found");
  auto bytes = read_regular_file(path);
  if (!bytes.ok()) return bytes.failure().with_message(std::string(kReadFailed) + bytes.error());
  return bytes;
}

Result<std::vector<std::string>> extract_pdf_pages(const std::string &path) {
  if (!entry_exists(path)) return Error::not_found("File not found");
  auto bytes = read_regular_file(path);
  if (!bytes.ok()) return bytes.failure().with_message(std::string(kExtractFailed) + bytes.error());
  auto pages = extract_pdf_page_texts(*bytes);
  if (!pages.ok()) return pages.failure().with_message(std::string(kExtractFailed) + pages.error());
  return pages;
}

}  // namespace vc::tools
