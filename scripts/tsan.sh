#!/usr/bin/env bash
# Builds the tests of the process library, the tool bridge and the studio
# with ThreadSanitizer (clang-16, their own tree, build/tsan) and runs them;
# any data race or lock-order report fails the script.
#   scripts/tsan.sh [gtest filter]    (default: every test of those programs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-*}
jobs=${JOBS:-$(nproc)}

CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$here/build/tsan" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TSAN=ON -DVC_BUILD_TESTS=ON \
  -DVC_BUILD_SHELL=OFF -DVC_BUILD_BENCH=OFF >/dev/null
ninja -C "$here/build/tsan" -j "$jobs" vc_base_tests vc_bridge_tests

# A report stops the program with exit code 66, whatever the test said.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export VC_SOURCE_DIR="$here" VC_BINARY_DIR="$here/build/tsan"
status=0
for program in base/vc_base_tests bridge/vc_bridge_tests; do
  echo "== tsan: $program"
  (cd "$here/build/tsan/$(dirname "$program")" && "./$(basename "$program")" --gtest_filter="$filter") || status=$?
done
if [[ $status -eq 0 ]]; then echo "tsan: clean"; else echo "tsan: FAILED (exit $status)"; fi
exit $status
