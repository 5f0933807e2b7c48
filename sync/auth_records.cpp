/*
 * Turns sign-in records into JSON and reads the stored OAuth bundle back. Writing cannot fail and
 * spells absent values as null; reading accepts null or a missing member for the optional values
 * and stops at the first member that does not fit. The reader's type errors name the JSON type
 * found and the one expected, not the value. The connection status is only written, in the shape
 * the page receives.
 */
#include "sync/auth_records.h"

#include "sync/core/rest.h"

namespace vc::sync {

std::string write_oauth_bundle(const OAuthTokenBundle &bundle) {
  OrderedJson out = OrderedJson::object();
  out["access_token"] = bundle.access_token;
  // Both arms are wrapped in OrderedJson because a string and nullptr share no common type for the
  // conditional.
  out["refresh_token"] = bundle.refresh_token ? OrderedJson(*bundle.refresh_token) : OrderedJson(nullptr);
  out["expires_at"] = bundle.expires_at ? OrderedJson(*bundle.expires_at) : OrderedJson(nullptr);
  out["scope"] = bundle.scope ? OrderedJson(*bundle.scope) : OrderedJson(nullptr);
  out["token_type"] = bundle.token_type;
  return dump_json(out);
}

namespace {

// The JSON type of a value, without its text: the stored bundle holds a
// token, so its reader never quotes what it read.
std::string type_name(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    // Objects end up here.
    default:
      return "map";
  }
}

Error wrong_type(const Json &value, std::string_view expected) {
  return Error::invalid_argument("invalid type: " + type_name(value) + ", expected " + std::string(expected));
}

}  // namespace

Result<OAuthTokenBundle> read_oauth_bundle(std::string_view text) {
  auto parsed = parse_answer_json(text);
  if (!parsed.ok()) return Error::invalid_argument(parsed.error());
  const Json object(*parsed);
  if (!object.is_object()) return wrong_type(object, "struct OAuthTokenBundle");
  // The parsed object holds one value per key, so a repeated member can only be found in the raw
  // text.
  if (auto repeated = find_repeated_key(text)) {
    return Error::invalid_argument(duplicate_field(repeated->key));
  }
  const auto required_string = [&](const char *name) -> Result<std::string> {
    const auto it = object.find(name);
    if (it == object.end()) return Error::invalid_argument(missing_field(name));
    if (!it->is_string()) return wrong_type(*it, "a string");
    return it->get<std::string>();
  };
  // A missing member and an explicit null both give an empty optional; any other type than a
  // string is an error, not an absent value.
  const auto optional_string = [&](const char *name) -> Result<std::optional<std::string>> {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return wrong_type(*it, "a string");
    return std::optional<std::string>(it->get<std::string>());
  };
  OAuthTokenBundle bundle;
  VC_TRY(bundle.access_token, required_string("access_token"));
  VC_TRY(bundle.refresh_token, optional_string("refresh_token"));
  if (const auto it = object.find("expires_at"); it != object.end() && !it->is_null()) {
    auto n = read_i64(*it);
    // An integer that was refused has the right type but not a usable value, so it gets its own
    // message; a refused string reads "invalid type: string, expected i64".
    if (!n.ok()) return it->is_number_integer() ? Error::invalid_argument("invalid value: integer, expected i64")
                                                : wrong_type(*it, "i64");
    bundle.expires_at = *n;
  }
  VC_TRY(bundle.scope, optional_string("scope"));
  // Required even though the struct has a default: a stored bundle without token_type is refused,
  // not read as "bearer".
  VC_TRY(bundle.token_type, required_string("token_type"));
  return bundle;
}

OrderedJson auth_status_json(const ProviderAuthStatus &status) {
  OrderedJson out = OrderedJson::object();
  out["available"] = true;
  out["connected"] = status.connected;
  out["tokenStored"] = status.token_stored;
  out["authMethod"] = status.auth_method ? OrderedJson(*status.auth_method) : OrderedJson(nullptr);
  if (status.user) {
    OrderedJson user = OrderedJson::object();
    // An absent id leaves the member out altogether, while an absent name or avatar is written as
    // null.
    if (status.user->id) user["id"] = *status.user->id;
    user["username"] = status.user->username;
    user["name"] = status.user->name ? OrderedJson(*status.user->name) : OrderedJson(nullptr);
    user["avatarUrl"] = status.user->avatar_url ? OrderedJson(*status.user->avatar_url) : OrderedJson(nullptr);
    out["user"] = std::move(user);
  } else {
    out["user"] = nullptr;
  }
  out["message"] = status.message;
  return out;
}

}  // namespace vc::sync
