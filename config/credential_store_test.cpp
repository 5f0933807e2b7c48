#include "config/credential_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

extern char **environ;

namespace vc::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::array<std::string_view, 4> kAllKeys = {kGithubPatKey, kGithubOauthKey, kGitlabPatKey,
                                                      kGitlabOauthKey};

// --- child processes -------------------------------------------------------

struct ChildResult {
  int status = -1;
  std::string output;  // standard output and error together
};

std::vector<char *> c_strings(std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (auto &s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv[0] (searched on PATH) with the given environment and standard
// input from /dev/null; returns its pid and the read end of its output.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int &output_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  output_fd = fds[0];
  return pid;
}

ChildResult run(std::vector<std::string> argv, std::vector<std::string> env) {
  ChildResult result;
  int fd = -1;
  const pid_t pid = spawn(std::move(argv), std::move(env), fd);
  if (pid < 0) {
    result.output = "could not start the child process";
    return result;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  waitpid(pid, &result.status, 0);
  return result;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// This process's environment without the variables that lead to a session
// bus or a display, plus `extra`.
std::vector<std::string> environment_without_bus(const std::vector<std::string> &extra) {
  static constexpr std::string_view kDropped[] = {"DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                                  "XDG_RUNTIME_DIR=", "VC_THROWAWAY_KEYRING=", "GTEST_"};
  std::vector<std::string> env;
  for (std::string &entry : current_environment()) {
    bool drop = false;
    for (auto prefix : kDropped) drop = drop || entry.starts_with(prefix);
    if (!drop) env.push_back(std::move(entry));
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A D-Bus session bus of our own with nothing on it and no service
// activation, so the Secret Service's name can never appear there.
class EmptyBus {
 public:
  EmptyBus() {
    const fs::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type>\n"
                             "<listen>unix:dir="
                          << dir_.string()
                          << "</listen><auth>EXTERNAL</auth>\n"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    pid_ = spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()},
                 environment_without_bus({}), output_);
    if (pid_ < 0) return;
    // The first line is the address. The pipe stays open while the daemon
    // runs: it may still write warnings, and a closed pipe would kill it.
    char c;
    while (read(output_, &c, 1) == 1 && c != '\n') address_.push_back(c);
  }
  ~EmptyBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  const std::string &address() const { return address_; }

 private:
  vc::testing::TempDir folder_;
  const fs::path dir_ = folder_.path();
  pid_t pid_ = -1;
  int output_ = -1;
  std::string address_;
};

// --- without a keyring -------------------------------------------------------

// Runs in a child process started by FailsWithoutKeyring, whose environment
// leads to no Secret Service; VC_EXPECT_DETAIL is a text the access failures
// must contain. Nothing here can reach a keyring, so checks that must happen
// before the keyring is contacted run here as well.
TEST(CredentialStoreChild, DISABLED_FailsWithoutKeyring) {
  const char *detail = getenv("VC_EXPECT_DETAIL");
  ASSERT_NE(detail, nullptr) << "runs only as the child of CredentialStore.FailsWithoutKeyring";
  const std::string access = "Couldn't access platform secure storage: ";

  const auto expect_access_failure = [&](const Error &failure, const std::string &operation) {
    const std::string &message = failure.message;
    EXPECT_EQ(failure.code, ErrorCode::kUnavailable) << message;
    EXPECT_THAT(message, StartsWith(operation + access));
    EXPECT_THAT(message, HasSubstr(detail));
  };
  const Status stored = store_secret(kGithubPatKey, "token");
  ASSERT_FALSE(stored.ok());
  expect_access_failure(stored.failure(), "Failed to store secret for github_pat: ");
  const auto read = read_secret(kGithubOauthKey);
  ASSERT_FALSE(read.ok());
  expect_access_failure(read.failure(), "Failed to read secret for github_oauth: ");
  const Status deleted = delete_secret(kGitlabPatKey);
  ASSERT_FALSE(deleted.ok());
  expect_access_failure(deleted.failure(), "Failed to delete secret for gitlab_pat: ");

  // Refusals that never reach the keyring, so they come out the same here.
  const std::string too_long = "Failed to store secret for gitlab_oauth: Attribute 'password' is longer than "
                               "platform limit of 2560 chars";
  struct Case {
    std::string key, value, message;
  };
  const Case cases[] = {
      {"github_pat", "", "Secret value is empty"},
      {"github_pat", " \t\r\n ", "Secret value is empty"},
      // NO-BREAK SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR: Unicode white space.
      {"github_pat", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", "Secret value is empty"},
      {"gitlab_oauth", std::string(1281, 'a'), too_long},
      // 1,279 units and one character outside the BMP, which counts as two.
      {"gitlab_oauth", std::string(1279, 'a') + "\xF0\x9F\x94\x91", too_long},
      // Surrounding white space does not count, but a non-BMP character does.
      {"gitlab_oauth", "  " + std::string(1278, 'a') + "\xF0\x9F\x94\x91\xF0\x9F\x94\x91  ", too_long},
      {"gitlab_pat", "tok\xFF" "en", "Failed to store secret for gitlab_pat: Password cannot be UTF-8 encoded"},
      {std::string("git\0hub", 7), "token",
       "Failed to open secure credential entry for " + std::string("git\0hub", 7) +
           ": Attribute 'key' must be UTF-8 text without NUL characters"},
  };
  for (const Case &c : cases) {
    const Status status = store_secret(c.key, c.value);
    ASSERT_FALSE(status.ok()) << c.key << " accepted a value of " << c.value.size() << " bytes";
    EXPECT_EQ(status.error(), c.message);
  }
}

// The access failures with no session bus at all, with a bus address that
// leads nowhere, and with a bus on which no Secret Service runs.
TEST(CredentialStore, FailsWithoutKeyring) {
  EmptyBus empty_bus;
  ASSERT_FALSE(empty_bus.address().empty()) << "could not start dbus-daemon";
  const vc::testing::TempDir empty;
  const std::string empty_dir = empty.path();
  struct Case {
    const char *name;
    std::vector<std::string> env;
    const char *detail;
  };
  const Case cases[] = {
      // XDG_RUNTIME_DIR points at an empty folder so that no user bus socket
      // is found there either.
      {"no bus", {"XDG_RUNTIME_DIR=" + empty_dir}, "D-Bus"},
      {"dead bus address",
       {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + empty_dir + "/no-such-socket"},
       "Could not connect"},
      {"bus without the service", {"DBUS_SESSION_BUS_ADDRESS=" + empty_bus.address()}, "org.freedesktop.secrets"},
  };
  for (const Case &c : cases) {
    auto env = environment_without_bus(c.env);
    env.push_back(std::string("VC_EXPECT_DETAIL=") + c.detail);
    const ChildResult child = run({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=CredentialStoreChild.DISABLED_FailsWithoutKeyring"},
                                  std::move(env));
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << c.name << ": the child failed:\n"
        << child.output;
  }
}

// --- against a real keyring --------------------------------------------------

// Items of the program's service written directly, as another program would.
bool write_foreign_item(std::string_view key, std::string_view bytes, const char *content_type) {
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  if (service == nullptr) return false;
  GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
  const std::string key_text(key);
  g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(kSecretService.data()));
  g_hash_table_insert(attributes, const_cast<char *>("key"), const_cast<char *>(key_text.c_str()));
  SecretValue *value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), content_type);
  const bool ok = secret_service_store_sync(service, nullptr, attributes, SECRET_COLLECTION_DEFAULT, "other program",
                                            value, nullptr, nullptr);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return ok;
}

struct ItemView {
  std::string label;
  std::vector<std::pair<std::string, std::string>> attributes;  // sorted
};

// Every item of the keyring that carries service = kSecretService.
std::vector<ItemView> items_of_service() {
  std::vector<ItemView> out;
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  if (service == nullptr) return out;
  GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(kSecretService.data()));
  GList *items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  for (GList *l = items; l != nullptr; l = l->next) {
    auto *item = static_cast<SecretItem *>(l->data);
    ItemView view;
    gchar *label = secret_item_get_label(item);
    view.label = label != nullptr ? label : "";
    g_free(label);
    GHashTable *item_attributes = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, item_attributes);
    while (g_hash_table_iter_next(&it, &k, &v)) {
      view.attributes.emplace_back(static_cast<const char *>(k), static_cast<const char *>(v));
    }
    std::sort(view.attributes.begin(), view.attributes.end());
    g_hash_table_unref(item_attributes);
    out.push_back(std::move(view));
  }
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return out;
}

std::optional<std::string> read_ok(std::string_view key) {
  auto result = read_secret(key);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : std::nullopt;
}

// These tests write to the keyring, so they run only against the throwaway
// one that scripts/with-keyring.sh starts, never against a user's own.
class CredentialStoreKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vc::testing::throwaway_keyring()) {
      GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh "
                      "(these tests never write to the user's own keyring)";
    }
    clear_all();
  }
  void TearDown() override {
    if (!IsSkipped()) clear_all();
  }
  static void clear_all() {
    for (auto key : kAllKeys) {
      const Status status = delete_secret(key);
      ASSERT_TRUE(status.ok()) << status.error();
    }
  }
};

