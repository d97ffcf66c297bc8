// Playlists and path lists (M3U, extended M3U, one path a line): the input read as a list file
// (its encoding detected as for any text file) and, as UTF-8, as the text of a list in a folder
// whose name holds URL characters. Every entry is an absolute, clean local path that survives
// its URL unchanged, there are no more entries than lines, and a playlist written of the entries
// (plain and extended, relative and absolute paths) reads back as the same entries.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "base/vl_text_file_reader.h"
#include "bridge/cvl_metadata.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "shell/vl_playlist_reader.h"
#include "shell/vl_playlist_writer.h"

namespace {

void Check(const QString& text, const QUrl& listURL) {
    const QList<QUrl> urls = playlistURLs(text, listURL);
    const QString listFolder = QFileInfo(listURL.toLocalFile()).path();
    VELORA_FUZZ_CHECK(urls.size() <= text.size());
    std::vector<CVLMetaData> records;
    QList<QUrl> named;  // the entries a record can name: a file name after the last slash
    for (const QUrl& url : urls) {
        VELORA_FUZZ_CHECK(url.isLocalFile());
        const QString path = url.toLocalFile();
        VELORA_FUZZ_CHECK(path.startsWith(u'/'));
        VELORA_FUZZ_CHECK(QDir::cleanPath(path) == path);
        VELORA_FUZZ_CHECK(QUrl::fromLocalFile(path) == url);
        // A record names a file: never "/" nor the playlist's own folder (which a relative path
        // could only write as nothing).
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash + 1 == path.size() || path == listFolder)
            continue;
        CVLMetaData meta;
        vlbridge::infoSetFolderpath(meta, path.left(slash + 1));
        vlbridge::infoSetFilename(meta, path.mid(slash + 1));
        vlbridge::metaSet(meta, "TITLE", path.mid(slash + 1));
        records.push_back(std::move(meta));
        named.append(url);
    }
    for (const PlaylistFormat format : {PlaylistFormat::plain, PlaylistFormat::extended}) {
        for (const PlaylistPathFormat paths :
             {PlaylistPathFormat::relative, PlaylistPathFormat::absolute}) {
            const QString written = writeM3UPlaylist(records, listURL, format, paths);
            VELORA_FUZZ_CHECK(playlistURLs(written, listURL) == named);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QUrl inFolder =
        QUrl::fromLocalFile(QStringLiteral("/music/a b/%41#x?y/list.m3u8"));
    // The reader's text never holds NUL (the text file reader refuses such files), and no path
    // can: the engine's strings end at it.
    Check(velora_fuzz::Utf8Text(data, size).remove(QChar(0)), inFolder);

    const velora_fuzz::ShmFile file("playlist", ".m3u", data, size);
    const QString path = QString::fromUtf8(file.path());
    QString text;
    try {
        text = readTextFile(path);
    } catch (const VLTextFileError&) {
        return 0;
    }
    VELORA_FUZZ_CHECK(!text.contains(QChar(0)));
    Check(text, QUrl::fromLocalFile(path));
    return 0;
}
