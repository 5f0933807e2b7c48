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
  asan) args+=(-DCMAKE_BUILD_TYPE=Debug -DVC_SANITIZE=ON) ;;
  *) echo "usage: scripts/build.sh [release|asan]" >&2; exit 2 ;;
esac
# The front end first: a no-op when its output is newer than its sources.
bash "$here/scripts/build-web.sh"
cmake -S "$here" -B "$here/build/$kind" "${args[@]}" >/dev/null
ninja -C "$here/build/$kind" -j "$jobs"
