#!/usr/bin/python3
"""Generates a folder of mixed, tagged audio files for bench/library_bench.

    bench/make-bench-library.py OUT_DIR [--count 2100] [--seconds 20] [--own-covers]

One base file per format is encoded once (ffmpeg, oggenc, opusenc, wavpack: see
scripts/install-deps.sh --fixtures), then copied COUNT times in turn (MP3, FLAC, M4A, Ogg Vorbis,
Opus, WavPack, WAV) and tagged with mutagen, so the tags come from a peer rather than from the
engine under test. Every copy gets its own text fields; about half get a front cover (a
600x600 JPEG, the same picture for the tracks of one album, like a real library). With
--own-covers every copy gets a front cover of its own instead: a 200-600 KB JPEG whose bytes no
other file shares (a library of single tracks, or covers scanned at full size). MP3s alternate
between ID3v2.3 and ID3v2.4 and half carry an ID3v1 tag too, and half the M4A files keep the
movie box after the media data. The output is deterministic.
"""
import argparse
import base64
import os
import shutil
import subprocess
import sys
import tempfile

from mutagen.apev2 import APEValue, BINARY
from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TPE2, TRCK
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE
from mutagen.wavpack import WavPack

# How many large pictures of different sizes --own-covers draws on.
OWN_COVER_SIZES = 9

GENRES = ["Rock", "Jazz", "Classical", "Electronic", "Folk", "Hip-Hop", "Ambient", "Pop"]


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_bases(work, seconds):
    """Encodes one untagged base file per kind; returns {kind: path}."""
    source = os.path.join(work, "source.wav")
    run("ffmpeg", "-y", "-f", "lavfi", "-i",
        f"sine=frequency=440:sample_rate=44100:duration={seconds}",
        "-f", "lavfi", "-i", f"sine=frequency=660:sample_rate=44100:duration={seconds}",
        "-filter_complex", "amerge=inputs=2", "-c:a", "pcm_s16le", source)
    bases = {}

    def out(name):
        bases[name.split(".")[0]] = os.path.join(work, name)
        return bases[name.split(".")[0]]

    run("ffmpeg", "-y", "-i", source, "-map_metadata", "-1", "-c:a", "libmp3lame", "-q:a", "2",
        "-write_xing", "1", out("mp3.mp3"))
    run("ffmpeg", "-y", "-i", source, "-map_metadata", "-1", "-c:a", "flac", out("flac.flac"))
    run("ffmpeg", "-y", "-i", source, "-map_metadata", "-1", "-c:a", "aac", "-b:a", "192k",
        "-movflags", "+faststart", out("m4a_front.m4a"))
    run("ffmpeg", "-y", "-i", source, "-map_metadata", "-1", "-c:a", "aac", "-b:a", "192k",
        out("m4a_back.m4a"))
    run("oggenc", "-Q", "-q", "5", "-o", out("ogg.ogg"), source)
    run("opusenc", "--quiet", "--bitrate", "128", source, out("opus.opus"))
    run("wavpack", "-q", "-y", source, "-o", out("wv.wv"))
    # WAV files are big; a shorter one keeps the folder a sensible size.
    run("ffmpeg", "-y", "-i", source, "-map_metadata", "-1", "-t", str(min(seconds, 10)),
        "-c:a", "pcm_s16le", out("wav.wav"))
    cover = os.path.join(work, "cover.jpg")
    run("ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc=size=600x600:rate=1", "-frames:v", "1",
        "-q:v", "3", cover)
    with open(cover, "rb") as f:
        bases["cover"] = f.read()
    return bases


def make_large_covers(work):
    """Noisy JPEGs from 400x400 to 700x700 pixels: about 200 KB to 600 KB each."""
    covers = []
    for step in range(OWN_COVER_SIZES):
        side = 400 + step * 300 // (OWN_COVER_SIZES - 1)
        path = os.path.join(work, f"large{step}.jpg")
        run("ffmpeg", "-y", "-f", "lavfi", "-i", f"testsrc=size={side}x{side}:rate=1",
            "-vf", f"noise=alls=40:allf=t,hue=h={step * 40}", "-frames:v", "1", "-q:v", "3",
            path)
        with open(path, "rb") as f:
            covers.append(f.read())
    return covers


def with_comment(jpeg, text):
    """The JPEG with a comment segment after its start marker: other bytes, the same picture."""
    comment = text.encode("ascii")
    segment = b"\xff\xfe" + (len(comment) + 2).to_bytes(2, "big") + comment
    return jpeg[:2] + segment + jpeg[2:]


def album_cover(cover, i):
    """The album's picture: the base JPEG with the album's name in a comment segment."""
    return with_comment(cover, f"Album {i % 211}")


def own_cover(large_covers, i):
    """A picture no other file carries: one of the large JPEGs, named after the file."""
    return with_comment(large_covers[i % len(large_covers)], f"File {i:05d}")


