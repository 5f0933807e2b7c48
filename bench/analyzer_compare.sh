#!/usr/bin/env bash
# Timed commands for the folder analyser on the benchmark corpus:
#  - analyze_folder through vc-invoke (summary, default-caps dump): wall time
#    and peak memory of the whole process;
#  - side by side with repomix packing the same folders: our dump with its
#    caps lifted (every file, whole files) against `repomix --style markdown`,
#    each run VC_BENCH_RUNS times (default 3), alternating, with the best and
#    the median wall time, the peak memory of the best run and the load
#    average before each run.
#
#   bench/analyzer_compare.sh [<build dir>]      default: build-walker, then build/release
#   VC_BENCH_DIRS="kernel fs"                    the folders compared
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
runs=${VC_BENCH_RUNS:-3}
dirs=${VC_BENCH_DIRS:-kernel fs}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

load() { cut -d' ' -f1 /proc/loadavg; }

timed() {  # label, command...
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$out/time" "$@" >"$out/stdout" 2>"$out/stderr" || true
  read -r wall kb <"$out/time"
  printf '%-48s %8.2f s  %7.1f MB peak\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

# One measured run: appends "<wall s> <peak KB> <load before>" to $out/<tag>.
measure() {  # tag, command...
  local tag=$1 before; shift
  local start end
  before=$(load)
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$out/time" "$@" >"$out/stdout" 2>"$out/stderr" || true
  end=$(date +%s%N)
  # Wall time to the millisecond (time(1) gives hundredths).
  echo "$(echo "scale=3; ($end - $start) / 1000000000" | bc) $(cat "$out/time") $before" >>"$out/$tag"
}

# "best <s> <MB> MB peak (load <l>)  median <s>  loads <l1 l2 ...>" (the
# loads in the order of the runs)
summary() {  # tag
  local loads
  loads=$(awk '{print $3}' "$out/$1" | tr '\n' ' ')
  sort -n -k1,1 "$out/$1" | awk -v loads="$loads" '
    { wall[NR] = $1; kb[NR] = $2; ld[NR] = $3 }
    END {
      med = NR % 2 ? wall[(NR + 1) / 2] : (wall[NR / 2] + wall[NR / 2 + 1]) / 2
      printf "best %6.3f s  %7.1f MB peak (load %s)   median %6.3f s   loads %s\n", wall[1], kb[1] / 1024, ld[1], med, loads
    }'
}
best() { sort -n -k1,1 "$out/$1" | head -n1 | awk '{print $1, $2}'; }

echo "corpus: $corpus ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
timed "analyze_folder summary (default caps)" "$invoke" analyze_folder "{\"path\":\"$corpus\"}"
timed "analyze_folder summary (whole tree)" "$invoke" analyze_folder \
  "{\"path\":\"$corpus\",\"options\":{\"maxFilesScan\":10000000}}"
timed "analyze_folder dump (default caps)" "$invoke" analyze_folder \
  "{\"path\":\"$corpus\",\"options\":{\"mode\":\"dump\"}}"
echo "  dump reply: $(wc -c <"$out/stdout") bytes"

lifted='"mode":"dump","maxFilesScan":10000000,"maxDumpFiles":10000000,"maxDumpTotalBytes":100000000000,"maxDumpFileBytes":1000000000'
if [[ ! -x $repomix ]]; then
  echo "repomix not installed (bench/corpus.sh installs it); comparison skipped"
  exit 0
fi
echo "ours: dump with caps lifted; repomix $("$repomix" --version) --style markdown; $runs run(s) each"
for sub in $dirs; do
  for ((i = 0; i < runs; ++i)); do
    measure "ours-$sub" "$invoke" analyze_folder "{\"path\":\"$corpus/$sub\",\"options\":{$lifted}}"
    [[ $i == 0 ]] && ours_bytes=$(wc -c <"$out/stdout")
    measure "repomix-$sub" "$repomix" "$corpus/$sub" -o "$out/repomix.md" --style markdown
    [[ $i == 0 ]] && theirs_bytes=$(wc -c <"$out/repomix.md")
  done
  printf '%-8s ours:    %s' "$sub/" "$(summary "ours-$sub")"
  echo "         reply: $ours_bytes bytes"
  printf '%-8s repomix: %s' "$sub/" "$(summary "repomix-$sub")"
  echo "         output: $theirs_bytes bytes"
  read -r ow ok < <(best "ours-$sub")
  read -r tw tk < <(best "repomix-$sub")
  printf '  %s/ best against best: %.1fx faster, %.1fx less memory\n' "$sub" \
    "$(echo "$tw / $ow" | bc -l)" "$(echo "$tk / $ok" | bc -l)"
done
