/*
 * Pins down the command contract from three sides: the table's own types, the matching of JSON
 * values against a type, and the text generated for the front end. The value and declaration cases
 * compare exact wording, so a change to a failure message or to the output format shows up here
 * even when the logic is the same. The last test needs child processes, because a broken contract
 * ends the process that finds it.
 */
#include "app/contract.h"

#include <gtest/gtest.h>

#include "app/args.h"
#include "app/test_support.h"

namespace vc::app {
namespace {

// check_contract covers the table as a whole; the loop then asks declared_args about each served
// entry separately, so that a failing argument type is reported with its command's name.
TEST(Contract, EveryEntryDeclaresTypesThatParseAndAreDefined) {
  const Status valid = check_contract();
  EXPECT_TRUE(valid.ok()) << valid.error();
  for (const CommandEntry *entry : test::served_entries()) {
    EXPECT_TRUE(declared_args(entry->contract.args).ok()) << entry->name;
  }
}

// Runs each pair of type and JSON text through check_json_type and compares the whole message,
// path included. Types that cannot be used at all come last, outside the case table.
TEST(Contract, JsonValuesAgainstTypes) {
  struct Case {
    const char *type;
    const char *json;
    const char *failure;  // nullptr: the value matches
  };
  // A `?` member may be missing, yet a null in it fails unless the type also says `| null`;
  // undeclared members fail too. Paths count from zero: in `[["a",1],["b","2"]]` the bad value is
  // the second item of the second tuple, so `$[1][1]`. A tuple of the wrong length is reported as
  // a whole, not by element. For a union, `3` against `string | null` names the full union, while
  // an object against `BranchInfo | null` gets the more useful message about its missing member.
  const Case cases[] = {
      {"{ a: string; b?: number }", R"({"a":"x"})", nullptr},
      {"{ a: string; b?: number }", R"({"a":"x","b":2.5})", nullptr},
      {"{ a: string; b?: number }", R"({"b":1})", "$: missing member `a`"},
      {"{ a: string; b?: number }", R"({"a":"x","b":null})", "$.b: expected number, got null"},
      {"{ a: string }", R"({"a":"x","c":1})", "$: member `c` is not declared"},
      {"{ a: string | null }[]", R"([{"a":null},{"a":3}])", "$[1].a: expected string | null, got integer `3`"},
      {"'x' | 'y'", R"("z")", "$: expected 'x' | 'y', got string \"z\""},
      {"{ ok: true }", R"({"ok":false})", "$.ok: expected true, got boolean `false`"},
      {"[string, number][]", R"([["a",1],["b","2"]])", "$[1][1]: expected number, got string \"2\""},
      {"[string, number]", R"(["a"])", "$: expected [string, number], got sequence"},
      {"Record<string, string>", R"({"k":"v","n":1})", "$.n: expected string, got integer `1`"},
      {"BranchInfo | null", R"({"name":"main"})", "$: missing member `headSha`"},
      {"BranchInfo | null", "null", nullptr},
      {"unknown", R"({"any":[1,"x"]})", nullptr},
      {"GridPoint[]", R"([{"x":1,"y":-2}])", nullptr},
  };
  for (const Case &c : cases) {
    const Status checked = check_json_type(c.type, Json::parse(c.json));
    if (c.failure == nullptr) {
      EXPECT_TRUE(checked.ok()) << c.type << " " << c.json << ": " << checked.error();
    } else {
      // An unexpected match is turned into the text "matches", so the failed comparison shows what
      // happened and error() is read only from a failed status.
      EXPECT_EQ(checked.ok() ? std::string("matches") : checked.error(), c.failure) << c.type << " " << c.json;
    }
  }
  // An undefined name and a member without a type must fail as types, whatever the value is; here
  // the wording of the failure is left open.
  EXPECT_FALSE(check_json_type("NoSuchType", Json(1)).ok());
  EXPECT_FALSE(check_json_type("{ a: }", Json(1)).ok());
}

// Looks for fragments of the generated text, with their line breaks and indentation, instead of
// comparing the whole declaration, so unrelated commands can change without touching this test.
TEST(Contract, DeclarationListsCommandsFeaturesAndPluginCommands) {
  const std::string text = typescript_declaration();
  // An optional argument also takes null, as the argument readers do.
  EXPECT_NE(text.find("  rss_fetch: {\n    args: { url: string, maxItems?: number | null }\n"
                      "    result: FeedFetchResult\n  }\n"),
            std::string::npos);
  // The table separates these members with `;` and the declaration with `,`: the type is written
  // out anew, not copied from the table's string.
  EXPECT_NE(text.find("export type BranchInfo = { name: string, headSha: string }\n"), std::string::npos);
  // A feature becomes a quoted key whose value is the union of its command names, in the order
  // given here.
  EXPECT_NE(text.find("  'game-runtime': 'game_new_world' | 'game_get_world' | 'game_tick' | 'game_play_card'\n"),
            std::string::npos);
  // The bar inside the quotes belongs to the plugin command's name; only the leading one separates
  // union members.
  EXPECT_NE(text.find("  | 'plugin:window|minimize'\n"), std::string::npos);
  // No window may clone: no feature names it.
  EXPECT_EQ(text.find("'git_repo_clone'"), std::string::npos);
  // The command is still declared, under a key without quotes, which is why the search for the
  // quoted name above does not hit it.
  EXPECT_NE(text.find("  git_repo_clone: {"), std::string::npos);
}

// Follows each feature's command list back to the table: the name must be found there, and its
// entry must name the same feature.
TEST(Contract, FeaturesComeFromTheTable) {
  for (const Feature &f : app_features()) {
    for (std::string_view name : f.commands) {
      const CommandEntry *entry = find_command(name);
      // ASSERT rather than EXPECT, since the next line dereferences the entry.
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->contract.feature, f.name);
    }
  }
  // Compares vectors, so the order of the names counts as well as which ones are present.
  EXPECT_EQ(document_tool_commands(),
            (std::vector<std::string_view>{"split_markdown_into_sections", "rewrite_preview_markdown",
                                           "extract_match_rows", "extract_pdf_pages", "search_workspace_local"}));
}

// Covers both directions of a call: first a reply that lacks a declared member, then two ways of
// reading arguments that disagree with the entry.
TEST(ContractDeathTest, CallsThatBreakTheContractEndTheProcess) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a fork, which keeps death tests dependable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const CommandEntry &branches = *find_command("github_repo_list_branches");
  Reply reply;
  reply.ok = true;
  // One branch without `headSha`, so the failure should point at `$[0]`.
  reply.value = OrderedJson::array({OrderedJson{{"name", "main"}}});
  // The expected text is a regular expression searched for in the child's standard error, hence
  // the escaped brackets and dollar sign.
  EXPECT_DEATH(check_reply(branches, reply),
               "the reply of github_repo_list_branches is not a BranchInfo\\[\\]: \\$\\[0\\]: missing member `headSha`");
  // `value` still holds the incomplete branch from above, so the next call can return only if the
  // check reads `raw` in its place.
  reply.raw = R"([{"name":"main","headSha":"h"}])";
  check_reply(branches, reply);  // the written text is what counts

  Invoke call;
  call.command = "rss_fetch";
  call.args = Json{{"url", "https://example.org/"}};
  // start_contract_checks runs inside the statement, and so in the child alone; the argument check
  // is never installed in the parent by this test. The call carries only `url`, and the message
  // must blame the undeclared name `address`, not a missing argument.
  EXPECT_DEATH(
      {
        start_contract_checks();
        (void)Args(call).string("address");
      },
      "command rss_fetch reads `address`, which its entry does not declare");
  // Here `url` is both declared and present; what breaks the contract is the reader chosen,
  // because an optional read of a required argument disagrees with the entry.
  EXPECT_DEATH(
      {
        start_contract_checks();
        (void)Args(call).optional_string("url");
      },
      "command rss_fetch reads `url` as optional, its entry declares it required");
}

}  // namespace
}  // namespace vc::app
