#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "bridge/cli.h"

namespace vc::bridge {
namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view bytes) { return std::string(trim_unicode(decode_utf8_lenient(bytes))); }

std::string unicode_lower(const std::string &text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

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

// A private folder for one reply file (mode 0700 from mkdtemp), removed with
// whatever is in it when the object goes.
class PrivateFolder {
 public:
  static Result<PrivateFolder> make() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "qel-codex-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return Error::from_errno(errno, "Failed to create a private folder for the Codex reply: " + os_error_text(errno));
    }
    return PrivateFolder(pattern);
  }
  PrivateFolder(PrivateFolder &&other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder &operator=(PrivateFolder &&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

std::string read_reply_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::string bytes = std::move(text).str();
  return is_valid_utf8(bytes) ? bytes : std::string();
}

std::optional<std::chrono::milliseconds> bound(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms || *timeout_ms == 0) return std::nullopt;
  const std::uint64_t capped = std::min<std::uint64_t>(*timeout_ms, std::uint64_t{1} << 40);
  return std::chrono::milliseconds(static_cast<std::int64_t>(capped));
}

Result<std::string> run_codex_exec(const ResolvedExecutable &exe, const std::string &prompt,
                                   const std::optional<std::string> &model, std::optional<std::uint64_t> timeout_ms) {
  VC_TRY(PrivateFolder folder, PrivateFolder::make());
  const fs::path reply_file = fs::path(folder.path()) / codex_reply_file_name();
  std::vector<std::string> args{"exec", "--skip-git-repo-check", "-o", reply_file.string()};
  if (model) {
    args.push_back("-m");
    args.push_back(*model);
  }
  args.push_back("--");
  args.push_back(prompt);
  RunOptions options;
  options.timeout = bound(timeout_ms);
  auto run = run_command(exe, args, {}, options);
  if (!run.ok()) {
    if (run.code() == ErrorCode::kDeadlineExceeded) {
      return Error::deadline_exceeded("Codex CLI timed out after " + std::to_string(options.timeout->count()) + " ms");
    }
    return run.failure().with_message("Failed to run codex exec via " + path_text(exe) + ": " + run.error());
  }
  const std::string file_text = read_reply_file(reply_file);
  std::error_code ec;
  fs::remove(reply_file, ec);
  std::string answer(trim_unicode(file_text));
  if (answer.empty()) answer = trimmed(run->out);
  if (!answer.empty()) return answer;
  if (run->status != 0) {
    std::string err = trimmed(run->err);
    return Error::unavailable(err.empty() ? "Codex exec failed" : err);
  }
  return Error::unavailable("Codex returned empty output");
}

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
  out["provider"] = status.provider ? OrderedJson(*status.provider) : OrderedJson();
  out["message"] = status.message;
  return out;
}

OrderedJson to_json(const CliChatReply &reply) { return OrderedJson{{"content", reply.content}}; }

std::string codex_reply_file_name() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  return "qel_codex_reply_" + std::to_string(ms) + "_" + std::to_string(::getpid()) + ".txt";
}

CliLoginStatus codex_login_status() {
  const ResolvedExecutable exe = codex();
  auto run = run_command(exe, {"login", "status"});
  if (!run.ok()) return {false, false, std::nullopt, "Codex CLI unavailable: " + run.error() + ". " + install_hint(exe)};
  std::string text = trimmed(run->out);
  if (text.empty()) text = trimmed(run->err);
  const std::string lower = unicode_lower(text);
  if (contains_any(lower, {"is not recognized as an internal or external command", "command not found",
                           "no such file or directory", "not installed"})) {
    return {false, false, std::nullopt, "Codex CLI unavailable: " + text + ". " + install_hint(exe)};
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
  status.message = text.empty() ? "Codex status unavailable" : text;
  return status;
}

Status codex_start_device_auth(const CliSignInPages &pages) {
  const ResolvedExecutable exe = codex();
  auto probe = run_command(exe, {"--help"});
  if (!probe.ok()) return Error::unavailable("Codex CLI is not reachable. " + install_hint(exe));
  if (probe->status != 0) {
    std::string detail = trimmed(probe->out);
    if (detail.empty()) detail = trimmed(probe->err);
    if (detail.empty()) detail = "unknown error";
    return Error::unavailable("Codex CLI is not usable right now (" + detail + "). Tried `" + path_text(exe) +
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

Status codex_logout() {
  const ResolvedExecutable exe = codex();
  auto run = run_command(exe, {"logout"});
  if (!run.ok()) return run.failure().with_message("Failed to run codex logout via " + path_text(exe) + ": " + run.error());
  if (run->status != 0) {
    std::string err = trimmed(run->err);
    return Error::unavailable(err.empty() ? "Codex logout failed" : err);
  }
  return {};
}

Result<CliChatReply> codex_exec_chat(const std::string &prompt, const std::optional<std::string> &model,
                                     std::optional<std::uint64_t> timeout_ms) {
  std::optional<std::string> requested;
  if (model) {
    std::string m(trim_unicode(*model));
    if (!m.empty() && ascii_lower(m) != "auto") requested = std::move(m);
  }
  const ResolvedExecutable exe = codex();
  auto first = run_codex_exec(exe, prompt, requested, timeout_ms);
  if (first.ok()) return CliChatReply{*first};
  if (!requested || !is_model_error(first.error())) return std::move(first).take_error();
  auto retry = run_codex_exec(exe, prompt, std::nullopt, timeout_ms);
  if (retry.ok()) return CliChatReply{*retry};
  return retry.failure().with_message(first.error() + "; auto model fallback failed: " + retry.error());
}

}  // namespace vc::bridge
