#!/usr/bin/env bash
# RuleDetector.detect over 1 MB and 10 MB of Japanese business text, beside the same fourteen
# patterns on node's V8 over the same text. One line: our MB/s, V8's MB/s and the ratio at 10 MB,
# then the 1 MB figures, our growth from 1 MB to 10 MB and the adversarial 1 MB (lenient rule on).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
read -r ours1 ours10 count1 count10 oursBad sizeRatio < <("$1/bench/bench_rule_detector" "$work")
read -r peer1 peer10 peerCount1 peerCount10 peerBad < <(node --max-old-space-size=4096 "$here/peer.js" "$work")
if [ "$count1" != "$peerCount1" ] || [ "$count10" != "$peerCount10" ]; then
  echo "rule_detector: FAILED (matches differ: ours $count1/$count10, V8 $peerCount1/$peerCount10)"
  exit 1
fi
awk -v o1="$ours1" -v o10="$ours10" -v p1="$peer1" -v p10="$peer10" -v ob="$oursBad" -v pb="$peerBad" -v r="$sizeRatio" 'BEGIN {
  printf "rule_detector: ours %.1f MB/s, node V8 %.1f MB/s, ratio %.2fx at 10 MB (1 MB: %.1f vs %.1f MB/s, %.2fx; %.1fx the text takes %.1fx the time; adversarial 1 MB: %.1f vs %.1f MB/s)\n",
         o10, p10, o10 / p10, o1, p1, o1 / p1, r, r * o1 / o10, ob, pb }'
