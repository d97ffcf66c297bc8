// Tag blocks built byte by byte, as other programs append them to audio files: APEv2 tags,
// ID3v1.1 tags and Lyrics3v2 blocks.
#pragma once

#include <QByteArray>
#include <QList>

namespace vltestblocks {

inline QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

struct ApeItem {
    QByteArray key;
    QByteArray value;
    bool binary = false;
};

// An APEv2 tag with header and footer.
inline QByteArray apeTag(const QList<ApeItem>& items) {
    QByteArray body;
    for (const ApeItem& item : items)
        body += le32(quint32(item.value.size())) + le32(item.binary ? 2u : 0u) + item.key + '\0' +
                item.value;
    const quint32 size = quint32(body.size() + 32);
    const auto block = [&](quint32 flags) {
        return QByteArray("APETAGEX") + le32(2000) + le32(size) + le32(quint32(items.size())) +
               le32(flags) + QByteArray(8, '\0');
    };
    return block(0xA0000000u) + body + block(0x80000000u);
}

// An ID3v1.1 tag: title, artist, album, track, genre.
inline QByteArray id3v1Tag(const QByteArray& title, const QByteArray& artist,
                           const QByteArray& album, char track, char genre) {
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(33, artist.size(), artist);
    tag.replace(63, album.size(), album);
    tag[126] = track;
    tag[127] = genre;
    return tag;
}

// The album of an ID3v1 tag, without its padding.
inline QByteArray id3v1Album(const QByteArray& tag) {
    QByteArray album = tag.mid(63, 30);
    return album.left(album.indexOf('\0') < 0 ? album.size() : album.indexOf('\0'));
}

// A Lyrics3v2 block with one lyrics field.
inline QByteArray lyrics3v2Block(const QByteArray& lyrics) {
    const QByteArray field =
        "LYR" + QByteArray::number(lyrics.size()).rightJustified(5, '0') + lyrics;
    const QByteArray body = "LYRICSBEGIN" + field;
    return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

}  // namespace vltestblocks
