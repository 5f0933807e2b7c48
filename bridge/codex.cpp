/*
 * Drives the Codex command-line tool: reports its login state, starts a device login, signs out,
 * and sends a prompt for a reply. Each of these operations resolves the executable, then runs it
 * under the caller's bounds joined with a time limit, if there is one; only the device login is
 * left running in the background. A chat prefers the reply file over standard output, and goes out
 * a second time without a model when the named one is refused. No state is kept here between
 * calls.
 */
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/exit_guard.h"
#include "base/text.h"
#include "bridge/cli.h"

namespace vc::bridge {
namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view bytes) { return std::string(trim_unicode(decode_utf8_lenient(bytes))); }

// Lowers by the root locale, so that matching does not depend on the user's language: Turkish
// rules would turn the "I" of "API key" into a dotless i, and "api key" would no longer be found.
std::string unicode_lower(const std::string &text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The search is case-sensitive, so callers lower the text first and write the phrases in lower
// case.
bool contains_any(const std::string &text, std::initializer_list<std::string_view> phrases) {
  for (std::string_view p : phrases) {
    if (text.find(p) != std::string::npos) return true;
  }
  return false;
}

ResolvedExecutable codex() { return resolve_executable("codex", kCodexBinVar); }

std::string install_hint(const ResolvedExecutable &exe) {
  return "Tried `" + path_text(exe) + "`. Install Codex CLI or set QEL_CODEX_BIN.";
}

// The reply file's text; a missing or unreadable file, one that is not
// UTF-8 or one past the output cap counts as empty.
std::string read_reply_file(const fs::path &path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // The size is checked before the file is opened, so an oversized reply is never loaded into
  // memory.
  if (ec || size > kDefaultOutputCap) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::string bytes = std::move(text).str();
  return is_valid_utf8(bytes) ? bytes : std::string();
}

// Missing and zero both mean no limit from this side. The cap of 2^40 ms, about 34 years, keeps
// the value within the signed type and leaves room for finer units: in nanoseconds it is about
// 1.1e18, below the 64-bit limit of about 9.2e18.
std::optional<std::chrono::milliseconds> bound(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms || *timeout_ms == 0) return std::nullopt;
  const std::uint64_t capped = std::min<std::uint64_t>(*timeout_ms, std::uint64_t{1} << 40);
  return std::chrono::milliseconds(static_cast<std::int64_t>(capped));
}

// How long the short runs (a status, a probe, a sign-out) may take at most.
constexpr std::chrono::milliseconds kShortRunLimit{15000};

// Makes one run and picks the answer in order: the reply file, then standard output. The exit
// status and standard error matter only when both are blank.
Result<std::string> run_codex_exec(const ResolvedExecutable &exe, const std::string &prompt,
                                   const std::optional<std::string> &model, std::optional<std::uint64_t> timeout_ms,
                                   const Bounds &bounds) {
  // A private folder for the reply file (mode 0700), removed with whatever
  // is in it when the run ends, and by the exit guard should the program die
  // first.
  auto folder = PrivateFolder::make_temporary("qel-codex-");
  if (!folder.ok()) {
    return folder.failure().with_message("Failed to create a private folder for the Codex reply: " + folder.error());
  }
  const fs::path reply_file = folder->path() / codex_reply_file_name();
  std::vector<std::string> args{"exec", "--skip-git-repo-check", "-o", reply_file.string()};
  if (model) {
    args.push_back("-m");
    args.push_back(*model);
  }
  // Ends the options, so a prompt that begins with a dash, such as "-m is what?", is still read as
  // the prompt.
  args.push_back("--");
  args.push_back(prompt);
  RunOptions options;
  options.bounds = run_bounds(bounds, bound(timeout_ms));
  auto run = run_command(exe, args, {}, options);
  if (!run.ok()) {
    if (run.code() == ErrorCode::kDeadlineExceeded) {
      // Reports the length of the deadline the run was given, which comes from the joined bounds
      // and need not equal timeout_ms.
      return Error::deadline_exceeded("Codex CLI timed out after " +
                                      std::to_string(options.bounds.deadline.length().count()) + " ms");
    }
    // A cancellation is handed on as it is, without the text that would present it as a failed
    // run.
    if (run.code() == ErrorCode::kCancelled) return std::move(run).take_error();
    return run.failure().with_message("Failed to run codex exec via " + path_text(exe) + ": " + run.error());
  }
  const std::string file_text = read_reply_file(reply_file);
  std::error_code ec;
  fs::remove(reply_file, ec);
  std::string answer(trim_unicode(file_text));
  // Also reached when read_reply_file turned down the file for its size or encoding, since that
  // too yields empty text.
  if (answer.empty()) answer = trimmed(run->out);
  if (!answer.empty()) return answer;
  if (run->status != 0) {
    std::string err = trimmed(run->err);
    return Error::unavailable(err.empty() ? "Codex exec failed" : output_excerpt(err));
  }
  return Error::unavailable("Codex returned empty output");
}

