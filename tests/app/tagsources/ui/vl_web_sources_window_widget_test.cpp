// The tag-sources window offscreen against a loopback server standing in for Discogs: the
// search step (first file's values, sorting, Next on the sorted row, errors), the results step
// (placeholders, exclusions, Ctrl+Down, drags from elsewhere, cover), the records of Save, and
// the window state kept between windows.
#include "tagsources/ui/vl_web_sources_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/support/accessibility_walk.h"
#include "base/ui/text_input_window_controller.h"
#include "base/ui/vl_app_icons.h"
#include "base/vl_bridge_qt.h"
#include "commands/ui/progress_window_controller.h"
#include "covers/vl_cover_label.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "app/support/loopback_http_server.h"
#include "tagsources/vl_download_service.h"
#include "tagsources/vl_web_source_custom.h"

namespace {

using velora_test::HttpAnswer;
using velora_test::LoopbackHttpServer;
using vlcommandtest::ScriptedAlerts;
using vlshelltest::waitFor;

// A 200 answer labelled as JSON, carrying the given body.
HttpAnswer json(const QByteArray& body) {
    return {200, QStringLiteral("OK"), {{"Content-Type", "application/json"}}, body};
}

// Every record sits in /music/. An empty artist or album is left unset rather than stored as an
// empty tag, which is how the user-defined test builds a file with no values.
CVLMetaData fileRecord(const QString& name, const QString& artist, const QString& album) {
    CVLMetaData meta;
    vlbridge::infoSetFolderpath(meta, QStringLiteral("/music/"));
    vlbridge::infoSetFilename(meta, name);
    if (!artist.isEmpty())
        vlbridge::metaSet(meta, QStringLiteral("ARTIST"), artist);
    if (!album.isEmpty())
        vlbridge::metaSet(meta, QStringLiteral("ALBUM"), album);
    return meta;
}

// A cell without an item gives an empty string, so the list always has rowCount entries.
QStringList column(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// The check box of a field in the results step's tag table (the cell that shows its name).
QTableWidgetItem* fieldBox(QTableWidget* tags, const QString& field) {
    for (int row = 0; row < tags->rowCount(); ++row) {
        if (tags->item(row, 0) && tags->item(row, 0)->text() == field)
            return tags->item(row, 0);
    }
    return nullptr;
}

// The picture a progress sheet showed, at the size it shows it.
QImage sheetImage(ProgressWindowController* progress) {
    if (!progress || !progress->imageView())
        return {};
    return progress->imageView()->pixmap().toImage();
}

// Rendered at 48x48, the same size used for the sheet pictures and for the application icon in
// these comparisons.
QImage ownImage(const QString& name) {
    return vlOwnIcon(name).pixmap(48, 48).toImage();
}

// Reads column 1 of the model, which holds a file name or the "< no mapping >" placeholder.
QStringList fileNames(QTableView* table) {
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts.append(table->model()->index(row, 1).data().toString());
    return texts;
}

class WebSourcesWindowTest : public testing::Test {
protected:
    // ScriptedAlerts records alerts instead of showing them. The Discogs endpoint points at the
    // loopback server, and the key and secret are cleared.
    void SetUp() override {
        alerts_ = std::make_shared<ScriptedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
        configuration_.discogsEndpoint = server_.url(QString());
        configuration_.discogsConsumerKey.clear();
        configuration_.discogsConsumerSecret.clear();
    }
    void TearDown() override { VLErrorService::setAlertPresenter(nullptr); }

    // Every window shares the fixture's preferences, store and download service, so state stored
    // by one window is seen by the next.
    std::unique_ptr<VLWebSourcesWindow> makeWindow(
        std::vector<CVLMetaData> files,
        VLWebSourceType type = VLWebSourceType::discogs) {
        auto window = std::make_unique<VLWebSourcesWindow>(
            makeWebSource(type, configuration_), std::move(files), preferences_, store_,
            downloads_);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Routes by path. Search answers follow searchStatus_ and searchBody_, release 3 points its
    // cover at coverPath_, and /idx, /latin1 and /rel/5 serve the user-defined source. Any other
    // path gets a 404.
    HttpAnswer answer(const QByteArray& path) {
        if (path.startsWith("/database/search")) {
            if (searchStatus_ != 200)
                return {searchStatus_, QStringLiteral("Unauthorized"), {}, "{}"};
            // "SERVER" in a test's body is replaced by the server's own address, which is only
            // known once the server runs.
            if (!searchBody_.isEmpty()) {
                QByteArray body = searchBody_;
                return json(body.replace("SERVER", server_.url(QString()).toUtf8()));
            }
            // The third result has no id, so its row leads nowhere when Next is pressed.
            return json(R"({"results": [
                {"id": 2, "title": "Band - Disc 10", "year": "2001"},
                {"id": 3, "title": "Band - Disc 2", "year": "2002"},
                {"title": "No Address - Disc 1"}]})");
        }
        if (path.startsWith("/releases/3")) {
            // Only track 1 has a duration. The cover address is filled in from coverPath_, so a
            // test can swap in a missing file or a web page.
            QByteArray body = R"({"id": 3, "title": "Disc 2", "artists": [{"name": "Band"}],
                "genres": ["Rock"], "images": [{"type": "primary", "resource_url": "COVER"}],
                "tracklist": [
                  {"type_": "track", "position": "1", "title": "One", "duration": "3:00"},
                  {"type_": "track", "position": "2", "title": "Two"},
                  {"type_": "track", "position": "3", "title": "Three"}]})";
            body.replace("COVER", server_.url(coverPath_).toUtf8());
            return json(body);
        }
        if (path == "/cover.jpg") {
            QFile file(vlmodeltest::fixture(QStringLiteral("cover.jpg")));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            return {200, QStringLiteral("OK"), {{"Content-Type", "image/jpeg"}}, file.readAll()};
        }
        if (path.startsWith("/idx"))
            return {200, QStringLiteral("OK"), {}, "5|Band\n6|Other"};
        // The bytes \xe4 and \xff make this body invalid UTF-8.
        if (path.startsWith("/latin1"))
            return {200, QStringLiteral("OK"), {}, "5|B\xe4nd\xff"};
        if (path.startsWith("/rel/5"))
            return {200, QStringLiteral("OK"), {}, "release page"};
        if (path == "/page.html")
            return {200, QStringLiteral("OK"), {{"Content-Type", "text/html"}}, "<html></html>"};
        return {404, QStringLiteral("Not Found"), {}, "missing"};
    }

    // Searches and waits for the rows (or the alert).
    void search(VLWebSourcesWindow& window) {
        // The alert count is taken before the click, so an alert from an earlier search does not
        // end the wait.
        const qsizetype alerts = alerts_->shown.size();
        QTest::mouseClick(window.searchViewController()->searchButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] {
            return !window.searchViewController()->releases().isEmpty() ||
                   alerts_->shown.size() > std::size_t(alerts);
        }));
        // One more pass of events lets the table fill after the releases change.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ScriptedAlerts> alerts_;
    // The handler reads searchStatus_, searchBody_ and coverPath_ when each request arrives, so
    // changing them between steps changes the next answers.
    LoopbackHttpServer server_{[this](const QByteArray& path) { return answer(path); }};
    int searchStatus_ = 200;
    QByteArray searchBody_;
    QString coverPath_ = QStringLiteral("/cover.jpg");
    VLWebSourceConfiguration configuration_;
    QTemporaryDir temp_;
    // Declared after temp_, so the folder exists when the preferences are built.
    Preferences preferences_{temp_.filePath(QStringLiteral("Velora.ini"))};
    CVLMetaDataStore store_;
    VLDownloadService downloads_;
};

