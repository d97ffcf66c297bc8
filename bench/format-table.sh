#!/usr/bin/env bash
# Runs bench/library_bench per format of a benchmark folder and prints a Markdown table of the
# Velora / TagLib ratios (read, write, first write), then the whole folder's.
#
#   bench/format-table.sh FOLDER [BENCH_BINARY] [--runs N] [--benchmark_... options]
#
# BENCH_BINARY defaults to build-bench/bin/library_bench. With --runs N (default 1) every line
# is run N times and each library's best rate of the N runs enters the ratio, so that a run
# slowed by other work on the machine counts for neither side. The ratios hold on a machine
# shared with other work; the rates do not.
set -euo pipefail

folder=${1:?usage: bench/format-table.sh FOLDER [BENCH_BINARY] [--runs N] [--benchmark_... options]}
shift
bench=build-bench/bin/library_bench
if [[ $# -gt 0 && $1 != --* ]]; then
  bench=$1
  shift
fi
runs=1
if [[ $# -gt 1 && $1 == --runs ]]; then
  runs=$2
  shift 2
fi

# The summary lines of one run: "operation velora_rate taglib_rate" for read, write and first
# write.
rates() {
  "$bench" "$folder" "$@" 2>/dev/null |
    awk '/^(read|write|first write) +Velora/ {
           op = ($1 == "first") ? "first" : $1
           v = ""; t = ""
           for (i = 1; i <= NF; ++i) {
             if ($i == "Velora" && v == "") v = $(i + 1)
             if ($i == "TagLib" && t == "") t = $(i + 1)
           }
           print op, v, t
         }'
}

# "read write first": each ratio from the best rate of each library over the runs.
best_ratios() {
  for ((run = 0; run < runs; ++run)); do rates "$@"; done |
    awk '{ if ($2 > v[$1]) v[$1] = $2; if ($3 > t[$1]) t[$1] = $3 }
         END {
           n = split("read write first", ops, " ")
           line = ""
           for (i = 1; i <= n; ++i) {
             o = ops[i]
             r = (t[o] > 0) ? sprintf("%.2f", v[o] / t[o]) : "-"
             line = line (i > 1 ? " " : "") r
           }
           print line
         }'
}

echo "| format | read | write | first write |"
echo "|---|---|---|---|"
for ext in mp3 flac m4a ogg opus wv wav; do
  read -r r w f < <(best_ratios --only "$ext" "$@")
  echo "| $ext | $r | $w | $f |"
done
read -r r w f < <(best_ratios "$@")
echo "| all | $r | $w | $f |"
