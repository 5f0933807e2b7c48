#include "app/shell/asset_scheme.h"

#include <string>

#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

struct Served {
  std::string bytes;
  std::string mime;
};

Served lookup(const std::string &path) {
  (void)path;
  return Served{"<!doctype html><html><head><meta charset=utf-8><title>vellumcraft</title></head><body></body></html>",
                "text/html"};
}

void on_request(WebKitURISchemeRequest *request, gpointer) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  Served served = lookup(path ? path : "/");
  auto *copy = new std::string(std::move(served.bytes));
  GBytes *bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                              [](gpointer p) { delete static_cast<std::string *>(p); }, copy);
  GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, served.mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext *context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_request, nullptr, nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace vc::app::shell
