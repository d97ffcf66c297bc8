#!/usr/bin/env bash
# Installs what is missing, builds the program (Release, in build-run) and starts it:
#   scripts/run.sh [--add] [FOLDER-OR-FILE...]
# The paths open in the main window; without any, the start-up folder opens (by default the
# folders open when the program last quit). While velora runs, another scripts/run.sh (or
# build-run/bin/velora) hands its paths to it; --add adds them to the list.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORA_BUILD_TESTS=OFF \
  -DVELORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-run --target velora
exec build-run/bin/velora "$@"
