// The file list's table model, summary texts, row moves, drops, the columns-change contract and
// the sort queue, without widgets.
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QThread>

#include "app/model/model_test_support.h"
#include "base/vl_bridge_qt.h"
#include "filelist/vl_file_list_logic.h"
#include "filelist/vl_file_list_sort_queue.h"
#include "filelist/vl_file_list_table_model.h"

namespace {

using vlmodeltest::ModelTest;

// A snapshot of records with the given titles and no files behind them.
std::shared_ptr<const VLModelSnapshot> titledSnapshot(const QStringList& titles) {
    // Row i gets the file "/music/i.mp3", so a row number and its path name each other in the
    // tests below. The path index is rebuilt once, after every record is in, so that lookups by
    // path (urls, rowsOfURLs, rowsHoldingSameFiles) find these rows.
    auto snapshot = std::make_shared<VLModelSnapshot>();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", titles[i]);
        vlbridge::infoSetFolderpath(meta, QStringLiteral("/music/"));
        vlbridge::infoSetFilename(meta, QStringLiteral("%1.mp3").arg(i));
        snapshot->metadatas.push_back(meta);
    }
    snapshot->rebuildPathIndex();
    return snapshot;
}

// The value fills both of the first two members and is what the header shows. The third member is
// what editedFieldOf reads. The width is 100.
VLFileViewColumnConfig column(const QString& value, const QString& field = {}) {
    return VLFileViewColumnConfig{value, value, field, {}, false, 100, true};
}

// Waits on the main thread for a sort's completion.
bool waitFor(const bool& done) {
    // Polls for at most 20 seconds, pumping events in 20 ms slices so that queued completions
    // reach the main thread. It returns the flag rather than failing itself, so a timeout fails
    // the caller's ASSERT instead of hanging the run.
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done;
}

}  // namespace

// View column 0 is added by the model, so the two configured columns are view columns 1 and 2,
// with identifiers 0 and 1.
TEST(FileListTableModel, EvaluatesEachCellOnceUntilInvalidated) {
    CVLMetaDataStore store;
    VLFileListTableModel model(store);
    model.setColumns({column("%title%", "%title%"), column("$bad(", "%artist%")});
    model.resetToSnapshot(titledSnapshot({"a", "b", "c"}));
    // The baseline is taken after the reset, so only evaluations caused by the reads below are
    // counted.
    const std::uint64_t start = model.evaluationCount();

    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    // Row 1's title is "b". The second read of the same cell is served from the cache and adds no
    // evaluation.
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "b");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "b");
    // A faulty format string is empty, and is not evaluated again either.
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), "");
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), "");
    // One evaluation per cell read: (1,1) and (1,2). The repeated reads add nothing, even for the
    // cell whose format failed.
    EXPECT_EQ(model.evaluationCount() - start, 2u);

    // invalidateRows drops every cached text of row 1, so both cells are evaluated again: 2 + 2 =
    // 4.
    model.invalidateRows({1}, false);
    model.data(model.index(1, 1));
    model.data(model.index(1, 2));
    EXPECT_EQ(model.evaluationCount() - start, 4u);
    // Identifier 0 is the title column shown at view column 1. Only that cell is dropped, so the
    // two reads add one evaluation: 4 + 1 = 5.
    model.invalidateCell(1, 0);
    model.data(model.index(1, 1));
    model.data(model.index(1, 2));  // still cached
    EXPECT_EQ(model.evaluationCount() - start, 5u);
    // Rows are asked for only: none else was evaluated.
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant());  // no cover, no text
}

TEST(FileListTableModel, KeepsItsSnapshotUntilReset) {
    CVLMetaDataStore store;
    VLFileListTableModel model(store);
    model.setColumns({column("%title%")});
    auto shown = titledSnapshot({"a", "b"});
    model.resetToSnapshot(shown);
    // A snapshot made after the reset changes nothing until it is passed to resetToSnapshot.
    const auto newer = titledSnapshot({"x"});  // published elsewhere meanwhile
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "b");
    // Row 7 is past the end of the two-row list and yields no URL. The rows that do exist map to
    // their "/music/i.mp3" paths in row order.
    EXPECT_EQ(model.urls({0, 1, 7}), (QList<QUrl>{QUrl::fromLocalFile("/music/0.mp3"),
                                                  QUrl::fromLocalFile("/music/1.mp3")}));
    // Only the local file that a row holds is matched. The http URL matches no row and adds
    // nothing.
    EXPECT_EQ(model.rowsOfURLs({QUrl::fromLocalFile("/music/1.mp3"), QUrl("http://x/1.mp3")}),
              (VLRowSet{1}));
    model.resetToSnapshot(newer);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "x");
}

