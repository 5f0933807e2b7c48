/*
 * Locates the runner script, picks the tool names and turns the runner's preflight output into one
 * report. Candidate paths are built in full first, then tested in order, and the first regular
 * file wins. The preflight puts its own script check ahead of the runner's checks and folds them
 * all, with the runner's verdict and exit status, into a single "ok". Settings are read from the
 * environment on each call, so a changed variable takes effect at the next one.
 */
#include "bridge/studio_runner.h"

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <system_error>

#include "base/text.h"
#include "bridge/process.h"

namespace vc::bridge {
namespace fs = std::filesystem;

namespace {

// A variable's value when it is set, valid UTF-8 and not blank.
std::optional<std::string> setting(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char *value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  // Trimming only decides blankness here; the value goes back with its outer spaces, and a caller
  // that wants them gone trims again.
  if (!is_valid_utf8(text) || trim_unicode(text).empty()) return std::nullopt;
  return std::string(text);
}

std::string display(const fs::path &path) { return decode_utf8_lenient(path.string()); }

fs::path without_prefix(const fs::path &path) { return fs::path(strip_verbatim_prefix(path.string())); }

// The error_code overload makes a missing or unreadable path plain false instead of an exception,
// so the search moves on to the next candidate.
bool is_file(const fs::path &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

// A missing key and a value of another type both give "", so an "errorCode" of 5 is reported as
// empty.
std::string string_at(const Json &object, const char *key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

OrderedJson check(std::string id, bool ok, std::string message) {
  OrderedJson out;
  out["id"] = std::move(id);
  out["ok"] = ok;
  out["message"] = std::move(message);
  return out;
}

// All six keys are set even when empty, in the order they are to appear in the output.
OrderedJson report(bool ok, OrderedJson checks, std::string manager, std::string manager_bin, std::string error_code,
                   std::string diagnostics) {
  OrderedJson out;
  out["ok"] = ok;
  out["checks"] = std::move(checks);
  out["manager"] = std::move(manager);
  out["managerBin"] = std::move(manager_bin);
  out["errorCode"] = std::move(error_code);
  out["diagnostics"] = std::move(diagnostics);
  return out;
}

}  // namespace

std::string strip_verbatim_prefix(std::string_view path) {
  std::string text = decode_utf8_lenient(path);
  if (text.starts_with("\\\\?\\")) return text.substr(4);
  return std::string(path);
}

NodeTools resolve_node_tools() {
  NodeTools tools{"node", "pnpm", "npm"};
  if (auto v = setting(kNodeBinVar)) tools.node_bin = strip_verbatim_prefix(*v);
  if (auto v = setting(kPnpmBinVar)) tools.pnpm_bin = *v;
  if (auto v = setting(kNpmBinVar)) tools.npm_bin = *v;
  return tools;
}

RunnerSearch current_runner_search() {
  RunnerSearch search;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) {
    search.executable = exe;
    search.resource_dir = exe.parent_path();
  }
  fs::path cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) search.working_dir = cwd;
  return search;
}

std::vector<fs::path> runner_script_candidates(const RunnerSearch &search) {
  const fs::path relative = fs::path("scripts") / "sandbox" / "runner-server.mjs";
  std::vector<fs::path> out;
  // Outer whitespace is cut from this path, unlike the tool settings; spaces inside it stay.
  if (auto v = setting(kRunnerScriptVar)) out.emplace_back(std::string(trim_unicode(*v)));
  if (search.resource_dir) {
    out.push_back(without_prefix(*search.resource_dir / kRunnerScriptPath));
    out.push_back(without_prefix(*search.resource_dir / "_up_" / relative));
    // Gives the same path as the first resource candidate. The repeat stays in the list and takes
    // a place in the "Searched" message.
    out.push_back(without_prefix(*search.resource_dir / relative));
    out.push_back(without_prefix(*search.resource_dir / "runner-server.mjs"));
  }
  auto walk_up = [&](fs::path start) {
    // Starts with the path itself, even when it is an executable, and tries at most eight levels.
    // The root is its own parent, which ends an absolute walk; a relative one ends at the empty
    // path.
    for (int i = 0; i < 8 && !start.empty(); ++i) {
      out.push_back(start / relative);
      fs::path parent = start.parent_path();
      if (parent == start) break;
      start = std::move(parent);
    }
  };
  if (search.executable) walk_up(*search.executable);
  if (search.working_dir) {
    // Starts one level up, so /w/one/two yields /w/one, /w and /. A working folder of / adds
    // nothing.
    fs::path parent = search.working_dir->parent_path();
    if (parent != *search.working_dir) walk_up(parent);
  }
  return out;
}

Result<fs::path> find_runner_script(const RunnerSearch &search) {
  const std::vector<fs::path> candidates = runner_script_candidates(search);
  // Spares a second file test for a repeated path; the error text below still lists from the full
  // candidates.
  std::vector<fs::path> tested;
  for (const fs::path &candidate : candidates) {
    bool seen = false;
    for (const fs::path &t : tested) seen = seen || t == candidate;
    if (seen) continue;
    tested.push_back(candidate);
    if (is_file(candidate)) return candidate;
  }
  std::string message = "Could not locate scripts/sandbox/runner-server.mjs. Searched:\n";
  for (std::size_t i = 0; i < candidates.size() && i < 12; ++i) {
    if (i > 0) message += "\n";
    message += "- " + display(candidates[i]);
  }
  return Error::not_found(std::move(message));
}

Result<OrderedJson> studio_preflight(const RunnerSearch &search, const Bounds &bounds) {
  auto script = find_runner_script(search);
  if (!script.ok()) {
    // The search message serves twice, as the failed check's message and as the diagnostics.
    const std::string m = script.error();
    OrderedJson checks = OrderedJson::array();
    checks.push_back(check("runner_script", false, m));
    return report(false, std::move(checks), "", "", "runner_not_found", m);
  }
  OrderedJson checks = OrderedJson::array();
  checks.push_back(check("runner_script", true, "Runner script found at " + display(*script)));

  const NodeTools tools = resolve_node_tools();
  RunOptions options;
  options.bounds = run_bounds(bounds, kPreflightLimit);
  auto run = run_command({tools.node_bin},
                         {script->string(), "--preflight", "true", "--node-bin", tools.node_bin, "--pnpm-bin",
                          tools.pnpm_bin, "--npm-bin", tools.npm_bin},
                         {}, options);
  // A runner that started but exited non-zero does not end here: its output is still parsed, and
  // the status counts in the verdict below.
  if (!run.ok()) return run.failure().with_message("Failed to run sandbox preflight: " + run.error());

  const std::string out(trim_unicode(decode_utf8_lenient(run->out)));
  const std::string err(trim_unicode(decode_utf8_lenient(run->err)));
  auto parsed = parse_json(out);
  if (!parsed.ok()) {
    return Error::internal("Sandbox preflight produced invalid JSON: " + parsed.error() + ". stderr: " + output_excerpt(err));
  }
  const Json &value = *parsed;
  std::string manager, manager_bin, error_code, diagnostics;
  bool runner_ok = false;
  // Valid JSON that is no object, such as [1,2], skips this block: the strings stay empty and
  // runner_ok stays false, giving a negative report rather than an error.
  if (value.is_object()) {
    if (auto it = value.find("checks"); it != value.end() && it->is_array()) {
      for (const Json &element : *it) {
        if (!element.is_object()) {
          // Kept as a failed check rather than dropped, so a malformed entry turns the verdict to
          // false.
          checks.push_back(check("unknown", false, ""));
          continue;
        }
        auto id = element.find("id");
        auto ok = element.find("ok");
        // Only a JSON true passes; "yes" or a missing "ok" counts as failed.
        checks.push_back(check(id != element.end() && id->is_string() ? id->get<std::string>() : "unknown",
                               ok != element.end() && ok->is_boolean() && ok->get<bool>(),
                               string_at(element, "message")));
      }
    }
    manager = string_at(value, "manager");
    manager_bin = string_at(value, "managerBin");
    error_code = string_at(value, "errorCode");
    diagnostics = string_at(value, "diagnostics");
    auto ok = value.find("ok");
    runner_ok = ok != value.end() && ok->is_boolean() && ok->get<bool>();
  }
  bool all_ok = runner_ok && run->status == 0;
  for (const auto &c : checks) all_ok = all_ok && c["ok"].get<bool>();
  // Standard error stands in only when the runner gave no diagnostics text of its own.
  if (diagnostics.empty()) diagnostics = err;
  return report(all_ok, std::move(checks), std::move(manager), std::move(manager_bin), std::move(error_code),
                std::move(diagnostics));
}

}  // namespace vc::bridge
