// Setting overrides for tests: lets a test point the provider addresses at a
// fake server on 127.0.0.1.
//
// Like the connect overrides (base/http_test_hooks.h), the hook is only
// declared here, weakly; its one definition lives in the test support
// library (testing/setting_overrides.cpp), which only test binaries link. In
// the program it resolves to nothing and the build values stand.
#pragma once

#include <string>
#include <vector>

namespace vc::settings_test {

struct SettingOverride {
  std::string name;  // "github_api_base", "github_web_base", ...
  std::string value;
};

// The overrides in force. Defined only in test binaries.
__attribute__((weak)) std::vector<SettingOverride> setting_overrides();

}  // namespace vc::settings_test
