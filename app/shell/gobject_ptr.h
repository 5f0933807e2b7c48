// Owning holders for the C resources of the desktop layer: GObject
// references, GLib heap blocks and boxed values, WebKit's reference-counted
// records, and C++ objects handed to GLib as callback data. Each frees its
// resource exactly once, on every path.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vc::app::shell {

// One strong reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns: the result of a *_new() or of a
  // call documented as "transfer full".
  static GObjectPtr adopt(T *object) {
    GObjectPtr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of its own to a borrowed object ("transfer none").
  static GObjectPtr ref(T *object) { return adopt(object != nullptr ? static_cast<T *>(g_object_ref(object)) : nullptr); }

  GObjectPtr(GObjectPtr &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr &operator=(GObjectPtr &&other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  GObjectPtr(const GObjectPtr &) = delete;
  GObjectPtr &operator=(const GObjectPtr &) = delete;
  ~GObjectPtr() { reset(); }

  T *get() const { return object_; }
  T *operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Hands the reference over to the caller.
  [[nodiscard]] T *release() { return std::exchange(object_, nullptr); }
  // Drops the reference held, then takes over `adopted`.
  void reset(T *adopted = nullptr) {
    if (T *old = std::exchange(object_, adopted)) g_object_unref(old);
  }

 private:
  T *object_ = nullptr;
};

// GObjectPtr<T>::adopt with T deduced.
template <class T>
GObjectPtr<T> adopt_object(T *object) {
  return GObjectPtr<T>::adopt(object);
}

// A weak reference: it reads as null once the object is finalised.
template <class T>
class GWeakPtr {
 public:
  explicit GWeakPtr(T *object) { g_weak_ref_init(&ref_, object); }
  GWeakPtr(const GWeakPtr &) = delete;
  GWeakPtr &operator=(const GWeakPtr &) = delete;
  ~GWeakPtr() { g_weak_ref_clear(&ref_); }

  // A strong reference while the object lives, else an empty holder.
  GObjectPtr<T> lock() const { return GObjectPtr<T>::adopt(static_cast<T *>(g_weak_ref_get(&ref_))); }

 private:
  mutable GWeakRef ref_;
};

// Calls `Free` on a non-null pointer: the deleter of the holders below.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T *p) const {
    Free(p);
  }
};

using GCharPtr = std::unique_ptr<gchar, FreeWith<g_free>>;
using GStrvPtr = std::unique_ptr<gchar *, FreeWith<g_strfreev>>;
using GVariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, FreeWith<g_key_file_free>>;
// The cells of a list; what they point to is someone else's.
using GListPtr = std::unique_ptr<GList, FreeWith<g_list_free>>;
// A list of strings that owns its cells and its strings.
inline void free_string_list(GSList *list) { g_slist_free_full(list, g_free); }
using GStringListPtr = std::unique_ptr<GSList, FreeWith<free_string_list>>;
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, FreeWith<webkit_script_message_reply_unref>>;
using ScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, FreeWith<webkit_script_dialog_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;
using AppInfoPtr = std::unique_ptr<WebKitApplicationInfo, FreeWith<webkit_application_info_unref>>;

// The text of a string the caller owns (freed here); "" for null.
inline std::string take_string(gchar *owned) {
  const GCharPtr held(owned);
  return held != nullptr ? std::string(held.get()) : std::string();
}

// A GError out-parameter and its owner:
//   GErrorPtr error;
//   if (!g_file_get_contents(path, &data, &size, error.out())) ... error.message() ...
class GErrorPtr {
 public:
  GErrorPtr() = default;
  // Takes over an error the caller owns.
  explicit GErrorPtr(GError *adopted) : error_(adopted) {}
  GErrorPtr(const GErrorPtr &) = delete;
  GErrorPtr &operator=(const GErrorPtr &) = delete;
  ~GErrorPtr() { g_clear_error(&error_); }

  // Where a call stores its error; any error held before is freed first.
  GError **out() {
    g_clear_error(&error_);
    return &error_;
  }
  GError *get() const { return error_; }
  GError *operator->() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  // The error's message, or `fallback` when no error was stored.
  std::string message(const char *fallback = "unknown error") const {
    return error_ != nullptr && error_->message != nullptr ? error_->message : fallback;
  }
  // The kind of failure a file or I/O error stands for; `otherwise` for other
  // errors and when none was stored.
  ErrorCode code(ErrorCode otherwise = ErrorCode::kInternal) const {
    if (error_ == nullptr) return otherwise;
    if (error_->domain == G_FILE_ERROR) {
      switch (error_->code) {
        case G_FILE_ERROR_NOENT:
        case G_FILE_ERROR_NOTDIR:
          return ErrorCode::kNotFound;
        case G_FILE_ERROR_EXIST:
          return ErrorCode::kAlreadyExists;
        case G_FILE_ERROR_ACCES:
        case G_FILE_ERROR_PERM:
        case G_FILE_ERROR_ROFS:
          return ErrorCode::kPermissionDenied;
        case G_FILE_ERROR_NOSPC:
        case G_FILE_ERROR_NOMEM:
        case G_FILE_ERROR_MFILE:
        case G_FILE_ERROR_NFILE:
          return ErrorCode::kResourceExhausted;
        default:
          return otherwise;
      }
    }
    if (error_->domain == G_IO_ERROR) {
      switch (error_->code) {
        case G_IO_ERROR_NOT_FOUND:
          return ErrorCode::kNotFound;
        case G_IO_ERROR_EXISTS:
          return ErrorCode::kAlreadyExists;
        case G_IO_ERROR_PERMISSION_DENIED:
          return ErrorCode::kPermissionDenied;
        case G_IO_ERROR_NO_SPACE:
          return ErrorCode::kResourceExhausted;
        case G_IO_ERROR_CANCELLED:
          return ErrorCode::kCancelled;
        case G_IO_ERROR_TIMED_OUT:
          return ErrorCode::kDeadlineExceeded;
        default:
          return otherwise;
      }
    }
    return otherwise;
  }

 private:
  GError *error_ = nullptr;
};

// An owned object handed to a C callback as its user data, for callbacks that
// run exactly once (GAsyncReadyCallback and the like): the callback takes it
// back with take_user_data<T>(data).
template <class T>
gpointer give_user_data(std::unique_ptr<T> owned) {
  return owned.release();
}
template <class T>
std::unique_ptr<T> take_user_data(gpointer data) {
  return std::unique_ptr<T>(static_cast<T *>(data));
}

// Runs `fn` once on the thread of the default main context; it is freed
// there once it ran (or when the source is dropped unrun).
inline void run_on_idle(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  using Fn = std::function<void()>;
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn *>(data))();
        return G_SOURCE_REMOVE;
      },
      give_user_data(std::make_unique<Fn>(std::move(fn))), [](gpointer data) { take_user_data<Fn>(data).reset(); });
}

// Bytes that hand the vector's storage to GLib without copying it.
inline GBytesPtr bytes_taking(std::vector<std::uint8_t> data) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(data));
  const std::uint8_t *start = owned->data();
  const gsize size = owned->size();
  return GBytesPtr(g_bytes_new_with_free_func(start, size,
                                              [](gpointer p) { take_user_data<std::vector<std::uint8_t>>(p).reset(); },
                                              give_user_data(std::move(owned))));
}

}  // namespace vc::app::shell
