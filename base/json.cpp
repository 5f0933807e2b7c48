#include "base/json.h"

#include <limits>

namespace vc {

std::string dump_json(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json(const OrderedJson &value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception &e) {
    return Error::invalid_argument(e.what());
  }
}

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const OrderedJson::exception &e) {
    return Error::invalid_argument(e.what());
  }
}

Result<Json> parse_json_no_duplicate_keys(std::string_view text) {
  VC_TRY(Json out, parse_json(text));
  if (auto repeated = find_repeated_key(text)) return Error::invalid_argument(duplicate_field(repeated->key));
  return out;
}

namespace {
// The first repeated key of `text` that `wanted` accepts.
template <class Wanted>
std::optional<RepeatedKey> scan_repeated_keys(std::string_view text, Wanted &&wanted) {
  std::optional<RepeatedKey> found;
  std::vector<std::vector<std::string>> keys;
  std::string top;
  Json::parser_callback_t cb = [&](int depth, Json::parse_event_t event, Json &parsed) {
    if (found) return true;
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key: {
        const std::string k = parsed.get<std::string>();
        if (depth == 1) top = k;
        if (keys.empty()) break;
        for (const auto &seen : keys.back()) {
          if (seen != k) continue;
          RepeatedKey repeat{depth == 1 ? k : top, k};
          if (wanted(repeat)) found = std::move(repeat);
          break;
        }
        keys.back().push_back(k);
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    const Json parsed = Json::parse(text.begin(), text.end(), cb);
    (void)parsed;
  } catch (const Json::exception &) {
    return std::nullopt;
  }
  return found;
}
}  // namespace

std::optional<RepeatedKey> find_repeated_key(std::string_view text) {
  return scan_repeated_keys(text, [](const RepeatedKey &) { return true; });
}

std::optional<RepeatedKey> find_repeated_key_under(std::string_view text, std::string_view top_level_key) {
  return scan_repeated_keys(text, [top_level_key](const RepeatedKey &r) { return r.top_level_key == top_level_key; });
}

std::string describe_json_value(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_json(value) + "`";
    case Json::value_t::string:
      return "string " + dump_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json &value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json &value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

Result<std::string> read_string(const Json &value) {
  if (!value.is_string()) return Error::invalid_argument(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json &value) {
  if (!value.is_boolean()) return Error::invalid_argument(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

namespace {
template <class T>
Result<T> read_unsigned(const Json &value, std::string_view name) {
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return Error::invalid_argument(invalid_value(value, name));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    // Built in code rather than parsed, a non-negative integer may be held
    // as a signed number.
    const std::int64_t v = value.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) return Error::invalid_argument(invalid_value(value, name));
    return static_cast<T>(v);
  }
  return Error::invalid_argument(invalid_type(value, name));
}
}  // namespace

Result<std::uint64_t> read_u64(const Json &value) { return read_unsigned<std::uint64_t>(value, "u64"); }
Result<std::uint32_t> read_u32(const Json &value) { return read_unsigned<std::uint32_t>(value, "u32"); }

Result<std::int64_t> read_i64(const Json &value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Error::invalid_argument(invalid_value(value, "i64"));
    return static_cast<std::int64_t>(v);
  }
  return Error::invalid_argument(invalid_type(value, "i64"));
}

}  // namespace vc
