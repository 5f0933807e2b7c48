#!/usr/bin/env bash
# Timed commands for the folder analyser on the benchmark corpus:
#  - analyze_folder through vc-invoke (summary, default-caps dump): wall time
#    and peak memory of the whole process;
#  - side by side with repomix packing the same folders: our dump with its
#    caps lifted (every file, whole files) against `repomix --style markdown`.
#
#   bench/analyzer_compare.sh [<build dir>]      default: build-walker, then build/release
# Needs bench/corpus.sh to have run (corpus, ripgrep, repomix).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [[ -z $build ]]; then
  for b in "$here/build-walker" "$here/build/release" "$here/build"; do
    [[ -x $b/app/vc-invoke ]] && build=$b && break
  done
fi
invoke=$build/app/vc-invoke
[[ -x $invoke ]] || { echo "vc-invoke not found (build the tests first)" >&2; exit 1; }
corpus=${VC_BENCH_CORPUS:-/var/tmp/vc-bench/linux}
repomix=${VC_BENCH_REPOMIX:-$(dirname "$corpus")/node-tools/node_modules/.bin/repomix}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

timed() {  # label, command...
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$out/time" "$@" >"$out/stdout" 2>"$out/stderr" || true
  read -r wall kb <"$out/time"
  printf '%-48s %8.2f s  %7.1f MB peak\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

echo "corpus: $corpus ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
timed "analyze_folder summary (default caps)" "$invoke" analyze_folder "{\"path\":\"$corpus\"}"
timed "analyze_folder summary (whole tree)" "$invoke" analyze_folder \
  "{\"path\":\"$corpus\",\"options\":{\"maxFilesScan\":10000000}}"
timed "analyze_folder dump (default caps)" "$invoke" analyze_folder \
  "{\"path\":\"$corpus\",\"options\":{\"mode\":\"dump\"}}"
echo "  dump reply: $(wc -c <"$out/stdout") bytes"

lifted='"mode":"dump","maxFilesScan":10000000,"maxDumpFiles":10000000,"maxDumpTotalBytes":100000000000,"maxDumpFileBytes":1000000000'
if [[ -x $repomix ]]; then
  for sub in kernel fs; do
    timed "ours: dump $sub/ (caps lifted)" "$invoke" analyze_folder \
      "{\"path\":\"$corpus/$sub\",\"options\":{$lifted}}"
    ours=$(awk '{print $1}' "$out/time")
    timed "repomix: pack $sub/ (markdown)" "$repomix" "$corpus/$sub" -o "$out/repomix.md" --style markdown
    theirs=$(awk '{print $1}' "$out/time")
    printf '  ratio repomix / ours on %s/: %.1fx\n' "$sub" "$(echo "$theirs / $ours" | bc -l)"
  done
else
  echo "repomix not installed (bench/corpus.sh installs it); comparison skipped"
fi
