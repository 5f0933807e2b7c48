#!/usr/bin/env bash
# Prepares the benchmark corpus: part of Debian's Linux 6.1 source tree
# (kernel/, fs/ and the top-level files by default), unpacked and made a git
# work tree (so its .gitignore files apply), plus ripgrep and repomix as the
# comparison tools. Prints the corpus path on its last line.
#
#   bench/corpus.sh [<dest dir>]     default: $VC_BENCH_CORPUS or /var/tmp/vc-bench
#   VC_BENCH_PARTS="kernel fs mm"    top-level folders to unpack ("all": the whole tree)
#
# The source package is fetched with `apt-get download` (no install) and
# deleted once the folders are out. Only the benchmarks use this; no test
# depends on it.
set -euo pipefail

dest=${1:-${VC_BENCH_CORPUS:-/var/tmp/vc-bench}}
parts=${VC_BENCH_PARTS:-kernel fs}
mkdir -p "$dest"

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
need=()
command -v rg >/dev/null 2>&1 || need+=(ripgrep)
command -v xz >/dev/null 2>&1 || need+=(xz-utils)
command -v /usr/bin/time >/dev/null 2>&1 || need+=(time)
command -v bc >/dev/null 2>&1 || need+=(bc)
if [[ ${#need[@]} -gt 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

tree="$dest/linux"
missing=()
if [[ $parts != all ]]; then
  for p in $parts; do [[ -d $tree/$p ]] || missing+=("$p"); done
fi
if [[ ! -d $tree/.git || ${#missing[@]} -gt 0 || ($parts == all && ! -d $tree/mm) ]]; then
  rm -rf "$tree" "$dest/linux-source-6.1"
  dl=$(mktemp -d "$dest/dl.XXXXXX")
  (cd "$dl" && apt-get download -q linux-source-6.1 >/dev/null)
  # The top-level files the analyser reads (ignore rules, README, build
  # marker) and the chosen folders; xz has to read the whole archive anyway.
  members=()
  if [[ $parts != all ]]; then
    for f in .gitignore README COPYING Makefile $parts; do members+=("linux-source-6.1/$f"); done
  fi
  dpkg-deb --fsys-tarfile "$dl"/linux-source-6.1_*.deb |
    tar -xO --wildcards './usr/src/linux-source-6.1*.tar.xz' | xz -dc -T2 |
    tar -C "$dest" -x "${members[@]}"
  rm -rf "$dl"
  mv "$dest/linux-source-6.1" "$tree"
  git -C "$tree" init -q
  # Only the work tree matters (ignore files apply inside one); no commit needed.
fi
# Debian's packaging appends "/*" and "!/debian/" to the top .gitignore
# (its own repository holds only debian/); cut that block off so the
# upstream rules are what applies.
n=$(grep -n '^# Debian packaging' "$tree/.gitignore" | cut -d: -f1 || true)
if [[ -n $n ]]; then
  head -n $((n - 2)) "$tree/.gitignore" >"$tree/.gitignore.upstream"
  mv "$tree/.gitignore.upstream" "$tree/.gitignore"
fi

# repomix, for the side-by-side packing comparison (npm registry).
tools="$dest/node-tools"
if [[ ! -x $tools/node_modules/.bin/repomix ]] && command -v npm >/dev/null 2>&1; then
  mkdir -p "$tools"
  (cd "$tools" && npm init -y >/dev/null 2>&1 && npm install --no-audit --no-fund repomix >/dev/null 2>&1) ||
    echo "repomix could not be installed; the comparison will be skipped" >&2
fi

echo "$tree"
