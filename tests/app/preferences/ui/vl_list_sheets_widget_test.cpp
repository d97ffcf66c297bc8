// The field-mapping, custom-fields and custom-genres sheets offscreen: row editing through the
// keys and buttons, where typed text goes, the add menu and what closing stores.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/model/model_test_support.h"
#include "app/support/accessibility_walk.h"
#include "platform/vl_notification_center.h"
#include "preferences/ui/vl_custom_fields_window.h"
#include "preferences/ui/vl_custom_genres_window.h"
#include "preferences/ui/vl_field_mappings_window.h"
#include "settings/preferences.h"

namespace {

// Gives each sheet a shown 600×400 parent window, with helpers to select table rows and to find
// the open cell editor.
class ListSheets : public vlmodeltest::ModelTest {
protected:
    ListSheets() { window_.resize(600, 400); window_.show(); }

    // Selects the rows, the last one given becoming the current row.
    static void selectRows(VLListEditorSheet& sheet, const QList<int>& rows) {
        QItemSelectionModel* selection = sheet.tableView()->selectionModel();
        selection->clearSelection();
        for (const int row : rows) {
            // Select adds to the selection rather than replacing it, and Rows widens each index to
            // its whole row, so earlier rows stay selected.
            selection->setCurrentIndex(sheet.tableView()->model()->index(row, 1),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // The text editor open in the table (closed ones linger hidden until deleted).
    static QLineEdit* openEditor(VLListEditorSheet& sheet) {
        // nullptr means no edit is in progress.
        for (QLineEdit* editor : sheet.tableView()->viewport()->findChildren<QLineEdit*>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }

    QWidget window_;
};

// Five APEv2 rules, sources S0 to S4 and targets T0 to T4, so rows can be told apart by source.
VLFieldMappingList fiveRules() {
    VLFieldMappingList rules;
    for (int i = 0; i < 5; ++i)
        rules.append({VLFieldMappingType::apev2, QStringLiteral("S%1").arg(i),
                      QStringLiteral("T%1").arg(i)});
    return rules;
}

QStringList sources(const VLFieldMappingList& rules) {
    QStringList list;
    for (const auto& rule : rules) list.append(rule.source);
    return list;
}

}  // namespace

TEST_F(ListSheets, MappingsRemovalSelectsTheRememberedRowClamped) {
    preferences().setFieldMappings(fiveRules());
    MappingsWindowController sheet(preferences(), &window_);
    sheet.openAsSheet();
    // Remove starts disabled because no row is selected.
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
    selectRows(sheet, {1, 3});
    EXPECT_TRUE(sheet.removeButton()->isEnabled());
    // Removing S1 and S3 leaves three rows; the remembered row 3 is clamped to the last index, 2,
    // which becomes the single selected, current row.
    QTest::mouseClick(sheet.removeButton(), Qt::LeftButton);
    EXPECT_EQ(sources(sheet.model()->mappings()), (QStringList{"S0", "S2", "S4"}));
    EXPECT_EQ(sheet.tableView()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(sheet.tableView()->currentIndex().row(), 2);

    // Ctrl+A then Delete empties the list and disables Remove.
    sheet.tableView()->setFocus();
    // Ctrl+A selects every row, so Delete removes them all.
    QTest::keyClick(sheet.tableView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(sheet.tableView(), Qt::Key_Delete);
    EXPECT_TRUE(sheet.model()->mappings().isEmpty());
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
}

TEST_F(ListSheets, TypedTextGoesIntoTheEditedRowWhateverIsSelected) {
    preferences().setFieldMappings(fiveRules());
    MappingsWindowController sheet(preferences(), &window_);
    sheet.openAsSheet();
    // Every row is selected while row 2's target is edited, to show that the edit touches only
    // that row.
    sheet.tableView()->selectAll();
    const QModelIndex cell = sheet.model()->index(2, VLFieldMappingsTableModel::targetColumn);
    sheet.tableView()->edit(cell);
    QLineEdit* editor = openEditor(sheet);
    ASSERT_NE(editor, nullptr);
    editor->clear();
    // The editor keeps the spaces as typed, but the model already holds DATE, trimmed and
    // upper-cased, while the edit is still open.
    QTest::keyClicks(editor, " date ");
    EXPECT_EQ(editor->text(), " date ");
    VLFieldMappingList expected = fiveRules();
    expected[2].target = "DATE";
    EXPECT_EQ(sheet.model()->mappings(), expected);

    // The kind combo of row 1 changes row 1 only; closing stores raw value 2.
    auto* combo = qobject_cast<QComboBox*>(
        sheet.tableView()->indexWidget(sheet.model()->index(1, 0)));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "APEv2");
    combo->setFocus();
    // End jumps to the last kind, VorbisComment, and Up steps back one, which the model records as
    // mp4.
    QTest::keyClick(combo, Qt::Key_End);
    EXPECT_EQ(combo->currentText(), "VorbisComment");
    QTest::keyClick(combo, Qt::Key_Up);
    expected[1].type = VLFieldMappingType::mp4;
    EXPECT_EQ(sheet.model()->mappings(), expected);
    // Closing reports result 1 and writes the edited list, with row 2's DATE target and row 1's
    // new kind, to preferences.
    sheet.closeSheet();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_EQ(preferences().fieldMappings(), expected);
    EXPECT_TRUE(preferences().stringForKey(vlprefkey::fieldMappings).contains("\"type\":2"));
}

TEST_F(ListSheets, MappingsOpenAsStored) {
    // An empty stored list opens empty, while a missing key opens the default mappings, so the two
    // cases differ.
    preferences().setFieldMappings({});
    MappingsWindowController empty(preferences(), &window_);
    EXPECT_EQ(empty.model()->rowCount(), 0);
    preferences().removeObject(vlprefkey::fieldMappings);
    MappingsWindowController defaults(preferences(), &window_);
    EXPECT_EQ(defaults.model()->mappings(), defaultFieldMappings());
}

TEST_F(ListSheets, NewFieldIsStoredUpperCasedAndBlankFieldsDropped) {
    auto* sheet = showCustomFieldsSheet(&window_, preferences(), service());
    EXPECT_EQ(sheet->parentWidget(), &window_);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->collectCheckbox()->isChecked());
    EXPECT_FALSE(sheet->addCurrentAction()->isEnabled());  // no files shown
    EXPECT_EQ(sheet->addButton()->popupMode(), QToolButton::MenuButtonPopup);

    // A plain click on Add adds a New Field row, makes it current and opens its editor at once.
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->model()->names(), QStringList{"New Field"});
    EXPECT_EQ(sheet->tableView()->currentIndex().row(), 0);
    QLineEdit* editor = openEditor(*sheet);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "New Field");
    sheet->addRow();
    QLineEdit* second = openEditor(*sheet);
    ASSERT_NE(second, nullptr);
    second->selectAll();
    // A lone space is trimmed, so the model holds an empty name for this row.
    QTest::keyClicks(second, " ");
    EXPECT_EQ(sheet->model()->names(), (QStringList{"New Field", ""}));
    sheet->addRow();
    QLineEdit* third = openEditor(*sheet);
    ASSERT_NE(third, nullptr);
    third->selectAll();
    QTest::keyClicks(third, "mood");
    sheet->collectCheckbox()->setChecked(false);

    int result = -1;
    QObject::connect(sheet, &QDialog::finished, [&result](int code) { result = code; });
    // Escape still closes with result 1; the blank name is dropped and the rest are stored
    // upper-cased as MOOD, NEW FIELD, not in the table's order.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(preferences().customTagFields(), (QStringList{"MOOD", "NEW FIELD"}));
    EXPECT_FALSE(preferences().boolForKey(vlprefkey::tagFieldsCollectCustomFields));
}

TEST_F(ListSheets, GenresFromTheShownFilesOnlyAndTheirCloseAnnouncesTheChange) {
    const QString flac = copy("flac-tagged.flac");                // GENRE Electronic
    const QString mp3 = copy("mp3-id3v2-id3v1.mp3", "both.mp3");  // Jazz
    service().loadFiles({flac, mp3}, nullptr, true);
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    // Only both.mp3 passes the filter, so only its Jazz genre counts as shown.
    service().filter(QStringLiteral("_filename_ext~both"));
    ASSERT_TRUE(service().isFiltered());

    VLNotificationCenter notifications;
    QObject observer;  // goes before the center does
    int posted = 0;
    notifications.addObserver("TagPanelFieldsDidChange", &observer,
                              [&posted](const VLNotification&) { ++posted; });
    // Rock and rock stay two entries, since names differing in case are kept apart.
    preferences().setCustomGenres({"Rock", "rock"});
    auto* sheet = showCustomGenresSheet(&window_, preferences(), service(), notifications);
    EXPECT_FALSE(sheet->collectCheckbox()->isChecked());
    ASSERT_TRUE(sheet->addCurrentAction()->isEnabled());
    // Add Current appends Jazz from the shown file, not Electronic from the filtered-out FLAC, and
    // selects it.
    sheet->addCurrentAction()->trigger();
    EXPECT_EQ(sheet->model()->names(), (QStringList{"Rock", "rock", "Jazz"}));
    EXPECT_EQ(sheet->tableView()->currentIndex().row(), 2);
    // Nothing new: the selection stays.
    sheet->addCurrentAction()->trigger();
    EXPECT_EQ(sheet->tableView()->currentIndex().row(), 2);

    // Add Standard appends the standard genres, and the selection moves to row 3, the first one
    // appended.
    sheet->addStandardAction()->trigger();
    EXPECT_EQ(sheet->model()->names().size(), 3 + 147 - 2);  // Rock and Jazz are standard too
    EXPECT_EQ(sheet->tableView()->currentIndex().row(), 3);
    // Closing posts TagPanelFieldsDidChange once and stores both cased Rock entries.
    sheet->closeSheet();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(preferences().customGenres().contains("rock"));
    EXPECT_TRUE(preferences().customGenres().contains("Rock"));
}

// Every sheet reads as it shows. In the field mappings Tab leaves the table, from a cell's editor
// too, and a round of Tab never stops inside it; F2 gives a row's kind pop-up the keyboard.
TEST_F(ListSheets, SheetsReadAsTheyShowAndTabLeavesTheMappingsTable) {
    auto* fields = showCustomFieldsSheet(&window_, preferences(), service());
    EXPECT_EQ(vltest::accessibilityFaults(fields), QStringList());
    fields->closeSheet();
    VLNotificationCenter notifications;
    auto* genres = showCustomGenresSheet(&window_, preferences(), service(), notifications);
    EXPECT_EQ(vltest::accessibilityFaults(genres), QStringList());
    genres->closeSheet();

    preferences().setFieldMappings(fiveRules());
    MappingsWindowController sheet(preferences(), &window_);
    sheet.openAsSheet();
    // Activation is awaited so key clicks sent to the focus widget reach this sheet.
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    EXPECT_EQ(vltest::accessibilityFaults(&sheet), QStringList());
    VLTableView* table = sheet.tableView();
    // Each press goes to whatever holds focus at that moment, so the presses follow focus as it
    // moves.
    const auto press = [](int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); };

