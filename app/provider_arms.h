// The arms of the sync commands that GitHub and GitLab take alike: each
// reads the same arguments and calls the provider's command with the
// provider's settings (`settings` is a function answering them, `call` the
// provider's command). The command tables name them, e.g.
// `arm_repo<github_settings, sync::github::github_repo_list_branches>`.
#pragma once

#include <optional>
#include <string>

#include "app/args.h"
#include "app/command_table.h"
#include "app/pages_args.h"

namespace vc::app {

// No arguments: the status, the sign-in's start, the namespaces.
template <auto settings, auto call>
void arm_settings_only(Invoke &inv) {
  inv.reply.finish(call(settings()));
}

// code, state, codeVerifier, redirectUri.
template <auto settings, auto call>
void arm_complete_oauth(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string code, inv, args.string("code"));
  VC_ARG(std::string state, inv, args.string("state"));
  VC_ARG(std::string code_verifier, inv, args.string("codeVerifier"));
  VC_ARG(std::string redirect_uri, inv, args.string("redirectUri"));
  inv.reply.finish(call(settings(), code, state, code_verifier, redirect_uri));
}

// owner, repo: the branches, the feed.
template <auto settings, auto call>
void arm_repo(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  inv.reply.finish(call(settings(), owner, repo));
}

// owner, repo, branch?: the probe.
template <auto settings, auto call>
void arm_repo_branch(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::optional<std::string> branch, inv, args.optional_string("branch"));
  inv.reply.finish(call(settings(), owner, repo, branch));
}

// owner, repo, branch, fromBranch?.
template <auto settings, auto call>
void arm_create_branch(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::string branch, inv, args.string("branch"));
  VC_ARG(std::optional<std::string> from_branch, inv, args.optional_string("fromBranch"));
  inv.reply.finish(call(settings(), owner, repo, branch, from_branch));
}

// cursor?.
template <auto settings, auto call>
void arm_list_accessible(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::optional<std::string> cursor, inv, args.optional_string("cursor"));
  inv.reply.finish(call(settings(), cursor));
}

// owner, repo, branch?, repoRoot?.
template <auto settings, auto call>
void arm_workspaces_list(Invoke &inv) {
  Args args(inv);
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::optional<std::string> branch, inv, args.optional_string("branch"));
  VC_ARG(std::optional<std::string> repo_root, inv, args.optional_string("repoRoot"));
  inv.reply.finish(call(settings(), owner, repo, branch, repo_root));
}

// The Pages publish's request (read_pages_publish_request).
template <auto settings, auto call>
void arm_pages_publish(Invoke &inv) {
  VC_ARG(const auto request, inv, read_pages_publish_request(Args(inv)));
  inv.reply.finish(call(settings(), request));
}

}  // namespace vc::app
