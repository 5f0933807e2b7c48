/*
 * Covers two separate steps of signing in: posting a form to a provider and reading its JSON
 * answer, and turning the result of an account lookup into a status to show. The caller supplies
 * the client options, message prefixes and user reader.
 */
#include "sync/core/sign_in.h"

#include "sync/core/paths.h"
#include "sync/core/rest.h"

namespace vc::sync {

Result<OrderedJson> post_sign_in_form(HttpClientOptions options, std::string url, std::vector<HttpHeader> headers,
                                      const std::vector<std::pair<std::string, std::string>> &fields,
                                      const SignInTexts &texts) {
  auto client = HttpClient::build(std::move(options));
  if (!client.ok()) return Error::unavailable(std::string(texts.send) + client.error());
  headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  HttpRequest request = make_request("POST", std::move(url), std::move(headers));
  request.body = form_encode(fields);
  // The HTTP status is not looked at: an OAuth refusal sent as 400 with a JSON body comes back as
  // a value, so callers must inspect its members.
  VC_TRY(const Answer answer, exchange(*client, request, texts.send, texts.read));
  auto parsed = parse_answer_json(answer.body);
  if (!parsed.ok()) return Error::unavailable(std::string(texts.parse) + parsed.error());
  return std::move(parsed).value();
}

ProviderAuthStatus account_status(ProviderAuthStatus status, const Result<OrderedJson> &user,
                                  ProviderUser (*read_user)(const OrderedJson &user)) {
  // A failed lookup is no Error here; the other fields stay as the caller set them.
  if (!user.ok()) {
    status.message = "Token stored but not valid: " + user.error();
    return status;
  }
  ProviderUser account = read_user(*user);
  status.connected = true;
  // Has to precede the move of `account` below, which takes the username away.
  status.message = "Connected as " + account.username;
  status.user = std::move(account);
  return status;
}

}  // namespace vc::sync
