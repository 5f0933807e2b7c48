/*
 * Checks key file detection, reference scores, aliases and excerpts on small temporary trees. The
 * first test calls the functions directly and combines files that must count with files that must
 * not. The second covers both sources of excerpts, handing in ranked pairs for one and running the
 * whole analysis for the other.
 */
#include "analyzer/key_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/test_fixture.h"

namespace vc::analyzer {
namespace {

using test::analyze;
using testing::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(KeyFiles, ReferenceScores) {
  TempDir t;
  t.write("package.json", "{}");
  t.write("nuxt.config.ts", "export default {}\n");
  t.write("web/package.json", "{}");  // the usual project files count at the root only
  t.write("web/app/utils/markdownTools.ts", "export {}\n");
  t.write("app/lib/markdown/sections.ts", "export {}\n");
  // Three mentions here and one in b.vue make the expected score of 4.
  t.write("src/a.ts", "package.json package.json\nimport x from './package.json'\n");
  t.write("src/b.vue", "<script>import p from '../package.json'</script>\n");
  // "~/" and "@/" imports point below app/ (a Nuxt project at the root) or
  // below web/app/ (this program's front end).
  t.write("src/x.ts", "import { split } from '~/lib/markdown/sections'\nimport y from '@/utils/markdownTools'\n");
  t.write("src/y.ts", "import s from '@/lib/markdown/sections'\nimport { z } from '~/utils/markdownTools'\n");
  // Neither .md nor .py is a searched extension, so these mentions add nothing.
  t.write("notes.md", "package.json package.json");
  t.write("tool.py", "package.json");
  // Skipped although the folder names are not in lower case.
  t.write("Build/gen.ts", "package.json");
  t.write("deep/Node_Modules/m.js", "package.json");
  // Over the limit of 800000 bytes, so even the match at its very start is not counted.
  t.write("huge.ts", "package.json" + std::string(900000, ' '));
  std::vector<std::string> keys = present_key_files(t.path());
  EXPECT_EQ(keys, (std::vector<std::string>{"package.json", "nuxt.config.ts", "web/app/utils/markdownTools.ts"}));
  // Not in the table of key files, so it is added by hand to test the "app/" prefix.
  keys.push_back("app/lib/markdown/sections.ts");
  // nuxt.config.ts is never mentioned and drops out. The two files with score 2 stand in path
  // order.
  EXPECT_EQ(score_references(t.path(), keys),
            (std::vector<std::pair<std::string, std::uint64_t>>{
                {"package.json", 4}, {"app/lib/markdown/sections.ts", 2}, {"web/app/utils/markdownTools.ts", 2}}));
  EXPECT_EQ(build_reference_aliases("app/pages/index.vue").aliases,
            (std::vector<std::string>{"@/pages/index", "app/pages/index.vue", "index.vue", "~/pages/index"}));
  EXPECT_EQ(build_reference_aliases("web/app/pages/index.vue").aliases,
            (std::vector<std::string>{"@/pages/index", "index.vue", "web/app/pages/index.vue", "~/pages/index"}));
  // Path and file name are the same here, which leaves one alias.
  EXPECT_EQ(build_reference_aliases("package.json").aliases, std::vector<std::string>{"package.json"});
  EXPECT_EQ(build_reference_aliases("README.md").aliases, std::vector<std::string>{"README.md"});
}

TEST(KeyFiles, Excerpts) {
  {
    // Most referenced files first; README never; minified scripts never.
    TempDir t;
    t.write("README.md", "# readme");
    // The trailing blank lines must be trimmed from the excerpt.
    t.write("web/app/utils/markdownTools.ts", "export const x = 1;\n\n\n   \n");
    t.write("web/app/utils/previewRender.ts", std::string(5000, 'm') + "\n");
    auto excerpts = select_code_excerpts(t.path(), {{"README.md", 9}, {"web/app/utils/markdownTools.ts", 3},
                                                    {"web/app/utils/previewRender.ts", 2}});
    ASSERT_EQ(excerpts.size(), 2u);
    EXPECT_EQ(excerpts[0].path, "web/app/utils/markdownTools.ts");
    EXPECT_EQ(excerpts[0].reason, "most referenced (score 3)");
    EXPECT_EQ(excerpts[0].language, "typescript");
    EXPECT_EQ(excerpts[0].excerpt, "export const x = 1;");
    EXPECT_EQ(excerpts[1].excerpt.size(), 1800u);  // a minified .ts is still shown
  }
  {
    // No reference data: entry points, then samples of src/.
    TempDir t;
    t.write("README.md", "# Hello");
    // Ten files, of which the sample of src/ takes six.
    for (int i = 0; i < 10; ++i) t.write("src/m" + std::to_string(i) + ".py", "print(" + std::to_string(i) + ")");
    // Minified JavaScript, so it must give no excerpt.
    t.write("server/app.min.js", std::string(5000, 'x'));
    t.write("src/node_modules/skip.py", "skip");
    auto r = analyze(t.path(), R"({"includeCode":false})");
    ASSERT_TRUE(r.ok());
    const auto &ex = r->repo.code_excerpts;
    // README.md plus six samples.
    ASSERT_EQ(ex.size(), 7u);
    EXPECT_EQ(ex[0].reason, "doc: README.md");
    EXPECT_EQ(ex[0].path, "README.md");
    for (std::size_t i = 1; i < ex.size(); ++i) {
      EXPECT_EQ(ex[i].reason, "sample from src/");
      EXPECT_EQ(ex[i].language, "python");
    }
    // The only file with a searched extension is app.min.js, and it mentions no key file.
    EXPECT_THAT(r->repo.top_referenced_files, IsEmpty());
    // The excerpts are in the record even though the text has no such section.
    EXPECT_THAT(r->parts[0], Not(HasSubstr("## Most referenced excerpts")));
  }
}

}  // namespace
}  // namespace vc::analyzer
