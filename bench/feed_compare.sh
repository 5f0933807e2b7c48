#!/usr/bin/env bash
# Parses one generated feed corpus (RSS 2.0, Atom 1.0, RSS 1.0; 60 MiB) with
# our feed reader and with rss-parser (npm, installed into bench/feeds, not
# into the product) and prints both times, peak memory (of the process, and
# above the loaded corpus that both hold) and the ratios.
#   bench/feed_compare.sh [build dir]    (default: build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
corpus=${VC_FEED_CORPUS:-/tmp/vc-feed-corpus}
[[ -d $corpus ]] || python3 "$here/bench/feeds/generate.py" "$corpus" 60
(cd "$here/bench/feeds" && [[ -d node_modules/rss-parser ]] || npm install --no-audit --no-fund >/dev/null)

ours=$(VC_FEED_CORPUS=$corpus /usr/bin/time -f '%M' "$build/bench/feed_parse_bench" \
  --benchmark_format=json 2>/tmp/vc-feed-bench.mem | python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print(b["real_time"] / 1000.0, int(b["items"]), b["parse_mib"])')
ours_mem=$(tail -1 /tmp/vc-feed-bench.mem)
theirs=$(/usr/bin/time -f '%M' node "$here/bench/feeds/rss_parser_run.js" "$corpus" 2>/tmp/vc-feed-node.mem)
theirs_mem=$(tail -1 /tmp/vc-feed-node.mem)
python3 - "$ours" "$ours_mem" "$theirs" "$theirs_mem" <<'PY'
import json, sys
ours_s, ours_items, ours_parse = sys.argv[1].split()
ours_parse = float(ours_parse)
ours_s = float(ours_s); ours_mem = int(sys.argv[2]) / 1024
theirs = json.loads(sys.argv[3]); theirs_mem = int(sys.argv[4]) / 1024
print(f"ours:       {ours_s:.3f} s, {ours_items} items, peak {ours_mem:.0f} MiB (process)")
print(f"rss-parser: {theirs['seconds']:.3f} s, {theirs['items']} items, peak {theirs_mem:.0f} MiB (process)")
print(f"memory above the loaded corpus: ours {ours_parse:.0f} MiB, rss-parser {theirs['parseMiB']:.0f} MiB")
print(f"speed ratio: {theirs['seconds'] / ours_s:.1f}x, memory ratio: {theirs_mem / ours_mem:.1f}x (process), "
      f"{theirs['parseMiB'] / max(ours_parse, 1):.1f}x (above the corpus)")
PY
