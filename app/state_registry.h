// The managed states of the application: each registered once under its
// type for the whole run, each one lock around its data.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "base/result.h"

namespace vc::app {

class StateRegistry {
 public:
  // Fails with "state for type '<T::kTypeName>' is already being managed"
  // when a state of that type is registered already.
  template <class T>
  Status manage(std::unique_ptr<T> state) {
    const std::type_index key(typeid(T));
    if (states_.count(key) != 0) {
      return Error::already_exists(std::string("state for type '") + T::kTypeName + "' is already being managed");
    }
    states_.emplace(key, std::shared_ptr<void>(std::move(state)));
    return {};
  }

  // The registered state; registration is a start-up step, so asking for a
  // state that was never registered is a programming error and aborts.
  template <class T>
  T &get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) missing(T::kTypeName);
    return *static_cast<T *>(it->second.get());
  }

 private:
  [[noreturn]] static void missing(const char *type_name);
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// Registers RepoAnalyzeState, GameRuntimeState and StudioRuntimeState, empty,
// in that order.
Status register_app_states(StateRegistry &registry);

}  // namespace vc::app
