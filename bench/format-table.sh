#!/usr/bin/env bash
# Runs bench/library_bench once per format of a benchmark folder and prints a Markdown table of
# the Velora / TagLib ratios (read, write, first write), then the whole folder's.
#
#   bench/format-table.sh FOLDER [BENCH_BINARY] [--benchmark_... options]
#
# BENCH_BINARY defaults to build-bench/bin/library_bench. Each run compares the two libraries
# within itself, so the ratios hold on a machine shared with other work; the rates do not.
set -euo pipefail

folder=${1:?usage: bench/format-table.sh FOLDER [BENCH_BINARY] [--benchmark_... options]}
shift
bench=build-bench/bin/library_bench
if [[ $# -gt 0 && $1 != --* ]]; then
  bench=$1
  shift
fi

# The ratios of one run: "read write first" from the summary lines.
ratios() {
  "$bench" "$folder" "$@" 2>/dev/null |
    awk '/^read / {r=$NF} /^write / {w=$NF} /^first write / {f=$NF} END {print r, w, f}'
}

echo "| format | read | write | first write |"
echo "|---|---|---|---|"
for ext in mp3 flac m4a ogg opus wv wav; do
  read -r r w f < <(ratios --only "$ext" "$@")
  echo "| $ext | $r | $w | $f |"
done
read -r r w f < <(ratios "$@")
echo "| all | $r | $w | $f |"