TEST_F(CredentialStoreKeyring, StoresTrimmedValueInOneItemPerKey) {
  ASSERT_TRUE(store_secret(kGithubPatKey, " \t ghp_first\r\n").ok());
  EXPECT_EQ(read_ok(kGithubPatKey), "ghp_first");
  // A second store replaces the value in the same item.
  ASSERT_TRUE(store_secret(kGithubPatKey, "\xE3\x80\x80ghp second\xC2\xA0").ok());
  EXPECT_EQ(read_ok(kGithubPatKey), "ghp second");

  const auto items = items_of_service();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "github_pat.vellumcraft-desktop");
  // The keyring daemon may add attributes of its own ("xdg:" ones).
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto &attribute : items[0].attributes) {
    if (!attribute.first.starts_with("xdg:")) ours.push_back(attribute);
  }
  const std::vector<std::pair<std::string, std::string>> want = {{"key", "github_pat"},
                                                                 {"service", "vellumcraft-desktop"}};
  EXPECT_EQ(ours, want);
}

// Another program on the same bus finds the stored value by its attributes.
TEST_F(CredentialStoreKeyring, OtherProgramsFindTheValue) {
  ASSERT_TRUE(store_secret(kGithubPatKey, "  ghp_visible  ").ok());
  const ChildResult lookup = run({"secret-tool", "lookup", "service", "vellumcraft-desktop", "key", "github_pat"},
                                 current_environment());
  if (!WIFEXITED(lookup.status) || WEXITSTATUS(lookup.status) == 127) GTEST_SKIP() << "secret-tool is not installed";
  EXPECT_EQ(WEXITSTATUS(lookup.status), 0) << lookup.output;
  EXPECT_EQ(lookup.output, "ghp_visible");
}

