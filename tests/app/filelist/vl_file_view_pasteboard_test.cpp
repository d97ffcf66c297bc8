// Copied and dragged file rows: the types offered, the values made on demand from the model and
// the "CopyFormat" setting, and the rows of a drag read back.
#include "filelist/vl_file_view_pasteboard.h"

#include <gtest/gtest.h>

#include "app/model/model_test_support.h"
#include "settings/preferences_keys.h"

namespace {

using vlmodeltest::ModelTest;

class FileViewPasteboard : public ModelTest {
protected:
    // The service and the preferences that items read each time a value is asked for. This is why
    // a setting changed after the copy still takes effect.
    VLFileViewPasteboardSources sources() { return {&service(), &preferences()}; }

    // Each item is made with its index and the total count, which feed %_counter% and
    // %_counter_total%. Index 0 shows as "1".
    std::unique_ptr<VLFileViewPasteboardMimeData> copyOf(const QStringList& paths) {
        std::vector<VLFileViewPasteboardItem> items;
        for (qsizetype i = 0; i < paths.size(); ++i)
            items.push_back(
                VLFileViewPasteboardItem::make(QUrl::fromLocalFile(paths[i]), i, paths.size()));
        return std::make_unique<VLFileViewPasteboardMimeData>(std::move(items), sources());
    }
};

TEST_F(FileViewPasteboard, CopyOfThreeFilesNumbersTheirTextsAndListsTheirURLs) {
    const QStringList paths = loadTitled({"One", "Two", "Three"});
    preferences().setValue(vlprefkey::copyFormat,
                           QStringLiteral("%_counter% of %_counter_total%: %title%"));
    const auto data = copyOf(paths);

    // Both types are offered, the URI list first.
    EXPECT_EQ(data->formats(), (QStringList{"text/uri-list", "text/plain"}));
    EXPECT_EQ(data->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1]),
                           QUrl::fromLocalFile(paths[2])}));
    EXPECT_EQ(data->text(), "1 of 3: One\n2 of 3: Two\n3 of 3: Three");
    // Each URL is encoded and followed by CRLF, including the last one.
    EXPECT_EQ(data->data("text/uri-list"), QUrl::fromLocalFile(paths[0]).toEncoded() + "\r\n" +
                                               QUrl::fromLocalFile(paths[1]).toEncoded() + "\r\n" +
                                               QUrl::fromLocalFile(paths[2]).toEncoded() + "\r\n");

    // The text is made when read: a setting changed since the copy is the one used.
    preferences().setValue(vlprefkey::copyFormat, QStringLiteral("%title%"));
    EXPECT_EQ(data->text(), "One\nTwo\nThree");
}

TEST_F(FileViewPasteboard, TextFallsBackToThePath) {
    const QStringList paths = loadTitled({"One", "Two"});
    preferences().setValue(vlprefkey::copyFormat, QStringLiteral("%title%"));
    // With row 0's record gone, its file's line falls back to the bare path, while "Two" is still
    // formatted.
    service().removeMetas(VLRowSet{0});
    EXPECT_EQ(copyOf(paths)->text(), paths[0] + "\nTwo");

    // An empty format gives every file's path.
    preferences().setValue(vlprefkey::copyFormat, QString());
    EXPECT_EQ(copyOf(paths)->text(), paths[0] + "\n" + paths[1]);

    // Without counters the dynamic fields are empty.
    VLFileViewPasteboardItem item;
    item.userInfo = QVariantMap{{vlpasteboardkey::fileURL, QUrl::fromLocalFile(paths[1])}};
    preferences().setValue(vlprefkey::copyFormat, QStringLiteral("[%_counter%.]%title%"));
    EXPECT_EQ(item.propertyListForType("text/plain", sources())->toString(), "Two");
}

