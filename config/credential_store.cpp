#include "config/credential_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "base/text.h"

namespace vc::config {
namespace {

constexpr std::string_view kNoAccess = "Couldn't access platform secure storage: ";
constexpr std::string_view kStoreFailure = "Platform secure storage failure: ";
constexpr std::string_view kNotUtf8 = "Password cannot be UTF-8 encoded";
constexpr std::string_view kTooLong = "Attribute 'password' is longer than platform limit of 2560 chars";
// The content type that text secrets carry in the keyring.
constexpr const char *kTextContentType = "text/plain";

struct GErrorFree {
  void operator()(GError *e) const { g_error_free(e); }
};
struct HashTableUnref {
  void operator()(GHashTable *t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
  void operator()(SecretValue *v) const { secret_value_unref(v); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

// The error's text, without the "GDBus.Error:<name>: " that GDBus puts
// before errors that came over the bus.
std::string error_text(const GError *error) {
  if (error == nullptr) return "unknown error";
  if (g_dbus_error_is_remote_error(error)) {
    ErrorPtr copy(g_error_copy(error));
    g_dbus_error_strip_remote_error(copy.get());
    return copy->message != nullptr ? copy->message : "";
  }
  return error->message != nullptr ? error->message : "";
}

// Errors meaning no Secret Service can be reached on the session bus, as
// opposed to a failure of the service itself.
bool is_access_error(const GError *error) {
  if (error == nullptr) return false;
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }
  return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

// The failure of a keyring call: unavailable when no keyring can be reached.
Error service_error(const GError *error) {
  if (is_access_error(error)) return Error::unavailable(std::string(kNoAccess) + error_text(error));
  return Error::internal(std::string(kStoreFailure) + error_text(error));
}

// The keyring connection. libsecret keeps one per process; after a failure
// it is dropped so that the next call starts afresh (the keyring daemon may
// have been restarted, leaving the old session invalid).
Result<ServicePtr> connect_service() {
  GError *raw = nullptr;
  // The session bus first: without one there is no keyring at all.
  const BusPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (bus == nullptr) {
    ErrorPtr error(raw);
    return Error::unavailable(std::string(kNoAccess) + error_text(error.get()));
  }
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  if (service == nullptr) {
    ErrorPtr error(raw);
    secret_service_disconnect();
    return service_error(error.get());
  }
  return ServicePtr(service);
}

// The attributes that name an entry's item. The table borrows the entry's
// strings, so it must not outlive the entry.
AttributesPtr attributes_of(const SecretEntry &entry) {
  AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char *>("service"), const_cast<char *>(entry.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char *>("key"), const_cast<char *>(entry.key.c_str()));
  return table;
}

Error service_failure(const std::string &prefix, GError *raw) {
  ErrorPtr error(raw);
  secret_service_disconnect();
  const Error failure = service_error(error.get());
  return failure.with_message(prefix + failure.message);
}

}  // namespace

Result<SecretEntry> open_secret_entry(std::string_view key) {
  // Names travel over D-Bus, whose strings are UTF-8 without NUL.
  if (!is_valid_utf8(key) || key.find('\0') != std::string_view::npos) {
    return Error::invalid_argument("Failed to open secure credential entry for " + decode_utf8_lenient(key) +
                                   ": Attribute 'key' must be UTF-8 text without NUL characters");
  }
  SecretEntry entry;
  entry.service = std::string(kSecretService);
  entry.key = std::string(key);
  entry.label = entry.key + "." + entry.service;
  return entry;
}

Status store_secret(std::string_view key, std::string_view value) {
  const std::string_view trimmed = trim_unicode(value);
  if (trimmed.empty()) return Error::invalid_argument("Secret value is empty");
  VC_TRY(const SecretEntry entry, open_secret_entry(key));
  const std::string prefix = "Failed to store secret for " + entry.key + ": ";
  if (!is_valid_utf8(trimmed)) return Error::invalid_argument(prefix + std::string(kNotUtf8));
  if (utf16_length(trimmed) > kSecretMaxUtf16Units) return Error::invalid_argument(prefix + std::string(kTooLong));

  auto service = connect_service();
  if (!service.ok()) return service.failure().with_message(prefix + service.error());
  const AttributesPtr attributes = attributes_of(entry);
  // The value is copied into libsecret's locked (non-swappable) memory.
  const ValuePtr secret(secret_value_new(trimmed.data(), static_cast<gssize>(trimmed.size()), kTextContentType));
  GError *raw = nullptr;
  // No schema: the item carries exactly the two attributes, so items of the
  // same names written by other programs are replaced rather than doubled.
  if (!secret_service_store_sync(service->get(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 entry.label.c_str(), secret.get(), nullptr, &raw)) {
    return service_failure(prefix, raw);
  }
  return {};
}

Result<std::optional<std::string>> read_secret(std::string_view key) {
  VC_TRY(const SecretEntry entry, open_secret_entry(key));
  const std::string prefix = "Failed to read secret for " + entry.key + ": ";
  auto service = connect_service();
  if (!service.ok()) return service.failure().with_message(prefix + service.error());
  const AttributesPtr attributes = attributes_of(entry);
  GError *raw = nullptr;
  const ValuePtr secret(secret_service_lookup_sync(service->get(), nullptr, attributes.get(), nullptr, &raw));
  if (!secret) {
    if (raw != nullptr) return service_failure(prefix, raw);
    return std::optional<std::string>();
  }
  gsize length = 0;
  const gchar *data = secret_value_get(secret.get(), &length);
  const std::string_view bytes(data != nullptr ? data : "", data != nullptr ? length : 0);
  if (!is_valid_utf8(bytes)) return Error::internal(prefix + std::string(kNotUtf8));
  const std::string_view trimmed = trim_unicode(bytes);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

Status delete_secret(std::string_view key) {
  VC_TRY(const SecretEntry entry, open_secret_entry(key));
  const std::string prefix = "Failed to delete secret for " + entry.key + ": ";
  auto service = connect_service();
  if (!service.ok()) return service.failure().with_message(prefix + service.error());
  const AttributesPtr attributes = attributes_of(entry);
  GError *raw = nullptr;
  // False without an error means nothing was stored: that is success.
  if (!secret_service_clear_sync(service->get(), nullptr, attributes.get(), nullptr, &raw) && raw != nullptr) {
    return service_failure(prefix, raw);
  }
  return {};
}

}  // namespace vc::config
