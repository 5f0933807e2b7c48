/*
 * Opens addresses through the plugin:shell|open command and checks both the reply and what the
 * desktop handler received. The suite set-up installs a script as the default handler; it appends
 * each address to a file, which opened() reads back and wait_for() polls until enough lines are
 * there. The tests share this file, so each removes it before its first call. The second test also
 * swaps the application context and puts the first one back before it ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <vector>

#include "app/shell/plugin_test_support.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

using ::testing::EndsWith;

namespace fs = std::filesystem;
using plugin_test::call;

// A desktop handler for the four schemes that writes each address it is
// given to a file, made the default in the private XDG folders.
class ShellOpen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path root = plugin_test::test_root();
    opened_ = root / "opened.txt";
    const fs::path script = root / "opener.sh";
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable. Appending with >> lets handlers that run side by side each add a line.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(root / "data" / "applications");
    std::ofstream(root / "data" / "applications" / "vc-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
           "x-scheme-handler/tel;\n";
    // The config folder is not created here and must exist already: a stream that fails to open
    // drops the entries without an error.
    std::ofstream list(root / "config" / "mimeapps.list");
    list << "[Default Applications]\n";
    for (const char *s : {"http", "https", "mailto", "tel"}) list << "x-scheme-handler/" << s << "=vc-test-opener.desktop\n";
  }

  // The addresses handed over so far, sorted (the handlers run side by side).
  static std::vector<std::string> opened() {
    std::ifstream in(opened_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  static std::vector<std::string> wait_for(std::size_t count) {
    // On a timeout the addresses seen so far are still returned, so the caller's comparison shows
    // which are missing.
    plugin_test::pump_until([&] { return opened().size() >= count; }, 10000);
    return opened();
  }

  static fs::path opened_;
};
fs::path ShellOpen::opened_;

TEST_F(ShellOpen, OpensOnlyWebMailAndPhoneAddresses) {
  fs::remove(opened_);
  for (const char *url : {"https://example.org/a b?q=1#top", "http://EXAMPLE.org", "mailto:someone@example.org",
                          "tel:+441234567"}) {
    auto r = call("plugin:shell|open", {{"url", url}});
    EXPECT_TRUE(r.ok) << url << ": " << r.value;
  }
  // Handed over in their parsed, serialised form.
  EXPECT_EQ(wait_for(4), (std::vector<std::string>{"http://example.org/", "https://example.org/a%20b?q=1#top",
                                                    "mailto:someone@example.org", "tel:+441234567"}));

  for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x", "/usr/bin/xterm",
                          "notes.md", "", "vellumcraft://oauth/gitlab"}) {
    auto r = call("plugin:shell|open", {{"url", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.value, "Only http, https, mailto and tel addresses can be opened; refused `" + std::string(url) + "`");
  }
  // An overlong address is refused before it is parsed, and not quoted.
  const std::string overlong = "https://example.org/" + std::string(70000, 'a');
  // The part before the letters is 20 bytes, so 20 + 70000 gives the 70020 in the message.
  EXPECT_EQ(call("plugin:shell|open", {{"url", overlong}}).value,
            "URL is too long (70020 bytes; the limit is 65536 bytes)");
  EXPECT_EQ(call("plugin:shell|open", {{"url", "https://example.org"}}, "game-dev-map").value,
            "Command plugin:shell|open not allowed by ACL");
  // The condition is never true, so this waits the whole time and gives a handler started for a
  // refused address the chance to write its line.
  plugin_test::pump_until([] { return false; }, 300);
  EXPECT_EQ(opened().size(), 4u);
}

TEST_F(ShellOpen, AScopedGrantAloneLimitsAddressesToItsPatterns) {
  // The main window's plain grant lets any web address through; with only
  // the scoped one left, the scope's expressions decide.
  const AppContext &original = app_context();
  AppContext scoped = original;
  auto &entries = scoped.permissions.granted.at("plugin:shell|open");
  // A failure here ends the test before the contexts are swapped, so there is nothing to restore.
  ASSERT_EQ(entries.size(), 2u);
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const GrantEntry &e) { return !e.scope; }),
                entries.end());
  init_windows(nullptr, &scoped, nullptr);

  fs::remove(opened_);
  EXPECT_TRUE(call("plugin:shell|open", {{"url", "https://github.com/owner/repo"}}).ok);
  EXPECT_TRUE(call("plugin:shell|open", {{"url", "HTTPS://GitLab.com/x"}}).ok);
  // In turn: a longer host that starts with github.com, the wrong scheme, github.com as a mere
  // user name before the @, another host, and a mail address.
  for (const char *url : {"https://github.com.evil.example/", "http://github.com/", "https://github.com@evil.example/",
                          "https://example.org/", "mailto:a@github.com"}) {
    auto r = call("plugin:shell|open", {{"url", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_THAT(r.value.get<std::string>(), EndsWith("is not allowed by the URL scope"));
  }
  // A deny expression wins over every allow.
  scoped.permissions.scopes.begin()->second.deny.push_back(OrderedJson{{"href", "^https://github\\.com/blocked/"}});
  // The deny was added after init_windows and still counts, so the windows work on `scoped` itself
  // and not on a copy.
  EXPECT_EQ(call("plugin:shell|open", {{"url", "https://github.com/blocked/x"}}).value,
            "Opening `https://github.com/blocked/x` is denied by the URL scope");
  // `scoped` is a local variable, so the windows must let go of it before the test returns.
  init_windows(nullptr, &original, nullptr);
  EXPECT_EQ(wait_for(2), (std::vector<std::string>{"https://github.com/owner/repo", "https://gitlab.com/x"}));
}

}  // namespace
}  // namespace vc::app::shell
