#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build,
# then the AddressSanitizer + UndefinedBehaviorSanitizer build (clang, with
# the fuzz targets) and a brief run of every fuzz target from it, its tests,
# then the front end's own tests. Services
# the tests need (a Secret Service keyring on a private D-Bus session, an X
# server) are started here.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

stage() { printf '\n== %s\n' "$*"; }

stage "dependencies"
bash scripts/install-deps.sh

# No accessibility bus for the windows the tests open.
export NO_AT_BRIDGE=1 GTK_A11Y=none

run_ctest() {
  local dir=$1
  local runner=(ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 900)
  # A private keyring and, when no display is there, a virtual one.
  if [[ -x scripts/with-keyring.sh ]]; then runner=(scripts/with-keyring.sh "${runner[@]}"); fi
  if [[ -z ${DISPLAY:-} ]]; then runner=(xvfb-run -a -s "-screen 0 1280x1024x24" "${runner[@]}"); fi
  "${runner[@]}"
}

stage "build (release)"
# The sanitizer tree below builds the fuzz targets with libFuzzer, so the
# release tree leaves out their build check.
VC_FUZZ_REPLAY=0 bash scripts/build.sh release
stage "tests (release)"
run_ctest build/release

# One clang tree for the sanitizer tests and the fuzz targets.
stage "build (asan+ubsan, fuzz targets)"
bash scripts/build.sh asan
stage "fuzz (brief)"
VC_FUZZ_TREE=build/asan bash scripts/fuzz.sh "${VC_FUZZ_SECONDS:-15}"
stage "tests (asan+ubsan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$here/testing/sanitizers/ubsan.supp" \
  run_ctest build/asan

if [[ -f web/package.json ]] && grep -q '"test"' web/package.json; then
  stage "front-end tests"
  [[ -d web/node_modules ]] || (cd web && npm ci --no-audit --no-fund --loglevel=error)
  (cd web && npm test --silent)
fi
