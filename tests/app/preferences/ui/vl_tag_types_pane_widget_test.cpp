// The tag-types pane offscreen over a temporary settings file: what it shows, what each control
// stores, what reaches the engine, the field-mapping editor it opens, and the names a screen
// reader hears.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/field_mapping.h"
#include "handler/audio_file_handler.h"
#include "model/vl_metadata_service.h"
#include "preferences/ui/vl_field_mappings_window.h"
#include "preferences/ui/vl_tag_types_pane.h"
#include "settings/preferences.h"

namespace {

using Rule = std::tuple<std::string, std::string, std::string>;

// Copies each registered rule from FieldMappings into a (tag kind, source, target) tuple, so whole
// lists compare with EXPECT_EQ.
std::vector<Rule> engineRules() {
    std::vector<Rule> rules;
    for (const auto& rule : FieldMappings())
        rules.emplace_back(rule->tag_kind, rule->source, rule->target);
    return rules;
}

// Falls back to joining the names of the widget's label relations when its own name is empty. A
// widget without an accessible interface gives an empty string.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return {};
    QString name = face->text(QAccessible::Name);
    if (name.isEmpty()) {
        for (const auto& [other, relation] : face->relations(QAccessible::Label))
            name += other->text(QAccessible::Name);
    }
    return name;
}

// Every control under the widget that a user can operate carries a name.
void expectEveryControlNamed(QWidget* root) {
    // Only buttons, combo boxes and item views are checked.
    for (QWidget* control : root->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control) &&
            !qobject_cast<QAbstractItemView*>(control))
            continue;
        // Parts of a table (its headers and corner button) and closed pop-ups are no controls
        // of their own.
        if (!control->isVisibleTo(root) || qobject_cast<QHeaderView*>(control) ||
            qobject_cast<QAbstractItemView*>(control->parentWidget()))
            continue;
        EXPECT_FALSE(accessibleName(control).isEmpty())
            << control->metaObject()->className() << " " << control->objectName().toStdString();
    }
}

// Builds the pane as a child of a 600×400 top-level widget over a preferences file in a fresh
// temporary directory. The destructor resets the engine's ID3v2 type to 1 and removes all field
// mappings, so the engine state one test leaves does not reach the next.
class TagTypesPane : public ::testing::Test {
protected:
    TagTypesPane() {
        window_.resize(600, 400);
        // The pane is parented to window_, which deletes it. window_ is declared after
        // preferences_ and service_, so it is destroyed first and the pane never outlives the
        // objects it was given.
        pane_ = new TagTypesPreferencesViewController(*preferences_, *service_, &window_);
        window_.show();
    }
    ~TagTypesPane() override {
        SetID3v2Type(1);
        RemoveFieldMappings();
    }

    // Reads the stored value of the key as an integer, so the bit masks can be compared as plain
    // numbers.
    qint64 stored(const char* key) const {
        return preferences_->integerForKey(QString::fromLatin1(key));
    }
    // Fails the test if the pane has no box for that name, rather than clicking a null widget.
    void click(const char* box) {
        QCheckBox* check = pane_->tagTypeBox(QString::fromLatin1(box));
        ASSERT_NE(check, nullptr) << box;
        QTest::mouseClick(check, Qt::LeftButton);
    }

    QTemporaryDir settings_;
    std::unique_ptr<Preferences> preferences_ =
        std::make_unique<Preferences>(settings_.filePath("Velora.ini"));
    std::unique_ptr<VLMetadataService> service_ = std::make_unique<VLMetadataService>(*preferences_);
    QWidget window_;
    TagTypesPreferencesViewController* pane_ = nullptr;
};

}  // namespace

TEST_F(TagTypesPane, ShowsTheDefaults) {
    // The pane is told it appears before its controls are read, as the window would tell it.
    pane_->paneWillAppear();
    const struct {
        const char* box;
        bool on;
    } cases[] = {{"mp3ReadID3v1", true},   {"mp3ReadID3v2", true},   {"mp3ReadAPE", false},
                 {"mp3WriteID3v1", true},  {"mp3WriteID3v2", true},  {"mp3WriteAPEv2", false},
                 {"mp3RemoveID3v1", true}, {"mp3RemoveID3v2", true}, {"mp3RemoveAPE", true}};
    for (const auto& c : cases)
        EXPECT_EQ(pane_->tagTypeBox(QString::fromLatin1(c.box))->isChecked(), c.on) << c.box;
    // The version popup starts on its second item, whose data is 1.
    EXPECT_EQ(pane_->versionPopup()->currentIndex(), 1);
    EXPECT_EQ(pane_->versionPopup()->currentData().toLongLong(), 1);
    EXPECT_TRUE(pane_->versionPopup()->isEnabled());
    EXPECT_TRUE(pane_->useMappingsCheckbox()->isChecked());
    EXPECT_TRUE(pane_->manageMappingsButton()->isEnabled());
    expectEveryControlNamed(pane_);
    EXPECT_EQ(accessibleName(pane_->tagTypeBox("mp3WriteAPEv2")), "Write APEv2");
}

TEST_F(TagTypesPane, BoxesStoreTheirBitAndTheVersionChoiceFollowsOnTheNextShowing) {
    click("mp3RemoveID3v1");
    // The stored mask is -1 with every box on. Unchecking Remove ID3v1 gives -2, the same bits
    // with the lowest one clear, and checking it again restores -1.
    EXPECT_EQ(stored(vlprefkey::tagTypeMP3Remove), -2);
    click("mp3RemoveID3v1");
    EXPECT_EQ(stored(vlprefkey::tagTypeMP3Remove), -1);

    click("mp3WriteID3v2");
    // With Write ID3v2 off, only the Write ID3v1 bit is left, which gives 1.
    EXPECT_EQ(stored(vlprefkey::tagTypeMP3Write), 1);
    // The version popup stays enabled until the pane is told it appears again; only then does it
    // follow the stored Write bits.
    EXPECT_TRUE(pane_->versionPopup()->isEnabled());
    pane_->paneWillAppear();
    EXPECT_FALSE(pane_->versionPopup()->isEnabled());
    EXPECT_FALSE(pane_->tagTypeBox("mp3WriteID3v2")->isChecked());
}