TEST_F(FileViewPasteboard, ItemWithoutAFileURLHasNoValueForAnyType) {
    VLFileViewPasteboardItem item;
    // Without a fileURL entry, no type has a value.
    EXPECT_FALSE(item.propertyListForType("text/plain", sources()));
    // A string is not taken as a file URL, even one that reads like a path.
    item.userInfo = QVariantMap{{vlpasteboardkey::fileURL, QStringLiteral("/not/an/url")}};
    EXPECT_FALSE(item.propertyListForType("text/uri-list", sources()));
    item.userInfo = QVariantMap{{vlpasteboardkey::fileURL, QUrl::fromLocalFile("/a.mp3")}};
    // A type that is not offered has no value even when the URL is good.
    EXPECT_FALSE(item.propertyListForType("image/png", sources()));
    // With no sources, the text falls back to the URL's local path.
    EXPECT_EQ(item.propertyListForType("text/plain", {})->toString(), "/a.mp3");
}

TEST(FileViewDrag, RowsAndURLsAreOfferedAndReadBack) {
    const QString rowType = fileListInternalTableDragType();
    EXPECT_EQ(rowType, "application/x-app.velora.Velora.FileList.internalTableDragType");

    // Made with row 4 and a URL, the provider offers the internal row type and the URI list. The
    // row type yields the row number.
    const auto one = VLFileViewFilePromiseProvider::make(4, QUrl::fromLocalFile("/m/a.mp3"));
    EXPECT_EQ(one.writableTypes(), (QStringList{rowType, "text/uri-list"}));
    EXPECT_EQ(one.propertyListForType(rowType)->toLongLong(), 4);
    EXPECT_EQ(one.propertyListForType("text/uri-list")->toUrl(), QUrl::fromLocalFile("/m/a.mp3"));
    EXPECT_FALSE(one.propertyListForType("text/plain"));

    // Without a row, only the URI list is offered. With no fileURL at all, nothing is offered.
    VLFileViewFilePromiseProvider urlOnly;
    urlOnly.userInfo = QVariantMap{{vlpasteboardkey::fileURL, QUrl::fromLocalFile("/m/b.mp3")}};
    EXPECT_EQ(urlOnly.writableTypes(), QStringList{"text/uri-list"});
    EXPECT_FALSE(urlOnly.propertyListForType(rowType));
    EXPECT_TRUE(VLFileViewFilePromiseProvider{}.writableTypes().isEmpty());

    VLFileViewDragMimeData drag(
        {one, VLFileViewFilePromiseProvider::make(0, QUrl::fromLocalFile("/m/c d.mp3"))});
    EXPECT_EQ(drag.formats(), (QStringList{rowType, "text/uri-list"}));
    EXPECT_EQ(draggedFileListRows(drag), (std::vector<std::int64_t>{4, 0}));
    EXPECT_EQ(drag.urls(),
              (QList<QUrl>{QUrl::fromLocalFile("/m/a.mp3"), QUrl::fromLocalFile("/m/c d.mp3")}));
}

TEST(FileViewDrag, ForeignOrDamagedRowDataIsRefused) {
    const QString rowType = fileListInternalTableDragType();
    // Each payload must be refused: a negative row, a fraction, an object, a string row, cut-off
    // JSON, one past the largest signed 64-bit value, 1e19 (above that range), and 1e400 (beyond a
    // double).
    for (const QByteArray& bytes :
         {QByteArray("[1,-2]"), QByteArray("[1.5]"), QByteArray("{\"a\":1}"), QByteArray("[\"1\"]"),
          QByteArray("[1"), QByteArray("[9223372036854775808]"), QByteArray("[1e19]"),
          QByteArray("[1e400]")}) {
        QMimeData data;
        data.setData(rowType, bytes);
        EXPECT_FALSE(draggedFileListRows(data)) << bytes.constData();
    }
    // Data without the row type gives no rows, even if its text is a number.
    QMimeData plain;
    plain.setText("3");
    EXPECT_FALSE(draggedFileListRows(plain));
    QMimeData good;
    good.setData(rowType, "[2,7]");
    EXPECT_EQ(draggedFileListRows(good), (std::vector<std::int64_t>{2, 7}));
}

}  // namespace
