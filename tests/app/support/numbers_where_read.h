// Where mutagen and TagLib find the track and disc numbers and totals of a file: every field
// that names them, the total fields beside the number included, so that a total left behind
// shows beside the new one.
#pragma once

#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "support/mutagen_script.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#endif

namespace vltestnumbers {

// A line per file of sorted "name=values": an ID3v2 tag's TRCK, TPOS and every TXXX frame (and
// an MP3 file's tag version); an MP4 file's "trkn" and "disk" as "N/M" and its freeform items
// whose names hold "total"; every Vorbis comment or APE item whose name holds "track", "disc" or
// "total", lower-cased.
inline constexpr char kMutagenNumbersWhereRead[] = R"(
import sys, mutagen
from mutagen.id3 import ID3
from mutagen.mp4 import MP4Tags
for path in sys.argv[1:]:
    tags = mutagen.File(path).tags
    seen = []
    if isinstance(tags, ID3):
        for frame in tags.values():
            if frame.FrameID in ('TRCK', 'TPOS'):
                seen.append('%s=%s' % (frame.FrameID, '|'.join(frame.text)))
            elif frame.FrameID == 'TXXX':
                seen.append('TXXX:%s=%s' % (frame.desc, '|'.join(frame.text)))
        if path.endswith('.mp3'):
            seen.append('v2.%d' % tags.version[1])
    elif isinstance(tags, MP4Tags):
        for key, values in tags.items():
            if key in ('trkn', 'disk'):
                seen.append('%s=%s' % (key, '|'.join('%d/%d' % pair for pair in values)))
            elif key.startswith('----') and 'total' in key.lower():
                seen.append('%s=%s' % (key.split(':')[-1],
                                       '|'.join(bytes(v).decode('utf-8') for v in values)))
    else:
        for key, values in tags.items():
            name = key.lower()
            if any(word in name for word in ('track', 'disc', 'total')):
                seen.append('%s=%s' % (name, '|'.join(str(v) for v in values)))
    print(' '.join(sorted(seen)))
)";

// The file's line of kMutagenNumbersWhereRead.
inline std::string mutagenNumbers(const QString& file) {
    return QString::fromStdString(
               velora_test::run_mutagen_script(kMutagenNumbersWhereRead, {file.toStdString()}))
        .trimmed()
        .toStdString();
}

#ifdef VELORA_HAVE_TAGLIB
// The file's properties whose names hold "TRACK", "DISC" or "TOTAL", as TagLib reads them, and an
// M4A file's freeform items whose names hold "total", sorted "NAME=values"; a WAV file's INFO
// track follows as ITRK. Empty for a file TagLib does not read.
inline std::string taglibNumbers(const QString& file) {
    const auto utf8 = [](const TagLib::String& text) { return text.to8Bit(true); };
    const std::string path = file.toStdString();
    const TagLib::FileRef ref(path.c_str());
    if (ref.isNull())
        return {};
    std::vector<std::string> seen;
    for (const auto& [key, values] : ref.file()->properties()) {
        const std::string name = utf8(key);
        if (name.find("TRACK") != std::string::npos || name.find("DISC") != std::string::npos ||
            name.find("TOTAL") != std::string::npos)
            seen.push_back(name + "=" + utf8(values.toString("|")));
    }
    // TagLib 1.13 has no property for a freeform item of a name it does not know.
    if (file.endsWith(".m4a")) {
        TagLib::MP4::File mp4(path.c_str());
        for (const auto& [key, item] : mp4.tag()->itemMap()) {
            const std::string name = utf8(key);
            if (name.starts_with("----:") &&
                QString::fromStdString(name).contains(QStringLiteral("total"), Qt::CaseInsensitive))
                seen.push_back(name.substr(name.rfind(':') + 1) + "=" +
                               utf8(item.toStringList().toString("|")));
        }
    }
    std::sort(seen.begin(), seen.end());
    if (file.endsWith(".wav")) {
        TagLib::RIFF::WAV::File wav(path.c_str());
        seen.push_back("ITRK=" + utf8(wav.InfoTag()->fieldText("ITRK")));
    }
    std::string joined;
    for (const std::string& entry : seen) joined += (joined.empty() ? "" : " ") + entry;
    return joined;
}
#endif

}  // namespace vltestnumbers
