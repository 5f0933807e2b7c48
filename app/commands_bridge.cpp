/*
 * Connects the Codex and Gemini command-line tools, repository cloning and the studio runner to
 * the command table. An arm reads its arguments, if it has any, hands them to the bridge together
 * with the settings or places the call needs, and sends one reply. Settings and environment are
 * read on each call and not kept here; only the studio session commands share state, through
 * StudioRuntimeState. The table at the end gives each command its queue and time limit.
 */
#include <cstdlib>
#include <filesystem>

#include "app/args.h"
#include "app/command_table.h"
#include "app/state_registry.h"
#include "bridge/commands.h"
#include "config/credential_store.h"
#include "config/settings.h"

namespace vc::app {
namespace {

// The braces fill the struct by position, the Codex page first and the Google page second, so this
// order must follow the struct's fields.
bridge::CliSignInPages sign_in_pages() {
  const config::BuildSettings settings = config::effective_settings();
  return {settings.codex_device_login_url, settings.google_sign_in_url};
}

// "prompt", "model", "timeoutMs", in this order.
struct ChatArgs {
  std::string prompt;
  std::optional<std::string> model;
  std::optional<std::uint64_t> timeout_ms;
};

// Serves both chat arms. Only the prompt is required; an absent model or timeoutMs is handed on as
// an empty optional, so the bridge and not this code decides what applies then.
Result<ChatArgs> read_chat_args(const Args &args) {
  ChatArgs out;
  VC_TRY(out.prompt, args.string("prompt"));
  VC_TRY(out.model, args.optional_string("model"));
  VC_TRY(out.timeout_ms, args.optional_u64("timeoutMs"));
  return out;
}

// Sends an error as a rejection and a value through the to_json overload for its type, so a new
// result type needs such an overload in the bridge.
template <class T>
void reply_with(Invoke &inv, Result<T> result) {
  if (!result.ok()) return inv.reply.reject(result.error());
  inv.reply.resolve(bridge::to_json(*result));
}

// Has no error branch, unlike the chat arms: the call gives a plain status, so a problem has to
// show within that status.
void arm_codex_login_status(Invoke &inv) { inv.reply.resolve(bridge::to_json(bridge::codex_login_status(inv.bounds))); }

void arm_codex_start_device_auth(Invoke &inv) {
  inv.reply.finish(bridge::codex_start_device_auth(sign_in_pages(), inv.bounds));
}

void arm_codex_logout(Invoke &inv) { inv.reply.finish(bridge::codex_logout(inv.bounds)); }

void arm_codex_exec_chat(Invoke &inv) {
  Args args(inv);
  VC_ARG(ChatArgs a, inv, read_chat_args(args));
  reply_with(inv, bridge::codex_exec_chat(a.prompt, a.model, a.timeout_ms, inv.bounds));
}

void arm_gemini_login_status(Invoke &inv) {
  inv.reply.resolve(bridge::to_json(bridge::gemini_login_status(inv.bounds)));
}

void arm_gemini_start_login(Invoke &inv) { inv.reply.finish(bridge::gemini_start_login(sign_in_pages(), inv.bounds)); }

void arm_gemini_logout(Invoke &inv) { inv.reply.finish(bridge::gemini_logout()); }

void arm_gemini_exec_chat(Invoke &inv) {
  Args args(inv);
  VC_ARG(ChatArgs a, inv, read_chat_args(args));
  reply_with(inv, bridge::gemini_exec_chat(a.prompt, a.model, a.timeout_ms, inv.bounds));
}

// Can fail in two ways, both reported for the argument "provider": the value is not a string, or
// it names no known provider. "svn", for example, gives: unknown variant `svn`, expected `github`
// or `gitlab`.
Result<bridge::GitProvider> read_provider(const Args &args) {
  VC_TRY(std::string text, args.string("provider"));
  if (auto provider = bridge::parse_git_provider(text)) return *provider;
  return args.error("provider", "unknown variant `" + text + "`, expected `github` or `gitlab`");
}

// Reads all four arguments before anything else, so a bad one is rejected before a clone starts.
// config::read_secret is passed as a function and not called here: the bridge decides when to look
// a secret up, and none is held in this arm.
void arm_git_repo_clone(Invoke &inv) {
  Args args(inv);
  VC_ARG(bridge::GitProvider provider, inv, read_provider(args));
  VC_ARG(std::string owner, inv, args.string("owner"));
  VC_ARG(std::string repo, inv, args.string("repo"));
  VC_ARG(std::string destination, inv, args.string("destination"));
  const config::BuildSettings settings = config::effective_settings();
  reply_with(inv, bridge::clone_repository({settings.github_web_base, settings.gitlab_web_base}, config::read_secret,
                                           provider, owner, repo, destination, inv.bounds));
}

// The studio's runner check: blocks until the runner's own check has ended.
void arm_studio_preflight(Invoke &inv) {
  inv.reply.finish(bridge::studio_preflight(bridge::current_runner_search(), inv.bounds));
}

// The program's local data folder: $XDG_DATA_HOME (when absolute), else
// ~/.local/share, joined with the application identifier.
Result<std::filesystem::path> local_data_dir() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // Checking the first character also rules out an empty value, whose first character is the
  // closing zero. With XDG_DATA_HOME=data and HOME=/home/u, the relative first value is ignored
  // and the base is /home/u/.local/share.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    // Fails instead of using a relative path, which would put the data wherever the program
    // happened to be started.
    return Error::not_found("neither XDG_DATA_HOME nor HOME is set to an absolute path");
  }
  // The identifier has to be a relative name, because joining with an absolute path would discard
  // the base.
  return base / config::effective_settings().app_identifier;
}

