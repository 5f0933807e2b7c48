/*
 * Runs the sql plugin's load, execute, select and close commands against real SQLite files under
 * the test root. exec() and select() expect success and hand back the reply as Json, while
 * error_of() expects a failure and hands back its message. Apart from the test of refused names, a
 * test loads its database first, because a query does not open one. Each such test uses a file
 * name of its own, so tables made in one are not met in another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/plugin_test_support.h"
#include "config/settings.h"

namespace vc::app::shell {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using plugin_test::call;

fs::path data_folder() { return fs::path(plugin_test::test_root()) / "data" / config::build_settings().app_identifier; }

// A call that wrongly succeeds is recorded but does not end the test; its value is returned as
// text so the caller can still compare it.
std::string error_of(const plugin_test::CallResult &r) {
  EXPECT_FALSE(r.ok) << r.value;
  return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
}

Json exec(const std::string &db, const std::string &query, Json values = Json::array()) {
  auto r = call("plugin:sql|execute", {{"db", db}, {"query", query}, {"values", values}});
  EXPECT_TRUE(r.ok) << query << ": " << r.value;
  return Json::parse(r.value.dump());
}

Json select(const std::string &db, const std::string &query, Json values = Json::array()) {
  auto r = call("plugin:sql|select", {{"db", db}, {"query", query}, {"values", values}});
  EXPECT_TRUE(r.ok) << query << ": " << r.value;
  return Json::parse(r.value.dump());
}

TEST(SqlPlugin, StoresAndReadsBackEveryKindOfValueInARealFile) {
  const std::string db = "sqlite:vellumcraft.db";
  auto loaded = call("plugin:sql|load", {{"db", db}});
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value, db);
  EXPECT_TRUE(fs::is_regular_file(data_folder() / "vellumcraft.db"));

  // Several statements in one execute, as a page sets up its schema.
  exec(db,
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);\n"
       "CREATE TABLE assets (id INTEGER PRIMARY KEY, name TEXT, size REAL, data BLOB, note TEXT); -- done\n");
  EXPECT_EQ(exec(db, "INSERT INTO meta VALUES (?, ?), (?, ?)", {"a", "1", "b", "2"}), Json::array({2, 2}));
  // $N takes the N-th value whatever the order of first use; an object binds
  // as its JSON text; text that looks like SQL stays text.
  const std::string hostile = "x'); DROP TABLE meta; --";
  // SQLite numbers $2 as the first parameter, yet it takes the second value: name gets the hostile
  // text, size 2.5 and note the object. The blob literal X'00ff10' is read back below as 0, 255,
  // 16.
  EXPECT_EQ(exec(db, "INSERT INTO assets (name, size, note, data) VALUES ($2, $1, $3, X'00ff10')",
                 {2.5, hostile, {{"k", true}}}),
            Json::array({1, 1}));
  // size is a REAL column, so the integer 7 is stored as 7.0.
  exec(db, "INSERT INTO assets (name, size) VALUES (?, ?)", {nullptr, 7});

  const Json rows = select(db, "SELECT id, name, size, data, note FROM assets ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Json{{"id", 1}, {"name", hostile}, {"size", 2.5}, {"data", {0, 255, 16}}, {"note", R"({"k":true})"}}));
  EXPECT_EQ(rows[1], (Json{{"id", 2}, {"name", nullptr}, {"size", 7.0}, {"data", nullptr}, {"note", nullptr}}));
  // Columns come in the statement's order.
  auto ordered = call("plugin:sql|select", {{"db", db}, {"query", "SELECT note AS z, id AS a FROM assets LIMIT 1"}});
  // The raw reply is compared as text, with z ahead of a, so a reply with its keys sorted by name
  // would fail.
  EXPECT_EQ(ordered.value.dump(), R"([{"z":"{\"k\":true}","a":1}])");
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM meta"), Json::array({{{"n", 2}}}));
  // The UPDATE changes both rows of meta and SELECT 1 none. The second 2 is the rowid of the last
  // insert, the second row of assets, which an update leaves as it was.
  EXPECT_EQ(exec(db, "UPDATE meta SET value = 'z'; SELECT 1"), Json::array({2, 2}));

  // Closed and loaded again: the data is in the file.
  EXPECT_EQ(call("plugin:sql|close", {{"db", db}}).value, true);
  EXPECT_EQ(error_of(call("plugin:sql|select", {{"db", db}, {"query", "SELECT 1"}})),
            "Database `sqlite:vellumcraft.db` is not loaded");
  ASSERT_TRUE(call("plugin:sql|load", {{"db", db}}).ok);
  EXPECT_EQ(select(db, "SELECT value FROM meta WHERE key = $1", {"b"}), Json::array({{{"value", "z"}}}));
  // Without a db argument, close shuts every loaded database.
  EXPECT_EQ(call("plugin:sql|close", Json::object()).value, true);
  EXPECT_FALSE(call("plugin:sql|execute", {{"db", db}, {"query", "SELECT 1"}}).ok);
}

TEST(SqlPlugin, OnlyBareFileNamesInsideTheDataFolder) {
  const std::string outside = (fs::path(plugin_test::test_root()) / "outside.db").string();
  const char *refused[] = {"sqlite:", "sqlite:.", "sqlite:..", "sqlite:../escape.db", "sqlite:sub/x.db",
                           "sqlite:a\\b.db"};
  for (const char *db : refused) {
    SCOPED_TRACE(db);
    EXPECT_THAT(error_of(call("plugin:sql|load", {{"db", db}})), HasSubstr("it must be a plain file name"));
  }
  EXPECT_THAT(error_of(call("plugin:sql|load", {{"db", "sqlite:" + outside}})), HasSubstr("plain file name"));
  EXPECT_THAT(error_of(call("plugin:sql|load", {{"db", "postgres://localhost/x"}})),
              HasSubstr("Unsupported database"));
  // load creates a missing file, so a name that got through would show up on disk. From the data
  // folder, ../escape.db would land one level up, in data.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(fs::path(plugin_test::test_root()) / "data" / "escape.db"));
  EXPECT_THAT(error_of(call("plugin:sql|load", Json::object())), HasSubstr("invalid args `db`"));
}

TEST(SqlPlugin, SqlCannotReachOtherFilesOrLoadCode) {
  const std::string db = "sqlite:guarded.db";
  ASSERT_TRUE(call("plugin:sql|load", {{"db", db}}).ok);
  const std::string elsewhere = (fs::path(plugin_test::test_root()) / "elsewhere.db").string();
  // VACUUM INTO attaches its target file by name, so the authorizer stops it like a written
  // ATTACH. load_extension is refused by the connection's own setting instead; both refusals
  // contain the text looked for below.
  const std::string attempts[] = {
      "ATTACH DATABASE '" + elsewhere + "' AS other",
      "ATTACH DATABASE ':memory:' AS other",
      "DETACH DATABASE main",
      "VACUUM INTO '" + elsewhere + "'",
      "SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')",
  };
  for (const std::string &sql : attempts) {
    SCOPED_TRACE(sql);
    EXPECT_THAT(error_of(call("plugin:sql|execute", {{"db", db}, {"query", sql}})), HasSubstr("authoriz"));
  }
  EXPECT_FALSE(fs::exists(elsewhere));
  // Compacting the database itself still works.
  exec(db, "CREATE TABLE t (x); VACUUM");
}

TEST(SqlPlugin, ParameterAndStatementErrors) {
  const std::string db = "sqlite:params.db";
  ASSERT_TRUE(call("plugin:sql|load", {{"db", db}}).ok);
  exec(db, "CREATE TABLE t (a, b)");
  struct Case {
    const char *command;
    std::string query;
    Json values;
    const char *message;
  };
  // $3 needs a third value although its statement has only two parameters. The NUL case gives its
  // length, 9 + 1 + 13 = 23, because a plain literal would end at the NUL. In the last case the
  // first INSERT has run before the second is compiled, and its row stays: that is the one row
  // counted after the loop.
  const Case cases[] = {
      {"execute", "INSERT INTO t VALUES (?, ?)", {1}, "Missing value for parameter 2: 1 values were given"},
      {"execute", "INSERT INTO t VALUES ($1, $3)", {1, 2}, "Missing value for parameter 3: 2 values were given"},
      {"select", "SELECT :name", {1}, "Unsupported parameter `:name`: use ? or $1, $2, ..."},
      {"select", "SELECT 1; SELECT 2", Json::array(), "select runs exactly one statement; use execute for several"},
      {"select", "SELECT * FROM missing", Json::array(), "no such table: missing"},
      {"execute", std::string("SELECT 1;\0 DROP TABLE t", 23), Json::array(), "The query contains a NUL character"},
      {"execute", "INSERT INTO t VALUES (1, 2); INSERT INTO nowhere VALUES (1)", Json::array(),
       "no such table: nowhere"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(error_of(call(std::string("plugin:sql|") + c.command,
                            {{"db", db}, {"query", c.query}, {"values", c.values}})),
              c.message);
  }
  // Nothing of a select that was refused ran; the execute stopped at the failing statement.
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM t"), Json::array({{{"n", 1}}}));
  // A lone string is not an array, so it is refused while the arguments are read, before any SQL
  // runs.
  EXPECT_THAT(error_of(call("plugin:sql|execute", {{"db", db}, {"query", "SELECT ?"}, {"values", "x"}})),
              HasSubstr("invalid args `values`"));
}

}  // namespace
}  // namespace vc::app::shell