// Judges by wording alone, ignoring ASCII case: "Unknown model 'x'" matches "unknown model". A
// match makes codex_exec_chat repeat the run, so a phrase added here should fit only errors that
// dropping the model can cure.
bool is_model_error(const std::string &message) {
  return contains_any(ascii_lower(message), {"model is not supported", "unsupported model", "unknown model",
                                             "invalid model", "model_reasoning_effort", "reasoning effort",
                                             "unsupported value"});
}

}  // namespace

OrderedJson to_json(const CliLoginStatus &status) {
  OrderedJson out;
  out["available"] = status.available;
  out["loggedIn"] = status.logged_in;
  // The key is present even without a provider; its value is then null.
  out["provider"] = status.provider ? OrderedJson(*status.provider) : OrderedJson();
  out["message"] = status.message;
  return out;
}

OrderedJson to_json(const CliChatReply &reply) { return OrderedJson{{"content", reply.content}}; }

// Joins the clock's milliseconds and the process id, as in
// "qel_codex_reply_1700000000000_4321.txt"; a clock set before 1970 counts as 0. Two calls within
// one millisecond give the same name, so keeping replies apart is up to the folder.
std::string codex_reply_file_name() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  return "qel_codex_reply_" + std::to_string(ms) + "_" + std::to_string(::getpid()) + ".txt";
}

// Reads the state from the words the CLI prints, not from its exit status. "Logged in using
// ChatGPT" gives logged_in and the provider "chatgpt"; no text at all still counts as available,
// but signed out.
CliLoginStatus codex_login_status(const Bounds &bounds) {
  const ResolvedExecutable exe = codex();
  RunOptions options;
  options.bounds = run_bounds(bounds, kShortRunLimit);
  auto run = run_command(exe, {"login", "status"}, {}, options);
  if (!run.ok()) {
    std::string why = run.error();
    if (run.code() == ErrorCode::kDeadlineExceeded) {
      why = "`codex login status` gave no answer within " + duration_text(options.bounds.deadline.length());
    }
    return {false, false, std::nullopt, "Codex CLI unavailable: " + why + ". " + install_hint(exe)};
  }
  std::string text = trimmed(run->out);
  if (text.empty()) text = trimmed(run->err);
  const std::string lower = unicode_lower(text);
  // A command can start and still print that the tool is missing, as a wrapper script would with
  // "codex: command not found". Matching uses the lowered copy, while the message quotes the
  // original text.
  if (contains_any(lower, {"is not recognized as an internal or external command", "command not found",
                           "no such file or directory", "not installed"})) {
    return {false, false, std::nullopt, "Codex CLI unavailable: " + output_excerpt(text) + ". " + install_hint(exe)};
  }
  CliLoginStatus status;
  status.available = true;
  // "Not logged in" is the CLI's signed-out status, not a sign-in.
  status.logged_in = lower.find("logged in") != std::string::npos && lower.find("not logged in") == std::string::npos;
  if (lower.find("chatgpt") != std::string::npos) {
    status.provider = "chatgpt";
  } else if (lower.find("api key") != std::string::npos) {
    status.provider = "api_key";
  }
  status.message = text.empty() ? "Codex status unavailable" : output_excerpt(text);
  return status;
}

