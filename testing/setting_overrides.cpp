/*
 * Keeps one process-wide list of name and value pairs behind a mutex. A scoped override adds its
 * entry when constructed and takes it out by id when destroyed; the environment reader adds
 * entries through the same function but drops their ids, so they stay until the process ends. The
 * settings hook at the bottom hands out a copy of the list in the order of insertion.
 */
#include "testing/setting_overrides.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "base/settings_test_hooks.h"

extern char **environ;

namespace vc::testing {
namespace {

struct Entry {
  std::uint64_t id;
  settings_test::SettingOverride override_;
};

std::mutex g_mutex;
std::vector<Entry> g_entries;
std::uint64_t g_next_id = 1;

// The id, not the name, identifies an entry, so overrides of the same name can coexist and end in
// either order.
std::uint64_t add(std::string name, std::string value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::uint64_t id = g_next_id++;
  g_entries.push_back(Entry{id, {std::move(name), std::move(value)}});
  return id;
}

}  // namespace

ScopedSettingOverride::ScopedSettingOverride(std::string name, std::string value)
    : id_(add(std::move(name), std::move(value))) {}

ScopedSettingOverride::~ScopedSettingOverride() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::erase_if(g_entries, [&](const Entry &e) { return e.id == id_; });
}

void install_setting_overrides_from_environment() {
  constexpr std::string_view kPrefix = "VC_TEST_SETTING_";
  for (char **env = environ; *env != nullptr; ++env) {
    const std::string_view entry(*env);
    if (!entry.starts_with(kPrefix)) continue;
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // With VC_TEST_SETTING_foo=a=b the prefix is 16 characters and the first '=' is at 19, giving
    // the name "foo" and the value "a=b".
    add(std::string(entry.substr(kPrefix.size(), eq - kPrefix.size())), std::string(entry.substr(eq + 1)));
  }
}

}  // namespace vc::testing

namespace vc::settings_test {

// The one definition of the settings hook (see base/settings_test_hooks.h).
std::vector<SettingOverride> setting_overrides() {
  std::lock_guard<std::mutex> lock(vc::testing::g_mutex);
  std::vector<SettingOverride> out;
  for (const auto &e : vc::testing::g_entries) out.push_back(e.override_);
  return out;
}

}  // namespace vc::settings_test
