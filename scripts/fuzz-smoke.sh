#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for a fixed number of
# inputs over its corpus seeded from tests/fixtures: a short check, on every run of the tests,
# that no parser crashes, hangs or trips a sanitizer on mutated input. Long campaigns: README,
# "Fuzzing".
#   scripts/fuzz-smoke.sh            # VELORA_FUZZ_RUNS inputs per target (default 3000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${VELORA_FUZZ_RUNS:-3000}
build=build-fuzz-smoke

targets=()
for source in fuzz/*_fuzz.cpp fuzz/app/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

# -O1, as the sanitizers recommend: a short run needs no more, and it compiles much faster.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVELORA_FUZZ=ON \
  -DVELORA_BUILD_TESTS=OFF -DVELORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
  >/dev/null
cmake --build "$build" --target "${targets[@]}"
rm -rf "$build/corpus"
fuzz/seed-corpora.sh "$build" >/dev/null

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  mkdir -p "$build/corpus/$name"
  # New inputs go to a scratch folder, so every run starts from the same seeds.
  dict=()
  for d in "fuzz/$name.dict" "fuzz/app/$name.dict"; do
    [[ -f $d ]] && dict=("-dict=$d")
  done
  scratch=$(mktemp -d)
  echo "fuzz smoke: $target ($runs inputs)"
  if ! "$build/bin/$target" -runs="$runs" -seed=1 -rss_limit_mb=2048 -timeout=10 \
       -max_len=65536 -print_final_stats=0 -artifact_prefix="$build/artifacts/$name-" "${dict[@]}" \
       "$scratch" "$build/corpus/$name" >"$build/$name.log" 2>&1; then
    tail -n 60 "$build/$name.log"
    echo "fuzz smoke: $target failed; the input is in $build/artifacts/" >&2
    rm -rf "$scratch"
    exit 1
  fi
  rm -rf "$scratch"
done
echo "fuzz smoke: ${#targets[@]} targets passed"
