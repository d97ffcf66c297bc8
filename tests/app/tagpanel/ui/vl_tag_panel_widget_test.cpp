// The tag panel offscreen: its lines, what it shows, dirty tracking, completion, the check rows
// and the rebuild on "TagPanelFieldsDidChange".
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/support/accessibility_walk.h"
#include "base/ui/vl_eliding_line_edit.h"
#include "base/vl_bridge_qt.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"
#include "tagpanel/ui/vl_text_view.h"

namespace {

// Lets GoogleTest print QString values in failure messages as quoted text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Builds one file's record; each value of a field is added in turn, so a field given two values
// holds both, in order.
CVLMetaData recordWith(const std::vector<std::pair<QString, QStringList>>& fields) {
    CVLMetaData meta;
    for (const auto& [name, values] : fields) {
        for (const QString& value : values) vlbridge::metaAdd(meta, name, value);
    }
    return meta;
}

// Gives a field's values in order, or an empty list when metaFind returns the largest uint64
// value, which this code treats as "not found".
QStringList valuesOf(const CVLMetaData& meta, const QString& field) {
    const std::uint64_t i = meta.metaFind(vlbridge::toEngine(field));
    QStringList values;
    if (i == std::numeric_limits<std::uint64_t>::max())
        return values;
    for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j)
        values.append(vlbridge::fromEngine(meta.metaEnumValue(i, j)));
    return values;
}

// Each test gets its own temporary settings file, so fields saved with saveTagPanelFields do not
// reach later tests. Members are built in declaration order: settings_ before preferences_,
// preferences_ before service_, and panel_ last because it is given the three others.
class TagPanel : public ::testing::Test {
protected:
    TagPanel()
        : preferences_(settings_.filePath("Velora.ini")),
          service_(preferences_),
          panel_(
              std::make_unique<VLTagPanelViewController>(service_, preferences_, notifications_)) {
        // A known size before the panel is shown; tests that need another width resize it
        // themselves.
        panel_->resize(420, 900);
    }

    // The row's control, found by the row's field.
    template <typename Control>
    Control* controlOf(const QString& field) const {
        // The first row whose field matches exactly wins; nullptr comes back when no row has the
        // field or its control is of another type.
        for (const VLTagPanelRow& row : panel_->rows()) {
            if (row.config.field == field)
                return qobject_cast<Control*>(panel_->control(row.identifier));
        }
        return nullptr;
    }
    QComboBox* combo(const QString& field) const { return controlOf<QComboBox>(field); }
    QCheckBox* check(const QString& field) const { return controlOf<QCheckBox>(field); }
    QString identifier(const QString& field) const {
        for (const VLTagPanelRow& row : panel_->rows()) {
            if (row.config.field == field)
                return row.identifier;
        }
        return {};
    }
    // What the panel would save for a field, read from the record that makeEditedMeta builds.
    QStringList edited(const QString& field) const {
        return valuesOf(panel_->makeEditedMeta().meta, field);
    }

    // Two files that share ALBUM and COMPILATION but differ in ARTIST; TITLE is in neither.
    void showTwoFiles() {
        panel_->mergedMeta(
            {recordWith({{"ALBUM", {"X"}}, {"ARTIST", {"A"}}, {"COMPILATION", {"0"}}}),
             recordWith({{"ALBUM", {"X"}}, {"ARTIST", {"B"}}, {"COMPILATION", {"0"}}})});
    }

    QTemporaryDir settings_;
    Preferences preferences_;
    VLMetadataService service_;
    VLNotificationCenter notifications_;
    std::unique_ptr<VLTagPanelViewController> panel_;
};

}  // namespace

