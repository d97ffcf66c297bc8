#!/bin/sh
# Seeds the fuzz corpora from the test fixtures: build-fuzz/corpus/<target>/ (not committed).
# Usage: fuzz/seed-corpora.sh [build directory]   (default: build-fuzz next to this folder)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$root/tests/fixtures"
corpus="${1:-$root/build-fuzz}/corpus"

seed() {  # seed <target> <file>...
    target=$1; shift
    mkdir -p "$corpus/$target"
    for f in "$@"; do
        [ -f "$f" ] && cp "$f" "$corpus/$target/"
    done
    return 0
}

# A leading ID3v2 tag: its header gives its size (syncsafe), so the tag alone is cut out.
id3v2_head() {  # id3v2_head <file> <out>
    python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
if data[:3] == b'ID3' and len(data) >= 10:
    b = data[6:10]
    size = (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]
    footer = 10 if data[5] & 0x10 else 0
    open(sys.argv[2], 'wb').write(data[:10 + size + footer])
PY
}

# The last bytes of a file, where ID3v1, Lyrics3v2 and APE tags stand.
tail_bytes() {  # tail_bytes <file> <count> <out>
    tail -c "$2" "$1" > "$3"
}

mkdir -p "$corpus/id3v2"
for f in "$fixtures"/*.mp3 "$fixtures"/*.flac "$fixtures"/damaged/*id3v2*; do
    [ -f "$f" ] && id3v2_head "$f" "$corpus/id3v2/$(basename "$f").id3"
done

mkdir -p "$corpus/id3v1" "$corpus/ape_tag"
for f in "$fixtures"/*.mp3 "$fixtures"/*.mpc "$fixtures"/*.wv "$fixtures"/*.ape "$fixtures"/*.flac; do
    [ -f "$f" ] || continue
    tail_bytes "$f" 512 "$corpus/id3v1/$(basename "$f").tail"
    tail_bytes "$f" 4096 "$corpus/ape_tag/$(basename "$f").tail"
done
seed id3v1 "$fixtures"/damaged/*id3v1* "$fixtures"/damaged/*lyrics3*
seed ape_tag "$fixtures"/damaged/*ape*

# MPEG audio: the first 4 KiB (the frame and its Xing/VBRI/LAME headers) of each MPEG file.
mkdir -p "$corpus/mpeg_header"
for f in "$fixtures"/*.mp3 "$fixtures"/*.mp2; do
    [ -f "$f" ] && head -c 4096 "$f" > "$corpus/mpeg_header/$(basename "$f").head"
done
seed mpeg_header "$fixtures"/damaged/*mpeg*

seed image_size "$fixtures"/*.jpg "$fixtures"/*.png "$fixtures"/damaged/*image*

for d in "$corpus"/*; do
    echo "$(basename "$d"): $(ls "$d" | wc -l) inputs"
done
