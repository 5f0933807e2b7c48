#include "app/args.h"
#include "app/command_table.h"
#include "app/settings.h"
#include "sync/commands.h"

namespace vc::app {
namespace {

// The GitHub addresses and OAuth application from the build settings.
sync::github::GithubSettings github_settings() {
  const BuildSettings settings = effective_settings();
  return {settings.github_api_base, settings.github_web_base, settings.github_client_id,
          settings.github_pages_domain};
}

void arm_github_auth_set_pat(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string token, inv, args.string("token"));
  inv.reply.finish(sync::github::github_auth_set_pat(token));
}

void arm_github_auth_clear_pat(Invoke &inv) { inv.reply.finish(sync::github::github_auth_clear_pat()); }

void arm_github_auth_status(Invoke &inv) { inv.reply.finish(sync::github::github_auth_status(github_settings())); }

void arm_github_auth_begin_oauth(Invoke &inv) {
  inv.reply.finish(sync::github::github_auth_begin_oauth(github_settings()));
}

void arm_github_auth_complete_oauth(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string code, inv, args.string("code"));
  VC_ARG(std::string state, inv, args.string("state"));
  VC_ARG(std::string code_verifier, inv, args.string("codeVerifier"));
  VC_ARG(std::string redirect_uri, inv, args.string("redirectUri"));
  inv.reply.finish(
      sync::github::github_auth_complete_oauth(github_settings(), code, state, code_verifier, redirect_uri));
}

constexpr CommandEntry kCommands[] = {
    {"github_auth_set_pat", Mode::Sync, arm_github_auth_set_pat},
    {"github_auth_clear_pat", Mode::Sync, arm_github_auth_clear_pat},
    {"github_auth_status", Mode::Async, arm_github_auth_status},
    {"github_auth_begin_oauth", Mode::Async, arm_github_auth_begin_oauth},
    {"github_auth_complete_oauth", Mode::Async, arm_github_auth_complete_oauth},
};

}  // namespace

std::span<const CommandEntry> sync_commands() { return kCommands; }

}  // namespace vc::app