TEST_F(TagPanel, DefaultLines) {
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    // A control sits in its cell and the cell in its line, so two parents up gives the line; rows
    // on one line share it.
    const auto lineOf = [&](const QString& field) {
        QWidget* control = panel_->control(identifier(field));
        return control ? control->parentWidget()->parentWidget() : nullptr;
    };
    const auto top = [&](const QString& field) {
        return lineOf(field)->mapTo(panel_.get(), QPoint(0, 0)).y();
    };
    EXPECT_EQ(lineOf("YEAR"), lineOf("TRACK"));
    EXPECT_EQ(lineOf("YEAR"), lineOf("GENRE"));
    EXPECT_EQ(lineOf("DISCNUMBER"), lineOf("COMPILATION"));
    const QStringList order{"TITLE",   "ARTIST",      "ALBUM",    "YEAR",
                            "COMMENT", "ALBUMARTIST", "COMPOSER", "DISCNUMBER"};
    // Each row in the list must start lower than the one before it.
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_LT(top(order[i - 1]), top(order[i])) << order[i].toStdString();

    // Year and Track take a quarter of the line each, Genre half.
    const int year = panel_->control(identifier("YEAR"))->parentWidget()->width();
    const int genre = panel_->control(identifier("GENRE"))->parentWidget()->width();
    const int line = lineOf("YEAR")->width();
    // The 16 is two 8-point gaps between three cells; e.g. a 400-point line leaves 384 points, 96
    // for Year and 192 for Genre.
    EXPECT_NEAR(year, (line - 16) / 4.0, 2);
    EXPECT_NEAR(genre, (line - 16) / 2.0, 2);
    EXPECT_NEAR(panel_->control(identifier("DISCNUMBER"))->parentWidget()->width(),
                (line - 16) / 3.0, 4);

    // Each field is labelled by its row's label, as a screen reader hears it.
    EXPECT_EQ(vltest::accessibilityFaults(panel_.get()), QStringList());
    EXPECT_EQ(check("COMPILATION")->text(), "Compilation");
}

