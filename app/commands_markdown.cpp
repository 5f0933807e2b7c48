#include "app/args.h"
#include "app/command_table.h"
#include "tools/commands.h"

namespace vc::app {
namespace {

void arm_split_markdown_into_sections(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string markdown, inv, args.string("markdown"));
  inv.reply.finish(tools::split_markdown_into_sections(markdown));
}

void arm_rewrite_preview_markdown(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string markdown, inv, args.string("markdown"));
  VC_ARG(auto asset_map, inv, args.string_map("assetMap"));
  inv.reply.finish(tools::rewrite_preview_markdown(markdown, asset_map));
}

void arm_extract_match_rows(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string markdown, inv, args.string("markdown"));
  inv.reply.finish(tools::extract_match_rows(markdown));
}

constexpr CommandEntry kCommands[] = {
    {"split_markdown_into_sections", Mode::Sync, arm_split_markdown_into_sections},
    {"rewrite_preview_markdown", Mode::Sync, arm_rewrite_preview_markdown},
    {"extract_match_rows", Mode::Sync, arm_extract_match_rows},
};

}  // namespace

std::span<const CommandEntry> markdown_commands() { return kCommands; }

}  // namespace vc::app
