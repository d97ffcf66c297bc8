#!/usr/bin/env python3
"""Writes the engine's hand-made fuzz seeds of this folder: <target>/<name>, copied into each
target's corpus by fuzz/seed-corpora.sh beside the seeds cut from tests/fixtures.

They hold what other programs write and the test fixtures lack: ID3v2 frames the engine keeps
as found (encrypted, compressed data that does not inflate), an ID3v2.4 tag unsynchronised at
tag level only, an ID3v2.3 date, and QuickTime-style "meta" boxes. Rerun after changing it; the
output is byte-identical every time.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    with open(os.path.join(HERE, target, name), "wb") as f:
        f.write(data)


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def tag(version, flags, body, padding=16):
    body += b"\0" * padding
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body


def frame23(fid, data, status=0, fmt=0):
    return fid + struct.pack(">I", len(data)) + bytes([status, fmt]) + data


def frame24(fid, data, status=0, fmt=0):
    return fid + syncsafe(len(data)) + bytes([status, fmt]) + data


def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def latin(text):
    return b"\0" + text + b"\0"


OPAQUE = b"\x9c\x11not for us\xff\xe0\x00\x7f"
ENCR = b"http://example.org/enc\0\x81k"
GRID = b"http://example.org/group\0\x90"
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"

# ID3v2.3: an encrypted comment, a compressed frame that does not inflate, one that does.
write("id3v2", "kept-frames-v23.id3", tag(3, 0,
      frame23(b"TALB", latin(b"Album")) + frame23(b"ENCR", ENCR) +
      frame23(b"COMM", b"\x81" + OPAQUE, 0x20, 0x40) +
      frame23(b"TXXX", struct.pack(">I", 64) + OPAQUE, 0, 0x80) +
      frame23(b"TIT2", struct.pack(">I", 7) + zlib.compress(latin(b"Title")), 0, 0x80) +
      frame23(b"TPE1", b"\x81\x90" + OPAQUE, 0, 0x60)))

# ID3v2.4: grouped and encrypted, compressed without inflating, encrypted and unsynchronised
# (no form in ID3v2.3), encrypted with a data length indicator alone.
write("id3v2", "kept-frames-v24.id3", tag(4, 0,
      frame24(b"TALB", b"\x03Album\0") + frame24(b"ENCR", ENCR) + frame24(b"GRID", GRID) +
      frame24(b"TPE1", b"\x90\x81" + OPAQUE, 0x10, 0x44) +
      frame24(b"APIC", syncsafe(64) + OPAQUE, 0, 0x09) +
      frame24(b"TPE2", b"\x81" + unsync(OPAQUE), 0, 0x06) +
      frame24(b"TCOM", b"\x81" + syncsafe(40) + OPAQUE, 0, 0x05)))

# ID3v2.4 unsynchronised at tag level only: every frame's data, one frame with its own flag too.
picture = b"\0image/jpeg\0\x03\0" + JPEG
artist = b"\x01\xff\xfeB\0j\0\xf6\0r\0k\0"
write("id3v2", "tag-unsynchronised-v24.id3", tag(4, 0x80,
      frame24(b"TPE1", unsync(artist)) + frame24(b"APIC", unsync(picture)) +
      frame24(b"PRIV", unsync(b"owner\0\xff\x00\xff\xe1"), 0, 0x02) +
      frame24(b"TXXX", b"\x81" + unsync(OPAQUE), 0, 0x04)))

# ID3v2.3 year, day and time, for the ID3v2.4 TDRC they make.
write("id3v2", "date-v23.id3", tag(3, 0,
      frame23(b"TYER", latin(b"2011")) + frame23(b"TDAT", latin(b"0605")) +
      frame23(b"TIME", latin(b"0708")) + frame23(b"TIT2", latin(b"Title"))))


def box(kind, payload):
    return struct.pack(">I", len(payload) + 8) + kind + payload


def full_box(kind, payload):
    return box(kind, b"\0\0\0\0" + payload)


def hdlr(handler):
    return box(b"hdlr", b"\0" * 8 + handler + b"appl" + b"\0" * 9)


def text_item(kind, text):
    return box(kind, box(b"data", struct.pack(">II", 1, 0) + text))


def movie(udta):
    """ftyp, moov (mvhd, one AAC track of ten 100-byte samples in one chunk, udta), mdat."""
    ftyp = box(b"ftyp", b"M4A \0\0\0\0isomM4A ")
    mvhd = full_box(b"mvhd", struct.pack(">IIII", 0, 0, 1000, 5000) + b"\0" * 80)
    mdhd = full_box(b"mdhd", struct.pack(">IIIIHH", 0, 0, 44100, 10240, 0, 0))
    esds = full_box(b"esds", bytes([3, 25, 0, 1, 0, 4, 17, 0x40, 0x15, 0, 0, 0]) +
                    struct.pack(">II", 128000, 128000) + bytes([5, 2, 0x12, 0x10, 6, 1, 2]))
    mp4a = box(b"mp4a", b"\0" * 6 + struct.pack(">HHHIHHHHHH", 1, 0, 0, 0, 2, 16, 0, 0, 44100, 0) +
               esds)
    stsd = full_box(b"stsd", struct.pack(">I", 1) + mp4a)
    stts = full_box(b"stts", struct.pack(">III", 1, 10, 1024))
    stsz = full_box(b"stsz", struct.pack(">II", 100, 10))
    stsc = full_box(b"stsc", struct.pack(">IIII", 1, 1, 10, 1))
    head = ftyp + box(b"mdat", b"\0" * 1000)
    stco = full_box(b"stco", struct.pack(">II", 1, len(ftyp) + 8))
    sound = full_box(b"hdlr", b"\0" * 4 + b"soun" + b"\0" * 13)
    trak = box(b"trak", box(b"mdia", mdhd + sound + box(b"minf", box(b"stbl",
               stsd + stts + stsz + stsc + stco))))
    return head + box(b"moov", mvhd + trak + box(b"udta", udta))


items = (text_item(b"\xa9nam", b"QuickTime Title") + text_item(b"\xa9ART", b"Artist") +
         box(b"trkn", box(b"data", struct.pack(">IIHHHH", 0, 0, 0, 3, 12, 0))))
write("mp4", "quicktime-meta-mdir.m4a", movie(box(b"meta", hdlr(b"mdir") + box(b"ilst", items))))
write("mp4", "quicktime-meta-no-handler.m4a", movie(box(b"meta", box(b"ilst", items))))
write("mp4", "quicktime-meta-keys-then-mp4.m4a",
      movie(box(b"meta", hdlr(b"mdta") + box(b"ilst", items)) +
            full_box(b"meta", hdlr(b"mdir") + box(b"ilst", text_item(b"\xa9nam", b"MP4")))))
