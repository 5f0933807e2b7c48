#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing vellumcraft needs.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (libFuzzer comes with clang's runtime libraries)
  clang-16 libclang-rt-16-dev
  # libraries
  nlohmann-json3-dev libcurl4-openssl-dev libpcre2-dev libre2-dev libtbb-dev libbrotli-dev
  libsqlite3-dev libxml2-dev libicu-dev libssl-dev libpng-dev libcpp-httplib-dev
  libsecret-1-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libx11-dev libxext-dev libxrandr-dev libxtst-dev
  # MuPDF (static) and the libraries it links
  libmupdf-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev libgumbo-dev libmujs-dev libharfbuzz-dev
  # services the tests run for real
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth webkit2gtk-driver chromium sqlite3
  # test PDFs (qpdf encrypts them, pdftotext checks their words), answering
  # a file dialog in the page tests, and the search benchmark's yardstick
  qpdf poppler-utils xdotool ripgrep
  # front end
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from outside Debian's archive on some machines; a working
# node and npm on PATH are enough.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  kept=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The studio runner's build tools (scripts/sandbox): Vite, its Vue plugin and
# Vue, which the runner uses to build studio previews. The build tree links
# its copy of the runner to them.
here=$(cd "$(dirname "$0")/.." && pwd)
runner_dir="$here/scripts/sandbox"
if [[ -f $runner_dir/package-lock.json && ( ! -d $runner_dir/node_modules || $runner_dir/package-lock.json -nt $runner_dir/node_modules ) ]]; then
  echo "Installing the studio runner's build tools (scripts/sandbox)"
  (cd "$runner_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$runner_dir/node_modules"
fi

# Test-only Node packages (testing/node): recorded GitHub API answers for the
# fake GitHub and GitHub's GraphQL schema for the query check. Never part of
# the program.
here=$(cd "$(dirname "$0")/.." && pwd)
node_dir="$here/testing/node"
if [[ -f $node_dir/package-lock.json && ( ! -d $node_dir/node_modules || $node_dir/package-lock.json -nt $node_dir/node_modules ) ]]; then
  echo "Installing the test-only Node packages (testing/node)"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$node_dir/node_modules"
fi
