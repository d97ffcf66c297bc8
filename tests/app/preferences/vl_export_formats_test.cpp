/*
 * Checks the export-format helpers against a settings file in a temporary folder. shownFormat
 * joins the stored name and extension with a dot for the playlist and export kinds, and shows the
 * copy format whole. storeFormat refuses text with a syntax error and leaves the stored values as
 * they were. The history helpers put the current value first, drop repeats and read non-list
 * values as empty.
 */
#include "preferences/vl_export_formats.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

// Gives each test a fresh Preferences over V.ini in its own temporary folder. folder_ is declared
// before preferences_, so it is constructed first and its path exists when the initializer asks
// for it.
class ExportFormats : public ::testing::Test {
protected:
    ExportFormats() : preferences_(std::make_unique<Preferences>(folder_.filePath("V.ini"))) {}
    // Reads the raw stored value of a key as text, past the format helpers, so the tests see
    // exactly what storeFormat wrote.
    QString stored(const char* key) const {
        return preferences_->object(QString::fromLatin1(key)).toString();
    }

    QTemporaryDir folder_;
    std::unique_ptr<Preferences> preferences_;
};

// With nothing stored, the fallback name and extension are joined with a dot for both file kinds;
// the copy kind shows its fallback format unchanged.
TEST_F(ExportFormats, FreshSettingsShowTheFallbacks) {
    EXPECT_EQ(vlexportformats::shownFormat(*preferences_, VLExportFormatKind::playlist),
              "$if2(%albumartist%,%artist%) - %album%.m3u");
    EXPECT_EQ(vlexportformats::shownFormat(*preferences_, VLExportFormatKind::exportFile),
              "$if2(%albumartist%,%artist%) - %album%.csv");
    EXPECT_EQ(vlexportformats::shownFormat(*preferences_, VLExportFormatKind::copy),
              "[%_counter%. ][%artist% - ]['['%album%[ CD%discnumber%][ #$num(%track%,2)]']' "
              "]%title%");
}

TEST_F(ExportFormats, AnEditSplitsAtTheLastDot) {
    struct Case {
        QString text;
        bool stored;
        QString value;
        QString extension;
    };
    // The text splits at its last dot, so "%artist%.live.pls" keeps ".live" in the name and stores
    // "pls". A trailing dot stores an empty extension. A leading dot would leave an empty name and
    // is refused, and so is a syntax error; both leave "Before" and "ext" untouched.
    const Case cases[] = {
        {"%album%.m3u8", true, "%album%", "m3u8"},
        {"%artist%.live.pls", true, "%artist%.live", "pls"},
        {"%album%.", true, "%album%", ""},
        {".m3u", false, "Before", "ext"},
        {"%title%", true, "%title%", "ext"},            // no dot: the extension stays
        {"$if2(%artist%.txt", false, "Before", "ext"},  // syntax error
    };
    for (const Case& test : cases) {
        // Both keys are reset before every case, so a refused edit can be seen to leave both of
        // them as they were.
        preferences_->setValue(vlprefkey::playlistFileName, "Before");
        preferences_->setValue(vlprefkey::playlistFileExtension, "ext");
        EXPECT_EQ(
            vlexportformats::storeFormat(*preferences_, VLExportFormatKind::playlist, test.text),
            test.stored)
            << test.text.toStdString();
        EXPECT_EQ(stored(vlprefkey::playlistFileName), test.value) << test.text.toStdString();
        EXPECT_EQ(stored(vlprefkey::playlistFileExtension), test.extension)
            << test.text.toStdString();
    }
}

TEST_F(ExportFormats, TheCopyFormatIsStoredWhole) {
    // The copy kind has no extension, so a dot stays inside the stored text. Empty text is
    // accepted, while an unbalanced "$num(" is refused and the earlier empty value stays.
    EXPECT_TRUE(vlexportformats::storeFormat(*preferences_, VLExportFormatKind::copy, "%a%.b"));
    EXPECT_EQ(stored(vlprefkey::copyFormat), "%a%.b");
    EXPECT_TRUE(vlexportformats::storeFormat(*preferences_, VLExportFormatKind::copy, ""));
    EXPECT_EQ(stored(vlprefkey::copyFormat), "");
    EXPECT_FALSE(vlexportformats::storeFormat(*preferences_, VLExportFormatKind::copy, "$num("));
    EXPECT_EQ(stored(vlprefkey::copyFormat), "");
}

TEST_F(ExportFormats, HistoriesPutTheCurrentValueFirstWithoutRepeats) {
    // The current value moves to the front, and later repeats of any entry are dropped, keeping
    // first occurrences: "b", "a", "c".
    EXPECT_EQ(vlexportformats::historyWithCurrent("b", {"a", "b", "c", "a"}),
              (QStringList{"b", "a", "c"}));
    // This stores a history and reads it back, then adds the same current value again. The result
    // must stay ["b"], with no repeat.
    const QStringList once = vlexportformats::historyWithCurrent("b", {});
    vlexportformats::storeHistory(*preferences_, VLExportFormatKind::exportFile, once);
    const QStringList twice = vlexportformats::historyWithCurrent(
        "b", vlexportformats::storedHistory(*preferences_, VLExportFormatKind::exportFile));
    EXPECT_EQ(twice, QStringList{"b"});
}

TEST_F(ExportFormats, AHistoryOfAnotherTypeReadsEmpty) {
    // Neither a stored number nor a stored JSON object is a string list, so in both cases the
    // history reads as empty instead of failing.
    preferences_->setValue(vlprefkey::copyFormatHistory, 42);
    EXPECT_TRUE(vlexportformats::storedHistory(*preferences_, VLExportFormatKind::copy).isEmpty());
    preferences_->setValue(vlprefkey::copyFormatHistory, "{\"a\":1}");
    EXPECT_TRUE(vlexportformats::storedHistory(*preferences_, VLExportFormatKind::copy).isEmpty());
}

}  // namespace
