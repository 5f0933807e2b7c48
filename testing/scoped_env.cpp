#include "testing/scoped_env.h"

#include <stdlib.h>

namespace vc::testing {

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
}

void ScopedEnv::assign(const std::string &name, const std::optional<std::string> &value) {
  const char *old = ::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

void ScopedEnv::set(const std::string &name, const std::string &value) { assign(name, value); }

void ScopedEnv::unset(const std::string &name) { assign(name, std::nullopt); }

}  // namespace vc::testing