TEST(FileListTableModel, ColumnInfoDropsOnlyThatColumnsTexts) {
    CVLMetaDataStore store;
    VLFileListTableModel model(store);
    model.setColumns({column("%title%"), column("[%title%]")});
    model.resetToSnapshot(titledSnapshot({"a", "b"}));
    // Fills the cache for both configured columns in both rows, so any later evaluation comes from
    // a replaced column.
    for (int row = 0; row < 2; ++row) {
        model.data(model.index(row, 1));
        model.data(model.index(row, 2));
    }
    const std::uint64_t before = model.evaluationCount();
    // Identifier 1 is view column 2. Only that column's cached texts are dropped. The title column
    // at view column 1 keeps its cache, so the three reads below cost a single evaluation, for
    // (0,2).
    model.replaceColumn(1, column("<%title%>"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "<a>");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "a");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "b");
    EXPECT_EQ(model.evaluationCount() - before, 1u);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "<%title%>");

    // A new identifier adds a column at the end.
    model.replaceColumn(2, column("%title%!"));
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.data(model.index(1, 3)).toString(), "b!");
}

TEST(FileListTableModel, EditableFieldsAndRoles) {
    const std::vector<std::pair<QString, bool>> cases{
        {"%artist%", true},    {"%_filename_ext%", true},
        {"%_FileName%", true}, {"%_path%", false},
        {"", false},           {"%%", false},
        {"%  title %", true},  // blanks inside the percent signs are trimmed too
    };
    // Each field goes through editedFieldOf and then isEditableField. Case is ignored
    // ("%_FileName%"), a path or an empty field is refused, and so is a bare "%%".
    for (const auto& [field, editable] : cases) {
        VLFileViewColumnConfig config = column("x", field);
        EXPECT_EQ(isEditableField(editedFieldOf(config)), editable) << field.toStdString();
    }

    CVLMetaDataStore store;
    VLFileListTableModel model(store);
    model.setColumns({column("%_filename_ext%", "%_filename_ext%"), column("%_path%", "%_path%"),
                      VLFileViewColumnConfig{"Track", "%track%", "%track%", "", true, 80, true}});
    model.resetToSnapshot(titledSnapshot({"a"}));
    // Without an editor nothing is editable.
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    std::vector<std::tuple<std::int64_t, int, QString>> edits;
    // The editor records each call and accepts it. Once an editor is set, editable fields become
    // editable cells.
    model.setCellEditor([&](std::int64_t row, int identifier, const QString& text) {
        edits.emplace_back(row, identifier, text);
        return true;
    });
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    // The %_path% column stays read-only even with an editor set.
    EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
    // The role is true only for the column whose field is %_filename_ext%.
    EXPECT_TRUE(
        model.data(model.index(0, 1), VLFileListTableModel::FileNameWithExtensionRole).toBool());
    EXPECT_FALSE(
        model.data(model.index(0, 3), VLFileListTableModel::FileNameWithExtensionRole).toBool());
    // The Track column reports right alignment.
    EXPECT_EQ(model.data(model.index(0, 3), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              Qt::AlignRight);
    // setData on a read-only cell fails without calling the editor, so only the Track edit below
    // is recorded.
    EXPECT_FALSE(model.setData(model.index(0, 2), "x"));
    EXPECT_TRUE(model.setData(model.index(0, 3), "7"));
    ASSERT_EQ(edits.size(), 1u);
    // The editor receives the row, the column's identifier (view column 3 minus 1 = 2) and the
    // text as typed.
    EXPECT_EQ(edits[0], std::make_tuple(std::int64_t(0), 2, QString("7")));
}

TEST(FileListTableModel, RowsToMeasureAreTheFiveLongest) {
    CVLMetaDataStore store;
    VLFileListTableModel model(store);
    model.setColumns({column("%title%")});
    QStringList titles(50, "ab");
    titles[7] = "longest text";
    titles[2] = "longer text";
    titles[40] = "long text";
    titles[9] = "abc";
    titles[11] = "abc";
    titles[12] = "abc";
    model.resetToSnapshot(titledSnapshot(titles));
    // These are the five longest texts of identifier 0, longest first. Equal lengths keep row
    // order, so the three "abc" rows give 9 and 11, and 12 is left out.
    EXPECT_EQ(model.rowsToMeasure(0), (QList<std::int64_t>{7, 2, 40, 9, 11}));
    model.resetToSnapshot(titledSnapshot({"a", "ccc", "bb"}));
    // With fewer than five rows, every row is returned, longest first: "ccc" (1), "bb" (2), "a"
    // (0).
    EXPECT_EQ(model.rowsToMeasure(0), (QList<std::int64_t>{1, 2, 0}));
    // An identifier that no column has yields no rows.
    EXPECT_TRUE(model.rowsToMeasure(5).isEmpty());
}

// A 1-bit palette PNG: the left half red, the right half blue.
QByteArray twoColourPalettePng(int side) {
    // A Format_Mono image with a two-entry colour table. Pixel index 0 is red for x < side/2,
    // index 1 is blue for the rest. For side 200, columns 0–99 are red.
    QImage image(side, side, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) image.setPixel(x, y, x < side / 2 ? 0 : 1);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST(FileListTableModel, APalettePngThumbnailKeepsThePicturesColours) {
    const QByteArray png = twoColourPalettePng(200);
    // IHDR: bit depth 1, colour type 3 (palette).
    ASSERT_GT(png.size(), 26);
    ASSERT_EQ(png[24], 1);
    ASSERT_EQ(png[25], 3);

    CVLMetaDataStore store;
    CVLMetaData meta;
    CVLMetaDataCover cover;
    cover.SetType(3);
    cover.SetMimetype("image/png");
    CVLMetaDataCoverData data;
    data.SetData(png.constData(), std::size_t(png.size()));
    // The cover's bytes go through the store, which is the same store the model is built with
    // below.
    meta.metaAddCover(cover, data, store);

    VLFileListTableModel model(store);
    // A 19-pixel side scales the 200-pixel picture to 19×19, so the red/blue edge falls at 9.5.
    model.setThumbnailSide(19);
    const QImage thumbnail = model.coverThumbnail(meta);
    ASSERT_FALSE(thumbnail.isNull());
    ASSERT_EQ(thumbnail.size(), QSize(19, 19));
    // Columns 0, 3 and 6 and their mirrors 18, 15 and 12 are checked. Column 9, where the two
    // halves meet in the scaled picture, is left out.
    for (int y = 0; y < 19; ++y) {
        for (int x : {0, 3, 6}) {
            EXPECT_EQ(thumbnail.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
            EXPECT_EQ(thumbnail.pixel(18 - x, y), qRgb(0, 0, 255)) << 18 - x << "," << y;
        }
    }
}

TEST_F(ModelTest, TheCoverCellShowsTheSameAfterTheListFollowedAFile) {
    // The default Cover column; a file without a cover shows nothing, not "0   0 x 0".
    const QStringList files{copy("mp3-notag.mp3", "none.mp3"),
                            copy("flac-pictures.flac", "covers.flac")};
    service().loadFiles(files, nullptr, true);
    VLFileListTableModel model(service().metaDataStore());
    model.setColumns({column("%_covers%[   %_cover_width% x %_cover_height%]")});
    // Each call reloads the model from the service's current snapshot and reads the cover column
    // (view column 1) of both rows.
    const auto cells = [&] {
        model.resetToSnapshot(service().snapshot());
        return QStringList{model.data(model.index(0, 1)).toString(),
                           model.data(model.index(1, 1)).toString()};
    };
    const QStringList before = cells();
    EXPECT_EQ(before[0], "");
    ASSERT_FALSE(before[1].isEmpty());
    // Both files are renamed on disk and the service is told of each new path. The cells must read
    // the same afterwards, so the cover text follows the record to its new path.
    for (int i = 0; i < 2; ++i) {
        const QString moved = path(QStringLiteral("moved-%1").arg(vlpath::fileName(files[i])));
        ASSERT_TRUE(QFile::rename(files[i], moved));
        service().updatePath(files[i], moved);
    }
    EXPECT_EQ(cells(), before);
}

TEST(FileListLogic, SummaryTexts) {
    const struct {
        std::int64_t count, total, seconds, bytes;
        const char* text;
    } cases[] = {
        {3, 3, 59, 0, "3 (0:59 | 0 bytes)"},
        {3, 3, 60, 999, "3 (1:00 | 999 bytes)"},
        {12, 340, 3723, 45'600'000, "12/340 (1:02:03 | 45.6 MB)"},
        {1, 1, 90061, 1'500, "1 (1:01:01:01 | 1.5 kB)"},
        {0, 0, 0, 0, "0 (0:00 | 0 bytes)"},
    };
    // The model's summary takes bytes before seconds. Equal count and total show one number. 3723
    // s is 1:02:03. 90061 s is 1 day, 1 h, 1 min, 1 s, shown as 1:01:01:01. Sizes use decimal
    // units: 45,600,000 bytes is 45.6 MB and 1,500 bytes is 1.5 kB.
    for (const auto& c : cases)
        EXPECT_EQ(countSummaryText(c.count, c.total, {c.bytes, c.seconds}), c.text) << c.text;
}

TEST(FileListLogic, RowSizeStyles) {
    // Styles 1 to 3 have metrics. Style -1 has metrics whose height and font step are empty. Style
    // 0 and style 7 have none at all.
    EXPECT_EQ(rowSizeMetrics(3)->rowHeight, 24);
    EXPECT_EQ(rowSizeMetrics(3)->fontSizeStep, 2);
    EXPECT_EQ(rowSizeMetrics(3)->thumbnailSide, 22);
    EXPECT_EQ(rowSizeMetrics(2)->thumbnailSide, 19);
    EXPECT_EQ(rowSizeMetrics(1)->rowHeight, 18);
    EXPECT_EQ(rowSizeMetrics(-1)->rowHeight, std::nullopt);
    EXPECT_EQ(rowSizeMetrics(-1)->fontSizeStep, std::nullopt);
    EXPECT_EQ(rowSizeMetrics(0), std::nullopt);
    EXPECT_EQ(rowSizeMetrics(7), std::nullopt);
}

TEST(FileListLogic, RowMovesPutDraggedRowsBeforeTheDropRow) {
    // Applies each move to the list as already changed by the earlier moves: take the item out at
    // from, then insert it at to.
    const auto apply = [](std::vector<int> list, const std::vector<VLRowMove>& moves) {
        for (const VLRowMove& move : moves) {
            const int item = list[std::size_t(move.from)];
            list.erase(list.begin() + move.from);
            list.insert(list.begin() + move.to, item);
        }
        return list;
    };
    const std::vector<int> rows{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

    // Dropping rows 1 and 2 before row 5 gives two moves of 1→4. The first puts item 1 before item
    // 5, then item 2 (now at index 1) follows it, so the selection is rows 3 and 4.
    VLRowMovePlan down = rowMoves({1, 2}, 5);
    ASSERT_EQ(down.moves.size(), 2u);
    EXPECT_EQ(down.moves[0].from, 1);
    EXPECT_EQ(down.moves[0].to, 4);
    EXPECT_EQ(down.moves[1].from, 1);
    EXPECT_EQ(down.moves[1].to, 4);
    EXPECT_EQ(down.selection, (VLRowSet{3, 4}));
    EXPECT_EQ(apply(rows, down.moves), (std::vector<int>{0, 3, 4, 1, 2, 5, 6, 7, 8, 9}));

    // Rows 6 and 8 move up to before row 2 and end at rows 2 and 3, in their old order.
    VLRowMovePlan up = rowMoves({6, 8}, 2);
    EXPECT_EQ(up.selection, (VLRowSet{2, 3}));
    EXPECT_EQ(apply(rows, up.moves), (std::vector<int>{0, 1, 6, 8, 2, 3, 4, 5, 7, 9}));

    // Rows on both sides of the drop row keep their order around it.
    VLRowMovePlan both = rowMoves({1, 8}, 5);
    const std::vector<int> moved = apply(rows, both.moves);
    EXPECT_EQ(moved, (std::vector<int>{0, 2, 3, 4, 1, 8, 5, 6, 7, 9}));
    // Whatever the plan's moves, the new selection must be exactly the rows now holding items 1
    // and 8.
    for (const std::int64_t row : both.selection)
        EXPECT_TRUE(moved[std::size_t(row)] == 1 || moved[std::size_t(row)] == 8);
}

TEST(FileListLogic, TheSelectionFollowsItsFilesWhenTheListIsShownAnew) {
    // Files 0.mp3..3.mp3 in that order, then reordered 2, 0, 3, 1.
    const std::shared_ptr<const VLModelSnapshot> shown = titledSnapshot({"a", "b", "c", "d"});
    auto sorted = std::make_shared<VLModelSnapshot>();
    // The sorted list holds the same records in the order 2.mp3, 0.mp3, 3.mp3, 1.mp3.
    for (const std::size_t row : {2, 0, 3, 1}) sorted->metadatas.push_back(shown->metadatas[row]);
    sorted->rebuildPathIndex();
    // 1.mp3 renamed in place: no row holds its path any more.
    auto renamed = std::make_shared<VLModelSnapshot>(*shown);
    CVLMetaData moved;
    // Copies record 1 before renaming it, so that the shown snapshot's record keeps "1.mp3".
    moved.copy(shown->metadatas[1]);
    vlbridge::infoSetFilename(moved, QStringLiteral("renamed.mp3"));
    renamed->metadatas[1] = moved;
    renamed->rebuildPathIndex();
    struct Case {
        const char* name;
        const VLModelSnapshot& now;
        VLRowSet rows;
        VLRowSet expected;
    };
    const std::vector<Case> cases = {
        {"unchanged", *shown, {1, 3}, {1, 3}},
        {"sorted: each file is followed", *sorted, {0, 1}, {1, 3}},
        {"renamed: the row keeps its number", *renamed, {1, 2}, {1, 2}},
        {"a row beyond the list stays as it was", *shown, {7}, {7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowsHoldingSameFiles(*shown, c.now, c.rows), c.expected) << c.name;
}

TEST_F(ModelTest, DropsTakeFoldersAudioFilesAndPlaylists) {
    const QString mp3 = place("in/a.MP3");
    const QString pdf = place("in/b.pdf");
    const QString list = place("in/c.m3u8");
    QDir().mkpath(path("folder.pdf"));
    QFile::link(mp3, path("link.flac"));
    // Kept: a folder whatever its name (folder.pdf), audio files by extension regardless of case
    // (a.MP3), playlists (c.m3u8), and a link, which is resolved to its target. Also kept is a
    // missing file with an audio extension (gone.ogg). Dropped: the PDF and the non-local URL. The
    // input order is kept.
    const QList<QUrl> dropped = droppedFileURLs(
        {QUrl::fromLocalFile(path("folder.pdf")), QUrl::fromLocalFile(mp3),
         QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(list), QUrl("https://example.org/x.mp3"),
         QUrl::fromLocalFile(path("link.flac")), QUrl::fromLocalFile(path("gone.ogg"))});
    EXPECT_EQ(dropped,
              (QList<QUrl>{QUrl::fromLocalFile(path("folder.pdf")), QUrl::fromLocalFile(mp3),
                           QUrl::fromLocalFile(list),
                           // the link resolves to the MP3 itself
                           QUrl::fromLocalFile(mp3), QUrl::fromLocalFile(path("gone.ogg"))}));
    // A drop with nothing acceptable yields an empty list.
    EXPECT_TRUE(droppedFileURLs({QUrl::fromLocalFile(pdf)}).isEmpty());
}

TEST(FileListLogic, ColumnsChangeContract) {
    const QList<VLFileViewColumnConfig> columns{column("%a%"), column("%b%")};
    const VLColumnsChange change{columns, 1, FileListColumnsDidChangeAction::remove};
    const std::optional<VLColumnsChange> read =
        columnsChangeFromUserInfo(columnsChangeUserInfo(change));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->columns, columns);
    EXPECT_EQ(read->columnID, 1);
    EXPECT_EQ(read->action, FileListColumnsDidChangeAction::remove);

    // A map written by hand with action 1 reads back as the info action, so the map's contract is
    // the integer value, not the enum's name.
    QVariantMap json{{"columns", columnsToJson(columns)}, {"columnID", 0}, {"action", 1}};
    ASSERT_TRUE(columnsChangeFromUserInfo(json));
    EXPECT_EQ(columnsChangeFromUserInfo(json)->action, FileListColumnsDidChangeAction::info);

    const QVariantMap good = columnsChangeUserInfo(change);
    // Each key is in turn removed or given a value of the wrong type or range. Any one of these
    // makes the whole map unreadable.
    for (const auto& [key, value] :
         {std::pair{"columns", QVariant()}, std::pair{"columns", QVariant("x")},
          std::pair{"columnID", QVariant()}, std::pair{"columnID", QVariant("1")},
          std::pair{"action", QVariant()}, std::pair{"action", QVariant(3)},
          std::pair{"action", QVariant("info")}}) {
        QVariantMap bad = good;
        if (value.isValid())
            bad[key] = value;
        else
            bad.remove(key);
        EXPECT_FALSE(columnsChangeFromUserInfo(bad)) << key;
    }
    // A single entry in the columns array that is not a column makes the whole change unreadable.
    QVariantMap damaged = json;
    QJsonArray array = columnsToJson(columns);
    array.append(QJsonValue("no column"));
    damaged["columns"] = array;
    EXPECT_FALSE(columnsChangeFromUserInfo(damaged));
}

TEST_F(ModelTest, SortQueueOrdersNumbersByValueStablyAndInTurn) {
    const QStringList paths = loadTitled({"2", "10", "1", "2"});
    VLFileListSortQueue queue(service());
    // The queue's label is the bundle identifier followed by ".SortQueue".
    EXPECT_EQ(queue.label(), QString(VLBundleIdentifier) + ".SortQueue");

    std::vector<int> finished;
    bool done = false;
    // Three sorts are queued at once: ascending, descending, then ascending. The completions must
    // arrive in that order (checked by finished). Only the last callback ends the wait.
    queue.sort({"%title%", true}, [&](auto) { finished.push_back(1); });
    queue.sort({"%title%", false}, [&](auto) { finished.push_back(2); });
    queue.sort({"%title%", true}, [&](std::shared_ptr<const VLModelSnapshot> sorted) {
        finished.push_back(3);
        done = true;
        QStringList order;
        for (const CVLMetaData& meta : sorted->visible())
            order.append(vlbridge::infoGetFilepath(meta));
        // Equal keys (t0 and t3) keep their loaded order through both directions.
        EXPECT_EQ(order, (QStringList{paths[2], paths[0], paths[3], paths[1]}));
    });
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(visibleValues("title"), (QStringList{"1", "2", "2", "10"}));
    vlmodeltest::expectInvariants(service());

    // No key: no sort, but the completion still comes.
    done = false;
    // An empty sort key leaves the order as it was but still calls the completion, so a waiting
    // caller is never left hanging.
    queue.sort({}, [&](auto) { done = true; });
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(visibleValues("title"), (QStringList{"1", "2", "2", "10"}));
}

TEST_F(ModelTest, SortQueueShufflesEveryTime) {
    QStringList titles;
    for (int i = 0; i < 12; ++i) titles.append(QString::number(i));
    loadTitled(titles);
    VLFileListSortQueue queue(service());
    std::vector<QStringList> orders;
    for (int run = 0; run < 3; ++run) {
        bool done = false;
        // Each run must give a permutation of the same twelve titles. Comparing sorted copies
        // checks that no row was lost or doubled.
        queue.sort({VLMetadataService::randomizeSortKey(), true}, [&](auto) { done = true; });
        ASSERT_TRUE(waitFor(done));
        orders.push_back(visibleValues("title"));
        QStringList sorted = orders.back();
        std::sort(sorted.begin(), sorted.end());
        QStringList expected = titles;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
    // Twelve rows shuffled three times in the same order has odds of (1/12!)^2.
    EXPECT_FALSE(orders[0] == orders[1] && orders[1] == orders[2]);
}