// Each built-in source names one of the program's own pictures, and each its own.
TEST(WebSourcePictures, EachBuiltInSourceNamesAPictureOfItsOwn) {
    const QString discogs = makeWebSource(VLWebSourceType::discogs)->imageName();
    const QString musicBrainz = makeWebSource(VLWebSourceType::musicbrainz)->imageName();
    EXPECT_FALSE(vlOwnIcon(discogs).isNull()) << discogs.toStdString();
    EXPECT_FALSE(vlOwnIcon(musicBrainz).isNull()) << musicBrainz.toStdString();
    // Rendered at the same size, the two sources' pictures differ from each other and from the
    // application icon.
    EXPECT_NE(ownImage(discogs), ownImage(musicBrainz));
    EXPECT_NE(ownImage(discogs), vlApplicationIcon().pixmap(48, 48).toImage());
}

TEST_F(WebSourcesWindowTest, SearchSortNextExcludeReorderAndSave) {
    auto window = makeWindow({fileRecord("a.mp3", "Band", "Disc 2"),
                              fileRecord("b.mp3", "Other", "Else")});
    // 800x600 is the size used when no window state has been stored.
    EXPECT_EQ(window->size(), QSize(800, 600));  // first use
    auto* step = window->searchViewController();
    QLineEdit* query = step->field(QStringLiteral("Query"));
    ASSERT_NE(query, nullptr);
    // The query joins the artist and album of the first file; b.mp3's values are not used.
    EXPECT_EQ(query->text(), QStringLiteral("Band Disc 2"));  // the first file only
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(query);
    ASSERT_EQ(face->relations(QAccessible::Label).size(), 1);
    EXPECT_EQ(face->relations(QAccessible::Label).first().first->text(QAccessible::Name),
              QStringLiteral("Query:"));
    // Next stays disabled until a row is selected.
    EXPECT_FALSE(step->nextButton()->isEnabled());

    search(*window);
    ASSERT_EQ(step->releases().size(), 3);
    EXPECT_EQ(sheetImage(step->progress()), ownImage(QStringLiteral("Discogs")));
    QTableWidget* table = step->tableView();
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QString());  // the cover column
    // Column 0 holds the cover thumbnails, with an empty header and a width of 24.
    EXPECT_EQ(table->columnWidth(0), 24);
    const int albumColumn = 2;
    EXPECT_EQ(table->horizontalHeaderItem(albumColumn)->text(), QStringLiteral("Album"));
    // Results arrive in the server's order.
    EXPECT_EQ(column(table, albumColumn), (QStringList{"Disc 10", "Disc 2", "Disc 1"}));
    // Sorting on Album compares numbers within the text, so "Disc 2" comes before "Disc 10", the
    // reverse of a plain text sort.
    table->horizontalHeader()->setSortIndicator(albumColumn, Qt::AscendingOrder);
    EXPECT_EQ(column(table, albumColumn), (QStringList{"Disc 1", "Disc 2", "Disc 10"}));

    // The row without address goes nowhere; Next takes the sorted row.
    table->selectRow(0);
    // After sorting, row 0 is "Disc 1", the result without an id. Next is enabled, but pressing it
    // stays on the search step.
    EXPECT_TRUE(step->nextButton()->isEnabled());
    QTest::mouseClick(step->nextButton(), Qt::LeftButton);
    EXPECT_EQ(window->steps()->currentWidget(), step);
    // Row 1 is now "Disc 2", release 3, which the server can answer.
    table->selectRow(1);
    QTest::mouseClick(step->nextButton(), Qt::LeftButton);
    auto* results = window->tagsViewController();
    EXPECT_EQ(window->steps()->currentWidget(), results);
    // The sheet's bar while the cover comes: (value, maximum) at each change.
    ASSERT_TRUE(results->progress() && results->progress()->progressBar());
    QProgressBar* bar = results->progress()->progressBar();
    QList<std::pair<int, int>> barStates;
    // Records each (value, maximum) pair while the cover downloads. The connection is dropped once
    // the cover box appears.
    const QMetaObject::Connection barWatch =
        QObject::connect(bar, &QProgressBar::valueChanged, [&barStates, bar](int value) {
            barStates.append({value, bar->maximum()});
        });
    ASSERT_TRUE(waitFor([&] { return !results->coverCheckBox()->isHidden(); }));
    QObject::disconnect(barWatch);
    EXPECT_FALSE(results->progress()->sheetWindow());  // the sheet has ended
    EXPECT_EQ(sheetImage(results->progress()), ownImage(QStringLiteral("Discogs")));
    // The cover's size made the bar determinate, and it filled up.
    EXPECT_TRUE(std::any_of(barStates.cbegin(), barStates.cend(), [](const auto& state) {
        return state.second > 0 && state.first == state.second;
    }));

    // Three tracks, two files: one placeholder row.
    EXPECT_EQ(results->tracks().size(), 3);
    // Two files and three tracks: the third track gets a "< no mapping >" row instead of a file.
    EXPECT_EQ(fileNames(results->filesTableView()),
              (QStringList{"a.mp3", "b.mp3", "< no mapping >"}));
    EXPECT_EQ(column(results->tracksTableView(), 2), (QStringList{"3:00", "", ""}));
    // The fixture cover is 16x12 pixels and 461 bytes. The byte text comes from
    // coverByteCountText, so the test follows its formatting.
    EXPECT_EQ(results->coverCheckBox()->text(),
              QStringLiteral("16x12, %1, image/jpeg").arg(coverByteCountText(461)));
    // The cover box toggled by its accessibility action excludes the cover, and back.
    ASSERT_TRUE(vltest::toggleByAccessibility(results->coverCheckBox()));
    EXPECT_TRUE(results->state().excludeCover);
    ASSERT_TRUE(vltest::toggleByAccessibility(results->coverCheckBox()));
    EXPECT_FALSE(results->state().excludeCover);

    // Unticking GENRE's box excludes it.
    QTableWidgetItem* genre = fieldBox(results->tagsTableView(), QStringLiteral("GENRE"));
    ASSERT_NE(genre, nullptr);
    genre->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(results->state().excludedFields.contains(QStringLiteral("GENRE")));

    // A drop whose rows came from elsewhere (row 99, -1) changes nothing; Ctrl+Down moves a.mp3.
    auto* model = results->filesTableView()->model();
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(vlWebSourcesFilesDragType), "99\n-1\nx");
    // Rows 99 and -1 lie outside the model and "x" is not a number, so the file order stays as it
    // was.
    model->dropMimeData(&foreign, Qt::CopyAction, 0, 0, QModelIndex());
    EXPECT_EQ(fileNames(results->filesTableView()),
              (QStringList{"a.mp3", "b.mp3", "< no mapping >"}));
    results->filesTableView()->selectRow(0);
    // The track table follows the file table's selection.
    const QModelIndexList tracksSelected =
        results->tracksTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(tracksSelected.size(), 1);
    EXPECT_EQ(tracksSelected.first().row(), 0);
    results->filesTableView()->setFocus();
    // Ctrl+Down moves the selected file one row down, which changes the track it is paired with.
    QTest::keyClick(results->filesTableView(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(fileNames(results->filesTableView()),
              (QStringList{"b.mp3", "a.mp3", "< no mapping >"}));

    // OK saves by replacing, not merging. Only the two real files are written; the placeholder row
    // is not.
    QTest::mouseClick(results->okButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), 1);
    EXPECT_FALSE(window->saveIsMerge());
    const std::vector<CVLMetaData>& written = window->metaResult();
    ASSERT_EQ(written.size(), 2u);
    // b.mp3 now takes track One and a.mp3 takes Two. GENRE is left out because it was unticked,
    // and the cover, still included, is written.
    EXPECT_EQ(vlbridge::infoGetFilepath(written[0]), QStringLiteral("/music/b.mp3"));
    EXPECT_EQ(vlbridge::metaFormat(written[0], "TITLE"), QStringLiteral("One"));
    EXPECT_EQ(vlbridge::metaFormat(written[1], "TITLE"), QStringLiteral("Two"));
    EXPECT_FALSE(vlbridge::metaExists(written[0], "GENRE"));
    EXPECT_EQ(written[0].metaGetCoverCount(), 1u);

    // The exclusion survives into the next window through the stored state.
    const QVariantMap stored =
        preferences_.object(QLatin1String(vlprefkey::tagSourcesWindowState)).toMap();
    // The stored window state carries Version 1, and the next window reads its exclusions back.
    EXPECT_EQ(stored.value(QStringLiteral("Version")).toInt(), 1);
    auto again = makeWindow({fileRecord("a.mp3", "Band", "Disc 2")});
    EXPECT_TRUE(again->tagsViewController()->state().excludedFields.contains("GENRE"));
}