// Success means that the background login was started, not that the user has signed in;
// codex_login_status tells that later. The probe comes first so that no browser page opens for a
// CLI that cannot run.
Status codex_start_device_auth(const CliSignInPages &pages, const Bounds &bounds) {
  const ResolvedExecutable exe = codex();
  RunOptions options;
  options.bounds = run_bounds(bounds, kShortRunLimit);
  auto probe = run_command(exe, {"--help"}, {}, options);
  // Has to precede the next check, which would report a cancellation as an unreachable CLI.
  if (!probe.ok() && probe.code() == ErrorCode::kCancelled) return std::move(probe).take_error();
  if (!probe.ok()) return Error::unavailable("Codex CLI is not reachable. " + install_hint(exe));
  if (probe->status != 0) {
    std::string detail = trimmed(probe->out);
    if (detail.empty()) detail = trimmed(probe->err);
    if (detail.empty()) detail = "unknown error";
    return Error::unavailable("Codex CLI is not usable right now (" + output_excerpt(detail) + "). Tried `" + path_text(exe) +
                              "`. Install/fix Codex CLI or set QEL_CODEX_BIN.");
  }
  if (Status opened = open_in_browser(pages.codex_device_login); !opened.ok()) {
    return opened.failure().with_message(opened.error() + ". Open this URL manually: " + pages.codex_device_login);
  }
  if (Status started = spawn_detached(exe, {"login", "--device-auth"}); !started.ok()) {
    return started.failure().with_message("Failed to start background Codex login: " + started.error());
  }
  return {};
}

Status codex_logout(const Bounds &bounds) {
  const ResolvedExecutable exe = codex();
  RunOptions options;
  options.bounds = run_bounds(bounds, kShortRunLimit);
  auto run = run_command(exe, {"logout"}, {}, options);
  if (!run.ok() && run.code() == ErrorCode::kCancelled) return std::move(run).take_error();
  if (!run.ok()) return run.failure().with_message("Failed to run codex logout via " + path_text(exe) + ": " + run.error());
  if (run->status != 0) {
    std::string err = trimmed(run->err);
    return Error::unavailable(err.empty() ? "Codex logout failed" : output_excerpt(err));
  }
  return {};
}

// Each run is given the full timeout_ms, so a chat that falls back can take longer than one
// timeout unless the caller's bounds stop it.
Result<CliChatReply> codex_exec_chat(const std::string &prompt, const std::optional<std::string> &model,
                                     std::optional<std::uint64_t> timeout_ms, const Bounds &bounds) {
  std::optional<std::string> requested;
  if (model) {
    std::string m(trim_unicode(*model));
    // Blank and "auto" in any ASCII case leave the model unset: " Auto " is trimmed, lowered to
    // "auto", and no -m is passed.
    if (!m.empty() && ascii_lower(m) != "auto") requested = std::move(m);
  }
  const ResolvedExecutable exe = codex();
  auto first = run_codex_exec(exe, prompt, requested, timeout_ms, bounds);
  if (first.ok()) return CliChatReply{*first};
  // Without a requested model the second run would repeat the first exactly, so only a refused
  // named model leads to it.
  if (!requested || !is_model_error(first.error())) return std::move(first).take_error();
  auto retry = run_codex_exec(exe, prompt, std::nullopt, timeout_ms, bounds);
  if (retry.ok()) return CliChatReply{*retry};
  // Built on the second failure, with both messages in the text, so the reason the named model was
  // refused is not lost.
  return retry.failure().with_message(first.error() + "; auto model fallback failed: " + retry.error());
}

}  // namespace vc::bridge
