// The requests a rendered page makes, as the browser pauses them
// ("Fetch.requestPaused"), and their answers: each passes the URL gate and is
// fetched by our own HTTP client, whose address check refuses every local or
// private address it would connect to; redirects are not followed here but
// handed back to the browser, whose next request is paused and gated again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "tools/url_gate.h"

namespace vc::tools {

struct PausedRequest {
  std::string request_id;
  std::string url;
  std::string method;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

// Reads the parameters of a "Fetch.requestPaused" event; fails on anything
// malformed (a missing id, URL or method, a header that is not text, a body
// that is not valid Base64).
Result<PausedRequest> read_paused_request(const Json &params);

// The command that answers a paused request: "Fetch.fulfillRequest" with the
// response, or "Fetch.failRequest" with a network error reason.
struct PageRequestAnswer {
  std::string method;
  Json params;
};

// The fetch ends early, failed, when `cancel` is cancelled.
PageRequestAnswer fetch_page_request(const NetworkSettings &settings, const PausedRequest &request,
                                     const CancelToken &cancel = program_stop_token());

}  // namespace vc::tools
