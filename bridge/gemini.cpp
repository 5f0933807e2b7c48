/*
 * Runs the Gemini command-line tool through pnpm or npx, and reads or deletes its login files
 * under the home folder. Login state is judged from the credentials file, while signing in opens a
 * browser page and then starts the CLI in the background. A chat sends the prompt on standard
 * input, asks for JSON, and hands the output to read_gemini_reply, which cuts out the first JSON
 * object and takes its response text. Operations that need the CLI look for a runner first and
 * stop if there is none.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "bridge/cli.h"

namespace vc::bridge {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackage = "@google/gemini-cli";
constexpr std::string_view kNoRunnerMessage =
    "Gemini login mode requires pnpm or npx. Install Node tooling, or set QEL_PNPM_BIN / QEL_NPX_BIN.";
// Set for both the background login and the chat run, so the two start the CLI with the same
// sign-in setting.
const std::pair<std::string, std::string> kUseGca{"GOOGLE_GENAI_USE_GCA", "true"};

std::string trimmed(std::string_view bytes) { return std::string(trim_unicode(decode_utf8_lenient(bytes))); }

// Gives "dlx @google/gemini-cli" for pnpm and "-y @google/gemini-cli" for npx, where -y answers
// the install question that nobody is there to answer. Any kind but pnpm gets the npx form, so
// callers must rule out kNone beforehand.
std::vector<std::string> runner_args(const NodeRunner &runner) {
  return {runner.kind == NodeRunnerKind::kPnpm ? "dlx" : "-y", std::string(kPackage)};
}

std::optional<fs::path> gemini_folder() {
  const char *home = std::getenv("HOME");
  // An empty HOME is treated like an unset one; it would otherwise give ".gemini" relative to the
  // working folder.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return fs::path(home) / ".gemini";
}

// Missing and zero mean no limit from this side; larger values are cut to 2^40 ms so that the
// signed conversion cannot overflow.
std::optional<std::chrono::milliseconds> bound(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms || *timeout_ms == 0) return std::nullopt;
  const std::uint64_t capped = std::min<std::uint64_t>(*timeout_ms, std::uint64_t{1} << 40);
  return std::chrono::milliseconds(static_cast<std::int64_t>(capped));
}

}  // namespace

std::optional<std::string> gemini_creds_path() {
  auto folder = gemini_folder();
  if (!folder) return std::nullopt;
  return (*folder / "oauth_creds.json").string();
}

// From the runner check on, available stays true and the provider stays "google_login", even when
// signed out; only logged_in and the message vary.
CliLoginStatus gemini_login_status(const Bounds &bounds) {
  if (node_runner(bounds.cancel).kind == NodeRunnerKind::kNone) {
    return {false, false, std::nullopt, std::string(kNoRunnerMessage)};
  }
  CliLoginStatus status{true, false, "google_login", ""};
  const auto path = gemini_creds_path();
  if (!path) {
    status.message = "Could not resolve user home directory.";
    return status;
  }
  std::error_code ec;
  (void)fs::status(*path, ec);
  if (ec) {
    status.message = "Gemini login not found. Start login to authenticate with Google.";
    return status;
  }
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  const auto parsed = parse_json(text.str());
  // Text that does not parse becomes a null value, which fails the object test below and is
  // reported as incomplete credentials.
  const Json value = parsed.ok() ? *parsed : Json();
  // The order matters: the key is looked up only after contains has found it, because a const
  // value cannot gain a missing key. A token of blanks counts as none, and the token is not tried
  // against the service.
  const bool complete = value.is_object() && value.contains("refresh_token") && value["refresh_token"].is_string() &&
                        !trim_unicode(value["refresh_token"].get<std::string>()).empty();
  status.logged_in = complete;
  status.message = complete ? "Gemini login credentials detected."
                            : "Gemini credentials are present but incomplete. Re-run login.";
  return status;
}

// Success means that the CLI was started detached, not that the sign-in is finished;
// gemini_login_status sees the result once the credentials file is written.
Status gemini_start_login(const CliSignInPages &pages, const Bounds &bounds) {
  const NodeRunner runner = node_runner(bounds.cancel);
  if (runner.kind == NodeRunnerKind::kNone) return Error::failed_precondition(std::string(kNoRunnerMessage));
  if (Status opened = open_in_browser(pages.google_sign_in); !opened.ok()) {
    return opened.failure().with_message(opened.error() + ". Open this URL manually: " + pages.google_sign_in);
  }
  if (Status started = spawn_detached(*runner.executable, runner_args(runner), kUseGca); !started.ok()) {
    return started.failure().with_message("Failed to start background Gemini login via " +
                                          path_text(*runner.executable) + ": " + started.error());
  }
  return {};
}

// Signs out by deleting the local files, without running the CLI. Files that are already gone are
// no error, so it can be repeated.
Status gemini_logout() {
  if (auto folder = gemini_folder()) {
    std::error_code ec;
    fs::remove(*folder / "oauth_creds.json", ec);
    fs::remove(*folder / "google_accounts.json", ec);
  }
  return {};
}

Result<CliChatReply> gemini_exec_chat(const std::string &prompt, const std::optional<std::string> &model,
                                      std::optional<std::uint64_t> timeout_ms, const Bounds &bounds) {
  const NodeRunner runner = node_runner(bounds.cancel);
  if (runner.kind == NodeRunnerKind::kNone) {
    return Error::failed_precondition(
        "Gemini CLI launcher unavailable. Install pnpm or npx, or set QEL_PNPM_BIN / QEL_NPX_BIN.");
  }
  std::vector<std::string> args = runner_args(runner);
  args.insert(args.end(), {"--output-format", "json"});
  if (model) {
    std::string m(trim_unicode(*model));
    // A blank model adds no -m, which leaves the choice to the CLI.
    if (!m.empty()) args.insert(args.end(), {"-m", m});
  }
  // The prompt goes on standard input, where no text can pass for an option.
  RunOptions options;
  options.input = prompt;
  options.bounds = run_bounds(bounds, bound(timeout_ms));
  auto run = run_command(*runner.executable, args, {kUseGca}, options);
  if (!run.ok()) {
    if (run.code() == ErrorCode::kDeadlineExceeded) {
      return Error::deadline_exceeded("Gemini CLI timed out after " +
                                      std::to_string(options.bounds.deadline.length().count()) + " ms");
    }
    if (run.code() == ErrorCode::kCancelled) return std::move(run).take_error();
    return run.failure().with_message("Failed to run Gemini CLI via " + path_text(*runner.executable) + ": " +
                                      run.error());
  }
  return read_gemini_reply(*run);
}

// Finds the first balanced {...} by counting braces outside strings. In `note {"a":"}"} end` the
// depth goes to 1 at the first brace, the quoted one is skipped, and the last returns it to 0,
// giving `{"a":"}"}`. An object that never closes gives nullopt. Only balance is checked; the
// caller still has to parse the result.
std::optional<std::string> first_json_object(std::string_view text) {
  bool in_string = false, escaped = false, begun = false;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      // Only an outermost brace sets the start; in {"a":{"b":1}} the inner one merely raises the
      // depth to 2.
      if (depth == 0) start = i;
      ++depth;
      begun = true;
    } else if (c == '}') {
      // A stray closing brace ahead of the object is ignored; counting it would push the depth
      // below zero and spoil the match.
      if (depth <= 0) continue;
      --depth;
      if (depth == 0 && begun) return std::string(text.substr(start, i - start + 1));
    }
  }
  return std::nullopt;
}

Result<CliChatReply> read_gemini_reply(const ProcessOutput &output) {
  // Standard output goes first, so an object there is found before one on standard error.
  const std::string combined = decode_utf8_lenient(output.out) + decode_utf8_lenient(output.err);
  const auto object = first_json_object(combined);
  if (!object) return Error::unavailable("Gemini CLI did not return structured JSON output.");
  auto parsed = parse_json(*object);
  if (!parsed.ok()) return Error::unavailable("Failed to parse Gemini CLI JSON output: " + parsed.error());
  const Json &value = *parsed;
  if (value.is_object() && value.contains("response") && value["response"].is_string()) {
    std::string response(trim_unicode(value["response"].get<std::string>()));
    // A usable response is returned whatever the exit status; the status only decides which error
    // is given when there is none.
    if (!response.empty()) return CliChatReply{std::move(response)};
  }
  if (output.status != 0) {
    std::string err = trimmed(output.err);
    return Error::unavailable(err.empty() ? "Gemini CLI call failed" : output_excerpt(err));
  }
  return Error::unavailable("Gemini CLI returned empty response.");
}

}  // namespace vc::bridge
