// Failures are values: a Result holds either a value or an Error, which
// carries a kind (what callers branch on) and one message (what the user and
// the page see, byte for byte).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vc {

// The kinds of failure the commands need. Code branches on the kind; the wire
// carries only the message.
enum class ErrorCode {
  kCancelled,           // the caller (or a cancel command) stopped the work
  kInvalidArgument,     // the input is malformed or out of range
  kNotFound,            // a named thing does not exist
  kAlreadyExists,       // the thing to create is already there
  kUnauthenticated,     // the credentials are missing, expired or refused: sign in again
  kPermissionDenied,    // refused by a permission, a gate or the platform
  kFailedPrecondition,  // the system is not in a state that allows the call
  kResourceExhausted,   // a size, count or memory limit was reached
  kDeadlineExceeded,    // a time limit ran out
  kUnavailable,         // a service, file system or peer could not be reached
  kInternal,            // a broken invariant or an unexpected library failure
};

// The name of a kind, for test output and logs ("invalid argument").
std::string_view error_code_name(ErrorCode code);
// Writes the kind's name (so that test failures show "not found").
std::ostream &operator<<(std::ostream &out, ErrorCode code);

// The one message of a cancelled operation.
inline constexpr std::string_view kCancelledMessage = "Cancelled";

struct Error {
  ErrorCode code = ErrorCode::kInternal;
  std::string message;

  static Error cancelled() { return {ErrorCode::kCancelled, std::string(kCancelledMessage)}; }
  static Error cancelled(std::string m) { return {ErrorCode::kCancelled, std::move(m)}; }
  static Error invalid_argument(std::string m) { return {ErrorCode::kInvalidArgument, std::move(m)}; }
  static Error not_found(std::string m) { return {ErrorCode::kNotFound, std::move(m)}; }
  static Error already_exists(std::string m) { return {ErrorCode::kAlreadyExists, std::move(m)}; }
  static Error unauthenticated(std::string m) { return {ErrorCode::kUnauthenticated, std::move(m)}; }
  static Error permission_denied(std::string m) { return {ErrorCode::kPermissionDenied, std::move(m)}; }
  static Error failed_precondition(std::string m) { return {ErrorCode::kFailedPrecondition, std::move(m)}; }
  static Error resource_exhausted(std::string m) { return {ErrorCode::kResourceExhausted, std::move(m)}; }
  static Error deadline_exceeded(std::string m) { return {ErrorCode::kDeadlineExceeded, std::move(m)}; }
  static Error unavailable(std::string m) { return {ErrorCode::kUnavailable, std::move(m)}; }
  static Error internal(std::string m) { return {ErrorCode::kInternal, std::move(m)}; }
  // A failed system call: the kind follows the errno value (ENOENT is not
  // found, EACCES permission denied, ENOSPC resource exhausted, ...).
  static Error from_errno(int error_number, std::string m);

  // The same kind with another message (e.g. a prefix added by a caller).
  Error with_message(std::string m) const & { return {code, std::move(m)}; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U &&value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T &value() & { return std::get<0>(data_); }
  const T &value() const & { return std::get<0>(data_); }
  T &&value() && { return std::get<0>(std::move(data_)); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }
  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }

  // The failure's message and kind; only on a failed Result.
  const std::string &error() const { return std::get<1>(data_).message; }
  ErrorCode code() const { return std::get<1>(data_).code; }
  const Error &failure() const { return std::get<1>(data_); }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string &error() const { return error_->message; }
  ErrorCode code() const { return error_->code; }
  const Error &failure() const { return *error_; }
  Error take_error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace vc

// Returns the failure of a Result expression from the enclosing function,
// otherwise binds its value: VC_TRY(auto x, parse(...));
#define VC_CONCAT_INNER(a, b) a##b
#define VC_CONCAT(a, b) VC_CONCAT_INNER(a, b)
#define VC_TRY(decl, expr)                                   \
  auto VC_CONCAT(vc_try_, __LINE__) = (expr);                \
  if (!VC_CONCAT(vc_try_, __LINE__).ok())                    \
    return std::move(VC_CONCAT(vc_try_, __LINE__)).take_error(); \
  decl = std::move(VC_CONCAT(vc_try_, __LINE__)).value()
#define VC_TRY_STATUS(expr)                                  \
  do {                                                       \
    auto vc_try_status_ = (expr);                            \
    if (!vc_try_status_.ok()) return std::move(vc_try_status_).take_error(); \
  } while (0)
