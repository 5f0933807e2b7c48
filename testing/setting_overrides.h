// Test-only overrides of the program's settings (see
// base/settings_test_hooks.h): point the GitHub addresses at a fake server.
#pragma once

#include <cstdint>
#include <string>

namespace vc::testing {

// While alive, effective_settings() reports `value` for the setting `name`.
class ScopedSettingOverride {
 public:
  ScopedSettingOverride(std::string name, std::string value);
  ~ScopedSettingOverride();
  ScopedSettingOverride(const ScopedSettingOverride &) = delete;
  ScopedSettingOverride &operator=(const ScopedSettingOverride &) = delete;

 private:
  std::uint64_t id_;
};

// For a test build of the program started by a page test: installs, for the
// whole run, one override per environment variable VC_TEST_SETTING_<name>.
void install_setting_overrides_from_environment();

}  // namespace vc::testing