// Both steps read as they show and work from the keyboard alone: Tab leaves every table, Return
// is Next's key from any control of the search step, the field boxes are named by their fields
// and Space toggles them.
TEST_F(WebSourcesWindowTest, BothStepsReadAsTheyShowAndWorkFromTheKeyboard) {
    auto window =
        makeWindow({fileRecord("a.mp3", "Band", "Disc 2"), fileRecord("b.mp3", "Other", "Else")});
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    auto* step = window->searchViewController();
    QLineEdit* query = step->field(QStringLiteral("Query"));
    QTableWidget* table = step->tableView();
    search(*window);
    EXPECT_EQ(vltest::accessibilityFaults(step), QStringList());

    // Without a chosen row Return does nothing; Tab leaves the table and Shift+Tab comes back.
    table->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), table);
    // Moving the current cell without selecting leaves no chosen row, so Return does nothing.
    table->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);
    press(Qt::Key_Return);
    EXPECT_EQ(window->steps()->currentWidget(), step);
    EXPECT_TRUE(window->isVisible());
    // Down from row 0 selects row 1.
    press(Qt::Key_Down);
    EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 1);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), step->cancelButton());
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), table);

    // With a chosen row, Return in the query field (or on Cancel) shows the results step.
    auto* results = window->tagsViewController();
    // Each place starts from the search step with row 1 chosen. On Cancel, too, Return shows the
    // results step rather than pressing the focused button.
    for (QWidget* place :
         {static_cast<QWidget*>(query), static_cast<QWidget*>(step->cancelButton())}) {
        window->showSearchStep();
        table->selectRow(1);
        place->setFocus();
        press(Qt::Key_Return);
        EXPECT_EQ(window->steps()->currentWidget(), results) << place->objectName().toStdString();
        EXPECT_TRUE(window->isVisible());
    }
    // Both loads must finish before checking: three tracks, and the cover box shown.
    ASSERT_TRUE(waitFor(
        [&] { return results->tracks().size() == 3 && !results->coverCheckBox()->isHidden(); }));
    EXPECT_EQ(vltest::accessibilityFaults(results), QStringList());

    // The field boxes are cells a screen reader hears by their field, with their state.
    QTableWidget* tags = results->tagsTableView();
    QTableWidgetItem* genre = fieldBox(tags, QStringLiteral("GENRE"));
    ASSERT_NE(genre, nullptr);
    // The cell's interface is taken from the table, so the name and states are the ones a screen
    // reader gets.
    QAccessibleInterface* cell =
        QAccessible::queryAccessibleInterface(tags)->tableInterface()->cellAt(genre->row(), 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("GENRE"));
    EXPECT_TRUE(cell->state().checkable);
    EXPECT_TRUE(cell->state().checked);

    // Tab from the step's first button reaches the tag table; Space toggles a box there.
    for (int i = 0; i < 12 && QApplication::focusWidget() != tags; ++i) press(Qt::Key_Tab);
    // Tab is pressed at most 12 times, stopping as soon as the tag table has focus.
    ASSERT_EQ(QApplication::focusWidget(), tags);
    tags->setCurrentCell(genre->row(), 0);
    // Space unticks the box, and the accessible state and the excluded fields follow together. A
    // second Space restores both.
    press(Qt::Key_Space);
    EXPECT_EQ(genre->checkState(), Qt::Unchecked);
    EXPECT_FALSE(cell->state().checked);
    EXPECT_TRUE(results->state().excludedFields.contains(QStringLiteral("GENRE")));
    press(Qt::Key_Space);
    EXPECT_FALSE(results->state().excludedFields.contains(QStringLiteral("GENRE")));

    // Tab leaves each of the step's tables for the next control.
    const std::pair<QAbstractItemView*, QWidget*> stops[] = {
        {tags, results->coverCheckBox()},
        {results->tracksTableView(), results->filesTableView()},
        {results->filesTableView(), results->backButton()}};
    // Each table passes Tab on to the next control rather than moving between its cells.
    for (const auto& [view, next] : stops) {
        view->setFocus();
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << view->objectName().toStdString();
    }
}

