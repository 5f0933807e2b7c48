/*
 * Tests the search and loading of ".env" files on a real directory tree, a/b/c under a temporary
 * root. Each test takes variable names from key(), which clears them first, writes files with
 * write(), loads them and reads the process environment back through get(). Since the environment
 * is shared by the whole process, ScopedEnv restores the names afterwards.
 */
#include "app/dotenv.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace vc::app {
namespace {

class DotEnv : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "a" / "b" / "c"); }
  // The default mode has no write bit for group or others, which the loader would refuse. chmod
  // sets it exactly, whatever the umask is.
  void write(const fs::path &file, const std::string &text, mode_t mode = 0600) {
    testing::write_file(file, text);
    chmod(file.c_str(), mode);
  }
  // A variable of this test, unset now and put back as it was afterwards,
  // whatever the loading sets.
  std::string key(const std::string &name) {
    const std::string k = "VC_DOTENV_TEST_" + name;
    env_.unset(k);
    return k;
  }
  // The marker tells an unset variable from one set to the empty string.
  static std::string get(const std::string &k) {
    const char *v = std::getenv(k.c_str());
    return v ? v : "<unset>";
  }
  testing::TempDir dir_;
  // Initialised from dir_, so it must be declared after it.
  const fs::path root_ = dir_.path();
  testing::ScopedEnv env_;
};

TEST_F(DotEnv, NothingAboveChangesNothing) {
  const std::string k = key("NONE");
  // The walk goes on above the temporary root, so only this test's own variable is checked.
  load_env_files(root_ / "a" / "b" / "c");
  EXPECT_EQ(get(k), "<unset>");
}

TEST_F(DotEnv, WorkingDirectoryAndParentBothLoadNearestWins) {
  const std::string both = key("BOTH"), near = key("NEAR"), far = key("FAR");
  write(root_ / "a" / "b" / ".env", both + "=near\n" + near + "=1\n");
  write(root_ / "a" / ".env", both + "=far\n" + far + "=2\n");
  // The first search finds b's file and the second, starting at a, finds a's. By then the shared
  // name holds `near`, so `far` is not applied.
  load_env_files(root_ / "a" / "b");
  EXPECT_EQ(get(both), "near");
  EXPECT_EQ(get(near), "1");
  EXPECT_EQ(get(far), "2");
}

TEST_F(DotEnv, SetVariablesAreNeverOverwritten) {
  const std::string k = key("PRESET");
  // Set after key() has cleared the name, so it stands for a value inherited before loading.
  setenv(k.c_str(), "from-parent", 1);
  write(root_ / "a" / ".env", k + "=from-file\n");
  load_env_files(root_ / "a");
  EXPECT_EQ(get(k), "from-parent");
}

TEST_F(DotEnv, ByteOrderMarkIsNotPartOfTheFirstKey) {
  const std::string first = key("BOM_FIRST"), second = key("BOM_SECOND");
  write(root_ / "a" / ".env", "\xEF\xBB\xBF" + first + "=one\n" + second + "=two\n");
  load_env_files(root_ / "a");
  EXPECT_EQ(get(first), "one");
  EXPECT_EQ(get(second), "two");
}

TEST_F(DotEnv, MalformedLineEndsThatFileOnly) {
  const std::string k1 = key("ONE"), k2 = key("TWO"), k3 = key("THREE"), other = key("OTHER");
  // The third line stops this file before the third key is reached, but the two entries above it
  // are already set. The parent's file still loads, because load_env_files ignores the failure.
  write(root_ / "a" / "b" / ".env", k1 + "=1\n" + k2 + "=2\nthis line is not an entry\n" + k3 + "=3\n");
  write(root_ / "a" / ".env", other + "=ok\n");
  load_env_files(root_ / "a" / "b");
  EXPECT_EQ(get(k1), "1");
  EXPECT_EQ(get(k2), "2");
  EXPECT_EQ(get(k3), "<unset>");
  EXPECT_EQ(get(other), "ok");
}

TEST_F(DotEnv, DirectoryNamedDotEnvIsPassedOver) {
  const std::string k = key("DIR");
  fs::create_directories(root_ / "a" / "b" / ".env");
  write(root_ / "a" / ".env", k + "=up\n");
  // Called directly to show which path is chosen, not only that some value arrived.
  auto found = find_env_file(root_ / "a" / "b");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, root_ / "a" / ".env");
  load_env_files(root_ / "a" / "b");
  EXPECT_EQ(get(k), "up");
}

TEST_F(DotEnv, ValueForms) {
  const std::string a = key("A"), b = key("B"), c = key("C"), d = key("D"), e = key("E"), f = key("F");
  // The fourth entry reads a variable set by the first, which works because entries are set one by
  // one. The third holds a backslash and an `n` in the file, while the fifth holds a real newline;
  // both end up as a line break.
  write(root_ / "a" / ".env",
        "# a comment\n"
        "\n"
        "export " + a + "=plain value # comment\n" +
        b + "='single $NOT'\n" +
        c + "=\"double\\nline\"\n" +
        d + "=${" + a + "}-x\n" +
        e + "=\"multi\nline\"\n" +
        f + "=a#b\n");
  load_env_files(root_ / "a");
  EXPECT_EQ(get(a), "plain value");
  EXPECT_EQ(get(b), "single $NOT");
  EXPECT_EQ(get(c), "double\nline");
  EXPECT_EQ(get(d), "plain value-x");
  EXPECT_EQ(get(e), "multi\nline");
  EXPECT_EQ(get(f), "a#b");
}

TEST_F(DotEnv, FileWritableByOthersIsRefused) {
  const std::string k = key("UNSAFE");
  write(root_ / "a" / ".env", k + "=evil\n", 0666);
  // load_env_files drops the status, so the refusal itself is checked here and its effect on the
  // environment below.
  EXPECT_FALSE(load_env_file(root_ / "a" / ".env").ok());
  load_env_files(root_ / "a");
  EXPECT_EQ(get(k), "<unset>");
}

}  // namespace
}  // namespace vc::app