def fields(i):
    return {
        "title": f"Title {i:05d} of the benchmark library",
        "artist": f"Artist {i % 97}",
        "album": f"Album {i % 211}",
        "albumartist": f"Album Artist {i % 53}",
        "track": f"{i % 20 + 1}/20",
        "date": str(1960 + i % 60),
        "genre": GENRES[i % len(GENRES)],
        "comment": f"Copy {i} made by make-bench-library.py",
    }


def tag_mp3(path, i, cover):
    f = fields(i)
    tags = ID3()
    tags.add(TIT2(encoding=3, text=f["title"]))
    tags.add(TPE1(encoding=3, text=f["artist"]))
    tags.add(TALB(encoding=3, text=f["album"]))
    tags.add(TPE2(encoding=3, text=f["albumartist"]))
    tags.add(TRCK(encoding=3, text=f["track"]))
    tags.add(TDRC(encoding=3, text=f["date"]))
    tags.add(TCON(encoding=3, text=f["genre"]))
    tags.add(COMM(encoding=3, lang="eng", desc="", text=f["comment"]))
    if cover:
        tags.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=cover))
    v2_version = 3 if i % 2 else 4
    v1 = 2 if (i // 2) % 2 else 0
    tags.save(path, v2_version=v2_version, v1=v1)


def front_cover_picture(cover):
    picture = Picture()
    picture.type = 3
    picture.mime = "image/jpeg"
    picture.data = cover
    return picture


def tag_flac(path, i, cover):
    audio = FLAC(path)
    for key, value in fields(i).items():
        audio[key if key != "track" else "tracknumber"] = value
    if cover:
        audio.add_picture(front_cover_picture(cover))
    audio.save()


def tag_mp4(path, i, cover):
    f = fields(i)
    audio = MP4(path)
    audio["\xa9nam"] = f["title"]
    audio["\xa9ART"] = f["artist"]
    audio["\xa9alb"] = f["album"]
    audio["aART"] = f["albumartist"]
    audio["trkn"] = [(i % 20 + 1, 20)]
    audio["\xa9day"] = f["date"]
    audio["\xa9gen"] = f["genre"]
    audio["\xa9cmt"] = f["comment"]
    if cover:
        audio["covr"] = [MP4Cover(cover, imageformat=MP4Cover.FORMAT_JPEG)]
    audio.save()


def tag_ogg(kind):
    def tag(path, i, cover):
        audio = kind(path)
        for key, value in fields(i).items():
            audio[key if key != "track" else "tracknumber"] = value
        if cover:
            block = front_cover_picture(cover).write()
            audio["metadata_block_picture"] = [base64.b64encode(block).decode("ascii")]
        audio.save()
    return tag


def tag_wavpack(path, i, cover):
    audio = WavPack(path)
    audio.add_tags()
    for key, value in fields(i).items():
        audio[key.capitalize() if key != "albumartist" else "Album Artist"] = value
    if cover:
        audio["Cover Art (Front)"] = APEValue(b"cover.jpg\x00" + cover, BINARY)
    audio.save()


def tag_wav(path, i, cover):
    audio = WAVE(path)
    audio.add_tags()
    tag_frames = fields(i)
    audio.tags.add(TIT2(encoding=3, text=tag_frames["title"]))
    audio.tags.add(TPE1(encoding=3, text=tag_frames["artist"]))
    audio.tags.add(TALB(encoding=3, text=tag_frames["album"]))
    audio.tags.add(TRCK(encoding=3, text=tag_frames["track"]))
    if cover:
        audio.tags.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=cover))
    audio.save()


KINDS = [
    ("mp3", "mp3", tag_mp3),
    ("flac", "flac", tag_flac),
    ("m4a", "m4a", tag_mp4),
    ("ogg", "ogg", tag_ogg(OggVorbis)),
    ("opus", "opus", tag_ogg(OggOpus)),
    ("wv", "wv", tag_wavpack),
    ("wav", "wav", tag_wav),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=2100)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--own-covers", action="store_true",
                        help="every file gets a 200-600 KB cover of its own")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        bases = make_bases(work, args.seconds)
        large_covers = make_large_covers(work) if args.own_covers else []
        for i in range(args.count):
            base_key, ext, tag = KINDS[i % len(KINDS)]
            if base_key == "m4a":
                base_key = "m4a_front" if (i // len(KINDS)) % 2 else "m4a_back"
            path = os.path.join(args.out, f"{i:05d}.{ext}")
            shutil.copyfile(bases[base_key], path)
            if args.own_covers:
                cover = own_cover(large_covers, i)
            elif (i // len(KINDS)) % 2 == 0:
                cover = album_cover(bases["cover"], i)
            else:
                cover = None
            tag(path, i, cover)
    print(f"{args.count} files in {args.out}")


if __name__ == "__main__":
    sys.exit(main())
