// The AI command-line tools as chat providers of the assistant: the Codex CLI
// (found as "codex") and the Gemini CLI (the package "@google/gemini-cli" run
// by the Node package runner). Each offers a sign-in status, a sign-in
// started in the background, a sign-out and one chat turn.
//
// A prompt never reaches a tool where it could be read as an option: the
// Codex CLI gets it after the end-of-options marker "--", the Gemini CLI on
// its standard input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/cancel.h"
#include "base/json.h"
#include "base/result.h"
#include "bridge/process.h"

namespace vc::bridge {

// The reply of the status commands, {available, loggedIn, provider, message}.
struct CliLoginStatus {
  bool available = false;
  bool logged_in = false;
  std::optional<std::string> provider;  // "chatgpt", "api_key", "google_login"
  std::string message;
};
OrderedJson to_json(const CliLoginStatus &status);

// The reply of a chat turn, {content}: trimmed, never empty.
struct CliChatReply {
  std::string content;
};
OrderedJson to_json(const CliChatReply &reply);

// The page addresses that the sign-ins open (product settings).
struct CliSignInPages {
  std::string codex_device_login;
  std::string google_sign_in;
};

// Every command below runs its tools within `bounds`: past the deadline the
// tool's process group is ended and the command answers as it says; a
// cancelled command fails with "Cancelled".

// Codex CLI. A status check that gets no answer in time is "Codex CLI
// unavailable: `codex login status` gave no answer within <time>. ...".
CliLoginStatus codex_login_status(const Bounds &bounds = {});
Status codex_start_device_auth(const CliSignInPages &pages, const Bounds &bounds = {});
Status codex_logout(const Bounds &bounds = {});
// `timeout_ms` also bounds each run of the turn (two when the model is
// retried); when it or the command's deadline runs out the turn fails with
// "Codex CLI timed out after <n> ms".
Result<CliChatReply> codex_exec_chat(const std::string &prompt, const std::optional<std::string> &model,
                                     std::optional<std::uint64_t> timeout_ms, const Bounds &bounds = {});

// The reply file's name: "qel_codex_reply_<ms since 1970>_<pid>.txt".
std::string codex_reply_file_name();

// Gemini CLI.
CliLoginStatus gemini_login_status(const Bounds &bounds = {});
Status gemini_start_login(const CliSignInPages &pages, const Bounds &bounds = {});
Status gemini_logout();
Result<CliChatReply> gemini_exec_chat(const std::string &prompt, const std::optional<std::string> &model,
                                      std::optional<std::uint64_t> timeout_ms, const Bounds &bounds = {});


// "$HOME/.gemini/oauth_creds.json", or none without HOME.
std::optional<std::string> gemini_creds_path();

// The first complete JSON object in a text (braces inside strings and stray
// closing braces before it do not count), or none.
std::optional<std::string> first_json_object(std::string_view text);

// The reply of a finished Gemini CLI run: the trimmed "response" of the first
// JSON object in its standard output followed by its standard error.
Result<CliChatReply> read_gemini_reply(const ProcessOutput &output);

}  // namespace vc::bridge
