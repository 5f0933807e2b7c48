#!/usr/bin/env bash
# Builds the tests of the process library, the task pools, the event sink,
# the HTTP client, the tool bridge and the studio with ThreadSanitizer
# (clang-16, their own tree, build/tsan) and runs them; any data race or
# lock-order report fails the script.
#   scripts/tsan.sh [gtest filter]    (default: all of those tests)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-}
jobs=${JOBS:-$(nproc)}

CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$here/build/tsan" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TSAN=ON -DVC_BUILD_TESTS=ON \
  -DVC_BUILD_SHELL=OFF -DVC_BUILD_BENCH=OFF >/dev/null
ninja -C "$here/build/tsan" -j "$jobs" vc_base_tests vc_bridge_tests

# A report makes the program exit with code 66, whatever the tests said.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export VC_SOURCE_DIR="$here" VC_BINARY_DIR="$here/build/tsan"
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[[ -n $symbolizer ]] && export TSAN_OPTIONS="$TSAN_OPTIONS external_symbolizer_path=$symbolizer"
# Of the base tests, those of what runs on several threads; the rest (the
# walker's on oneTBB, which is not instrumented) are out of scope.
base_filter='Launch*:Child*:Background*:FindProgram*:PrivateFolder*:TaskPool*:EventSink*:CancelToken*:Deadline*:MainQueue*:HttpClient*'
status=0
run() {
  echo "== tsan: $1"
  (cd "$here/build/tsan/$(dirname "$1")" && "./$(basename "$1")" --gtest_filter="$2") || status=$?
}
run base/vc_base_tests "${filter:-$base_filter}"
run bridge/vc_bridge_tests "${filter:-*}"
if [[ $status -eq 0 ]]; then echo "tsan: clean"; else echo "tsan: FAILED (exit $status)"; fi
exit $status
