/*
 * Connects the folder analyser to the command table. Each arm fetches the shared RepoAnalyzeState,
 * reads its arguments, calls the analyser and sends one reply. The two long commands run on the
 * blocking pool, while cancelling runs in the dispatcher on the calling thread, so it need not
 * wait for a pool task to end; the request id tells it which analysis is meant.
 */
#include "analyzer/commands.h"
#include "app/args.h"
#include "app/command_table.h"
#include "app/state_registry.h"

namespace vc::app {
namespace {

// "path", "options", "requestId", in this order.
struct AnalysisArgs {
  std::string path;
  std::optional<analyzer::AnalyzeFolderOptions> options;
  std::optional<std::string> request_id;
};

// Returns at the first argument that cannot be read, so the order decides which error the caller
// sees: if path and options are both wrong, path is reported.
Result<AnalysisArgs> read_analysis_args(const Args &args) {
  AnalysisArgs out;
  VC_TRY(out.path, args.string("path"));
  VC_TRY(out.options, args.optional_record<analyzer::AnalyzeFolderOptions>("options", analyzer::read_analyze_folder_options));
  VC_TRY(out.request_id, args.optional_string("requestId"));
  return out;
}

void arm_list_dump_candidates(Invoke &inv) {
  auto &state = inv.states->get<analyzer::RepoAnalyzeState>();
  Args args(inv);
  VC_ARG(AnalysisArgs a, inv, read_analysis_args(args));
  auto result = analyzer::list_dump_candidates(state, a.path, a.options, a.request_id);
  if (!result.ok()) return inv.reply.reject(result.error());
  inv.reply.resolve(analyzer::write_dump_candidate_list(*result));
}

void arm_analyze_folder(Invoke &inv) {
  auto &state = inv.states->get<analyzer::RepoAnalyzeState>();
  Args args(inv);
  VC_ARG(AnalysisArgs a, inv, read_analysis_args(args));
  auto result = analyzer::analyze_folder(state, a.path, a.options, a.request_id);
  if (!result.ok()) return inv.reply.reject(result.error());
  // The analyser has already written this result as text, so it goes out through resolve_raw,
  // unlike the candidate list above. The result is moved because nothing uses it afterwards.
  inv.reply.resolve_raw(analyzer::write_repo_analysis_text(std::move(*result)));
}

void arm_cancel_analyze_folder(Invoke &inv) {
  auto &state = inv.states->get<analyzer::RepoAnalyzeState>();
  Args args(inv);
  VC_ARG(std::string request_id, inv, args.string("requestId"));
  inv.reply.finish(analyzer::cancel_analyze_folder(state, request_id));
}

// Must agree with read_analysis_args: the fields marked with ? are the ones read as optional.
constexpr std::string_view kAnalysisArgs = "{ path: string; options?: AnalyzeFolderOptions; requestId?: string }";

constexpr CommandEntry kCommands[] = {
    {"analyze_folder", Mode::Blocking, arm_analyze_folder, {"analyze-folder", kAnalysisArgs, "RepoAnalysis"}},
    {"cancel_analyze_folder", Mode::Sync, arm_cancel_analyze_folder,
     {"analyze-folder", "{ requestId: string }", "null"}},
    {"list_dump_candidates", Mode::Blocking, arm_list_dump_candidates,
     {"analyze-folder", kAnalysisArgs, "DumpCandidateList"}},
};

}  // namespace

std::span<const CommandEntry> analyzer_commands() { return kCommands; }

}  // namespace vc::app
