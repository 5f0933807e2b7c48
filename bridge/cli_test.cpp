/*
 * Runs the Codex and Gemini commands against small shell scripts placed under the tools' names,
 * and checks the exact replies, messages, arguments and clean-up. A test creates a FakeTools,
 * places a script with `tool`, calls the command, then reads back what the script's latest run
 * recorded. Sign-ins continue in the background after the command returns, so their effects are
 * polled for, up to 250 times 20 ms, or 5 seconds. The Gemini reply reader and the JSON scan are
 * also called directly on text, with no process started.
 */
#include "bridge/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json.h"
#include "bridge/fake_tools.h"

namespace vc::bridge {
namespace {
namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using test::FakeTools;

// Both are https because open_in_browser refuses schemes other than http and https. They differ,
// so a test can tell which sign-in opened its page.
const CliSignInPages kPages{"https://device.example/codex", "https://signin.example/google"};

// VC_BRIDGE_TEST_ROOT must be set by now, since a std::string cannot be built from the null that
// getenv returns for an unset variable.
std::string opened() { return testing::read_file(std::string(std::getenv("VC_BRIDGE_TEST_ROOT")) + "/opened.txt"); }

// The page is opened by another process, so its record may appear late. The newline in the search
// keeps an address from matching as the mere beginning of a longer one.
bool wait_opened(const std::string &url) {
  for (int i = 0; i < 250; ++i) {
    if (opened().find(url + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A fake that prints `out` and `err` and exits with `code`.
std::string answer(const std::string &out, const std::string &err, int code) {
  // The texts go between single quotes and so must not contain one. Passing them as arguments of
  // '%s' keeps percent signs and backslashes unchanged. The final exit means nothing appended
  // after this would run.
  return "printf '%s' '" + out + "'; printf '%s' '" + err + "' >&2; exit " + std::to_string(code);
}

// The sign-in state comes from the text on either stream, not from the exit code: "Logged in using
// ChatGPT" on standard error with code 1 still counts as signed in. "Not logged in" must not match
// as "logged in", and no text at all leaves the CLI available with a fallback message.
TEST(CodexStatus, ReadsTheCliTextWhateverItsExitCode) {
  struct Case {
    std::string out, err;
    int code;
    std::string expected;
  };
  const Case cases[] = {
      {"Logged in using ChatGPT\n", "", 0, R"({"available":true,"loggedIn":true,"provider":"chatgpt","message":"Logged in using ChatGPT"})"},
      {"  Logged in using an API key - sk-***\n", "", 0,
       R"({"available":true,"loggedIn":true,"provider":"api_key","message":"Logged in using an API key - sk-***"})"},
      {"", "Logged in using ChatGPT", 1, R"({"available":true,"loggedIn":true,"provider":"chatgpt","message":"Logged in using ChatGPT"})"},
      {"Not logged in\n", "", 1, R"({"available":true,"loggedIn":false,"provider":null,"message":"Not logged in"})"},
      {"", "", 0, R"({"available":true,"loggedIn":false,"provider":null,"message":"Codex status unavailable"})"},
      // Unicode lower-casing: the Kelvin sign is a k.
      {"Logged in using an API \u212aEY", "", 0,
       R"({"available":true,"loggedIn":true,"provider":"api_key","message":"Logged in using an API \u212aEY"})"},
  };
  for (const Case &c : cases) {
    FakeTools fakes;
    fakes.tool("codex", answer(c.out, c.err, c.code));
    // The expected text is parsed and written again, so that spacing or escapes in the literal
    // make no difference.
    EXPECT_EQ(dump_json(to_json(codex_login_status())), OrderedJson::parse(c.expected).dump()) << c.out << c.err;
    EXPECT_THAT(fakes.args("codex"), ElementsAre("login", "status"));
  }
}

// Covers two ways of being unavailable: the program cannot be started, or it starts and prints
// that something is missing, as a launcher script does when node is absent. The second is
// recognised by its wording in any letter case; 127 is the shell's code for a command not found.
TEST(CodexStatus, MissingOrBrokenCliIsUnavailable) {
  FakeTools fakes;
  EXPECT_EQ(dump_json(to_json(codex_login_status())),
            R"({"available":false,"loggedIn":false,"provider":null,"message":"Codex CLI unavailable: No such file or directory (os error 2). Tried `codex`. Install Codex CLI or set QEL_CODEX_BIN."})");
  for (const char *text : {"codex IS NOT RECOGNIZED AS AN INTERNAL OR EXTERNAL COMMAND", "env: node: Command not found",
                           "node: No such file or directory", "codex is not installed"}) {
    // The script gets a path of its own and is reached through QEL_CODEX_BIN, so the message has
    // to name that path and not plain `codex`.
    const std::string path = fakes.tool("codex", answer("", text, 127), fakes.dir() / "tools/codex");
    fakes.env().set("QEL_CODEX_BIN", path);
    const CliLoginStatus status = codex_login_status();
    EXPECT_FALSE(status.available) << text;
    EXPECT_EQ(status.message, "Codex CLI unavailable: " + std::string(text) + ". Tried `" + path +
                                  "`. Install Codex CLI or set QEL_CODEX_BIN.");
  }
}

// A CLI that never answers its status check: the check ends at its deadline
// with a message that says so, and the CLI with it.
TEST(CodexStatus, ACliThatNeverAnswersTimesOut) {
  FakeTools fakes;
  const std::string pid_file = fakes.dir() / "pid";
  // exec lets sleep take over the shell's process id, so the id written to the file is that of the
  // process which must be gone later.
  const std::string path = fakes.tool("codex", "echo $$ > '" + pid_file + "'; exec /bin/sleep 300");
  const auto started = std::chrono::steady_clock::now();
  // Long enough for the fake's shell to start and say who it is on a busy machine.
  const CliLoginStatus status = codex_login_status({Deadline::after(std::chrono::milliseconds(1500))});
  // Well above the 1.5 second deadline and far below the 300 second sleep, so passing shows that
  // the deadline ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(status.available);
  // The message names the full path because the CLI was found; plain `codex` appears when it was
  // not.
  EXPECT_EQ(status.message, "Codex CLI unavailable: `codex login status` gave no answer within 1500 ms. Tried `" + path +
                                "`. Install Codex CLI or set QEL_CODEX_BIN.");
  const std::string pid = testing::read_file(pid_file);
  // Stops the test here, because std::stol throws on an empty text.
  ASSERT_FALSE(pid.empty()) << "the fake CLI did not start within the time-out";
  EXPECT_TRUE(test::process_gone(std::stol(pid)));
}

// The command works in three steps: probe the CLI with --help, open the page, start the sign-in.
// Each part below lets one more step succeed and checks the message of the step that then fails,
// with the full success in between.
TEST(CodexDeviceAuth, ProbesOpensThePageAndStartsTheSignInInTheBackground) {
  FakeTools fakes;
  EXPECT_EQ(codex_start_device_auth(kPages).error(),
            "Codex CLI is not reachable. Tried `codex`. Install Codex CLI or set QEL_CODEX_BIN.");

  struct Probe {
    std::string out, err, detail;
  };
  // The detail in the message is the probe's trimmed standard output, else its trimmed standard
  // error, else "unknown error".
  for (const Probe &p : {Probe{"", "", "unknown error"}, Probe{"", " broken install \n", "broken install"},
                         Probe{"usage first", "then this", "usage first"}}) {
    const std::string path = fakes.tool("codex", answer(p.out, p.err, 2));
    EXPECT_EQ(codex_start_device_auth(kPages).error(),
              "Codex CLI is not usable right now (" + p.detail + "). Tried `" + path +
                  "`. Install/fix Codex CLI or set QEL_CODEX_BIN.");
  }

  // The page cannot be opened: the address is given, no sign-in starts.
  fakes.tool("codex", "exit 0");
  // Drops the record of the earlier probes, so that the --help found below must come from the next
  // call.
  fakes.forget("codex");
  EXPECT_EQ(codex_start_device_auth({"ftp://device.example/", ""}).error(),
            "Failed to open browser for `ftp://device.example/`: only http and https addresses are opened. Open this "
            "URL manually: ftp://device.example/");
  // The last recorded run is still the probe, which shows that a page that fails to open stops the
  // command before the sign-in.
  EXPECT_THAT(fakes.args("codex"), ElementsAre("--help"));

  fakes.forget("codex");
  ASSERT_TRUE(codex_start_device_auth(kPages).ok());
  EXPECT_TRUE(wait_opened(kPages.codex_device_login));
  // The probe ran first; the background sign-in then records over it.
  for (int i = 0; i < 250 && fakes.args("codex") != std::vector<std::string>{"login", "--device-auth"}; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the loop above gave up after its 5 seconds, this reports what was recorded instead.
  EXPECT_THAT(fakes.args("codex"), ElementsAre("login", "--device-auth"));

  // The CLI is gone by the time the background sign-in starts.
  const std::string vanishing = fakes.tool("codex", "/bin/rm -f \"$0\"; exit 0", fakes.dir() / "vanishing/codex");
  // The script deletes its own file while answering the probe and still exits 0. The probe
  // therefore passes, and the second start finds no file.
  fakes.env().set("QEL_CODEX_BIN", vanishing);
  EXPECT_EQ(codex_start_device_auth(kPages).error(),
            "Failed to start background Codex login: Failed to launch background process: No such file or directory "
            "(os error 2)");
}

TEST(CodexLogout, RepliesNullOrTheCliMessage) {
  FakeTools fakes;
  EXPECT_EQ(codex_logout().error(), "Failed to run codex logout via codex: No such file or directory (os error 2)");
  struct Case {
    std::string script;
    std::string error;  // "" for success
  };
  // A failed logout reports the trimmed standard error. Text on standard output is not used,
  // unlike in the sign-in probe, so "ignored" gives the general message.
  const Case cases[] = {
      {"exit 0", ""}, {answer("", "  not signed in \n", 1), "not signed in"}, {answer("ignored", "", 1), "Codex logout failed"}};
  for (const Case &c : cases) {
    fakes.tool("codex", c.script);
    Status s = codex_logout();
    EXPECT_EQ(s.ok() ? "" : s.error(), c.error) << c.script;
    EXPECT_THAT(fakes.args("codex"), ElementsAre("logout"));
  }
}

// A Codex fake for chats: writes `file` text into the -o file, prints `out`
// and `err`, exits with `code`; it also records the mode of the reply
// file's folder.
std::string codex_chat(const FakeTools &fakes, const std::string &file, const std::string &out, const std::string &err,
                       int code) {
  // The loop remembers the previous argument to find the path that follows -o. The folder's mode
  // is recorded during the run because the folder is gone once the turn ends. `file` is
  // single-quoted in the script too, so it must not contain a single quote.
  return "prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && reply=\"$a\"; prev=\"$a\"; done\n"
         "/usr/bin/stat -c %a \"$(/usr/bin/dirname \"$reply\")\" > '" + fakes.records() + "/folder-mode'\n"
         "printf '%s' '" + file + "' > \"$reply\"\n" + answer(out, err, code);
}

TEST(CodexChat, PassesThePromptAfterTheEndOfOptionsAndRemovesTheReplyFolder) {
  FakeTools fakes;
  fakes.tool("codex", codex_chat(fakes, "  the answer \n", "", "", 0));
  struct Case {
    std::optional<std::string> model;
    std::vector<std::string> model_args;
  };
  // No model, a blank one and "auto" in any letter case all leave out -m; another name is trimmed
  // and passed on.
  const Case cases[] = {
      {std::nullopt, {}}, {"", {}}, {" AUTO ", {}}, {"  ", {}}, {" gpt-5-codex ", {"-m", "gpt-5-codex"}}};
  for (const Case &c : cases) {
    for (const std::string prompt : {"--help", "-c model=x", "hello\nworld"}) {
      auto reply = codex_exec_chat(prompt, c.model, 180000);
      ASSERT_TRUE(reply.ok()) << reply.error();
      EXPECT_EQ(reply->content, "the answer");
      const auto args = fakes.args("codex");
      // Six is the length without a model: three fixed arguments, the file, "--" and the prompt.
      // The check protects the indexing below.
      ASSERT_GE(args.size(), 6u);
      EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 3), ElementsAre("exec", "--skip-git-repo-check", "-o"));
      // Skips the first four arguments; the fourth is the reply file, whose name changes with the
      // clock and is checked separately.
      std::vector<std::string> rest(args.begin() + 4, args.end());
      std::vector<std::string> expected = c.model_args;
      expected.insert(expected.end(), {"--", prompt});
      EXPECT_EQ(rest, expected);
      // A private folder of its own, gone after the turn.
      const fs::path reply_file(args[3]);
      // The process id is this test's own, because the command runs inside it and makes up the
      // name before starting the CLI.
      EXPECT_THAT(reply_file.filename().string(),
                  MatchesRegex("qel_codex_reply_[0-9]+_" + std::to_string(::getpid()) + "\\.txt"));
      EXPECT_THAT(reply_file.parent_path().filename().string(), StartsWith("qel-codex-"));
      // 700 means that the owner alone can enter the folder and read the reply.
      EXPECT_EQ(testing::read_file(fakes.records() + "/folder-mode"), "700\n");
      EXPECT_FALSE(fs::exists(reply_file.parent_path()));
    }
  }
}

TEST(CodexChat, AnswerFromTheReplyFileThenStandardOutput) {
  struct Case {
    std::string file, out, err;
    int code;
    std::string expected;  // the reply, or "error: <message>"
  };
  // The reply file comes first and wins even over exit code 1. A blank file, or one that is not
  // valid UTF-8, gives way to standard output. With no text in either, code 0 is reported as empty
  // output, and another code as the trimmed standard error or a general message.
  const Case cases[] = {
      {"file text", "stdout text", "", 1, "file text"},
      {"", " stdout text \n", "", 0, "stdout text"},
      {"   ", "", "", 0, "error: Codex returned empty output"},
      {"", "", " boom \n", 1, "error: boom"},
      {"", "", "", 1, "error: Codex exec failed"},
      {"\xff\xfe bad utf-8", "from stdout", "", 0, "from stdout"},
  };
  for (const Case &c : cases) {
    FakeTools fakes;
    fakes.tool("codex", codex_chat(fakes, c.file, c.out, c.err, c.code));
    auto reply = codex_exec_chat("hi", std::nullopt, std::nullopt);
    EXPECT_EQ(reply.ok() ? reply->content : "error: " + reply.error(), c.expected) << c.file << "|" << c.out;
  }
  FakeTools fakes;
  EXPECT_EQ(codex_exec_chat("hi", std::nullopt, std::nullopt).error(),
            "Failed to run codex exec via codex: No such file or directory (os error 2)");
}

// A refused model leads to one more run without -m. Both runs are counted by lines appended to a
// file, because the recorded arguments show just the latest run.
TEST(CodexChat, RetriesOnceWithoutTheModelWhenTheModelIsRefused) {
  // The fake refuses any "-m" with `refusal` and otherwise answers `plain`.
  const auto fake = [](FakeTools &fakes, const std::string &refusal, const std::string &plain_err, int plain_code) {
    fakes.tool("codex", "echo run >> '" + fakes.records() + "/runs'\n"
                        "for a in \"$@\"; do [ \"$a\" = -m ] && { printf '%s' '" + refusal + "' >&2; exit 1; }; done\n" +
                        codex_chat(fakes, plain_code == 0 ? "plain answer" : "", "", plain_err, plain_code));
  };
  struct Case {
    std::string refusal;
    std::optional<std::string> model;
    std::string plain_err;
    int plain_code;
    int runs;
    std::string expected;
  };
  // In the first row the run with "-m gpt-x" exits 1 with a text about the model, so a second run
  // without -m gives "plain answer". If that run fails as well, the error joins both messages.
  // "network down" says nothing about the model, so it is returned after a single run.
  const Case cases[] = {
      {"Error: Unsupported Model gpt-x", "gpt-x", "", 0, 2, "plain answer"},
      {"invalid value for model_reasoning_effort", "gpt-x", "", 0, 2, "plain answer"},
      {"Error: Unsupported Model gpt-x", "gpt-x", "quota exceeded", 1, 2,
       "error: Error: Unsupported Model gpt-x; auto model fallback failed: quota exceeded"},
      {"network down", "gpt-x", "", 0, 1, "error: network down"},
  };
  for (const Case &c : cases) {
    FakeTools fakes;
    fake(fakes, c.refusal, c.plain_err, c.plain_code);
    auto reply = codex_exec_chat("hi", c.model, std::nullopt);
    EXPECT_EQ(reply.ok() ? reply->content : "error: " + reply.error(), c.expected) << c.refusal;
    EXPECT_EQ(testing::read_file(fakes.records() + "/runs"), c.runs == 1 ? "run\n" : "run\nrun\n") << c.refusal;
  }
  // A model error while no model was asked for: no retry.
  FakeTools fakes;
  // "auto" adds no -m, so there is no model to drop and a second run would be the same as the
  // first.
  fakes.tool("codex", "echo run >> '" + fakes.records() + "/runs'; printf 'unknown model' >&2; exit 1");
  EXPECT_EQ(codex_exec_chat("hi", "auto", std::nullopt).error(), "unknown model");
  EXPECT_EQ(testing::read_file(fakes.records() + "/runs"), "run\n");
}

TEST(CodexChat, TimeOutStopsTheCliAndCleansUp) {
  FakeTools fakes;
  const std::string pid_file = fakes.dir() / "pid";
  // Without exec the shell stays alive as the parent of sleep, so the id in the file is the
  // shell's.
  fakes.tool("codex", "echo $$ > '" + pid_file + "'; /bin/sleep 300");
  const auto started = std::chrono::steady_clock::now();
  // Long enough for the fake's shell to start and say who it is on a busy machine.
  auto reply = codex_exec_chat("hi", std::nullopt, 1500);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(reply.error(), "Codex CLI timed out after 1500 ms");
  const std::string pid = testing::read_file(pid_file);
  ASSERT_FALSE(pid.empty()) << "the fake CLI did not start within the time-out";
  EXPECT_TRUE(test::process_gone(std::stol(pid)));
  const auto args = fakes.args("codex");
  ASSERT_GT(args.size(), 3u);
  // The reply folder has to go after a time-out too, not just after a finished turn.
  EXPECT_FALSE(fs::exists(fs::path(args[3]).parent_path()));
}

TEST(GeminiStatus, ComesFromTheCredentialFile) {
  {
    FakeTools fakes;
    EXPECT_EQ(dump_json(to_json(gemini_login_status())),
              R"({"available":false,"loggedIn":false,"provider":null,"message":"Gemini login mode requires pnpm or npx. Install Node tooling, or set QEL_PNPM_BIN / QEL_NPX_BIN."})");
  }
  struct Case {
    std::optional<std::string> creds;  // nullopt: no file
    bool logged_in;
    std::string message;
  };
  // Signing in counts with a refresh token that is not blank. An access token alone, or a file
  // that is not JSON, is treated as incomplete, with a different message from a missing file.
  const Case cases[] = {
      {std::nullopt, false, "Gemini login not found. Start login to authenticate with Google."},
      {R"({"refresh_token":"  "})", false, "Gemini credentials are present but incomplete. Re-run login."},
      {R"({"access_token":"a"})", false, "Gemini credentials are present but incomplete. Re-run login."},
      {"not json", false, "Gemini credentials are present but incomplete. Re-run login."},
      {R"({"refresh_token":"1//r"})", true, "Gemini login credentials detected."},
  };
  for (const Case &c : cases) {
    FakeTools fakes;
    // Exiting 0 is enough for the runner to be accepted. No Gemini package is run: the rest of the
    // status comes from the file.
    fakes.tool("npx", "exit 0");
    if (c.creds) testing::write_file(fakes.home() + "/.gemini/oauth_creds.json", *c.creds);
    const CliLoginStatus status = gemini_login_status();
    EXPECT_TRUE(status.available);
    EXPECT_EQ(status.logged_in, c.logged_in);
    EXPECT_EQ(status.provider, "google_login");
    EXPECT_EQ(status.message, c.message);
    // Only the runner's version check ran.
    EXPECT_THAT(fakes.args("npx"), ElementsAre("--version"));
  }
  FakeTools fakes;
  fakes.tool("npx", "exit 0");
  // Without HOME there is no credential path to look at, yet `available` stays true because the
  // runner was found.
  fakes.env().unset("HOME");
  EXPECT_EQ(dump_json(to_json(gemini_login_status())),
            R"({"available":true,"loggedIn":false,"provider":"google_login","message":"Could not resolve user home directory."})");
}

TEST(GeminiLogin, OpensThePageAndStartsTheCliInTheBackground) {
  {
    FakeTools fakes;
    EXPECT_EQ(gemini_start_login(kPages).error(),
              "Gemini login mode requires pnpm or npx. Install Node tooling, or set QEL_PNPM_BIN / QEL_NPX_BIN.");
  }
  FakeTools fakes;
  const std::string pnpm = fakes.tool("pnpm", "exit 0");
  ASSERT_TRUE(gemini_start_login(kPages).ok());
  EXPECT_TRUE(wait_opened(kPages.google_sign_in));
  // The version check records one argument and the login two, so a count of two means that the
  // background run has started.
  for (int i = 0; i < 250 && fakes.args("pnpm").size() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_THAT(fakes.args("pnpm"), ElementsAre("dlx", "@google/gemini-cli"));
  // The login runs in the background, so its environment is read after waiting for that run.
  ASSERT_TRUE(fakes.wait_ran("pnpm"));
  EXPECT_EQ(fakes.environment("pnpm").at("GOOGLE_GENAI_USE_GCA"), "true");

  fs::remove(pnpm);  // the runner stays as detected; starting it now fails
  EXPECT_EQ(gemini_start_login(kPages).error(), "Failed to start background Gemini login via " + pnpm +
                                                    ": Failed to launch background process: No such file or directory (os error 2)");
  // The runner is gone by now, but the error is about the page. This shows that the page is opened
  // before the runner is started.
  EXPECT_EQ(gemini_start_login({"", "mailto:x@example.org"}).error(),
            "Failed to open browser for `mailto:x@example.org`: only http and https addresses are opened. Open this URL "
            "manually: mailto:x@example.org");
}

// No runner is placed, so the sign-out has to work on the files alone. settings.json must survive,
// and a second call or a missing HOME is no error.
TEST(GeminiLogout, DeletesTheSignInFilesAndAlwaysRepliesNull) {
  FakeTools fakes;
  testing::write_file(fakes.home() + "/.gemini/oauth_creds.json", "{}");
  testing::write_file(fakes.home() + "/.gemini/google_accounts.json", "{}");
  testing::write_file(fakes.home() + "/.gemini/settings.json", "{}");
  EXPECT_TRUE(gemini_logout().ok());
  EXPECT_TRUE(gemini_logout().ok());
  EXPECT_FALSE(fs::exists(fakes.home() + "/.gemini/oauth_creds.json"));
  EXPECT_FALSE(fs::exists(fakes.home() + "/.gemini/google_accounts.json"));
  EXPECT_TRUE(fs::exists(fakes.home() + "/.gemini/settings.json"));
  fakes.env().unset("HOME");
  EXPECT_TRUE(gemini_logout().ok());
}

TEST(GeminiChat, RunsThePackageWithThePromptOnStandardInput) {
  {
    FakeTools fakes;
    EXPECT_EQ(gemini_exec_chat("hi", std::nullopt, std::nullopt).error(),
              "Gemini CLI launcher unavailable. Install pnpm or npx, or set QEL_PNPM_BIN / QEL_NPX_BIN.");
  }
  struct Case {
    std::string runner;
    std::optional<std::string> model;
    std::vector<std::string> args;
  };
  // npx needs -y and pnpm needs dlx before the package name. A blank model leaves out -m, but
  // "auto" is trimmed and passed on, unlike with Codex.
  const Case cases[] = {
      {"npx", std::nullopt, {"-y", "@google/gemini-cli", "--output-format", "json"}},
      {"pnpm", " auto ", {"dlx", "@google/gemini-cli", "--output-format", "json", "-m", "auto"}},
      {"npx", "   ", {"-y", "@google/gemini-cli", "--output-format", "json"}},
      {"npx", "gemini-2.5-pro", {"-y", "@google/gemini-cli", "--output-format", "json", "-m", "gemini-2.5-pro"}},
  };
  for (const Case &c : cases) {
    FakeTools fakes;
    // The version check is answered first, so that only the chat run reads standard input. The
    // plain line before the JSON checks that leading text is skipped.
    fakes.tool(c.runner, "[ \"$1\" = --version ] && exit 0\n/bin/cat > '" + fakes.records() +
                             "/stdin'\necho 'Loaded cached credentials.'\necho '{\"response\": \" hello {there} \\\"you\\\" \"}'");
    auto reply = gemini_exec_chat("--help -p x", c.model, 180000);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->content, "hello {there} \"you\"");
    // The prompt is made of option-like words; equal arguments prove that it was not put on the
    // command line.
    EXPECT_EQ(fakes.args(c.runner), c.args);
    EXPECT_EQ(testing::read_file(fakes.records() + "/stdin"), "--help -p x");
    EXPECT_EQ(fakes.environment(c.runner).at("GOOGLE_GENAI_USE_GCA"), "true");
  }
  FakeTools fakes;
  // The version check is answered at once and the chat run hangs, so the 300 ms run out in the
  // chat itself.
  const std::string npx = fakes.tool("npx", "[ \"$1\" = --version ] && exit 0\n/bin/sleep 300");
  EXPECT_EQ(gemini_exec_chat("hi", std::nullopt, 300).error(), "Gemini CLI timed out after 300 ms");
  fs::remove(npx);
  EXPECT_EQ(gemini_exec_chat("hi", std::nullopt, std::nullopt).error(),
            "Failed to run Gemini CLI via " + npx + ": No such file or directory (os error 2)");
}

TEST(GeminiChat, ReadsTheFirstJsonObjectOfBothStreams) {
  struct Case {
    std::string out, err;
    std::uint32_t status;
    std::string expected;
  };
  // Standard output is searched before standard error. In the row with "hidden", the quote after
  // "say" opens a string and the later quotes pair off so that both braces of the first object
  // fall inside strings; the scan therefore starts at "seen". A usable response counts even with
  // status 1, while a blank or non-text one gives an error that depends on the status.
  const Case cases[] = {
      {"progress {\nnot json\n", "", 0, "error: Gemini CLI did not return structured JSON output."},
      {"Loading...\n{\"response\":\" a {b} \\\"c\\\" }\"}\ntrailing {\n", "", 0, "a {b} \"c\" }"},
      {"no object here\n", "warning\n{\"response\":\"from stderr\"}", 0, "from stderr"},
      {"} stray first {\"response\":\"ok\"}", "", 0, "ok"},
      {"say \"\n{\"response\":\"hidden\"}\n\" {\"response\":\"seen\"}", "", 0, "seen"},
      {"{\"response\":\"   \"}", "", 0, "error: Gemini CLI returned empty response."},
      {"{\"response\":\"   \"}", "", 1, "error: Gemini CLI call failed"},
      {"{\"response\":\"   \"}", "  quota  \n", 1, "error: quota"},
      {"{\"response\":\"fine\"}", "", 1, "fine"},
      {"{\"response\": 42}", "", 0, "error: Gemini CLI returned empty response."},
      {"{\"response\":\"first\"} {\"response\":\"second\"}", "", 0, "first"},
      {"{\"a\": tru}", "", 0, "error: Failed to parse Gemini CLI JSON output: "},
  };
  for (const Case &c : cases) {
    auto reply = read_gemini_reply(ProcessOutput{c.status, c.out, c.err});
    const std::string got = reply.ok() ? reply->content : "error: " + reply.error();
    // An expected text ending in ": " is compared as a prefix, because the JSON parser's own words
    // follow it.
    if (c.expected.ends_with(": ")) {
      EXPECT_THAT(got, StartsWith(c.expected)) << c.out;
    } else {
      EXPECT_EQ(got, c.expected) << c.out;
    }
  }
}

TEST(GeminiChat, FirstJsonObjectScan) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // In the nested row the depth goes 1, 2, skips the brace in the string, then falls to 0 at the
  // last brace, leaving out " tail". In the row with backslashes the first escapes the second, so
  // the next quote does close the string. The last row has a brace inside a string before the
  // object.
  const Case cases[] = {
      {"", std::nullopt},
      {"}}}", std::nullopt},
      {"{\"a\":{\"b\":\"}\"}} tail", "{\"a\":{\"b\":\"}\"}}"},
      {"x {\"s\":\"\\\\\"} y", "{\"s\":\"\\\\\"}"},
      {"{ unclosed", std::nullopt},
      {"\"{\" {}", "{}"},
  };
  for (const Case &c : cases) EXPECT_EQ(first_json_object(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vc::bridge