TEST_F(WebSourcesWindowTest, SearchErrorsKeepTheInputsAndCoverFailuresShowNoCover) {
    auto window = makeWindow({fileRecord("a.mp3", "Band", "Disc 2")});
    auto* step = window->searchViewController();
    step->field(QStringLiteral("Query"))->setText(QStringLiteral("typed"));
    // The search answers 401. The typed query survives, no rows appear, and the sheet closes.
    searchStatus_ = 401;
    search(*window);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].message, QStringLiteral("HTTP error 401: unauthorized"));
    EXPECT_TRUE(step->releases().isEmpty());
    EXPECT_EQ(step->field(QStringLiteral("Query"))->text(), QStringLiteral("typed"));
    EXPECT_FALSE(step->progress()->sheetWindow());

    // An HTML page for the cover gives no cover and no message; a 404 presents its error.
    searchStatus_ = 200;
    coverPath_ = QStringLiteral("/page.html");
    // Release 3 is loaded directly, with its cover pointing at an HTML page.
    window->showResultsStep(server_.url(QStringLiteral("/releases/3")));
    auto* results = window->tagsViewController();
    ASSERT_TRUE(waitFor([&] {
        return results->tracks().size() == 3 && !results->progress()->sheetWindow();
    }));
    // The HTML cover is dropped silently: the box stays hidden and there is still only the one
    // alert.
    EXPECT_TRUE(results->coverCheckBox()->isHidden());
    EXPECT_EQ(alerts_->shown.size(), 1u);
    // A missing cover path answers 404, which is presented as the second alert.
    coverPath_ = QStringLiteral("/gone.jpg");
    window->showResultsStep(server_.url(QStringLiteral("/releases/3")));
    ASSERT_TRUE(waitFor([&] { return alerts_->shown.size() == 2u; }));
    EXPECT_EQ(alerts_->shown[1].message, QStringLiteral("HTTP error 404: not found"));
    EXPECT_TRUE(results->coverCheckBox()->isHidden());

    // A release address that does not parse.
    window->showResultsStep(QStringLiteral("::not an address"));
    ASSERT_EQ(alerts_->shown.size(), 3u);
    EXPECT_EQ(alerts_->shown[2].message, QStringLiteral("The release address is not valid."));

    // Escape answers 0.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(window->result(), 0);
}

