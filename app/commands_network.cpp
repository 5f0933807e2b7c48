#include "app/args.h"
#include "app/command_table.h"
#include "tools/commands.h"
#include "tools/feeds.h"
#include "tools/proxy.h"

namespace vc::app {
namespace {

void arm_proxy_fetch(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string url, inv, args.string("url"));
  VC_ARG(auto headers, inv, args.optional_string_map("headers"));
  inv.reply.finish(tools::proxy_fetch(url, headers));
}

void arm_proxy_request(Invoke &inv) {
  Args args(inv);
  VC_ARG(tools::ProxyRequestInput request, inv,
         args.record<tools::ProxyRequestInput>("request", tools::read_proxy_request_input));
  inv.reply.finish(tools::proxy_request(request));
}

void arm_rss_fetch(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string url, inv, args.string("url"));
  VC_ARG(auto max_items, inv, args.optional_u64("maxItems"));
  auto result = tools::fetch_feed(url, max_items);
  if (!result.ok()) return inv.reply.finish(Result<OrderedJson>(std::move(result).take_error()));
  inv.reply.finish(Result<OrderedJson>(tools::to_json(*result)));
}

constexpr CommandEntry kCommands[] = {
    {"proxy_fetch", Mode::Async, arm_proxy_fetch},
    {"proxy_request", Mode::Async, arm_proxy_request},
    {"rss_fetch", Mode::Async, arm_rss_fetch},
};

}  // namespace

std::span<const CommandEntry> network_commands() { return kCommands; }

}  // namespace vc::app
