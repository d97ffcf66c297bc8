// What other programs (or an older copy of this one) put on the clipboard and into drags, with
// the input as the payload of each type the program reads:
// - the private cover type: every record decoded is within its caps and encodes to bytes that
//   decode to the same records;
// - the file list's row type: rows decoded are whole numbers from 0, and a drag made of them
//   carries them back;
// - the token field's type and plain text: the tokens decoded encode to a payload that decodes
//   to the same tokens, and a format string's tokens join back into it;
// - file URLs and text for Paste and for the cover paste: what a paste would load is named by
//   an absolute path, never found through the working folder (which no input
//   names absolutely).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "conversions/vl_token_field_delegate.h"
#include "covers/vl_cover_pasteboard.h"
#include "filelist/vl_file_view_pasteboard.h"
#include "format/vl_converter_service.h"
#include "fuzz_check.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "shell/vl_pasteboard_probe.h"

namespace {

void CheckCoverRecords(const QByteArray& bytes) {
    const std::vector<VLCoverPasteboardData> records = decodeCoverRecords(bytes);
    for (const VLCoverPasteboardData& record : records) {
        VELORA_FUZZ_CHECK(record.data.size() <= kCoverRecordMaxDataBytes);
        VELORA_FUZZ_CHECK(record.mime.size() <= kCoverRecordMaxMimeChars);
        VELORA_FUZZ_CHECK(record.desc.size() <= kCoverRecordMaxDescChars);
    }
    VELORA_FUZZ_CHECK(decodeCoverRecords(encodeCoverRecords(records)) == records);
}

void CheckRows(const QByteArray& bytes) {
    QMimeData mime;
    mime.setData(fileListInternalTableDragType(), bytes);
    const std::optional<std::vector<std::int64_t>> rows = draggedFileListRows(mime);
    if (!rows || rows->empty())  // a drag of no rows carries no row type at all
        return;
    std::vector<VLFileViewFilePromiseProvider> providers;
    for (const std::int64_t row : *rows) {
        VELORA_FUZZ_CHECK(row >= 0);
        providers.push_back(VLFileViewFilePromiseProvider::make(
            row, QUrl::fromLocalFile(QStringLiteral("/music/%1.mp3").arg(row))));
    }
    const VLFileViewDragMimeData drag(std::move(providers));
    VELORA_FUZZ_CHECK(draggedFileListRows(drag) == rows);
}

void CheckTokens(const QByteArray& bytes) {
    if (const std::optional<std::vector<Token>> tokens = vltoken::decodeTokens(bytes))
        VELORA_FUZZ_CHECK(vltoken::decodeTokens(vltoken::encodeTokens(*tokens)) == tokens);
    QMimeData mime;
    mime.setData(vltoken::internalTokenDragType(), bytes);
    mime.setText(QString::fromUtf8(bytes));
    (void)vltoken::readFromMimeData(mime);
    const QString format = QString::fromUtf8(bytes);
    VELORA_FUZZ_CHECK(VLConverterService::formatString(VLConverterService::tokens(format)) ==
                      format);
}

void CheckFileReferences(const QByteArray& bytes) {
    static Preferences preferences(QStringLiteral("/dev/shm/velora-fuzz-pasteboard-%1.ini")
                                       .arg(qint64(QCoreApplication::applicationPid())));
    static VLFileBookmarkService bookmarks(preferences);
    // The working folder ("." at least) holds items a relative name would find.
    static const QString workingFolder = QDir::currentPath();
    for (const char* type : {"text/uri-list", "text/plain"}) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(type), bytes);
        const VLPasteboardFiles check = pasteboardFileURLs(&mime, true, bookmarks);
        VELORA_FUZZ_CHECK(check.urls.isEmpty());
        // What a paste would load: files and folders named by absolute paths only.
        const VLPasteboardFiles files = pasteboardFileURLs(&mime, false, bookmarks);
        VELORA_FUZZ_CHECK(files.urls.isEmpty() || files.holdsFileReferences);
        for (const QUrl& url : files.urls) {
            VELORA_FUZZ_CHECK(url.isLocalFile() && url.toLocalFile().startsWith(u'/'));
            // Only a relative name finds the working folder's items.
            if (workingFolder != QLatin1String("/")) {
                VELORA_FUZZ_CHECK(url.toLocalFile() != workingFolder &&
                                  !url.toLocalFile().startsWith(workingFolder + u'/'));
            }
        }
        // A file URL can be pasted as a cover only when it names a local file.
        if (coverPasteKind(&mime) == VLCoverPasteKind::fileURL && canPasteCover(&mime)) {
            const std::optional<QString> file = pastedLocalFile(&mime);
            VELORA_FUZZ_CHECK(file && file->startsWith(u'/'));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckCoverRecords(bytes);
    CheckRows(bytes);
    CheckTokens(bytes);
    CheckFileReferences(bytes);
    return 0;
}
