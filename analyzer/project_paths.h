// Files of this program's own source tree that the analyser names: its key
// files and the fixed guidance of the summary document. They match only
// when the analysed folder is this tree; elsewhere they are simply absent.
#pragma once

#include <array>
#include <string_view>

namespace vc::analyzer {

// Where "~/" and "@/" imports point: the source folder of a Nuxt project
// at the analysed root, and this program's own front end below web/.
inline constexpr std::array<std::string_view, 2> kSourceAliasPrefixes = {"app/", "web/app/"};

// Rows 1 to 3 are the usual files of any project at its root; the rest name
// files of this program's own tree.
inline constexpr std::array<std::string_view, 19> kKeyFiles = {
    "README.md",
    "package.json",
    "nuxt.config.ts",
    "web/app/pages/index.vue",
    "web/app/components/DocumentList.vue",
    "web/app/components/DocumentPreview.vue",
    "web/app/utils/previewRender.ts",
    "web/app/utils/markdownTools.ts",
    "tools/markdown_sections.cpp",   // section splitting
    "tools/preview_rewrite.cpp",     // preview rewriting
    "web/app/utils/editorWorkspace.ts",
    "web/app/utils/ipc.ts",
    "web/app/utils/workspaceStorage.ts",
    "app/shell/plugin_sql.cpp",
    "app/shell/windows.cpp",
    "app/context.cpp",               // the embedded application configuration
    "app/command_table.cpp",         // command registration
    "analyzer/repo_analyzer.cpp",    // this analyser
    "app/permissions.cpp",           // the permission sets and window grants
};

inline constexpr std::string_view kConfigurationFile = "app/context.cpp";
inline constexpr std::string_view kCommandRegistrationFile = "app/command_table.cpp";
inline constexpr std::string_view kPermissionFile = "app/permissions.cpp";
inline constexpr std::string_view kPermissionHeader = "app/permissions.h";
inline constexpr std::string_view kSqlPlugin = "plugin:sql";

}  // namespace vc::analyzer
