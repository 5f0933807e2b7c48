// Reading the arguments of one invoke by key. Every failure is already the
// full argument error: "invalid args `<key>` for command `<name>`: <reason>",
// an invalid argument unless a record reader gave its reason another kind.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/invoke.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::app {

// Called with every key an arm reads, and whether it reads it as optional,
// once set: the contract checks of the tests (app/contract.h) see that an arm
// reads only what its entry declares.
using ArgReadHook = void (*)(std::string_view command, std::string_view key, bool optional);
void set_arg_read_hook(ArgReadHook hook);

class Args {
 public:
  explicit Args(const Invoke &invoke) : invoke_(invoke) {}
  // A reader that may also take values out of the call (take_string).
  explicit Args(Invoke &invoke) : invoke_(invoke), owned_(&invoke) {}

  Result<std::string> string(std::string_view key) const;
  // As string(), but moved out of the call's arguments when the reader was
  // made over a call it may change: the arm's last read of `key`, for
  // document-sized texts that are not to be copied.
  Result<std::string> take_string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<std::map<std::string, std::string>> string_map(std::string_view key) const;
  Result<std::optional<std::map<std::string, std::string>>> optional_string_map(std::string_view key) const;
  Result<std::vector<std::string>> string_list(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> optional_string_list(std::string_view key) const;
  // Fails when the argument text repeats a key at `key` or anywhere in its
  // value ("duplicate field `<name>`"), as the call's reading noted.
  Status no_repeated_keys(std::string_view key) const;
  // Any JSON value; absent and null both give nullopt.
  Result<std::optional<Json>> optional_any(std::string_view key) const;

  // A record read by `parse`, a callable Result<T>(const Json &) whose error is
  // the reason text (for example from invalid_type()).
  template <class T, class Parse>
  Result<T> record(std::string_view key, Parse &&parse) const {
    VC_TRY(const Json *v, required(key));
    auto r = parse(*v);
    if (!r.ok()) return error(key, r.failure());
    return std::move(r).value();
  }
  template <class T, class Parse>
  Result<std::optional<T>> optional_record(std::string_view key, Parse &&parse) const {
    VC_TRY(const Json *v, optional(key));
    if (v == nullptr) return std::optional<T>{};
    auto r = parse(*v);
    if (!r.ok()) return error(key, r.failure());
    return std::optional<T>(std::move(r).value());
  }
  // A list whose every element is read by `parse`.
  template <class T, class Parse>
  Result<std::vector<T>> list(std::string_view key, Parse &&parse) const {
    VC_TRY(const Json *v, required(key));
    return read_list<T>(key, *v, parse);
  }
  template <class T, class Parse>
  Result<std::optional<std::vector<T>>> optional_list(std::string_view key, Parse &&parse) const {
    VC_TRY(const Json *v, optional(key));
    if (v == nullptr) return std::optional<std::vector<T>>{};
    VC_TRY(auto items, read_list<T>(key, *v, parse));
    return std::optional<std::vector<T>>(std::move(items));
  }

  // The full argument error for `key` with the given reason.
  Error error(std::string_view key, std::string_view reason) const;
  // The same for a reader's failure, keeping its kind.
  Error error(std::string_view key, const Error &reason) const;

 private:
  // The value under `key`: missing-key and bytes-payload errors; null counts
  // as present (a wrong type for required kinds).
  Result<const Json *> required(std::string_view key) const;
  // nullptr when absent or null.
  Result<const Json *> optional(std::string_view key) const;
  // The value of `key` was asked for, but the call carried raw bytes.
  Error bytes_payload_error(std::string_view key) const;

  template <class T, class Parse>
  Result<std::vector<T>> read_list(std::string_view key, const Json &v, Parse &parse) const {
    if (!v.is_array()) return error(key, invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json &item : v) {
      auto r = parse(item);
      if (!r.ok()) return error(key, r.failure());
      out.push_back(std::move(r).value());
    }
    return out;
  }

  const Invoke &invoke_;
  Invoke *owned_ = nullptr;
};

}  // namespace vc::app

// Reads one argument inside a command arm; on failure replies with the
// argument error and leaves the arm.
#define VC_ARG(decl, invoke, expr)                                  \
  auto VC_CONCAT(vc_arg_, __LINE__) = (expr);                       \
  if (!VC_CONCAT(vc_arg_, __LINE__).ok()) {                         \
    (invoke).reply.reject(VC_CONCAT(vc_arg_, __LINE__).error());    \
    return;                                                         \
  }                                                                 \
  decl = std::move(VC_CONCAT(vc_arg_, __LINE__)).value()
