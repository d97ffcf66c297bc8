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

# Chunk files, DSF and MP4: whole fixtures (the largest are cut to the suggested -max_len).
mkdir -p "$corpus/riff_chunk" "$corpus/dsf" "$corpus/mp4"
for f in "$fixtures"/*.wav "$fixtures"/*.aiff "$fixtures"/*.aifc "$fixtures"/damaged/*riff* \
         "$fixtures"/damaged/*wav* "$fixtures"/damaged/*aif*; do
    [ -f "$f" ] && head -c 32768 "$f" > "$corpus/riff_chunk/$(basename "$f")"
done
seed dsf "$fixtures"/*.dsf "$fixtures"/damaged/*dsf*
for f in "$fixtures"/*.m4a "$fixtures"/*.m4b "$fixtures"/*.m4v "$fixtures"/damaged/*mp4*; do
    [ -f "$f" ] && head -c 131072 "$f" > "$corpus/mp4/$(basename "$f")"
done

# Vorbis comments: the comment packets of the Ogg fixtures (after their magic), the VORBIS_COMMENT
# and PICTURE block bodies of the FLAC fixtures, and the decoded picture entries; FLAC and Ogg
# files whole.
mkdir -p "$corpus/vorbis_comment" "$corpus/flac_metadata" "$corpus/ogg"
python3 - "$corpus/vorbis_comment" "$fixtures"/*.ogg "$fixtures"/*.opus "$fixtures"/*.flac <<'PY'
import base64, os, sys
out = sys.argv[1]
def save(name, data):
    open(os.path.join(out, name), 'wb').write(data)
def ogg_packets(data):  # the packets of the first logical stream, in order
    packets, current, pos, serial = [], b'', 0, None
    while pos + 27 <= len(data) and data[pos:pos + 4] == b'OggS':
        count = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + count]
        body = pos + 27 + count
        if serial is None:
            serial = data[pos + 14:pos + 18]
        if data[pos + 14:pos + 18] == serial:
            for n in lacing:
                current += data[body:body + n]; body += n
                if n < 255:
                    packets.append(current); current = b''
        pos = pos + 27 + count + sum(lacing)
    return packets
for path in sys.argv[2:]:
    data, base = open(path, 'rb').read(), os.path.basename(path)
    pictures = []
    if data[:4] == b'OggS':
        packets = ogg_packets(data)
        if len(packets) < 2:
            continue
        comment = packets[1][8 if packets[1][:8] == b'OpusTags' else 7:]
        save(base + '.comment', comment)
        vendor = int.from_bytes(comment[:4], 'little'); pos = 4 + vendor
        count = int.from_bytes(comment[pos:pos + 4], 'little'); pos += 4
        for _ in range(count):
            n = int.from_bytes(comment[pos:pos + 4], 'little'); entry = comment[pos + 4:pos + 4 + n]
            pos += 4 + n
            if entry.upper().startswith(b'METADATA_BLOCK_PICTURE='):
                pictures.append(base64.b64decode(entry.split(b'=', 1)[1]))
    else:
        pos = data.find(b'fLaC') + 4
        while 4 <= pos + 4 <= len(data):
            kind, size = data[pos] & 0x7F, int.from_bytes(data[pos + 1:pos + 4], 'big')
            body = data[pos + 4:pos + 4 + size]
            if kind == 4:
                save(base + '.comment', body)
            elif kind == 6:
                pictures.append(body)
            if data[pos] & 0x80:
                break
            pos += 4 + size
    for i, picture in enumerate(pictures):
        save('%s.picture%d' % (base, i), picture)
PY
seed vorbis_comment "$fixtures"/damaged/*vorbis_comment*
seed flac_metadata "$fixtures"/*.flac "$fixtures"/damaged/*flac*
seed ogg "$fixtures"/*.ogg "$fixtures"/*.opus "$fixtures"/damaged/*ogg*

# Hand-made engine seeds of what other programs write and the fixtures lack (written by
# fuzz/corpus/make-seeds.py).
for d in "$root"/fuzz/corpus/*/; do
    mkdir -p "$corpus/$(basename "$d")"
    cp "$d"* "$corpus/$(basename "$d")/"
done

# The application's parsers: seeds kept in fuzz/app/corpus/<target>/ (cases of the unit tests
# and every input a fuzzer found a fault with).
for d in "$root"/fuzz/app/corpus/*/; do
    mkdir -p "$corpus/$(basename "$d")"
    cp "$d"* "$corpus/$(basename "$d")/"
done

for d in "$corpus"/*; do
    echo "$(basename "$d"): $(ls "$d" | wc -l) inputs"
done
