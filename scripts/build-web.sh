#!/usr/bin/env bash
# Builds the front end: installs its packages with `npm ci` (the machine's
# Node.js and npm, packages from the npm registry only), checks its types
# with vue-tsc and generates the static site into web/.output/public, which
# the back-end build embeds.
#
# Does nothing when the output is newer than every source file of web/.
# Options: --force  rebuild even when the output looks up to date.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web="$root/web"
out="$web/.output/public"
stamp="$web/.output/.build-stamp"
force=0
for arg in "$@"; do
  case "$arg" in
    --force) force=1 ;;
    *) echo "build-web.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

# One build at a time: two build directories may configure from one checkout.
exec 9>"$web/.build-web.lock"
flock 9

# The files whose change changes the output: everything in web/ except what
# the tools write and the front end's own tests.
newer_sources() {
  find "$web" \
    \( -path "$web/node_modules" -o -path "$web/.output" -o -path "$web/.nuxt" -o -path "$web/.data" \
       -o -path "$web/tests" -o -name .build-web.lock -o -name 'vitest.config.*' \) -prune \
    -o -type f -newer "$1" -print -quit
}

if [[ $force -eq 0 && -f "$stamp" && -f "$out/index.html" && -z "$(newer_sources "$stamp")" ]]; then
  echo "build-web.sh: $out is up to date"
  exit 0
fi

for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web.sh: $tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

export NUXT_TELEMETRY_DISABLED=1
export npm_config_fund=false npm_config_audit=false npm_config_update_notifier=false

cd "$web"
# npm records the installed tree in node_modules/.package-lock.json; install
# again only when the lockfile changed since.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "build-web.sh: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
fi

rm -f "$stamp"
# The types first: a command the back end's table no longer has, or wrong
# arguments for one, stop the build here (app/types/commands.d.ts is the
# table's declaration).
echo "build-web.sh: vue-tsc"
npm run --silent typecheck
echo "build-web.sh: nuxt generate"
npx --no-install nuxt generate
if [[ ! -f "$out/index.html" ]]; then
  echo "build-web.sh: nuxt generate wrote no $out/index.html" >&2
  exit 1
fi
touch "$stamp"
echo "build-web.sh: wrote $out"
