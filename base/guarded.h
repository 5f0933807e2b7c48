// A value behind one mutex with a "poisoned" mark: a holder that leaves by an
// exception poisons the lock, and later lockers get an error instead of data
// that may be half-updated.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "base/result.h"

namespace vc {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Guarded &owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock &&other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    Lock &operator=(Lock &&) = delete;
    ~Lock() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T &operator*() { return owner_->value_; }
    T *operator->() { return &owner_->value_; }

   private:
    Guarded *owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit Guarded(std::string poisoned_message, T value = T{})
      : poisoned_message_(std::move(poisoned_message)), value_(std::move(value)) {}

  // The lock, or the poisoned message (a failed precondition) when an earlier
  // holder failed.
  Result<Lock> lock() {
    Lock held(*this);
    if (poisoned_) return Error::failed_precondition(poisoned_message_);
    return Result<Lock>(std::move(held));
  }
  void poison_for_test() {
    std::lock_guard<std::mutex> g(mutex_);
    poisoned_ = true;
  }

 private:
  std::string poisoned_message_;
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace vc
