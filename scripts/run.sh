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
find tests/fixtures -maxdepth 1 -type f ! -name '*.sh' ! -name '*.md' | sort | while read -r f; do
  build/bin/velora-tagtool read "$f"
done
