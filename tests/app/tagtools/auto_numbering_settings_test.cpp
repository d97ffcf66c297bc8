/*
 * Tests the auto-numbering settings helpers against a Preferences file in a fresh temporary
 * folder, so every fixture test starts from first-use values. settings() joins the stored options
 * with the typed numbers and the caller's track and disc totals, storeOption writes one boolean
 * key per option, and integerValue turns field text into a number.
 */
#include "tagtools/auto_numbering_settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "settings/preferences.h"

namespace {

using vlautonumbering::Option;

// folder_ is declared first, so it exists when the ini path is built and outlives preferences_,
// which is destroyed first.
class AutoNumberingSettingsTest : public ::testing::Test {
protected:
    AutoNumberingSettingsTest()
        : preferences_(std::make_unique<Preferences>(folder_.filePath("Velora.ini"))) {}

    QTemporaryDir folder_;
    std::unique_ptr<Preferences> preferences_;
};

TEST_F(AutoNumberingSettingsTest, FirstUseNumbersTracksWithLeadingZerosOnly) {
    // With nothing typed and nothing stored, only track numbering and leading zeros are on, both
    // counts start at 1, and the totals are the caller's 12 and 3.
    const AutoNumberingSettings settings = vlautonumbering::settings(*preferences_, {}, 12, 3);
    AutoNumberingSettings expected;
    expected.numberTracks = true;
    expected.trackLeadingZeros = true;
    expected.trackBeginAt = 1;
    expected.trackTotal = 12;  // the total boxes are off: the caller's counts
    expected.discBeginAt = 1;
    expected.discTotal = 3;
    EXPECT_EQ(settings, expected);
}

// Each option lands under its own key, read back by the record's own field.
TEST_F(AutoNumberingSettingsTest, EachOptionIsStoredUnderItsKey) {
    // Each row pairs an option, the preference key it must be stored under, and the settings field
    // that reports it.
    const struct {
        Option option;
        const char* key;
        bool AutoNumberingSettings::*field;
    } cases[] = {
        {Option::numberTracks, "AutoNumberingTrack", &AutoNumberingSettings::numberTracks},
        {Option::writeTrackTotal, "AutoNumberingTrackTotal",
         &AutoNumberingSettings::writeTrackTotal},
        {Option::trackLeadingZeros, "AutoNumberingTrackLeadingZeros",
         &AutoNumberingSettings::trackLeadingZeros},
        {Option::trackResetFolders, "AutoNumberingTrackResetFolders",
         &AutoNumberingSettings::trackResetFolders},
        {Option::numberDiscs, "AutoNumberingDisc", &AutoNumberingSettings::numberDiscs},
        {Option::writeDiscTotal, "AutoNumberingDiscTotal", &AutoNumberingSettings::writeDiscTotal},
        {Option::discLeadingZeros, "AutoNumberingDiscLeadingZeros",
         &AutoNumberingSettings::discLeadingZeros},
    };
    // Typed totals equal to the caller's, so that only the options can differ.
    const vlautonumbering::Numbers numbers{1, 1, 1, 1};
    for (const auto& c : cases) {
        for (const bool on : {true, false}) {
            // The state before each store is read on every pass, so both switching on and
            // switching off are checked against what was there.
            const AutoNumberingSettings before =
                vlautonumbering::settings(*preferences_, numbers, 1, 1);
            vlautonumbering::storeOption(*preferences_, c.option, on);
            EXPECT_EQ(preferences_->boolForKey(c.key), on) << c.key;
            AutoNumberingSettings after = vlautonumbering::settings(*preferences_, numbers, 1, 1);
            EXPECT_EQ(after.*c.field, on) << c.key;
            // Copying the old value back into the one field and then comparing whole records shows
            // that no other field moved.
            after.*c.field = before.*c.field;
            EXPECT_EQ(after, before) << c.key << ": another option changed";
        }
    }
}

TEST_F(AutoNumberingSettingsTest, ATotalTypedCountsOnlyWhileItsOptionIsOn) {
    // The typed numbers are track begin, track total, disc begin and disc total. Begin values are
    // always taken; a typed total replaces the caller's only while its write-total option is
    // stored as on.
    const vlautonumbering::Numbers typed{5, 20, 2, 4};
    AutoNumberingSettings settings = vlautonumbering::settings(*preferences_, typed, 12, 3);
    EXPECT_EQ(settings.trackBeginAt, 5);
    EXPECT_EQ(settings.discBeginAt, 2);
    EXPECT_EQ(settings.trackTotal, 12);
    EXPECT_EQ(settings.discTotal, 3);

    vlautonumbering::storeOption(*preferences_, Option::writeTrackTotal, true);
    settings = vlautonumbering::settings(*preferences_, typed, 12, 3);
    EXPECT_EQ(settings.trackTotal, 20);
    EXPECT_EQ(settings.discTotal, 3);

    vlautonumbering::storeOption(*preferences_, Option::writeDiscTotal, true);
    settings = vlautonumbering::settings(*preferences_, typed, 12, 3);
    EXPECT_EQ(settings.trackTotal, 20);
    EXPECT_EQ(settings.discTotal, 4);
}

// integerValue takes an optional sign followed by digits and ignores leading zeros. Empty text, a
// lone sign or any other character gives 0.
TEST(AutoNumberingIntegerValue, ReadsWholeNumbersAndZeroForAnythingElse) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"", 0},    {"0", 0},         {"7", 7}, {"00012", 12}, {"+5", 5},
        {"-3", -3}, {"99999", 99999}, {"-", 0}, {"1a", 0},     {"x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlautonumbering::integerValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

}  // namespace
