/*
 * Pins down how folder roots are normalised and how remote sync text and registry files are read,
 * by running literal inputs through the functions and comparing whole results. Root cases share
 * one table, so the two normalisers are checked side by side on the same input. Registry cases are
 * read and then written back as JSON text, so that one string comparison covers values, key order
 * and omitted fields. Three outcomes are kept apart throughout: a failure, a success with no
 * registry, and a success with a registry.
 */
#include "sync/workspace_registry.h"

#include <gtest/gtest.h>

namespace vc::sync {
namespace {

// Goes through write_workspace_registry because its output has a fixed key order. The writer puts
// the result under `registry` in the record, and that member alone is dumped.
std::string registry_text(std::string_view file, std::string_view root = kDefaultRepoRoot) {
  OrderedJson record = OrderedJson::object();
  write_workspace_registry(record, read_workspace_registry(file, root).value());
  return dump_json(record["registry"]);
}

// The two functions differ on leading slashes: the repository root drops them, the remote root
// refuses them. Hence one expected column for each.
TEST(WorkspaceRegistry, Roots) {
  struct Case {
    std::optional<std::string> given;
    std::string repo_root;    // or the message
    std::string remote_root;  // or the message
  };
  // The refused value is quoted after trimming blanks but before stripping slashes, so "
  // /team/notes/ " appears in the message as "/team/notes/".
  const std::string bad_repo = "Invalid repoRoot `";
  const std::string bad_remote = "Invalid remoteRoot `";
  const std::string tail =
      "`: use a folder inside the repository, without empty, `.` or `..` segments, a leading `/` or backslashes";
  // "///" shows the difference in defaults: nothing is left of the repository root, so it becomes
  // the default, while the remote root falls back only for blank text. "a..b/.x" passes because
  // dots count only when "." or ".." is a whole segment.
  const Case cases[] = {
      {std::nullopt, ".vellumcraft", ".vellumcraft"},
      {"", ".vellumcraft", ".vellumcraft"},
      {" \t ", ".vellumcraft", ".vellumcraft"},
      {"///", ".vellumcraft", bad_remote + "///" + tail},
      {" /team/notes/ ", "team/notes", bad_remote + "/team/notes/" + tail},
      {"team/notes", "team/notes", "team/notes"},
      // A folder written with a trailing slash is that folder.
      {"notes/", "notes", "notes"},
      {" ws/one// ", "ws/one", "ws/one"},
      {"a//b", bad_repo + "a//b" + tail, bad_remote + "a//b" + tail},
      {"../outside", bad_repo + "../outside" + tail, bad_remote + "../outside" + tail},
      {"a/./b", bad_repo + "a/./b" + tail, bad_remote + "a/./b" + tail},
      {"/..", bad_repo + "/.." + tail, bad_remote + "/.." + tail},
      {"a\\b", bad_repo + "a\\b" + tail, bad_remote + "a\\b" + tail},
      {"..\\..\\etc", bad_repo + "..\\..\\etc" + tail, bad_remote + "..\\..\\etc" + tail},
      {"a..b/.x", "a..b/.x", "a..b/.x"},
  };
  for (const Case &c : cases) {
    const auto repo = normalize_repo_root(c.given);
    // An error's text is compared in place of the value, so one column serves both outcomes.
    EXPECT_EQ(repo.ok() ? *repo : repo.error(), c.repo_root) << c.given.value_or("(none)");
    const auto remote = normalize_remote_root(c.given);
    EXPECT_EQ(remote.ok() ? *remote : remote.error(), c.remote_root) << c.given.value_or("(none)");
  }
}

// Text without a usable registry is a success holding no value, so callers can tell "no registry
// here" from a read that failed. Valid JSON of the wrong shape is treated the same way as text
// that is not JSON.
TEST(WorkspaceRegistry, NoRegistry) {
  for (const char *file : {"", "not json", "[]", R"({"version":2})", R"({"workspaces":{}})", R"("x")"}) {
    const auto read = read_workspace_registry(file, kDefaultRepoRoot);
    ASSERT_TRUE(read.ok()) << file;
    EXPECT_FALSE(read->has_value()) << file;
  }
}

// A file nested past the JSON nesting limit is refused by name, never read
// as absent (and never copied whole into the message).
TEST(WorkspaceRegistry, NestingPastTheLimitFailsByName) {
  const std::string deep = "{\"workspaces\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto read = read_workspace_registry(deep, "team");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Failed to read `team/workspaces.json`: JSON nests deeper than 512 levels");
  // The brackets are never closed, yet the depth error is expected: the limit is reached before
  // the missing end is. The shallow "[[1," below stays under the limit and so reads as absent.
  const auto file = read_remote_sync_json(std::string(100000, '['), ".vellumcraft/manifest.json");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Failed to read `.vellumcraft/manifest.json`: JSON nests deeper than 512 levels");
  EXPECT_FALSE(read_remote_sync_json(std::string("[[1,"), "m.json").value().has_value()) << "not JSON reads as absent";
  EXPECT_FALSE(read_remote_sync_json(std::nullopt, "m.json").value().has_value());
}

TEST(WorkspaceRegistry, ReadingRules) {
  EXPECT_EQ(registry_text(R"({"workspaces":[]})"), R"({"version":1,"updatedAt":"","workspaces":[]})");
  struct Version {
    const char *text;
    std::uint32_t version;
  };
  // Only a non-negative integer literal counts as a version; other values become 1, while an
  // explicit 0 is kept. 4294967298 is 2^32 + 2, so the conversion to 32 bits leaves 2; the
  // 23-digit number fits no 64-bit integer and becomes 1.
  const Version versions[] = {{"2", 2},   {"2.5", 1}, {"2.0", 1}, {"-1", 1},          {"\"2\"", 1},
                              {"1e3", 1}, {"null", 1}, {"0", 0}, {"4294967298", 2}, {"99999999999999999999999", 1}};
  for (const Version &v : versions) {
    const auto registry =
        read_workspace_registry(std::string(R"({"version":)") + v.text + R"(,"workspaces":[]})", kDefaultRepoRoot)
            .value();
    ASSERT_TRUE(registry.has_value()) << v.text;
    EXPECT_EQ(registry->version, v.version) << v.text;
  }

  // An entry whose folder would leave the repository's folders is listed with
  // the reason it cannot be synced.
  const std::string reason =
      "use a folder inside the repository, without empty, `.` or `..` segments, a leading `/` or backslashes\"},";
  // Keys are trimmed and lowercased, and entries without a usable string key are dropped; a
  // repeated key is kept as a second entry. A blank name falls back to the key, and optional
  // members of the wrong type, such as a numeric `updatedAt`, are left out, though an empty
  // `createdAt` stays. Unlike normalize_remote_root, the registry accepts " /a/b/ " as a/b, and
  // "/" means the default folder.
  EXPECT_EQ(registry_text(R"({"version":3,"updatedAt":"2026-01-02","extra":1,"workspaces":[
      {"key":" Team-A "},
      {"key":"b","name":"  Board  ","remoteRoot":"/","createdAt":"","updatedAt":5,"archived":"yes","legacy":false},
      {"key":"c","name":" ","remoteRoot":" /a/b/ ","archived":true},
      {"key":""}, {"key":"  "}, {"name":"no key"}, {"key":7}, "d", null,
      {"key":"b","remoteRoot":"elsewhere"},
      {"key":"e","remoteRoot":"../../escape"},
      {"key":"f","remoteRoot":"a\\b"},
      {"key":"../g"},
      {"key":"h","remoteRoot":"x//y"}
    ]})"),
            R"({"version":3,"updatedAt":"2026-01-02","workspaces":[)"
            R"({"key":"team-a","name":"team-a","remoteRoot":".vellumcraft/workspaces/team-a"},)"
            R"({"key":"b","name":"Board","remoteRoot":".vellumcraft/workspaces/b","createdAt":"","legacy":false},)"
            R"({"key":"c","name":"c","remoteRoot":"a/b","archived":true},)"
            R"({"key":"b","name":"b","remoteRoot":"elsewhere"},)"
            R"({"key":"e","name":"e","remoteRoot":"../../escape","refused":"Invalid remoteRoot: )" + reason +
            R"({"key":"f","name":"f","remoteRoot":"a\\b","refused":"Invalid remoteRoot: )" + reason +
            R"({"key":"../g","name":"../g","remoteRoot":".vellumcraft/workspaces/../g",)"
            R"("refused":"Invalid remoteRoot: )" + reason +
            R"({"key":"h","name":"h","remoteRoot":"x//y","refused":"Invalid remoteRoot: )" +
            "use a folder inside the repository, without empty, `.` or `..` segments, a leading `/` or backslashes\"}]}");
  // The default folder lies under the repository root the listing used.
  EXPECT_EQ(registry_text(R"({"workspaces":[{"key":"K"}]})", "team/notes"),
            R"({"version":1,"updatedAt":"","workspaces":[{"key":"k","name":"k","remoteRoot":"team/notes/workspaces/k"}]})");
}

}  // namespace
}  // namespace vc::sync