    table->setFocus();
    table->selectRow(0);
    press(Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    QList<QWidget*> round;
    // Tabs until focus comes back to the table, capped at 20 presses so a focus trap cannot hang
    // the test.
    for (int i = 0; i < 20 && (round.isEmpty() || round.last() != table); ++i) {
        press(Qt::Key_Tab);
        round.append(QApplication::focusWidget());
    }
    ASSERT_EQ(round.last(), table);
    EXPECT_EQ(round.first(), sheet.addButton());
    round.removeLast();
    for (QWidget* stop : round) EXPECT_FALSE(table->isAncestorOf(stop));

    // Typed into a source cell, then Tab: the edit ends, the text is kept, the keyboard leaves.
    table->edit(sheet.model()->index(1, VLFieldMappingsTableModel::sourceColumn));
    QLineEdit* editor = openEditor(sheet);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "mood");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet.addButton());
    EXPECT_EQ(openEditor(sheet), nullptr);
    // The committed source is upper-cased: mood becomes MOOD.
    EXPECT_EQ(sheet.model()->mappings()[1].source, "MOOD");

    table->setFocus();
    table->setCurrentIndex(sheet.model()->index(2, VLFieldMappingsTableModel::kindColumn));
    // F2 on a kind cell gives focus to that row's combo instead of opening a text editor, and Tab
    // from it leaves the table too.
    press(Qt::Key_F2);
    QWidget* kind =
        table->indexWidget(sheet.model()->index(2, VLFieldMappingsTableModel::kindColumn));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), kind);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet.addButton());
}
