#!/usr/bin/env bash
# The long sweep of writes killed part-way: the kill test of the test build
# (tests/bridge/killed_write_test.cpp) at every kill point instead of a spread, on files of
# SECONDS seconds of every format that the encoders here make (the fixtures stand in for the
# others: DSF), with a large cover of COVER_BYTES bytes. Each kill is checked as in CI: audio
# unchanged, the engine and TagLib read all old or all new tags, no temporary folder left after
# the next write.
#
#   bench/kill-sweep.sh [BUILD_DIR] [SECONDS] [COVER_BYTES] [GTEST_FILTER]
#
# Defaults: build (the sanitizer build of scripts/test.sh), 120 seconds, 2 MiB, every case.
# Takes long (every point of every case, each a process of its own): narrow it with a filter
# such as '*aiff*'.
set -euo pipefail

build=${1:-build}
seconds=${2:-120}
cover_bytes=${3:-2097152}
filter=${4:-*}
tests="$build/bin/velora_engine_tests"
if [[ ! -x "$tests" ]]; then
    echo "no test program at $tests: build the tests first (scripts/test.sh)" >&2
    exit 2
fi

media=$(mktemp -d)
trap 'rm -rf "$media"' EXIT

quiet() { "$@" >/dev/null 2>&1; }

quiet ffmpeg -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
    -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=$seconds" \
    -filter_complex amerge=inputs=2 -c:a pcm_s16le "$media/song.wav"
quiet ffmpeg -y -i "$media/song.wav" -c:a pcm_s16be "$media/song.aiff"
quiet ffmpeg -y -i "$media/song.wav" -c:a libmp3lame -q:a 2 "$media/song.mp3"
quiet ffmpeg -y -i "$media/song.wav" -c:a flac "$media/song.flac"
quiet ffmpeg -y -i "$media/song.wav" -c:a aac -b:a 192k "$media/song.m4a"
quiet oggenc -q 5 -o "$media/song.ogg" "$media/song.wav"
quiet opusenc "$media/song.wav" "$media/song.opus"
quiet wavpack -q -y "$media/song.wav" -o "$media/song.wv"
if command -v mpcenc >/dev/null; then
    quiet mpcenc --overwrite "$media/song.wav" "$media/song.mpc" || true
fi
echo "media in $media:"
ls -l "$media"

start=$(date +%s)
VELORA_KILL_EVERY_POINT=1 VELORA_KILL_LARGE_COVER="$cover_bytes" VELORA_KILL_MEDIA_DIR="$media" \
    ASAN_OPTIONS=detect_leaks=1 \
    "$tests" --gtest_filter="EveryFormat/KilledWrite.*$filter" --gtest_brief=1
echo "sweep took $(( $(date +%s) - start )) s"
