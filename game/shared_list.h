// A list whose copies share one set of elements until one of them changes:
// copying costs a reference count, and the first change made through a copy
// that still shares its elements gives that copy its own elements first, so
// no copy ever sees another one change. Reading is that of a const vector.
//
// The world keeps its long per-villager lists (the life journals) in this
// form so that a snapshot taken of it shares their text instead of copying
// it, and stays as it was when the world changes afterwards.
//
// Threads: like std::shared_ptr, distinct copies may be read and changed on
// distinct threads at once; one object must not be changed while another
// thread uses that same object.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace vc::game {

template <class T>
class SharedList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  SharedList() = default;
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
  explicit SharedList(std::vector<T> items) {
    if (!items.empty()) items_ = std::make_shared<std::vector<T>>(std::move(items));
  }

  const std::vector<T> &items() const { return items_ ? *items_ : empty_items(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T &operator[](std::size_t i) const { return (*items_)[i]; }
  const T &front() const { return items_->front(); }
  const T &back() const { return items_->back(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }

  // The elements, for changing: this object's own, copied first when
  // another copy still shares them.
  std::vector<T> &edit() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() != 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    } else {
      // The last other owner let go: its reads of the elements come before
      // the changes that follow (its release pairs with this acquire).
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *items_;
  }
  void push_back(T item) { edit().push_back(std::move(item)); }

  // Whether this copy and `other` share their elements.
  bool shares_with(const SharedList &other) const { return items_ != nullptr && items_ == other.items_; }

  bool operator==(const SharedList &other) const { return items_ == other.items_ || items() == other.items(); }

 private:
  static const std::vector<T> &empty_items() {
    static const std::vector<T> kEmpty;
    return kEmpty;
  }

  // Null while empty, so that an empty list allocates nothing.
  std::shared_ptr<std::vector<T>> items_;
};

}  // namespace vc::game
