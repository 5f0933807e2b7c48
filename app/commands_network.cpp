#include "app/args.h"
#include "app/command_table.h"
#include "config/settings.h"
#include "tools/commands.h"
#include "tools/feeds.h"
#include "tools/proxy.h"
#include "tools/render_page.h"

namespace vc::app {
namespace {

// The web tools' part of the product settings.
const tools::NetworkSettings &network_settings() {
  static const tools::NetworkSettings settings{config::build_settings().maker_site_url,
                                               config::build_settings().network_allowlist};
  return settings;
}

void arm_proxy_fetch(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string url, inv, args.string("url"));
  VC_ARG(auto headers, inv, args.optional_string_map("headers"));
  inv.reply.finish(tools::proxy_fetch(network_settings(), url, headers));
}

void arm_proxy_request(Invoke &inv) {
  Args args(inv);
  VC_ARG(tools::ProxyRequestInput request, inv,
         args.record<tools::ProxyRequestInput>("request", tools::read_proxy_request_input));
  inv.reply.finish(tools::proxy_request(network_settings(), request));
}

void arm_rss_fetch(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string url, inv, args.string("url"));
  VC_ARG(auto max_items, inv, args.optional_u64("maxItems"));
  auto result = tools::fetch_feed(network_settings(), url, max_items);
  if (!result.ok()) return inv.reply.finish(Result<OrderedJson>(std::move(result).take_error()));
  inv.reply.finish(Result<OrderedJson>(tools::to_json(*result)));
}

void arm_render_page_html(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string url, inv, args.string("url"));
  VC_ARG(auto options, inv,
         args.optional_record<tools::RenderPageHtmlOptions>("options", tools::read_render_page_html_options));
  inv.reply.finish(tools::render_page_html(network_settings(), url, options, {}, inv.bounds));
}

constexpr CommandEntry kCommands[] = {
    // The body's bytes, each a number.
    {"proxy_fetch", Mode::Async, arm_proxy_fetch,
     {"proxy-fetch", "{ url: string; headers?: Record<string, string> }", "number[]"}},
    {"proxy_request", Mode::Async, arm_proxy_request,
     {"proxy-fetch", "{ request: ProxyRequest }", "ProxyResponse"}},
    {"rss_fetch", Mode::Async, arm_rss_fetch,
     {"rss-fetch", "{ url: string; maxItems?: number }", "FeedFetchResult"}},
    // A browser start and a page load: off the main thread, on the queue of
    // the renderer.
    // The rendered page's HTML.
    {"render_page_html", Queue::Rendering, std::chrono::seconds(90), arm_render_page_html,
     {"render-page-html", "{ url: string; options?: RenderPageHtmlOptions }", "string"}},
};

}  // namespace

std::span<const CommandEntry> network_commands() { return kCommands; }

}  // namespace vc::app