// The runner's readiness wait keeps its default (20 s).
bridge::StudioPlaces studio_places() {
  bridge::StudioPlaces places;
  // Stores the function and not its result, so the environment is read, and a missing folder
  // reported, only when the bridge asks for it. The runner search on the next line is worked out
  // at once.
  places.local_data_dir = local_data_dir;
  places.runner_search = bridge::current_runner_search();
  return places;
}

void arm_studio_open_session(Invoke &inv) {
  auto &state = inv.states->get<bridge::StudioRuntimeState>();
  inv.reply.finish(bridge::studio_open_session(state, studio_places(), inv.bounds));
}

// The id is the sessionId that studio_open_session replied with; both arms use the same
// StudioRuntimeState, which is where the session is looked up.
void arm_studio_close_session(Invoke &inv) {
  auto &state = inv.states->get<bridge::StudioRuntimeState>();
  Args args(inv);
  VC_ARG(std::string id, inv, args.string("sessionId"));
  inv.reply.finish(bridge::studio_close_session(state, id));
}

void arm_studio_prepare_preview(Invoke &inv) {
  auto &state = inv.states->get<bridge::StudioRuntimeState>();
  Args args(inv);
  // Runs before the record is read, so a key given twice inside args is refused and the reader
  // never has to choose between two values.
  if (Status once = args.no_repeated_keys("args"); !once.ok()) return inv.reply.reject(once.error());
  VC_ARG(bridge::StudioPrepareArgs a, inv,
         args.record<bridge::StudioPrepareArgs>("args", bridge::read_studio_prepare_args));
  inv.reply.finish(bridge::studio_prepare_preview(state, a, inv.bounds));
}

// Must agree with read_chat_args: model and timeoutMs are marked with ? because they are read as
// optional.
constexpr std::string_view kChatArgs = "{ prompt: string; model?: string; timeoutMs?: number }";

// Each of these waits on a child process (a status check, a sign-out, a chat
// turn, a clone, the studio runner), so none runs on the main thread: each
// runs on the queue of its resource, within the time given here.
using std::chrono::minutes;
using std::chrono::seconds;
// A limit starts with the command and not with the call. The chats queue runs one command at a
// time, so a status check called during a long chat turn may wait for minutes and still has its
// full 20 seconds.
constexpr CommandEntry kCommands[] = {
    {"codex_login_status", Queue::Chats, seconds(20), arm_codex_login_status, {"ai-auth", kNoArgs, "CliLoginStatus"}},
    {"codex_start_device_auth", Queue::Chats, seconds(30), arm_codex_start_device_auth, {"ai-auth", kNoArgs, "null"}},
    {"codex_logout", Queue::Chats, seconds(20), arm_codex_logout, {"ai-auth", kNoArgs, "null"}},
    {"codex_exec_chat", Queue::Chats, minutes(10), arm_codex_exec_chat, {"ai-auth", kChatArgs, "CliChatReply"}},
    {"gemini_login_status", Queue::Chats, seconds(20), arm_gemini_login_status, {"ai-auth", kNoArgs, "CliLoginStatus"}},
    {"gemini_start_login", Queue::Chats, seconds(30), arm_gemini_start_login, {"ai-auth", kNoArgs, "null"}},
    {"gemini_logout", Queue::Chats, seconds(20), arm_gemini_logout, {"ai-auth", kNoArgs, "null"}},
    {"gemini_exec_chat", Queue::Chats, minutes(10), arm_gemini_exec_chat, {"ai-auth", kChatArgs, "CliChatReply"}},
    // No window may clone.
    {"git_repo_clone", Queue::Clones, minutes(30), arm_git_repo_clone,
     {"", "{ provider: 'github' | 'gitlab'; owner: string; repo: string; destination: string }", "GitCloneResult"}},
    {"studio_preflight", Queue::Studio, seconds(60), arm_studio_preflight,
     {"studio-runtime", kNoArgs, "PreflightReport"}},
    {"studio_open_session", Queue::Studio, seconds(30), arm_studio_open_session,
     {"studio-runtime", kNoArgs, "{ sessionId: string }"}},
    {"studio_close_session", Queue::Studio, seconds(15), arm_studio_close_session,
     {"studio-runtime", "{ sessionId: string }", "{ ok: true }"}},
    {"studio_prepare_preview", Queue::Studio, seconds(100), arm_studio_prepare_preview,
     {"studio-runtime", "{ args: StudioPrepareArgs }", "PreviewResult"}},
};

}  // namespace

// The span refers to the constant array above, which has static storage, so entry pointers taken
// from it stay valid for the whole run.
std::span<const CommandEntry> bridge_commands() { return kCommands; }

}  // namespace vc::app