TEST_F(TagPanel, NarrowRowsShowTheMarkersWholeWithoutWideningThePanel) {
    // The panel's width in a new window; Year and Track have a quarter of the line each.
    panel_->resize(320, 900);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    // The two files differ in Year and Track, so those rows offer the two markers at indices 0 and
    // 1.
    panel_->mergedMeta({recordWith({{"YEAR", {"1999"}}, {"TRACK", {"1"}}}),
                        recordWith({{"YEAR", {"2000"}}, {"TRACK", {"2"}}})});
    // Picks a marker and reads the text the eliding edit draws, which can be shorter than the
    // combo's text when the cell is narrow.
    const auto shown = [&](const char* field, int marker) {
        QComboBox* box = combo(field);
        box->setCurrentIndex(marker);  // 0: "< keep >", 1: "< blank >"
        const auto* edit = qobject_cast<VLElidingLineEdit*>(box->lineEdit());
        EXPECT_NE(edit, nullptr);
        return edit ? edit->displayedText() : QString();
    };
    for (const char* field : {"YEAR", "TRACK", "GENRE"}) {
        EXPECT_EQ(shown(field, 0), "< keep >") << field;
        EXPECT_EQ(shown(field, 1), "< blank >") << field;
    }
    // Genre gave the room and the line still ends within the panel.
    const auto genreEndsInItsLine = [&] {
        QWidget* cell = panel_->control(identifier("GENRE"))->parentWidget();
        return cell->geometry().right() < cell->parentWidget()->width();
    };
    EXPECT_TRUE(genreEndsInItsLine());
    EXPECT_GT(combo("GENRE")->width(), combo("YEAR")->width());

    // A line without room for every marker cuts each row alike and shortens the markers in the
    // middle; the panel asks for no more width than before.
    const QSize before = panel_->minimumSizeHint();
    panel_->resize(280, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(genreEndsInItsLine());
    EXPECT_EQ(panel_->minimumSizeHint(), before);
    EXPECT_NEAR(combo("GENRE")->width(), combo("YEAR")->width(), 2);
    const QString year = shown("YEAR", 0);
    EXPECT_TRUE(year.startsWith(u"< ") && year.endsWith(u" >") && year.contains(u'\u2026'))
        << year.toStdString();
    // The marker is shortened only on screen: the combo's text and the saved value stay whole.
    EXPECT_EQ(combo("YEAR")->currentText(), "< keep >");
    EXPECT_EQ(edited("YEAR"), QStringList{"< keep >"});
}

// With no file only the two markers are on offer and the rows and covers are off; showing one file
// turns them on again.
TEST_F(TagPanel, EmptySelectionDisablesTheRows) {
    panel_->mergedMeta({});
    EXPECT_FALSE(combo("TITLE")->isEnabled());
    EXPECT_FALSE(check("COMPILATION")->isEnabled());
    EXPECT_FALSE(panel_->coverSection().coversEnabled());
    EXPECT_EQ(panel_->offeredValues(identifier("ARTIST")), (QStringList{"< keep >", "< blank >"}));
    panel_->mergedMeta({recordWith({{"TITLE", {"T"}}})});
    EXPECT_TRUE(combo("TITLE")->isEnabled());
    EXPECT_TRUE(panel_->coverSection().coversEnabled());
    EXPECT_EQ(combo("TITLE")->currentText(), "T");
}

TEST_F(TagPanel, ShowsCommonValuesAndGivesThemBack) {
    showTwoFiles();
    EXPECT_EQ(combo("ALBUM")->currentText(), "X");
    EXPECT_EQ(combo("ARTIST")->currentText(), "< keep >");
    // Four entries: the two markers, then the files' artists, with "B" at index 3.
    EXPECT_EQ(combo("ARTIST")->count(), 4);
    EXPECT_EQ(combo("ARTIST")->itemText(3), "B");
    // A field in neither file shows empty and is given back as one empty value.
    EXPECT_EQ(combo("TITLE")->currentText(), "");
    EXPECT_EQ(check("COMPILATION")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(panel_->isDirty());

    EXPECT_EQ(edited("ALBUM"), QStringList{"X"});
    EXPECT_EQ(edited("ARTIST"), QStringList{"< keep >"});
    EXPECT_EQ(edited("TITLE"), QStringList{""});
    EXPECT_EQ(edited("COMPILATION"), QStringList{"< keep >"});  // "0" stays in the files
    EXPECT_TRUE(panel_->makeEditedMeta().mergeCovers);
}

TEST_F(TagPanel, DirtyRules) {
    showTwoFiles();
    QComboBox* artist = combo("ARTIST");
    // activated is emitted directly, as a choice from the list would be; picking "< keep >" again
    // is no change, picking "< blank >" is.
    emit artist->activated(0);  // "< keep >" chosen
    EXPECT_FALSE(panel_->isDirty());
    emit artist->activated(1);  // "< blank >"
    EXPECT_TRUE(panel_->isDirty());

    // showTwoFiles shows the files afresh before each rule; RebuildKeepsEditsAndDirtiness shows
    // that this also clears the dirty flag.
    showTwoFiles();
    // The typed letter lands after the shown value, as the expected "XY" shows.
    QTest::keyClicks(combo("ALBUM")->lineEdit(), "Y");
    EXPECT_TRUE(panel_->isDirty());
    EXPECT_EQ(edited("ALBUM"), QStringList{"XY"});

    // Typing back "< keep >" leaves the panel dirty.
    showTwoFiles();
    combo("ARTIST")->lineEdit()->clear();
    QTest::keyClicks(combo("ARTIST")->lineEdit(), "< keep >");
    EXPECT_TRUE(panel_->isDirty());

    // Clearing a row gives an empty value.
    showTwoFiles();
    combo("ALBUM")->lineEdit()->selectAll();
    QTest::keyClick(combo("ALBUM")->lineEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(panel_->isDirty());
    EXPECT_EQ(edited("ALBUM"), QStringList{""});
}

TEST_F(TagPanel, CheckRows) {
    panel_->mergedMeta(
        {recordWith({{"COMPILATION", {"1"}}}), recordWith({{"TITLE", {"no compilation"}}})});
    QCheckBox* box = check("COMPILATION");
    // One file says "1" and the other has no COMPILATION, so the box is mixed and saving keeps
    // each file's value.
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(edited("COMPILATION"), QStringList{"< keep >"});
    // From mixed, the first click turns the box on ("1") and the next turns it off, saved as an
    // empty value.
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(panel_->isDirty());
    EXPECT_EQ(edited("COMPILATION"), QStringList{"1"});
    box->click();
    EXPECT_EQ(edited("COMPILATION"), QStringList{""});

    // A box clicked round to mixed does not make the panel dirty.
    panel_->mergedMeta({recordWith({{"COMPILATION", {"1"}}}), recordWith({})});
    box->click();
    box->click();
    // After on and then off, dirtiness is cleared, so only the third click, from off back to
    // mixed, is judged.
    panel_->setDirty(false);
    box->click();
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(panel_->isDirty());

    // "yes" shows on and stays "yes" unless clicked.
    panel_->mergedMeta({recordWith({{"COMPILATION", {"yes"}}})});
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_FALSE(box->isTristate());
    EXPECT_EQ(edited("COMPILATION"), QStringList{"< keep >"});
    // Off and on again: a clicked box writes its value as "1", even when it ends where it began.
    box->click();
    box->click();
    EXPECT_EQ(edited("COMPILATION"), QStringList{"1"});
}

TEST_F(TagPanel, ACheckRowToggledByItsAccessibilityActionIsAnEdit) {
    panel_->mergedMeta(
        {recordWith({{"COMPILATION", {"0"}}}), recordWith({{"COMPILATION", {"0"}}})});
    QCheckBox* box = check("COMPILATION");
    ASSERT_TRUE(box->isEnabled());
    // From two files that both say "0", one toggle turns the box on and is saved as "1".
    ASSERT_TRUE(vltest::toggleByAccessibility(box));
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(panel_->isDirty());
    EXPECT_EQ(edited("COMPILATION"), QStringList{"1"});

    // The panel's own showing of other files is no edit: "yes" stays as the file has it.
    panel_->mergedMeta({recordWith({{"COMPILATION", {"yes"}}})});
    EXPECT_FALSE(panel_->isDirty());
    EXPECT_EQ(edited("COMPILATION"), QStringList{"< keep >"});
}

TEST_F(TagPanel, ComboCompletion) {
    // With the standard genre list on, "hip" completes to the listed genre, and the completed part
    // stays selected so the next key replaces it.
    preferences_.setValue("GenreUseStandard", true);
    panel_->mergedMeta({recordWith({{"ARTIST", {"Hard Rock Band"}}})});
    QLineEdit* genre = combo("GENRE")->lineEdit();
    genre->clear();
    QTest::keyClicks(genre, "hip");
    EXPECT_EQ(genre->text(), "Hip-Hop");
    EXPECT_EQ(genre->selectedText(), "-Hop");

    QLineEdit* artist = combo("ARTIST")->lineEdit();
    artist->clear();
    QTest::keyClicks(artist, "ha");
    // Outside Genre the typed capitals are kept and only the rest comes from the file's value,
    // hence "hard Rock Band".
    EXPECT_EQ(artist->text(), "hard Rock Band");
    // Deleting the completed part does not complete again.
    QTest::keyClick(artist, Qt::Key_Backspace);
    EXPECT_EQ(artist->text(), "ha");
    // The backspace removed the selected completion, so "x" is simply appended.
    QTest::keyClicks(artist, "x");
    EXPECT_EQ(artist->text(), "hax");
}

TEST_F(TagPanel, MultiLineRowsTakeReturnAsALineBreak) {
    // One multi-line row replaces the default rows, so its identifier is field-0.
    QList<VLTagPanelFieldConfig> rows{
        {"Lyrics", "UNSYNCEDLYRICS", 1.0, true, VLTagPanelFieldType::multi}};
    preferences_.saveTagPanelFields(rows);
    panel_->rebuildFields();
    panel_->mergedMeta({recordWith({{"UNSYNCEDLYRICS", {"one"}}})});
    auto* lyrics = qobject_cast<VLTextView*>(panel_->control("field-0"));
    ASSERT_NE(lyrics, nullptr);
    EXPECT_EQ(lyrics->toPlainText(), "one");
    EXPECT_FALSE(panel_->isDirty());
    lyrics->moveCursor(QTextCursor::End);
    // In a multi-line row, Return puts a line break into the value instead of ending the edit.
    QTest::keyClick(lyrics, Qt::Key_Return);
    QTest::keyClicks(lyrics, "two");
    EXPECT_TRUE(panel_->isDirty());
    EXPECT_EQ(edited("UNSYNCEDLYRICS"), QStringList{"one\ntwo"});
}

// Lines pasted into a combo row become one line; a multi-line row keeps them as pasted.
TEST_F(TagPanel, PastedLinesStayLinesOnlyInMultiLineRows) {
    // Title becomes field-0 and Lyrics field-1, identifiers counting active rows in order.
    QList<VLTagPanelFieldConfig> rows{
        {"Title", "TITLE", 1.0, true, VLTagPanelFieldType::combo},
        {"Lyrics", "UNSYNCEDLYRICS", 1.0, true, VLTagPanelFieldType::multi}};
    preferences_.saveTagPanelFields(rows);
    panel_->rebuildFields();
    panel_->mergedMeta({recordWith({{"TITLE", {"old"}}, {"UNSYNCEDLYRICS", {"old"}}})});
    // The clipboard text ends with a line break; the combo row is expected to join the lines with
    // one space and drop the last break, while the text view keeps both breaks.
    QGuiApplication::clipboard()->setText("Line Alpha\nLine Beta\n");

    combo("TITLE")->lineEdit()->selectAll();
    QTest::keySequence(combo("TITLE"), QKeySequence::Paste);
    auto* lyrics = qobject_cast<VLTextView*>(panel_->control("field-1"));
    ASSERT_NE(lyrics, nullptr);
    lyrics->selectAll();
    QTest::keySequence(lyrics, QKeySequence::Paste);

    EXPECT_TRUE(panel_->isDirty());
    EXPECT_EQ(edited("TITLE"), QStringList{"Line Alpha Line Beta"});
    EXPECT_EQ(edited("UNSYNCEDLYRICS"), QStringList{"Line Alpha\nLine Beta\n"});
}

TEST_F(TagPanel, RebuildKeepsEditsAndDirtiness) {
    showTwoFiles();
    combo("ALBUM")->lineEdit()->clear();
    QTest::keyClicks(combo("ALBUM")->lineEdit(), "New");
    ASSERT_TRUE(panel_->isDirty());

    // Comment goes, a lyrics row comes, Album moves down.
    QList<VLTagPanelFieldConfig> rows = Preferences::defaultTagPanelFields();
    // Of the eleven default rows, index 6 is COMMENT.
    rows[6].active = false;
    rows.append({"Lyrics", "UNSYNCEDLYRICS", 1.0, true, VLTagPanelFieldType::multi});
    rows.prepend({"", "_SEPARATOR", 1.0, true, std::nullopt});
    preferences_.saveTagPanelFields(rows);
    // The rebuild is expected to happen within post(), since the checks follow at once.
    notifications_.post("TagPanelFieldsDidChange");

    // Thirteen configs minus the inactive Comment give 12 rows; the separator counts as a row, so
    // ALBUM moves from field-2 to field-3 and COMMENT has no identifier.
    EXPECT_EQ(panel_->rows().size(), 12);
    EXPECT_EQ(identifier("ALBUM"), "field-3");
    EXPECT_EQ(identifier("COMMENT"), "");
    // The typed album and the untouched "< keep >" rows survive the rebuild, and the panel stays
    // dirty.
    EXPECT_EQ(combo("ALBUM")->currentText(), "New");
    EXPECT_EQ(combo("ARTIST")->currentText(), "< keep >");
    EXPECT_EQ(check("COMPILATION")->checkState(), Qt::Unchecked);
    EXPECT_TRUE(combo("ALBUM")->isEnabled());
    EXPECT_TRUE(panel_->isDirty());
    EXPECT_EQ(edited("ALBUM"), QStringList{"New"});
    EXPECT_EQ(edited("ARTIST"), QStringList{"< keep >"});
    EXPECT_EQ(edited("COMPILATION"), QStringList{"< keep >"});

    // An untouched panel stays clean.
    showTwoFiles();
    notifications_.post("TagPanelFieldsDidChange");
    EXPECT_FALSE(panel_->isDirty());
    EXPECT_EQ(combo("ALBUM")->currentText(), "X");
}

TEST_F(TagPanel, RebuildKeepsTheVariousCoversState) {
    CVLMetaDataStore& store = service_.metaDataStore();
    // Each file gets one cover made from the given bytes; two files with different bytes count as
    // various covers, so mergeCovers is false.
    const auto withCover = [&](const char* bytes) {
        CVLMetaData meta = recordWith({{"ALBUM", {"X"}}});
        CVLMetaDataCoverData data;
        data.SetData(bytes, std::strlen(bytes));
        meta.metaAddCover(CVLMetaDataCover(), data, store);
        return meta;
    };
    panel_->mergedMeta({withCover("one"), withCover("two")});
    ASSERT_FALSE(panel_->makeEditedMeta().mergeCovers);
    // An edit made before the rebuild, so the rebuild must keep both the edit and the
    // various-covers state.
    QTest::keyClicks(combo("ALBUM")->lineEdit(), "!");
    notifications_.post("TagPanelFieldsDidChange");
    // Still "Various covers": saving the album must not remove the files' covers.
    EXPECT_FALSE(panel_->makeEditedMeta().mergeCovers);
    EXPECT_TRUE(panel_->isDirty());

    // Two equal covers merge into one, and after the rebuild the edit record holds that single
    // cover.
    panel_->mergedMeta({withCover("one"), withCover("one")});
    notifications_.post("TagPanelFieldsDidChange");
    const VLTagPanelEdits edits = panel_->makeEditedMeta();
    EXPECT_TRUE(edits.mergeCovers);
    EXPECT_EQ(edits.meta.metaGetCoverCount(), 1u);
}

TEST_F(TagPanel, FocusFirstField) {
    panel_->show();
    // hasFocus needs an active window, so this test waits for activation, not only exposure.
    panel_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    panel_->mergedMeta({recordWith({})});
    panel_->focusFirstField();
    EXPECT_TRUE(combo("TITLE")->hasFocus());
}

// Every row's label and control keep their heights, with a cover, with none, and in a panel
// too short for all rows (the panel scrolls instead).
TEST_F(TagPanel, RowsKeepTheirHeightWithAndWithoutACover) {
    // A real 300x300 PNG, so this cover can be decoded and shown, unlike the bytes in
    // UndecodableCoverGoesIntoTheEditRecord.
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    CVLMetaData covered = recordWith({{"ALBUM", {"X"}}});
    CVLMetaDataCover cover;
    cover.SetType(3);
    cover.SetMimetype("image/png");
    CVLMetaDataCoverData data;
    data.SetData(png.constData(), std::size_t(png.size()));
    covered.metaAddCover(cover, data, service_.metaDataStore());
    const CVLMetaData bare = recordWith({{"ALBUM", {"X"}}});

    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    // Collects heights in row order after pending layout events run, skipping rows whose cell is
    // hidden; comparing whole lists also checks that the same rows are visible each time.
    const auto heights = [&] {
        QApplication::processEvents();
        QList<int> found;
        for (const VLTagPanelRow& row : panel_->rows()) {
            QWidget* control = panel_->control(row.identifier);
            if (!control || !control->parentWidget()->isVisible())
                continue;
            // The control, its label, and the line that holds them (which clips a squeezed row).
            found.append(control->height());
            for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
                found.append(label->height());
            found.append(control->parentWidget()->parentWidget()->height());
        }
        return found;
    };
    panel_->mergedMeta({covered});
    const QList<int> withCover = heights();
    ASSERT_FALSE(withCover.isEmpty());
    // Heights taken with a cover at full size are the reference for every size, including 250
    // high, where the rows cannot all fit.
    for (const QSize size : {QSize(420, 900), QSize(420, 380), QSize(300, 250)}) {
        panel_->resize(size);
        panel_->mergedMeta({bare});
        EXPECT_EQ(heights(), withCover) << size.height();
        panel_->mergedMeta({covered});
        EXPECT_EQ(heights(), withCover) << size.height();
        panel_->mergedMeta({});
        EXPECT_EQ(heights(), withCover) << size.height();
    }
}

// A cover whose bytes are no image is shown as none, and still goes into the edit record as it
// is, so that saving other fields leaves it in the files.
TEST_F(TagPanel, UndecodableCoverGoesIntoTheEditRecord) {
    CVLMetaData file = recordWith({{"ALBUM", {"X"}}});
    CVLMetaDataCover cover;
    cover.SetType(4);
    cover.SetMimetype("image/jpeg");
    cover.SetDescription("back");
    CVLMetaDataCoverData data;
    // 12 is the length of "not an image"; these bytes cannot be decoded as a picture.
    data.SetData("not an image", 12);
    file.metaAddCover(cover, data, service_.metaDataStore());
    panel_->mergedMeta({file});

    const VLTagPanelEdits edits = panel_->makeEditedMeta();
    EXPECT_TRUE(edits.mergeCovers);
    ASSERT_EQ(edits.meta.metaGetCoverCount(), 1u);
    const CVLMetaDataCover carried = edits.meta.metaGetCover(0);
    EXPECT_EQ(carried.Type(), 4u);
    EXPECT_EQ(carried.Mimetype(), "image/jpeg");
    EXPECT_EQ(carried.Description(), "back");
    // An equal MD5 shows the cover's bytes reach the edit record unchanged.
    EXPECT_EQ(carried.MD5(), file.metaGetCover(0).MD5());
}
