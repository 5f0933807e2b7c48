/*
 * Answers page loads on the app scheme from memory. Registration ties on_request to a web context;
 * WebKit then calls it for each request, and it looks the path up in the asset table and finishes
 * the request with either an error or a streamed response.
 */
#include "app/shell/asset_scheme.h"

#include <string>

#include "app/assets.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

void on_request(WebKitURISchemeRequest *request, gpointer) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  // Read anew for each request, so registration needs no user data. Without a table, the request
  // fails as not found.
  const AssetTable *table = app_context().assets;
  auto served = table ? resolve_asset_request(*table, path ? path : "/")
                     : Result<AssetResponse>(Error::not_found("no front end"));
  if (!served.ok()) {
    // Any lookup failure reaches WebKit as "not found", with only the message telling them apart.
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // Only the body is moved out; the content type and headers are still read from `served` below.
  // The length therefore comes from the GBytes, not the emptied body.
  const GBytesPtr bytes = bytes_taking(std::move(served->body));
  const auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response =
      adopt_object(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  const std::string type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // Real headers too: a page's fetch() and its Blobs see the type, and the
  // framing rules apply. The response takes the header list over.
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto &[name, value] : asset_response_headers(*served)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext *context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_request, nullptr, nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace vc::app::shell
