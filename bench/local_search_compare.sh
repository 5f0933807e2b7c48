#!/usr/bin/env bash
# The local search beside ripgrep on a generated Markdown corpus of at least
# 200 MB (bench/markdown_corpus.pl, written once and kept):
# search_workspace_local through vc-invoke (the whole call: walk, read,
# match, JSON reply) against `rg -F -g '*.md'` (literal) and `rg -g '*.md'`
# (regular expression) printing the same lines. Each is run once to warm
# the page cache, then the two take turns, RUNS times each (default 7), so
# that a change in the machine's load reaches both alike; the median wall
# times and their ratio are printed (goal: at most 1.0x ripgrep for the
# literal query, 1.5x for the regular expression).
#
#   bench/local_search_compare.sh [<build dir>]      default: build/release
# Needs ripgrep (scripts/install-deps.sh installs it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
invoke=$build/app/vc-invoke
[[ -x $invoke ]] || { echo "vc-invoke not found in $build (build the tests first)" >&2; exit 1; }
command -v rg >/dev/null || { echo "ripgrep not installed" >&2; exit 1; }
corpus=${VC_BENCH_MARKDOWN:-/var/tmp/vc-bench/markdown}
if [[ ! -f $corpus/.complete ]]; then
  rm -rf "$corpus"
  perl "$here/bench/markdown_corpus.pl" "$corpus" 220
  touch "$corpus/.complete"
fi
runs=${RUNS:-7}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs a command with its output dropped; appends its wall time in seconds
# to the file $1.
timed() {
  local file=$1; shift
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  echo "$EPOCHREALTIME - $start" | bc -l >>"$file"
}
middle() { sort -n "$1" | sed -n "$(( ($(wc -l <"$1") + 1) / 2 ))p"; }

# Median wall time in seconds of RUNS runs (after one warm-up run).
median() {
  "$@" >/dev/null 2>&1 || true
  : >"$out/t"
  for _ in $(seq "$runs"); do timed "$out/t" "$@"; done
  middle "$out/t"
}

echo "corpus: $corpus, $(du -sh --apparent-size "$corpus" | cut -f1), $(find "$corpus" -name '*.md' | wc -l) .md files" \
     "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
compare() {  # label, query as JSON text, isRegex, query for rg, rg arguments...
  local label=$1 json_query=$2 is_regex=$3 query=$4; shift 4
  local args
  args=$(printf '{"rootPath":"%s","query":%s,"isRegex":%s}' "$corpus" "$json_query" "$is_regex")
  local ours theirs
  "$invoke" search_workspace_local "$args" >"$out/ours.json"
  rg "$@" -g '*.md' -n --no-heading "$query" "$corpus" | wc -l >"$out/rg_lines"
  : >"$out/ours_t"
  : >"$out/rg_t"
  for _ in $(seq "$runs"); do
    timed "$out/ours_t" "$invoke" search_workspace_local "$args"
    timed "$out/rg_t" rg "$@" -g '*.md' -n --no-heading "$query" "$corpus"
  done
  ours=$(middle "$out/ours_t")
  theirs=$(middle "$out/rg_t")
  local lines
  lines=$(grep -o '"lineNumber"' "$out/ours.json" | wc -l)
  printf '%-28s ours %6.3f s  rg %6.3f s  ratio %.2fx  (%s lines; rg %s)\n' \
    "$label" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$lines" "$(cat "$out/rg_lines")"
}
# What of "ours" is the tool's own start (loading its libraries), not the
# search: the same call on a folder that does not exist.
printf '%-28s ours %6.3f s\n' "vc-invoke start alone" \
  "$(median "$invoke" search_workspace_local '{"rootPath":"/nonexistent","query":"x","isRegex":false}')"
compare "literal 'cobalt bridge'" '"cobalt bridge"' false 'cobalt bridge' -F
compare "regex 'cobalt-\\d{3}\\b'" '"cobalt-\\d{3}\\b"' true 'cobalt-\d{3}\b'
