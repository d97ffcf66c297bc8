#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test,
# then a short fixed run of every fuzz target (scripts/fuzz-smoke.sh), then checks that the
# sources built with precompiled headers compile without them too (scripts/check-includes.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Sized for a small CI machine: -O1 with line tables (-g1) keeps the sanitizers' reports exact to
# the line and compiles in about 60% of the time of -O2 -g; the test and benchmark programs' own
# code at -O0; the common Qt and GoogleTest headers precompiled.
ci_flags="-O1 -g1 -DNDEBUG"
cmake -S . -B build -G Ninja -DVELORA_SANITIZE=ON -DVELORA_BUILD_TESTS=ON -DVELORA_PCH=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$ci_flags" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$ci_flags" -DVELORA_TEST_PROGRAM_OPTIONS=-O0 >/dev/null
cmake --build build
# Every test lists folders in reverse order of their names (tests/support/reverse_listing.c), so
# a test that depends on the order a folder lists its files in fails here on every machine.
unset VELORA_LISTING_ORDER
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
scripts/fuzz-smoke.sh
# The default configuration has no precompiled headers: a source that forgot an include that they
# hold breaks a newcomer's build.
scripts/check-includes.sh build build-fuzz-smoke
