/*
 * Looks up arguments of one call by key and turns them into typed values or finished error texts.
 * The typed readers go through record, list or their optional forms, which fetch the value with
 * required() or optional() and hand it to a parse function. Both lookups report the key to the
 * read hook first, then refuse a bytes payload, and only then look at the arguments.
 */
#include "app/args.h"

#include <atomic>

namespace vc::app {

namespace {
// One hook for the whole process, atomic because calls may be read on several threads. Relaxed
// order publishes the pointer alone, not other data the hook may use.
std::atomic<ArgReadHook> g_arg_read_hook{nullptr};

void note_read(const Invoke &invoke, std::string_view key, bool optional) {
  // Loaded once, so the pointer tested is the pointer called even if the hook is cleared in
  // between.
  if (ArgReadHook hook = g_arg_read_hook.load(std::memory_order_relaxed)) hook(invoke.command, key, optional);
}

std::string argument_error_text(std::string_view key, const std::string &command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + std::string(reason);
}
}  // namespace

Error Args::error(std::string_view key, std::string_view reason) const {
  return Error::invalid_argument(argument_error_text(key, invoke_.command, reason));
}

// Only the message is replaced, so the kind the record reader chose reaches the caller.
Error Args::error(std::string_view key, const Error &reason) const {
  return reason.with_message(argument_error_text(key, invoke_.command, reason.message));
}

Error Args::bytes_payload_error(std::string_view key) const {
  return error(key, "command " + invoke_.command + " expected a value for key " + std::string(key) +
                        " but the IPC call used a bytes payload");
}

void set_arg_read_hook(ArgReadHook hook) { g_arg_read_hook.store(hook, std::memory_order_relaxed); }

// The pointer leads into the call's own arguments and holds only while they stay unchanged. Null
// counts as present here; rejecting it is left to the parse function.
Result<const Json *> Args::required(std::string_view key) const {
  note_read(invoke_, key, false);
  if (invoke_.bytes_payload) return bytes_payload_error(key);
  if (invoke_.args.is_object()) {
    auto it = invoke_.args.find(key);
    if (it != invoke_.args.end()) return &*it;
  }
  return error(key, "command " + invoke_.command + " missing required key " + std::string(key));
}

Result<const Json *> Args::optional(std::string_view key) const {
  note_read(invoke_, key, true);
  if (invoke_.bytes_payload) return bytes_payload_error(key);
  if (invoke_.args.is_object()) {
    auto it = invoke_.args.find(key);
    if (it != invoke_.args.end() && !it->is_null()) return &*it;
  }
  // A success holding a null pointer, which the optional readers turn into nullopt.
  return static_cast<const Json *>(nullptr);
}

Result<std::string> Args::string(std::string_view key) const { return record<std::string>(key, read_string); }

// After a move the key is still present with a string value, so a second read succeeds without the
// text instead of reporting a missing key. Any case that cannot move falls back to string(), which
// makes the errors and calls the hook again.
Result<std::string> Args::take_string(std::string_view key) const {
  note_read(invoke_, key, false);
  if (owned_ != nullptr && !owned_->bytes_payload && owned_->args.is_object()) {
    const auto it = owned_->args.find(key);
    if (it != owned_->args.end() && it->is_string()) return std::move(it->get_ref<std::string &>());
  }
  return string(key);
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  return optional_record<std::string>(key, read_string);
}

Result<bool> Args::boolean(std::string_view key) const { return record<bool>(key, read_bool); }

Result<std::uint32_t> Args::u32(std::string_view key) const { return record<std::uint32_t>(key, read_u32); }

Result<std::optional<std::uint64_t>> Args::optional_u64(std::string_view key) const {
  return optional_record<std::uint64_t>(key, read_u64);
}

namespace {
// One value that is not a string fails the whole map; an empty object gives an empty map.
Result<std::map<std::string, std::string>> read_string_map(const Json &v) {
  if (!v.is_object()) return Error::invalid_argument(invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return Error::invalid_argument(invalid_type(it.value(), "a string"));
    out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}
}  // namespace

Result<std::map<std::string, std::string>> Args::string_map(std::string_view key) const {
  return record<std::map<std::string, std::string>>(key, read_string_map);
}

Result<std::optional<std::map<std::string, std::string>>> Args::optional_string_map(std::string_view key) const {
  return optional_record<std::map<std::string, std::string>>(key, read_string_map);
}

Result<std::vector<std::string>> Args::string_list(std::string_view key) const {
  return list<std::string>(key, read_string);
}

Result<std::optional<std::vector<std::string>>> Args::optional_string_list(std::string_view key) const {
  return optional_list<std::string>(key, read_string);
}

// Asks the notes made while the text was read and does not call the read hook. An absent key
// passes.
Status Args::no_repeated_keys(std::string_view key) const {
  if (const auto repeated = invoke_.repeated_keys.under(key)) return error(key, duplicate_field(*repeated));
  return {};
}

Result<std::optional<Json>> Args::optional_any(std::string_view key) const {
  VC_TRY(const Json *v, optional(key));
  if (v == nullptr) return std::optional<Json>{};
  // Copies the value, so the result does not depend on the call's arguments staying alive.
  return std::optional<Json>(*v);
}

}  // namespace vc::app
