// Preview preparation: hands a studio project to the runner of an open
// session over its HTTP interface on 127.0.0.1 and answers what the runner
// reports, with the session's progress as "qel:studio-status" events.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/json.h"
#include "base/result.h"
#include "bridge/studio_state.h"

namespace vc::bridge {

struct StudioPrepareArgs {
  std::string session_id;
  std::string code;
  OrderedJson files = OrderedJson::object();  // path -> text
  OrderedJson deps = OrderedJson::array();    // strings
  std::string runtime_mode = "sandbox";
  OrderedJson tables = OrderedJson::array();
  OrderedJson api_mocks = OrderedJson::array();
  bool install_only = false;
};

// Reads the command's argument: an object (unknown keys ignored; absent or
// null optional members take their defaults) or an array of the eight values
// in the order above. The error is the reason text.
Result<StudioPrepareArgs> read_studio_prepare_args(const Json &value);

// A plain HTTP/1.1 exchange with a server on 127.0.0.1 (never through a
// proxy): the status and the whole body. It ends within `timeout` ("operation
// timed out") and when `cancel` is cancelled ("Cancelled").
struct LocalHttpResponse {
  int status = 0;
  std::string body;
};
Result<LocalHttpResponse> post_local_json(std::uint16_t port, std::string_view path, const std::string &body,
                                          std::chrono::milliseconds timeout,
                                          const CancelToken &cancel = program_stop_token());

// How long the runner may take to answer one preparation.
inline constexpr std::chrono::milliseconds kPrepareTimeout{95000};

// {"previewUrl", "installOnly", "bridgeToken", "declaredDeps",
// "resolvedDeps", "installCached", "manager", "diagnostics"}, or the
// runner's failure as "[<errorCode>] <message>". The exchange with the
// runner ends within kPrepareTimeout and within `bounds`.
Result<OrderedJson> studio_prepare_preview(StudioRuntimeState &state, const StudioPrepareArgs &args,
                                           const Bounds &bounds = {});

}  // namespace vc::bridge
