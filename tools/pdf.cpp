#include "tools/pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Whether a page object can be read at all: a dictionary with a media box
// (its own or inherited) of at least four numbers, and no art box of fewer.
bool readable_page_object(fz_context *ctx, pdf_obj *page) {
  if (!pdf_is_dict(ctx, page)) return false;
  const auto box_ok = [&](pdf_obj *box) {
    if (!pdf_is_array(ctx, box) || pdf_array_len(ctx, box) < 4) return false;
    for (int i = 0; i < 4; ++i) {
      if (!pdf_is_number(ctx, pdf_array_get(ctx, box, i))) return false;
    }
    return true;
  };
  if (!box_ok(pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)))) return false;
  pdf_obj *art = pdf_dict_get(ctx, page, PDF_NAME(ArtBox));
  return art == nullptr || box_ok(art);
}

// Page `index`'s text appended to `out`, or false when the page cannot be
// read. Objects live only inside the MuPDF try block (it unwinds with
// longjmp), so every one is dropped in fz_always.
bool page_text(fz_context *ctx, pdf_document *doc, int index, std::string &out) {
  pdf_page *page = nullptr;
  fz_stext_page *text = nullptr;
  fz_buffer *buffer = nullptr;
  bool ok = false;
  fz_var(page);
  fz_var(text);
  fz_var(buffer);
  fz_var(ok);
  fz_try(ctx) {
    pdf_obj *obj = pdf_lookup_page_obj(ctx, doc, index);
    if (readable_page_object(ctx, obj)) {
      page = pdf_load_page(ctx, doc, index);
      fz_stext_options options = {};
      text = fz_new_stext_page_from_page(ctx, &page->super, &options);
      buffer = fz_new_buffer_from_stext_page(ctx, text);
      unsigned char *data = nullptr;
      const std::size_t length = fz_buffer_storage(ctx, buffer, &data);
      out.assign(reinterpret_cast<const char *>(data), length);
      ok = true;
    }
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buffer);
    fz_drop_stext_page(ctx, text);
    if (page != nullptr) fz_drop_page(ctx, &page->super);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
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
    for (int i = 0; i < page_count; ++i) {
      std::string text;
      if (!page_text(ctx, doc, i, text)) break;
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
