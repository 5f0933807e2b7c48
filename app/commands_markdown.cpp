#include "app/args.h"
#include "app/command_table.h"
#include "tools/commands.h"

namespace vc::app {
namespace {

// Documents can be tens of megabytes: each arm takes the text out of the
// arguments rather than copying it, writes its reply straight into one text
// through the streaming writer, and lets go of the document before it
// replies.

// Room for a reply that holds the whole document: its text plus escapes.
std::size_t document_reply_size(const std::string &markdown) { return markdown.size() + markdown.size() / 8 + 4096; }

void arm_split_markdown_into_sections(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string markdown, inv, args.take_string("markdown"));
  std::string reply = written_value([&](JsonOut &out) { tools::split_markdown_into_sections(markdown, out); },
                                    document_reply_size(markdown));
  markdown = std::string();
  inv.reply.resolve_raw(std::move(reply));
}

void arm_rewrite_preview_markdown(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string markdown, inv, args.take_string("markdown"));
  VC_ARG(auto asset_map, inv, args.string_map("assetMap"));
  auto rewritten = tools::rewrite_preview_markdown(markdown, asset_map);
  markdown = std::string();
  if (!rewritten.ok()) return inv.reply.reject(rewritten.error());
  std::string reply =
      written_value([&](JsonOut &out) { out.str(*rewritten); }, document_reply_size(*rewritten));
  rewritten = std::string();
  inv.reply.resolve_raw(std::move(reply));
}

void arm_extract_match_rows(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string markdown, inv, args.take_string("markdown"));
  std::string reply = written_value([&](JsonOut &out) { tools::extract_match_rows(markdown, out); });
  markdown = std::string();
  inv.reply.resolve_raw(std::move(reply));
}

constexpr CommandEntry kCommands[] = {
    {"split_markdown_into_sections", Mode::Sync, arm_split_markdown_into_sections,
     {kDocumentTools, "{ markdown: string }", "MarkdownSection[]"}},
    {"rewrite_preview_markdown", Mode::Sync, arm_rewrite_preview_markdown,
     {kDocumentTools, "{ markdown: string; assetMap: Record<string, string> }", "string"}},
    {"extract_match_rows", Mode::Sync, arm_extract_match_rows,
     {kDocumentTools, "{ markdown: string }", "MatchRow[]"}},
};

}  // namespace

std::span<const CommandEntry> markdown_commands() { return kCommands; }

}  // namespace vc::app
