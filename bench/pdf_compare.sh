#!/usr/bin/env bash
# Page-text extraction beside pdftotext on a 300-page text PDF
# (bench/pdf_corpus.pl, its streams compressed by qpdf): extract_pdf_pages
# through vc-invoke (the whole call: read, parse, every page's text, JSON
# reply) against `pdftotext <file> -`. Each is run once to warm up, then
# five times; the median wall times and their ratio are printed (goal: at
# most 1.0x pdftotext).
#
#   bench/pdf_compare.sh [<build dir>]      default: build/release
# Needs qpdf and poppler-utils (scripts/install-deps.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
invoke=$build/app/vc-invoke
[[ -x $invoke ]] || { echo "vc-invoke not found in $build (build the tests first)" >&2; exit 1; }
for tool in qpdf pdftotext; do command -v $tool >/dev/null || { echo "$tool not installed" >&2; exit 1; }; done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
perl "$here/bench/pdf_corpus.pl" "$out/plain.pdf" 300
qpdf --compress-streams=y --object-streams=generate "$out/plain.pdf" "$out/book.pdf"

median() {
  "$@" >/dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e" -o "$out/t" "$@" >/dev/null 2>&1 || true
    cat "$out/t"
  done | sort -n | sed -n 3p
}
ours=$(median "$invoke" extract_pdf_pages "{\"path\":\"$out/book.pdf\"}")
theirs=$(median pdftotext -q "$out/book.pdf" -)
pages=$("$invoke" extract_pdf_pages "{\"path\":\"$out/book.pdf\"}" | grep -o '"pageNumber"' | wc -l)
printf 'book.pdf (%s bytes, %s pages; %s cores, load %s)\n' "$(stat -c %s "$out/book.pdf")" "$pages" "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'extract_pdf_pages %6.3f s  pdftotext %6.3f s  ratio %.2fx\n' "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
