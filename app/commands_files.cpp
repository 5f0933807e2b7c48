/*
 * Connects the PDF, local search and export tools to the command dispatcher. An arm reads its
 * arguments from the Invoke in a fixed order, calls one function in tools and answers through
 * inv.reply; an error from the tool becomes the rejection. Replies that can grow large are written
 * directly as JSON text and sent with resolve_raw, while the small ones go through finish. The
 * table at the end ties the command names to the arms, and file_commands hands it out.
 */
#include <array>
#include <string>

#include "app/args.h"
#include "app/command_table.h"
#include "tools/exports.h"
#include "tools/local_search.h"
#include "tools/pdf.h"

namespace vc::app {
namespace {

// The byte reply: a JSON array of numbers 0 to 255 with no spaces, written
// straight into the reply text.
std::string byte_array_text(std::string_view bytes) {
  // Built once, on the first call. Each entry carries its own comma, so byte 37 appends "37," in
  // one step.
  static const auto kDigits = [] {
    std::array<std::string, 256> digits;
    for (int i = 0; i < 256; ++i) digits[static_cast<std::size_t>(i)] = std::to_string(i) + ",";
    return digits;
  }();
  std::string text;
  // Four characters a byte cover the longest entry, "255,", and the 2 is for the brackets, so the
  // loop below does not outgrow the reservation.
  reserve_large(text, bytes.size() * 4 + 2 + kReplyLineFrame);
  text += '[';
  // The cast matters where char is signed: byte 255 would otherwise be -1 and index outside the
  // table.
  for (const char c : bytes) text += kDigits[static_cast<unsigned char>(c)];
  // Drops the comma after the last number. With no bytes the text is only "[", which must stay,
  // and the result is "[]".
  if (text.size() > 1) text.pop_back();
  text += ']';
  return text;
}

void arm_read_pdf_bytes(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string path, inv, args.string("path"));
  auto bytes = tools::read_pdf_bytes(path);
  if (!bytes.ok()) return inv.reply.reject(bytes.error());
  std::string reply = byte_array_text(*bytes);
  // Lets go of the file's bytes before the reply is sent, since the text made from them can be
  // four times as long.
  bytes = std::string();
  inv.reply.resolve_raw(std::move(reply));
}

void arm_extract_pdf_pages(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string path, inv, args.string("path"));
  auto pages = tools::extract_pdf_pages(path);
  if (!pages.ok()) return inv.reply.reject(pages.error());
  // An estimate of the reply's length. The 32 a page cover keys and punctuation, which take 27
  // characters with a one-digit page number; the eighth added below leaves room for escaped
  // characters.
  std::size_t size = 0;
  for (const std::string &text : *pages) size += text.size() + 32;
  inv.reply.resolve_raw(written_value(
      [&](JsonOut &out) {
        out.byte('[');
        for (std::size_t i = 0; i < pages->size(); ++i) {
          if (i > 0) out.byte(',');
          // Page numbers count from 1 and follow the list's order, so index 0 is page 1.
          JsonObj(out).field("pageNumber", std::uint64_t{i + 1}).field("text", (*pages)[i]).end();
        }
        out.byte(']');
      },
      size + size / 8));
}

void arm_search_workspace_local(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string root_path, inv, args.string("rootPath"));
  VC_ARG(std::string query, inv, args.string("query"));
  VC_ARG(bool is_regex, inv, args.boolean("isRegex"));
  auto results = tools::search_workspace_local(root_path, query, is_regex);
  if (!results.ok()) return inv.reply.reject(results.error());
  inv.reply.resolve_raw(written_value([&](JsonOut &out) { write_json(out, *results); }));
}

void arm_save_export_to_downloads(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string filename, inv, args.string("filename"));
  VC_ARG(std::string bytes_base64, inv, args.take_string("bytesBase64"));
  auto saved = tools::save_export_to_downloads(filename, bytes_base64);
  // The encoded text is of no use once the save has returned, so it is dropped before the reply
  // goes out.
  bytes_base64 = std::string();
  inv.reply.finish(std::move(saved));
}

void arm_open_downloads_folder(Invoke &inv) { inv.reply.finish(tools::open_downloads_folder()); }

void arm_open_path_parent(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string path, inv, args.string("path"));
  inv.reply.finish(tools::open_path_parent(path));
}

constexpr CommandEntry kCommands[] = {
    {"read_pdf_bytes", Mode::Sync, arm_read_pdf_bytes, {"read-pdf-bytes", "{ path: string }", "number[]"}},
    {"extract_pdf_pages", Mode::Sync, arm_extract_pdf_pages, {kDocumentTools, "{ path: string }", "PdfPageText[]"}},
    {"search_workspace_local", Mode::Sync, arm_search_workspace_local,
     {kDocumentTools, "{ rootPath: string; query: string; isRegex: boolean }", "SearchFileResult[]"}},
    // The saved file's path.
    {"save_export_to_downloads", Mode::Sync, arm_save_export_to_downloads,
     {"export-files", "{ filename: string; bytesBase64: string }", "string"}},
    {"open_downloads_folder", Mode::Sync, arm_open_downloads_folder, {"open-downloads-folder", kNoArgs, "null"}},
    {"open_path_parent", Mode::Sync, arm_open_path_parent, {"export-files", "{ path: string }", "null"}},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const CommandEntry> file_commands() { return kCommands; }

}  // namespace vc::app
