#!/usr/bin/env bash
# Builds everything and starts the program. Until the desktop application exists this
# reads every sample file under tests/fixtures with the engine's test driver and prints its tags.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [[ -x build/bin/velora ]]; then
  exec build/bin/velora "$@"
fi
mapfile -t samples < <(find tests/fixtures -maxdepth 1 -type f ! -name '*.sh' ! -name '*.md' | sort)
# The driver's status says whether every file read cleanly; some samples are damaged on purpose.
build/bin/velora-tagtool read "${samples[@]}" || true
