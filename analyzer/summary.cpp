/*
 * Turns the facts of an analysed repository into one Markdown document. write_repo_summary gathers
 * the text piece by piece in a vector and joins it with newlines at the end. The sections come in
 * a fixed order: heading facts, key files, constant guidance, README, optional code excerpts,
 * largest files and a closing note. Nothing is measured or sorted here, and long lists are cut
 * after their first entries, so the lists in RepoFacts must arrive with the entries that matter
 * most in front.
 */
#include "analyzer/summary.h"

#include <vector>

#include "analyzer/project_paths.h"
#include "analyzer/text_routines.h"
#include "base/text.h"

namespace vc::analyzer {
namespace {

std::string code(std::string_view path) { return "`" + std::string(path) + "`"; }

}  // namespace

std::string write_repo_summary(const RepoFacts &f, bool include_code) {
  std::vector<std::string> lines;
  // Takes a piece without its final newline. A piece may span several lines, as the README and the
  // excerpts do.
  auto add = [&](std::string line) { lines.push_back(std::move(line)); };

  add("# Repo summary - " + f.name);
  add("");
  add("- Path: `" + f.path + "`");
  add("- Files: `" + std::to_string(f.total_files) + "` | Size: `" + std::to_string(f.total_bytes) + "` bytes");
  if (!f.ecosystems.empty()) {
    std::string joined;
    for (const auto &e : f.ecosystems) joined += (joined.empty() ? "" : ", ") + e;
    add("- Ecosystems: " + joined);
  }
  if (!f.top_extensions.empty()) {
    std::string types;
    // Shows the first eight pairs at most. The empty key stands for files without an extension and
    // gets a label: {"", 2} and {".c", 1} become "(no ext): 2, .c: 1".
    for (std::size_t i = 0; i < f.top_extensions.size() && i < 8; ++i) {
      const auto &[key, count] = f.top_extensions[i];
      types += (i ? ", " : "") + (key.empty() ? std::string("(no ext)") : key) + ": " + std::to_string(count);
    }
    add("- Top file types: " + types);
  }

  add("");
  add("## Key files");
  add("");
  add("High-signal entry points and core modules:");
  add("");
  for (std::size_t i = 0; i < f.top_referenced_files.size() && i < 10; ++i) {
    const auto &[path, score] = f.top_referenced_files[i];
    add("- `" + path + "` (reference score: " + std::to_string(score) + ")");
  }
  // Keeps the section from ending in a bare introduction when there is nothing to list.
  if (f.top_referenced_files.empty()) add("- (No reference data collected)");

  // Guidance on this program's own code base.
  add("");
  add("## Data model");
  add("");
  add("Look for workspace/document structures and serialization:");
  add("- " + code("web/app/utils/editorWorkspace.ts"));
  add("- " + code("web/app/utils/workspaceStorage.ts"));
  add("");
  add("## Persistence");
  add("");
  add("Offline-first storage is primarily client-side (IndexedDB) with optional desktop SQL:");
  add("- " + code("web/app/utils/editorWorkspace.ts") + " (IndexedDB; DB name 'vellumcraft-editor')");
  add("- " + code("web/app/utils/workspaceStorage.ts") + " (meta/assets/library)");
  add("- " + code("app/shell/plugin_sql.cpp") + " + " + code(kSqlPlugin));
  add("");
  add("## Export pipeline");
  add("");
  add("Export drivers and styling:");
  add("- " + code("web/app/pages/index.vue") + " (the editor page)");
  add("- " + code("web/app/utils/previewRender.ts"));
  add("");
  add("## Desktop permissions / capabilities");
  add("");
  add("The desktop back end uses explicit allowlists for commands and plugins:");
  add("- " + code(kCommandRegistrationFile) + " (commands + plugins)");
  add("- " + code(kPermissionFile) + " + " + code(kPermissionHeader));
  add("- " + code("web/nuxt.config.ts") + " (Nuxt static bundling)");
  add("");
  add("## Parsing rules (sections / titles)");
  add("");
  add("Sections are split on thematic breaks (`---`, `***`, `___`) but ignored inside fences/frontmatter:");
  add("- " + code("tools/markdown_sections.cpp"));
  add("Titles prefer `<!-- cv:section title=\"...\" -->` then first heading:");
  add("- " + code("web/app/utils/markdownTools.ts"));
  add("Formatting tool:");
  add("- " + code("tools/preview_rewrite.cpp"));

  add("");
  if (f.readme_excerpt) {
    add("## README (excerpt)");
    add("");
    // The limit counts characters, not bytes, so the cut cannot split a multi-byte character: 3500
    // two-byte characters keep all their 7000 bytes.
    add(std::string(take_chars(*f.readme_excerpt, 3500)));
  } else {
    add("## README");
    add("");
    add("(No README excerpt found.)");
  }

  if (include_code && !f.code_excerpts.empty()) {
    add("");
    add("## Most referenced excerpts");
    add("");
    for (std::size_t i = 0; i < f.code_excerpts.size() && i < 18; ++i) {
      const CodeExcerpt &e = f.code_excerpts[i];
      // The fence is longer than any backtick run of the excerpt, so a
      // Markdown excerpt holding its own fences cannot end the block early.
      const std::string fence = code_fence(e.excerpt);
      // A language made of blanks trims to nothing and leaves a bare fence.
      const std::string_view language = trim_unicode(e.language);
      add("### " + e.path + " - " + e.reason);
      add(fence + std::string(language));
      add(e.excerpt);
      add(fence);
      // Separates one excerpt from the next. The section that follows adds a blank line of its
      // own, so two stand after the last excerpt.
      add("");
    }
  }

  if (!f.largest_files.empty()) {
    add("");
    add("## Largest files");
    add("");
    for (std::size_t i = 0; i < f.largest_files.size() && i < 8; ++i) {
      const auto &[size, path] = f.largest_files[i];
      add("- `" + path + "` (" + std::to_string(size) + " bytes)");
    }
  }

  add("");
  add("> Note: LICENSE files are intentionally ignored in this summary (usually boilerplate).");

  std::string out;
  // Newlines go between the pieces only, so the document ends on the closing note without one.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace vc::analyzer
