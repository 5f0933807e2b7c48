// Environment variables changed for the life of an object, for tests of code
// that reads them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vc::testing {

// Sets and unsets variables; the destructor puts back every value it
// changed, the latest change first.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

  void set(const std::string &name, const std::string &value);
  void unset(const std::string &name);
  // Sets the variable to `value`, or unsets it for nullopt.
  void assign(const std::string &name, const std::optional<std::string> &value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Whether the tests run on the private keyring that scripts/with-keyring.sh
// starts (it names its session bus in VC_THROWAWAY_KEYRING): tests that
// write secrets skip themselves anywhere else, so that they never touch a
// person's own keyring.
bool throwaway_keyring();

}  // namespace vc::testing