TEST_F(CredentialStoreKeyring, EmptyValueKeepsEarlierValue) {
  ASSERT_TRUE(store_secret(kGitlabPatKey, "glpat-kept").ok());
  for (const char *blank : {"", "   ", "\t\n\r\n"}) {
    const Status status = store_secret(kGitlabPatKey, blank);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Secret value is empty");
  }
  EXPECT_EQ(read_ok(kGitlabPatKey), "glpat-kept");
}

TEST_F(CredentialStoreKeyring, MissingKeyReadsNoneAndDeletesTwice) {
  EXPECT_EQ(read_ok(kGithubOauthKey), std::nullopt);
  EXPECT_TRUE(delete_secret(kGithubOauthKey).ok());
  EXPECT_TRUE(delete_secret(kGithubOauthKey).ok());

  ASSERT_TRUE(store_secret(kGithubOauthKey, R"({"access_token":"a","token_type":"bearer"})").ok());
  EXPECT_TRUE(delete_secret(kGithubOauthKey).ok());
  EXPECT_EQ(read_ok(kGithubOauthKey), std::nullopt);
  EXPECT_TRUE(delete_secret(kGithubOauthKey).ok());
}

TEST_F(CredentialStoreKeyring, LimitIsCountedInUtf16Units) {
  const std::string key_char = "\xF0\x9F\x94\x91";  // U+1F511, two UTF-16 units
  std::string two_byte_chars;  // 2,560 bytes of UTF-8, but 1,280 units
  for (int i = 0; i < 1280; ++i) two_byte_chars += "\xC3\xA9";
  const std::string at_limit[] = {std::string(1280, 'a'), std::string(1278, 'b') + key_char,
                                  // Surrounding white space is trimmed before counting.
                                  std::string(20, ' ') + std::string(1280, 'c') + "\n", two_byte_chars};
  for (const std::string &value : at_limit) {
    ASSERT_TRUE(store_secret(kGitlabOauthKey, value).ok()) << value.size() << " bytes";
    EXPECT_EQ(read_ok(kGitlabOauthKey), std::string(trim_unicode(value)));
  }
  const std::string kept = *read_ok(kGitlabOauthKey);
  const Status over = store_secret(kGitlabOauthKey, std::string(1279, 'd') + key_char);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(),
            "Failed to store secret for gitlab_oauth: Attribute 'password' is longer than platform limit of 2560 chars");
  EXPECT_EQ(read_ok(kGitlabOauthKey), kept);
}

