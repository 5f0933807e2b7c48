#!/usr/bin/env bash
# The local search beside ripgrep on a generated Markdown corpus of at least
# 200 MB (bench/markdown_corpus.pl, written once and kept):
# search_workspace_local through vc-invoke (the whole call: walk, read,
# match, JSON reply) against `rg -F -g '*.md'` (literal) and `rg -g '*.md'`
# (regular expression) printing the same lines. Each is run once to warm
# the page cache, then five times; the median wall times and their ratio
# are printed (goal: at most 1.0x ripgrep for the literal query, 1.5x for
# the regular expression).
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
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Median wall time in seconds of five runs (after one warm-up run).
median() {
  "$@" >/dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e" -o "$out/t" "$@" >"$out/stdout" 2>/dev/null || true
    cat "$out/t"
  done | sort -n | sed -n 3p
}

echo "corpus: $corpus, $(du -sh --apparent-size "$corpus" | cut -f1), $(find "$corpus" -name '*.md' | wc -l) .md files" \
     "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
compare() {  # label, query as JSON text, isRegex, query for rg, rg arguments...
  local label=$1 json_query=$2 is_regex=$3 query=$4; shift 4
  local args
  args=$(printf '{"rootPath":"%s","query":%s,"isRegex":%s}' "$corpus" "$json_query" "$is_regex")
  local ours theirs
  ours=$(median "$invoke" search_workspace_local "$args")
  "$invoke" search_workspace_local "$args" >"$out/ours.json"
  theirs=$(median rg "$@" -g '*.md' -n --no-heading "$query" "$corpus")
  rg "$@" -g '*.md' -n --no-heading "$query" "$corpus" | wc -l >"$out/rg_lines"
  local lines
  lines=$(grep -o '"lineNumber"' "$out/ours.json" | wc -l)
  printf '%-28s ours %6.2f s  rg %6.2f s  ratio %.2fx  (%s lines; rg %s)\n' \
    "$label" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$lines" "$(cat "$out/rg_lines")"
}
# What of "ours" is the tool's own start (loading its libraries), not the
# search: the same call on a folder that does not exist.
printf '%-28s ours %6.2f s\n' "vc-invoke start alone" \
  "$(median "$invoke" search_workspace_local '{"rootPath":"/nonexistent","query":"x","isRegex":false}')"
compare "literal 'cobalt bridge'" '"cobalt bridge"' false 'cobalt bridge' -F
compare "regex 'cobalt-\\d{3}\\b'" '"cobalt-\\d{3}\\b"' true 'cobalt-\d{3}\b'