TEST_F(WebSourcesWindowTest, StateStoredOnCloseAndWrongStateIgnored) {
    // A list stored where a map belongs is ignored, so the window opens at the default size.
    preferences_.setValue(QLatin1String(vlprefkey::tagSourcesWindowState),
                          QVariantList{1, 2});
    auto window = makeWindow({fileRecord("a.mp3", "Band", "Disc 2")});
    EXPECT_EQ(window->size(), QSize(800, 600));
    window->resize(900, 640);
    // Closing the window stores its state and answers stopResponse with no records.
    window->close();
    EXPECT_EQ(window->result(), TextInputWindowController::stopResponse);
    EXPECT_TRUE(window->metaResult().empty());
    const QVariantMap stored =
        preferences_.object(QLatin1String(vlprefkey::tagSourcesWindowState)).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("Version")).toInt(), 1);
    EXPECT_TRUE(stored.contains(QStringLiteral("ExcludedFields")));
    auto again = makeWindow({fileRecord("a.mp3", "Band", "Disc 2")});
    EXPECT_EQ(again->size(), QSize(900, 640));  // the saved frame
}

// A user-defined source whose addresses are written "HTTP://127.0.0.1...", which stays plain http.
std::shared_ptr<VLWebSourceCustom> customSource(const QString& folder, const QString& base,
                                                const QByteArray& indexPath,
                                                const QByteArray& indexScript) {
    QFile file(folder + QStringLiteral("/Test.src"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the scheme is put in capitals. The index format splits each index line at "|" into _url
    // and artist.
    QByteArray upper = base.toUtf8();
    upper.replace("http://", "HTTP://");
    file.write("[name]=Test Source\n[indexurl]=" + upper + indexPath + "?q=%s\n[albumurl]=" + upper +
               "/rel/%s\n[searchby]=Artist||%artist%||%s\n[indexformat]=%_url%|%artist%\n[parserscriptindex]=...\n" +
               indexScript + "[parserscriptalbum]=...\nset \"tracks\" \"One|Two|\"\n"
               "set \"Artist\" \"Band|Band|\"\n");
    file.close();
    auto source = std::make_shared<VLWebSourceCustom>(folder + u'/');
    source->load(folder + QStringLiteral("/Test.src"));
    return source;
}

TEST_F(WebSourcesWindowTest, UserDefinedSourceScriptsAndTheirFailures) {
    const QString folder = temp_.filePath(QStringLiteral("Sources"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto open = [&](std::shared_ptr<VLWebSource> source) {
        auto window = std::make_unique<VLWebSourcesWindow>(
            std::move(source), std::vector<CVLMetaData>{fileRecord("a.mp3", "", "")},
            preferences_, store_, downloads_);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    };
    const QString base = server_.url(QString());

    auto window = open(customSource(folder, base, "/idx", "sayrest\n"));
    auto* step = window->searchViewController();
    QLineEdit* query = step->field(QStringLiteral("Artist"));
    ASSERT_NE(query, nullptr);
    // The file has no artist, so the Artist field starts empty and the search button is disabled
    // until something is typed.
    EXPECT_FALSE(step->searchButton()->isEnabled());  // nothing to search for yet
    QTest::keyClicks(query, QStringLiteral("band"));
    EXPECT_TRUE(step->searchButton()->isEnabled());
    search(*window);
    ASSERT_EQ(step->releases().size(), 1);  // the script says the first line
    // _url is the first part of the index line put into albumurl. The scheme keeps its capitals
    // and the rest of the address is unchanged.
    EXPECT_EQ(step->releases()[0].value("_url"), base.toUpper().left(4) + base.mid(4) + "/rel/5");
    step->tableView()->selectRow(0);
    QTest::mouseClick(step->nextButton(), Qt::LeftButton);
    auto* results = window->tagsViewController();
    ASSERT_TRUE(waitFor([&] { return results->tracks().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !results->progress()->sheetWindow(); }));
    // A user-defined source has no picture of its own: its sheets show the application icon.
    const QImage application = vlApplicationIcon().pixmap(48, 48).toImage();
    EXPECT_EQ(sheetImage(step->progress()), application);
    EXPECT_EQ(sheetImage(results->progress()), application);
    EXPECT_EQ(fileNames(results->filesTableView()), (QStringList{"a.mp3", "< no mapping >"}));
    // Merge saves the one real file with track One, and saveIsMerge reports the merge.
    QTest::mouseClick(results->mergeButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), 1);
    EXPECT_TRUE(window->saveIsMerge());
    ASSERT_EQ(window->metaResult().size(), 1u);
    EXPECT_EQ(vlbridge::metaFormat(window->metaResult()[0], "TITLE"), QStringLiteral("One"));

    // A page that is no UTF-8 closes the sheet without rows or message.
    window = open(customSource(folder, base, "/latin1", "sayrest\n"));
    // Assigning the new window to the same pointer destroys the previous window.
    step = window->searchViewController();
    step->field(QStringLiteral("Artist"))->setText(QStringLiteral("x"));
    QTest::mouseClick(step->searchButton(), Qt::LeftButton);
    // No rows arrive here, so the test waits for the sheet to close rather than for rows or an
    // alert.
    ASSERT_TRUE(waitFor([&] { return step->progress() && !step->progress()->sheetWindow(); }));
    EXPECT_TRUE(step->releases().isEmpty());
    EXPECT_TRUE(alerts_->shown.empty());

    // A script error is presented with the interpreter's text.
    window = open(customSource(folder, base, "/idx", "nosuchcommand \"x\"\n"));
    // The unknown command fails the index script. The message starts in the tokenizer's "ERROR(L"
    // form, and the typed artist stays.
    step = window->searchViewController();
    step->field(QStringLiteral("Artist"))->setText(QStringLiteral("x"));
    search(*window);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.startsWith(QStringLiteral("ERROR(L")))
        << alerts_->shown[0].message.toStdString();
    EXPECT_EQ(step->field(QStringLiteral("Artist"))->text(), QStringLiteral("x"));
}

TEST_F(WebSourcesWindowTest, ThumbnailsByAddress) {
    // Two rows share one address, one thumbnail is missing, one is a web page, one has none.
    searchBody_ = R"({"results": [
        {"id": 1, "title": "A - One", "thumb": "SERVER/cover.jpg"},
        {"id": 2, "title": "B - Two", "thumb": "SERVER/gone.jpg"},
        {"id": 3, "title": "C - Three", "thumb": "SERVER/cover.jpg"},
        {"id": 4, "title": "D - Four", "thumb": "SERVER/page.html"},
        {"id": 5, "title": "E - Five", "thumb": ""}]})";
    auto window = makeWindow({fileRecord("a.mp3", "Band", "Disc 2")});
    auto* step = window->searchViewController();
    search(*window);
    const QString cover = server_.url(QStringLiteral("/cover.jpg"));
    ASSERT_TRUE(waitFor([&] {
        // coverImage looks a picture up by its address, so the one download for cover.jpg serves
        // both rows 0 and 2.
        return step->coverImage(cover).has_value() &&
               step->tableView()->item(2, 0)->data(Qt::DecorationRole).isValid();
    }));
    // 16 x 12 fills the 19-pixel box: 25 x 19.
    EXPECT_EQ(step->coverImage(cover)->size(), QSize(25, 19));
    EXPECT_FALSE(step->progress()->sheetWindow());
    QTableWidget* table = step->tableView();
    EXPECT_TRUE(table->item(0, 0)->data(Qt::DecorationRole).isValid());
    EXPECT_EQ(table->item(0, 0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Cover art"));
    // The others end too, and their cells stay empty.
    ASSERT_TRUE(waitFor([&] { return !step->isFollowingDownloads(); }));
    // The test waited until every thumbnail request had ended, failed ones included, so these
    // cells are final.
    for (int row : {1, 3, 4})
        EXPECT_FALSE(table->item(row, 0)->data(Qt::DecorationRole).isValid()) << row;
    // Thumbnail failures, a 404 and an HTML page, raise no alert.
    EXPECT_TRUE(alerts_->shown.empty());

    // A new search drops the old pictures.
    searchBody_ = R"({"results": [{"id": 9, "title": "Z - Nine"}]})";
    search(*window);
    ASSERT_TRUE(waitFor([&] { return step->releases().size() == 1; }));
    // After the new search, coverImage gives an empty optional for the old address.
    EXPECT_FALSE(step->coverImage(cover));
    EXPECT_FALSE(step->progress()->sheetWindow());  // nothing to fetch: the sheet closed
}

}  // namespace