TEST_F(TagTypesPane, TheFirstVersionItemReachesTheEngineAndTheKey) {
    QComboBox* popup = pane_->versionPopup();
    popup->setFocus();
    // Up moves the popup from item 1 to item 0. That choice is sent to the engine and stored under
    // the key in one step.
    QTest::keyClick(popup, Qt::Key_Up);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(GetID3v2Type(), 3);
    EXPECT_EQ(stored(vlprefkey::tagID3v2Type), 3);
}

// Tab walks the rows as they show: Read, Write, the ID3v2 version box, Remove, then the
// mappings controls; a screen reader names each stop.
TEST_F(TagTypesPane, TabFollowsTheRowsAsShown) {
    // The pane's window must be active for Tab to move focus between its controls.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    // A combo box's name is its current item; its label says what it is.
    const auto spoken = [](QWidget* stop) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
        const auto labels = face->relations(QAccessible::Label);
        return labels.isEmpty() ? face->text(QAccessible::Name)
                                : labels.first().first->text(QAccessible::Name);
    };
    QWidget* first = pane_->tagTypeBox("mp3ReadID3v1");
    first->setFocus(Qt::TabFocusReason);
    QStringList stops{spoken(first)};
    // Twelve stops are expected: the first box plus eleven Tabs. The twelfth Tab must wrap back to
    // the first box to end the loop, otherwise a thirteenth name is appended and the comparison
    // fails.
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
        stops << spoken(QApplication::focusWidget());
    }
    EXPECT_EQ(stops, (QStringList{"Read ID3v1", "Read ID3v2", "Read APE", "Write ID3v1",
                                  "Write ID3v2", "Write APEv2", "ID3v2 version:", "Remove ID3v1",
                                  "Remove ID3v2", "Remove APE", "Use field mappings",
                                  "Edit Field Mappings…"}));
}

// Turning the mappings switch off stores false, disables the editor button and removes every rule
// from the engine. Turning it back on registers the three default rules.
TEST_F(TagTypesPane, MappingsSwitchEmptiesTheEngineAndRestoresTheDefaults) {
    QTest::mouseClick(pane_->useMappingsCheckbox(), Qt::LeftButton);
    EXPECT_FALSE(preferences_->boolForKey(vlprefkey::fieldMappingsEnabled));
    EXPECT_FALSE(pane_->manageMappingsButton()->isEnabled());
    EXPECT_TRUE(engineRules().empty());

    QTest::mouseClick(pane_->useMappingsCheckbox(), Qt::LeftButton);
    EXPECT_TRUE(pane_->manageMappingsButton()->isEnabled());
    EXPECT_EQ(engineRules(), (std::vector<Rule>{{"VorbisComment", "DATE", "YEAR"},
                                                {"VorbisComment", "ORGANIZATION", "PUBLISHER"},
                                                {"VorbisComment", "TRACKNUMBER", "TRACK"}}));
}

TEST_F(TagTypesPane, EditorOpensAsASheetAndItsCloseReRegistersAtOnce) {
    QTest::mouseClick(pane_->manageMappingsButton(), Qt::LeftButton);
    MappingsWindowController* sheet = pane_->mappingsWindowController();
    ASSERT_NE(sheet, nullptr);
    // The editor is a window-modal child of the pane's top-level window, not a free-standing
    // window.
    EXPECT_EQ(sheet->parentWidget(), &window_);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->model()->mappings(), defaultFieldMappings());
    expectEveryControlNamed(sheet);

    int result = -1;
    // Records the code the dialog finishes with, so the Escape below can be checked.
    QObject::connect(sheet, &QDialog::finished, [&result](int code) { result = code; });
    // Ctrl+N adds a fourth row after the three defaults and opens an editor in it.
    QTest::keyClick(sheet->tableView(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(sheet->model()->rowCount(), 4);
    QLineEdit* editor = nullptr;
    // The only visible line edit in the table's viewport is the open cell editor.
    for (QLineEdit* line : sheet->tableView()->viewport()->findChildren<QLineEdit*>()) {
        if (line->isVisible())
            editor = line;
    }
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, " comment ");
    EXPECT_EQ(editor->text(), " comment ");
    // The editor keeps the text as typed, but the model stores it trimmed and uppercased as
    // "COMMENT".
    EXPECT_EQ(sheet->model()->mappings()[3].source, "COMMENT");
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Escape finishes the sheet with code 1.
    EXPECT_EQ(result, 1);
    // The new rule has no target: dropped; the rest reach the engine at once.
    EXPECT_EQ(preferences_->fieldMappings(), defaultFieldMappings());
    EXPECT_EQ(engineRules().size(), 3u);

    // An edited list goes over when the next editor closes.
    QTest::mouseClick(pane_->manageMappingsButton(), Qt::LeftButton);
    sheet = pane_->mappingsWindowController();
    ASSERT_NE(sheet, nullptr);
    // Removing every row and closing the sheet stores an empty list and leaves no rule in the
    // engine.
    sheet->tableView()->selectAll();
    sheet->removeSelectedRows();
    sheet->closeSheet();
    EXPECT_TRUE(preferences_->fieldMappings().isEmpty());
    EXPECT_TRUE(engineRules().empty());
}
