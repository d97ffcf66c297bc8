// What rows of the file list put on the clipboard and into drags.
//
// VLFileViewPasteboardItem is one copied file: its URL and, as plain text, a line made from the
// file's tags by the "CopyFormat" setting (the file's path when the setting is empty or the file
// is no longer loaded). VLFileViewFilePromiseProvider is one dragged row: the row number under
// the list's internal row type, for moving rows inside the list, and the file URL, for drops on
// other programs. Values are computed only when a reader asks for them.
//
// VLFileViewPasteboardMimeData and VLFileViewDragMimeData carry several of them in one QMimeData
// (Qt holds one object per clipboard or drag): the URLs as one list, the texts as lines, the
// rows as one JSON array.
#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class Preferences;
class VLMetadataService;

// "fileURLKey", "counterKey", "counterTotalKey" and "rowKey" of the items' userInfo.
namespace vlpasteboardkey {
inline constexpr char fileURL[] = "fileURLKey";
inline constexpr char counter[] = "counterKey";
inline constexpr char counterTotal[] = "counterTotalKey";
inline constexpr char row[] = "rowKey";
}  // namespace vlpasteboardkey

// The MIME types offered: file URLs, plain text and the list's own row type (the bundle
// identifier followed by ".FileList.internalTableDragType").
const QString& fileURLPasteboardType();
const QString& plainTextPasteboardType();
const QString& fileListInternalTableDragType();

// Where the copied text comes from: the model that holds the records and the settings that hold
// "CopyFormat".
struct VLFileViewPasteboardSources {
    const VLMetadataService* model = nullptr;
    const Preferences* preferences = nullptr;
};

class VLFileViewPasteboardItem {
public:
    // Absent until the writer fills it.
    std::optional<QVariantMap> userInfo;

    // The file-URL type and the plain-text type, in this order.
    static QStringList writableTypes();
    // The value for one type: the URL, or the text; nothing without a file URL in userInfo and
    // for any other type.
    std::optional<QVariant> propertyListForType(const QString& type,
                                                const VLFileViewPasteboardSources& sources) const;

    // The item for the `counter`-th (from 0) of `total` copied files.
    static VLFileViewPasteboardItem make(const QUrl& fileURL, std::int64_t counter,
                                         std::int64_t total);
};

class VLFileViewFilePromiseProvider {
public:
    std::optional<QVariantMap> userInfo;

    // The internal row type when "rowKey" is present, then the file-URL type when "fileURLKey"
    // is present. (Linux has no file promises, so there are no promise types before them.)
    QStringList writableTypes() const;
    // The row number for the internal type, the URL for the file-URL type; nothing otherwise.
    std::optional<QVariant> propertyListForType(const QString& type) const;

    static VLFileViewFilePromiseProvider make(std::int64_t row, const QUrl& fileURL);
};

// The clipboard content of a Copy of files: text/uri-list with every URL, text/plain with one
// line per file, both made when first read.
class VLFileViewPasteboardMimeData : public QMimeData {
    Q_OBJECT

public:
    VLFileViewPasteboardMimeData(std::vector<VLFileViewPasteboardItem> items,
                                 VLFileViewPasteboardSources sources);

    const std::vector<VLFileViewPasteboardItem>& items() const { return items_; }
    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

protected:
    QVariant retrieveData(const QString& type, QMetaType preferredType) const override;

private:
    std::vector<VLFileViewPasteboardItem> items_;
    VLFileViewPasteboardSources sources_;
};

// The content of a drag of rows: the internal row type (a JSON array of the rows) and the file
// URLs. Drags out of the list only ever copy.
class VLFileViewDragMimeData : public QMimeData {
    Q_OBJECT

public:
    explicit VLFileViewDragMimeData(std::vector<VLFileViewFilePromiseProvider> providers);

    const std::vector<VLFileViewFilePromiseProvider>& providers() const { return providers_; }
    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

protected:
    QVariant retrieveData(const QString& type, QMetaType preferredType) const override;

private:
    std::vector<VLFileViewFilePromiseProvider> providers_;
};

// The rows of a drag made by this list (the internal row type), in drag order; nothing when the
// data does not carry that type or it does not decode as a JSON array of whole numbers.
std::optional<std::vector<std::int64_t>> draggedFileListRows(const QMimeData& data);
