/*
 * Drives the export preferences pane offscreen through a fixture that builds the pane on the
 * test's preferences, announces it with paneWillAppear, shows it and waits until it is exposed.
 * One test checks the three token fields' fresh format strings and what accessibility reports for
 * them. The other types into the fields and checks which edits reach storage, that announcing
 * again brings back the stored value, and which histories hiding writes.
 */
#include "preferences/ui/vl_export_pane.h"

#include <QAccessible>

#include "app/preferences/ui/preferences_test_support.h"
#include "app/support/accessibility_walk.h"
#include "conversions/ui/vl_token_field.h"
#include "settings/preferences_keys.h"

namespace {

class ExportPaneTest : public vlpreftest::PreferencesPaneTest {
protected:
    // Replaces any earlier pane, so each call gives a fresh controller; paneWillAppear is called
    // before show, and the exposure wait lets the focus and key clicks that follow reach it.
    ExportPreferencesViewController& open() {
        pane_ = std::make_unique<ExportPreferencesViewController>(preferences());
        pane_->paneWillAppear();
        pane_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
        return *pane_;
    }
    // The caret goes to 1 << 20 (1048576), far past any format string used here, so typing
    // appends: %album%.m3u plus 8 becomes %album%.m3u8. Key clicks run the field's own edit
    // handling.
    static void typeAtEnd(VLTokenField* field, const QString& text) {
        field->setFocus();
        field->setCaretPosition(1 << 20);
        QTest::keyClicks(field, text);
    }

    // Held by the fixture so the pane outlives open() and can also be reached as pane_, as the
    // hide call does.
    std::unique_ptr<ExportPreferencesViewController> pane_;
};

TEST_F(ExportPaneTest, ShowsTheFreshValues) {
    ExportPreferencesViewController& pane = open();
    // No key is set before open, so these are the values the pane falls back to.
    EXPECT_EQ(pane.playlistTokenField()->formatString(),
              "$if2(%albumartist%,%artist%) - %album%.m3u");
    EXPECT_EQ(pane.exportTokenField()->formatString(),
              "$if2(%albumartist%,%artist%) - %album%.csv");
    EXPECT_EQ(pane.copyTokenField()->formatString(),
              "[%_counter%. ][%artist% - ]['['%album%[ CD%discnumber%][ #$num(%track%,2)]']' "
              "]%title%");
    // A screen reader reads the fields' tokens as their words, each field by its label.
    EXPECT_EQ(vltest::accessibilityFaults(&pane), QStringList());
    // The accessible value drops the % marks around field names, so %album%.m3u reads as
    // album.m3u, while $if2(...) stays as written.
    QAccessibleInterface* playlist =
        QAccessible::queryAccessibleInterface(pane.playlistTokenField());
    EXPECT_EQ(playlist->text(QAccessible::Value), "$if2(albumartist,artist) - album.m3u");
    EXPECT_EQ(playlist->text(QAccessible::Name), "Playlist file name:");
}

TEST_F(ExportPaneTest, TypingStoresValidEditsAndHidingStoresTheHistories) {
    preferences().setValue(vlprefkey::playlistFileName, "%album%");
    preferences().setValue(vlprefkey::playlistFileExtension, "m3u");
    ExportPreferencesViewController& pane = open();
    // The field shows name and extension joined, so appending 8 changes only the stored extension,
    // m3u to m3u8, and leaves the name key at %album%.
    typeAtEnd(pane.playlistTokenField(), "8");
    EXPECT_EQ(stored(vlprefkey::playlistFileExtension).toString(), "m3u8");
    EXPECT_EQ(stored(vlprefkey::playlistFileName).toString(), "%album%");

    // A syntax error in the copy field stores nothing; the stored value comes back on showing.
    preferences().setValue(vlprefkey::copyFormat, "%title%");
    // Announcing again reloads the copy field from the %title% just set, so the typed [ leaves
    // %title%[, which fails to parse.
    pane.paneWillAppear();
    typeAtEnd(pane.copyTokenField(), "[");
    EXPECT_EQ(stored(vlprefkey::copyFormat).toString(), "%title%");
    pane.paneWillAppear();
    EXPECT_EQ(pane.copyTokenField()->formatString(), "%title%");

    pane_->hide();
    pane.paneWillDisappear();
    // Hiding twice still leaves one entry per history: the joined playlist name, the last valid
    // copy format rather than the rejected text, and the export fallback.
    pane.paneWillDisappear();
    EXPECT_EQ(preferences().stringArray(vlprefkey::playlistFileNameHistory, {}),
              QStringList{"%album%.m3u8"});
    EXPECT_EQ(preferences().stringArray(vlprefkey::copyFormatHistory, {}), QStringList{"%title%"});
    EXPECT_EQ(preferences().stringArray(vlprefkey::exportFileNameHistory, {}),
              QStringList{"$if2(%albumartist%,%artist%) - %album%.csv"});
    // The export keys are not written by hiding: they keep falling back.
    EXPECT_FALSE(stored(vlprefkey::exportFileName).isValid());
}

}  // namespace
