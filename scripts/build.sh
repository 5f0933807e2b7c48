#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [release|asan]    (default: release)
# Honours VC_WERROR=1 (warnings fatal, as in CI), VC_FUZZ_REPLAY=0 (leave out
# the fuzz targets' build check, cmake/VcTargets.cmake) and JOBS.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
jobs=${JOBS:-$(nproc)}
args=(-G Ninja -DVC_BUILD_TESTS=ON)
[[ ${VC_WERROR:-0} == 1 ]] && args+=(-DVC_WERROR=ON)
if [[ ${VC_FUZZ_REPLAY:-1} == 0 ]]; then args+=(-DVC_BUILD_FUZZ_REPLAY=OFF); else args+=(-DVC_BUILD_FUZZ_REPLAY=ON); fi
case $kind in
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_BUILD_BENCH=ON) ;;
  # clang-16, whose coverage instrumentation the libFuzzer targets need: one
  # tree builds the tests, the shell and the fuzz targets (scripts/fuzz.sh
  # runs them there with VC_FUZZ_TREE=build/asan).
  asan) args+=(-DCMAKE_BUILD_TYPE=Debug -DVC_SANITIZE=ON -DVC_BUILD_FUZZ=ON
               -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16) ;;
  *) echo "usage: scripts/build.sh [release|asan]" >&2; exit 2 ;;
esac
# The front end first: a no-op when its output is newer than its sources.
bash "$here/scripts/build-web.sh"
# A tree configured with another compiler (the sanitizer tree was GCC's) starts afresh.
cache="$here/build/$kind/CMakeCache.txt"
if [[ $kind == asan && -f $cache ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-16$' "$cache"; then
  rm -rf "$cache" "$here/build/$kind/CMakeFiles"
fi
cmake -S "$here" -B "$here/build/$kind" "${args[@]}" >/dev/null
ninja -C "$here/build/$kind" -j "$jobs"
