#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-16 (their own tree, build/fuzz) and
# runs each over its seed corpus for a while.
#   scripts/fuzz.sh [seconds per target] [target ...]   (default: 20, all)
# Targets run side by side, up to the number of cores. New inputs found go to
# a scratch corpus, never into testing/fuzz/. A crash leaves its input under
# build/fuzz/findings/<target>/ and fails the script.
# The targets that read documents from outside (provider replies, feeds, CLI
# and browser output, page messages, PDF files, JSON text) take inputs of up
# to VC_FUZZ_MAX_LEN bytes (1 MiB), enough to reach the readers' nesting and
# size limits; the others up to 8 KiB. VC_FUZZ_ARGS adds libFuzzer options
# (for a long run, "-len_control=0" tries large inputs from the start).
# VC_FUZZ_TREE=build/asan runs the targets of the sanitizer tree instead
# (scripts/build.sh asan builds them, as CI does): nothing is configured or
# built here then, and the scratch corpus and findings go under that tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
jobs=${JOBS:-$(nproc)}

if [[ -n ${VC_FUZZ_TREE:-} ]]; then
  tree=$(cd "$here" && cd "$VC_FUZZ_TREE" && pwd)
else
  tree="$here/build/fuzz"
  bash "$here/scripts/build-web.sh"
  CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$tree" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_BUILD_FUZZ=ON -DVC_BUILD_TESTS=OFF \
    -DVC_BUILD_SHELL=OFF -DVC_BUILD_BENCH=OFF >/dev/null
  ninja -C "$tree" -j "$jobs" fuzzers
fi

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  mapfile -t targets < <(cd "$tree" && ls -1 ./*_fuzz | sed 's|^\./||')
fi

work="$tree/work"
findings="$tree/findings"
mkdir -p "$work" "$findings"
run_one() {
  local name=$1 corpus="$work/$1" seeds="$here/testing/fuzz/${1%_fuzz}"
  mkdir -p "$corpus" "$findings/$name"
  local max_len=8192
  [[ $large_targets == *" ${name%_fuzz} "* ]] && max_len=${VC_FUZZ_MAX_LEN:-1048576}
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
              -print_final_stats=1 -artifact_prefix="$findings/$name/")
  # shellcheck disable=SC2206
  [[ -n ${VC_FUZZ_ARGS:-} ]] && args+=($VC_FUZZ_ARGS)
  args+=("$corpus")
  [[ -d $seeds ]] && args+=("$seeds")
  [[ -f $seeds.dict ]] && args+=(-dict="$seeds.dict")
  if "$tree/$name" "${args[@]}" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name passed ($(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$work/$name.log" | grep -oE '[0-9]+$') runs in ${seconds}s)"
  else
    echo "fuzz: $name FAILED; input in $findings/$name/"; tail -40 "$work/$name.log"; return 1
  fi
}
export -f run_one
large_targets=" cli_output devtools dispatch feed feed_diff github_replies gitlab_replies pdf text "
export here tree seconds work findings large_targets
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || status=1
exit $status