TEST_F(CredentialStoreKeyring, KeysAreIndependent) {
  for (auto key : kAllKeys) ASSERT_TRUE(store_secret(key, "value of " + std::string(key)).ok());
  ASSERT_TRUE(delete_secret(kGithubPatKey).ok());
  EXPECT_EQ(read_ok(kGithubPatKey), std::nullopt);
  for (auto key : {kGithubOauthKey, kGitlabPatKey, kGitlabOauthKey}) {
    EXPECT_EQ(read_ok(key), "value of " + std::string(key));
  }
}

// Values written by other programs: white space only reads as none, bytes
// that are not UTF-8 fail, and storing replaces the foreign item.
TEST_F(CredentialStoreKeyring, ValuesWrittenByOtherPrograms) {
  ASSERT_TRUE(write_foreign_item(kGithubPatKey, " \n\t ", "text/plain"));
  EXPECT_EQ(read_ok(kGithubPatKey), std::nullopt);

  ASSERT_TRUE(write_foreign_item(kGitlabPatKey, "\xC3\x28\xFF", "application/octet-stream"));
  const auto bad = read_secret(kGitlabPatKey);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Failed to read secret for gitlab_pat: Password cannot be UTF-8 encoded");

  ASSERT_TRUE(write_foreign_item(kGithubOauthKey, "\n  padded  \n", "application/octet-stream"));
  EXPECT_EQ(read_ok(kGithubOauthKey), "padded");

  ASSERT_TRUE(store_secret(kGitlabPatKey, "glpat-new").ok());
  EXPECT_EQ(read_ok(kGitlabPatKey), "glpat-new");
  std::size_t gitlab_items = 0;
  for (const auto &item : items_of_service()) {
    for (const auto &[name, value] : item.attributes) gitlab_items += name == "key" && value == "gitlab_pat";
  }
  EXPECT_EQ(gitlab_items, 1u);
}

// Token commands on the main thread and provider commands on worker threads
// reach the store at the same time.
TEST_F(CredentialStoreKeyring, ConcurrentCallsOnSeparateKeys) {
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kAllKeys.size());
  for (std::size_t t = 0; t < kAllKeys.size(); ++t) {
    threads.emplace_back([t, &failures] {
      const std::string_view key = kAllKeys[t];
      for (int round = 0; round < 8 && failures[t].empty(); ++round) {
        const std::string value = std::string(key) + "-" + std::to_string(round);
        const Status stored = store_secret(key, value);
        const auto read = read_secret(key);
        if (!stored.ok()) failures[t] = stored.error();
        else if (!read.ok()) failures[t] = read.error();
        else if (*read != value) failures[t] = "read back " + read->value_or("none") + " for " + value;
      }
    });
  }
  for (auto &thread : threads) thread.join();
  for (const auto &failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace vc::config
