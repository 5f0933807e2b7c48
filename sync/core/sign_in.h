// What the sign-in of both providers shares: one form posted to a token
// endpoint of the provider's web site (the body decides, not the status),
// and the connection status once the account has been looked up.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/auth_records.h"

namespace vc::sync {

// The prefixes of a sign-in post's failures: not sent (or no client), body
// not read, body no JSON.
struct SignInTexts {
  std::string_view send;
  std::string_view read;
  std::string_view parse;
};

// POST of the form (fields in order) to `url` with the headers and then the
// form's content type, through a client of its own built from `options`.
// The status is not examined: the JSON body decides.
Result<OrderedJson> post_sign_in_form(HttpClientOptions options, std::string url, std::vector<HttpHeader> headers,
                                      const std::vector<std::pair<std::string, std::string>> &fields,
                                      const SignInTexts &texts);

// The status once the stored token has been tried on the account lookup:
// "Token stored but not valid: <message>" when the lookup failed, else
// connected as the account `read_user` reads ("Connected as <username>").
ProviderAuthStatus account_status(ProviderAuthStatus status, const Result<OrderedJson> &user,
                                  ProviderUser (*read_user)(const OrderedJson &user));

}  // namespace vc::sync
