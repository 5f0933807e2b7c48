#include "analyzer/commands.h"

namespace vc::analyzer {
namespace {

// A cancel flag registered under a request id for as long as a command runs.
class CancelRegistration {
 public:
  static Result<std::unique_ptr<CancelRegistration>> open(RepoAnalyzeState &state, const std::optional<std::string> &id) {
    auto reg = std::unique_ptr<CancelRegistration>(new CancelRegistration(state));
    reg->flag_ = std::make_shared<std::atomic<bool>>(false);
    if (id && !id->empty()) {
      VC_TRY(auto cancels, state.cancels.lock());
      (*cancels)[*id] = reg->flag_;
      reg->id_ = *id;
    }
    return reg;
  }
  ~CancelRegistration() {
    if (id_.empty()) return;
    if (auto cancels = state_.cancels.lock(); cancels.ok()) (*cancels)->erase(id_);
  }
  CancelRegistration(const CancelRegistration &) = delete;
  CancelRegistration &operator=(const CancelRegistration &) = delete;
  const CancelFlag &flag() const { return flag_; }

 private:
  explicit CancelRegistration(RepoAnalyzeState &state) : state_(state) {}
  RepoAnalyzeState &state_;
  CancelFlag flag_;
  std::string id_;
};

}  // namespace

Result<DumpCandidateList> list_dump_candidates(RepoAnalyzeState &state, const std::string &path,
                                               const std::optional<AnalyzeFolderOptions> &options,
                                               const std::optional<std::string> &request_id) {
  const ResolvedOptions resolved = resolve_options(options);
  VC_TRY(auto registration, CancelRegistration::open(state, request_id));
  const ProgressReporter reporter(request_id.value_or(std::string()));
  return list_dump_candidates(path, resolved.target_tokens, resolved.max_files_scan, resolved.config,
                              registration->flag(), reporter);
}

Result<RepoAnalysis> analyze_folder(RepoAnalyzeState &state, const std::string &path,
                                    const std::optional<AnalyzeFolderOptions> &options,
                                    const std::optional<std::string> &request_id) {
  const ResolvedOptions resolved = resolve_options(options);
  VC_TRY(auto registration, CancelRegistration::open(state, request_id));
  const ProgressReporter reporter(request_id.value_or(std::string()));
  return analyze_repository(path, resolved.mode, resolved.target_tokens, resolved.include_code,
                            resolved.max_files_scan, resolved.config, registration->flag(), reporter);
}

}  // namespace vc::analyzer
