// The "shell" plugin: opening addresses with the system's default handler.
//
// Commands and their arguments:
//   open {url}   opens an http://, https://, mailto: or tel: address; resolves
//                null once the handler was started. Anything else is refused.
//
// The URL scope: the grant check hands over the grant entries that let the
// calling window call open. An entry without a scope allows every address of
// the four schemes; an entry with a scope allows the addresses that match one
// of its "href" regular expressions. The address is allowed when one entry
// allows it, and refused whenever it matches a "deny" expression of any
// matching entry's scope. Expressions are matched against the parsed and
// re-serialised address, so that spellings of the same address cannot slip
// past them.
#include <gio/gio.h>

#include <cstdio>
#include <memory>

#include "app/args.h"
#include "app/permissions.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/plugin_shell.h"
#include "app/shell/plugins.h"
#include "app/shell/windows.h"
#include "base/http_client.h"
#include "base/regex.h"
#include "base/url.h"

namespace vc::app::shell {

Result<std::string> openable_address(const std::string &text) {
  VC_TRY_STATUS(check_url_length(text));
  const auto url = Url::parse(text);
  const bool ok_scheme = url && (url->scheme() == "http" || url->scheme() == "https" || url->scheme() == "mailto" ||
                                 url->scheme() == "tel");
  if (!ok_scheme) {
    return Error::permission_denied("Only http, https, mailto and tel addresses can be opened; refused `" + text + "`");
  }
  return url->href();
}

namespace {

constexpr const char *kOpenKey = "plugin:shell|open";

// Whether a scope's list holds an {"href": <expression>} matching `href`.
bool list_matches(const std::vector<OrderedJson> &list, const std::string &href) {
  for (const OrderedJson &entry : list) {
    if (!entry.is_object() || !entry.contains("href") || !entry["href"].is_string()) continue;
    auto re = Regex::compile(entry["href"].get<std::string>());
    if (!re.ok()) continue;
    if (found(re->matches(href))) return true;
  }
  return false;
}

Status scope_allows(const PermissionData &permissions, const std::string &window, const std::string &href) {
  const auto grants = matching_grants(permissions, window, true, kOpenKey);
  bool allowed = false;
  for (const GrantEntry *grant : grants) {
    if (!grant->scope) {
      allowed = true;
      continue;
    }
    auto scope = permissions.scopes.find(*grant->scope);
    if (scope == permissions.scopes.end()) continue;
    if (list_matches(scope->second.deny, href)) {
      return Error::permission_denied("Opening `" + href + "` is denied by the URL scope");
    }
    allowed = allowed || list_matches(scope->second.allow, href);
  }
  if (!allowed) return Error::permission_denied("Opening `" + href + "` is not allowed by the URL scope");
  return {};
}

void on_launched(GObject *, GAsyncResult *result, gpointer data) {
  const auto inv = take_user_data<Invoke>(data);
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, error.out())) return inv->reply.resolve(OrderedJson());
  inv->reply.reject("Failed to open the address: " + error.message());
}

void open_address(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string text, inv, args.string("url"));
  auto href = openable_address(text);
  if (!href.ok()) return inv.reply.reject(href.error());
  if (Status allowed = scope_allows(app_context().permissions, inv.window_label, *href); !allowed.ok()) {
    return inv.reply.reject(allowed.error());
  }
  g_app_info_launch_default_for_uri_async(href->c_str(), nullptr, nullptr, on_launched,
                                          give_user_data(std::make_unique<Invoke>(std::move(inv))));
}

void on_link_launched(GObject *, GAsyncResult *result, gpointer) {
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri_finish(result, error.out())) {
    std::fprintf(stderr, "vellumcraft: the link's handler did not start: %s\n", error.message().c_str());
  }
}

// Running programs is not offered to pages.
constexpr PluginCommand kCommands[] = {
    {"open", open_address},
    {"execute", not_provided},
    {"spawn", not_provided},
    {"kill", not_provided},
    {"stdin_write", not_provided},
};

}  // namespace

std::span<const PluginCommand> shell_commands() { return kCommands; }

Status open_link(const std::string &window_label, const std::string &uri) {
  VC_TRY(const std::string href, openable_address(uri));
  const PermissionData &permissions = app_context().permissions;
  VC_TRY_STATUS(check_call(permissions, window_label, true, kOpenKey));
  VC_TRY_STATUS(scope_allows(permissions, window_label, href));
  g_app_info_launch_default_for_uri_async(href.c_str(), nullptr, nullptr, on_link_launched, nullptr);
  return {};
}

}  // namespace vc::app::shell
