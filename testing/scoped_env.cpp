/*
 * Each change first saves the variable's old value in a list, which the destructor replays
 * backwards.
 */
#include "testing/scoped_env.h"

#include <stdlib.h>

#include <cstring>

namespace vc::testing {

ScopedEnv::~ScopedEnv() {
  // Set twice from "1", to "2" then "3", a name has saved "1" and "2"; undoing backwards ends at
  // "1".
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
}

void ScopedEnv::assign(const std::string &name, const std::optional<std::string> &value) {
  const char *old = ::getenv(name.c_str());
  // Copied before the change, which may invalidate getenv's pointer; nullopt keeps unset distinct
  // from empty.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

void ScopedEnv::set(const std::string &name, const std::string &value) { assign(name, value); }

void ScopedEnv::unset(const std::string &name) { assign(name, std::nullopt); }

bool throwaway_keyring() {
  const char *mark = ::getenv("VC_THROWAWAY_KEYRING");
  const char *bus = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A mark inherited under a different session bus does not count.
  return mark != nullptr && bus != nullptr && *mark != '\0' && std::strcmp(mark, bus) == 0;
}

}  // namespace vc::testing
