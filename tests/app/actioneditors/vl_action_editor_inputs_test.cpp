/*
 * Unit tests for the helpers behind the action editor dialogs, with no widgets: history renewal,
 * field lists for each kind, decoding of stored numbers and texts, the cover-properties and
 * adjust-cover input bundles, the quality label, and the quick-actions sort, filter and match
 * range. The fixture gives each test a Preferences file inside a fresh temporary folder, so every
 * key starts absent and nothing leaks between tests. has() counts a key as present when its stored
 * object is a valid QVariant.
 */
#include "actioneditors/vl_action_editor_inputs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "actioneditors/vl_quick_actions.h"
#include "settings/preferences.h"

using namespace vlactioninput;

namespace {

class ActionEditorInputsTest : public ::testing::Test {
protected:
    Preferences& preferences() { return preferences_; }
    void store(const char* key, const QVariant& value) {
        preferences_.setValue(QString::fromLatin1(key), value);
    }
    bool has(const char* key) const { return preferences_.object(QString::fromLatin1(key)).isValid(); }

    // folder_ is declared before preferences_, so the folder exists when preferences_ builds its
    // file path; members are set up in declaration order.
    QTemporaryDir folder_;
    Preferences preferences_{folder_.filePath("Velora.ini")};
};

TEST(ActionEditorHistory, RenewalPutsTheEntryFirstAndDropsLaterRepeats) {
    struct Case {
        QString entry;
        QStringList loaded;
        QStringList renewed;
    };
    // Each case gives the new entry, the loaded history and the expected result. The comparison is
    // exact, with no trimming or case folding.
    const Case cases[] = {
        {"a", {"b", "a", "c"}, {"a", "b", "c"}},
        {"d", {"b", "a", "c"}, {"d", "b", "a", "c"}},
        {"", {"b"}, {"", "b"}},                     // an empty replacement is an entry too
        {" a", {"a", " a"}, {" a", "a"}},           // spaces count
        {"A", {"a"}, {"A", "a"}},                   // letter case counts
        {"x", {}, {"x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renewedHistory(c.entry, c.loaded), c.renewed) << c.entry.toStdString();
}

TEST_F(ActionEditorInputsTest, AnUndecodableHistoryReadsEmptyAndIsReplacedOnRenewal) {
    // Text that is not JSON loads as an empty history, and renewal then overwrites it with the
    // single new entry.
    store("ActionReplaceOriginalHistory", "not json");
    EXPECT_TRUE(loadHistory(preferences(), "ActionReplaceOriginalHistory").isEmpty());
    storeRenewedHistory(preferences(), "ActionReplaceOriginalHistory", "x",
                        loadHistory(preferences(), "ActionReplaceOriginalHistory"));
    EXPECT_EQ(loadHistory(preferences(), "ActionReplaceOriginalHistory"), QStringList{"x"});
    // A key never stored also loads empty.
    EXPECT_TRUE(loadHistory(preferences(), "ActionMissingHistory").isEmpty());
}

TEST(ActionEditorFieldLists, EachFamilyOffersItsSpecialEntriesFirst) {
    const QStringList names{"ALBUM", "ARTIST"};
    // anyField puts four special entries before the names, nameTarget two, and allFields only
    // _ALL. tagFieldsOnly returns the names unchanged.
    EXPECT_EQ(fieldList(FieldListKind::anyField, names),
              (QStringList{"_ALL", "_DIRECTORY", "_FILENAME", "_TAG", "ALBUM", "ARTIST"}));
    EXPECT_EQ(fieldList(FieldListKind::nameTarget, names),
              (QStringList{"_DIRECTORY", "_FILENAME", "ALBUM", "ARTIST"}));
    EXPECT_EQ(fieldList(FieldListKind::allFields, names), (QStringList{"_ALL", "ALBUM", "ARTIST"}));
    EXPECT_EQ(fieldList(FieldListKind::tagFieldsOnly, names), names);
    // Even with no tag names, allFields still offers _ALL.
    EXPECT_EQ(fieldList(FieldListKind::allFields, {}), QStringList{"_ALL"});
}

TEST(ActionEditorLastInputs, EnumeratedChoicesDecodeAsTheDialogsRead) {
    using T = VLActionCaseConversionType;
    // 2 reads as upper and 3 as lower; any other number and an absent value read as mixed, never
    // as absent.
    const std::pair<std::optional<qint64>, T> caseTypes[] = {
        {1, T::mixed}, {0, T::mixed}, {7, T::mixed}, {2, T::upper}, {3, T::lower},
        {std::nullopt, T::mixed}};
    for (const auto& [stored, type] : caseTypes)
        EXPECT_EQ(caseConversionTypeFromStored(stored), type) << stored.value_or(-99);

    // Zero, a negative number and an absent value all read as no encoding; a positive number is
    // kept.
    EXPECT_EQ(encodingFromStored(0), std::nullopt);
    EXPECT_EQ(encodingFromStored(-3), std::nullopt);
    EXPECT_EQ(encodingFromStored(std::nullopt), std::nullopt);
    EXPECT_EQ(encodingFromStored(12), 12u);

    // 0 is other and 4 is back cover, while out-of-range numbers such as 25 or -1 fall back to
    // front cover. Only an absent value reads as absent.
    EXPECT_EQ(coverTypeFromStored(25), VLCoverType::frontCover);
    EXPECT_EQ(coverTypeFromStored(-1), VLCoverType::frontCover);
    EXPECT_EQ(coverTypeFromStored(0), VLCoverType::other);
    EXPECT_EQ(coverTypeFromStored(4), VLCoverType::backCover);
    EXPECT_EQ(coverTypeFromStored(std::nullopt), std::nullopt);
}

TEST_F(ActionEditorInputsTest, ValuesOfTheWrongFormReadAsAbsent) {
    // Text where a number is expected reads as absent, the same as a missing key.
    store("ActionConvertCodepageEncoding", "abc");
    EXPECT_EQ(encodingFromStored(storedNumber(preferences(), "ActionConvertCodepageEncoding")),
              std::nullopt);
    store("ActionConvertCodepageEncoding", 12);
    EXPECT_EQ(encodingFromStored(storedNumber(preferences(), "ActionConvertCodepageEncoding")),
              12u);
    // A missing text key is absent, while a stored empty string is kept as "". A missing flag
    // reads false.
    EXPECT_EQ(storedText(preferences(), "ActionReplaceField"), std::nullopt);
    store("ActionReplaceField", "");
    EXPECT_EQ(storedText(preferences(), "ActionReplaceField"), "");
    EXPECT_FALSE(storedFlag(preferences(), "ActionReplaceMatchWord"));
}

TEST_F(ActionEditorInputsTest, CoverPropertiesStoreOnlyTheSetPartsAndRestoreOnlySets) {
    // Every part is set, including a specific for-cover type with isSetForAll off, so the round
    // trip covers each stored key.
    CoverPropertiesInputs set;
    set.isSetCoverType = true;
    set.coverType = VLCoverType::backCover;
    set.isSetCoverDescription = true;
    set.coverDescription = "Scan";
    set.isSetForAll = false;
    set.forCoverType = VLCoverType::media;
    set.store(preferences());

    CoverPropertiesInputs restored;
    restored.restore(preferences());
    EXPECT_TRUE(restored.isSetCoverType);
    EXPECT_EQ(restored.coverType, VLCoverType::backCover);
    EXPECT_TRUE(restored.isSetCoverDescription);
    EXPECT_EQ(restored.coverDescription, "Scan");
    EXPECT_FALSE(restored.isSetForAll);
    EXPECT_EQ(restored.forCoverType, VLCoverType::media);

    // Kept parts remove their keys, and restoring then leaves the action's values.
    CoverPropertiesInputs{}.store(preferences());
    EXPECT_FALSE(has("ActionCoverPropertiesType"));
    EXPECT_FALSE(has("ActionCoverPropertiesDescription"));
    EXPECT_FALSE(has("ActionCoverPropertiesForType"));
    CoverPropertiesInputs fromAction;
    fromAction.isSetCoverType = true;
    fromAction.coverType = VLCoverType::leaflet;
    // With no keys stored, restore keeps the preset leaflet type instead of clearing it.
    fromAction.restore(preferences());
    EXPECT_TRUE(fromAction.isSetCoverType);
    EXPECT_EQ(fromAction.coverType, VLCoverType::leaflet);

    // Numbers the dialog never stores are ignored.
    store("ActionCoverPropertiesType", 25);
    store("ActionCoverPropertiesForType", -2);
    CoverPropertiesInputs ignoring;
    ignoring.restore(preferences());
    EXPECT_FALSE(ignoring.isSetCoverType);
    EXPECT_TRUE(ignoring.isSetForAll);
}

TEST_F(ActionEditorInputsTest, AdjustCoverRestoresOnlyBehindAnIntegerType) {
    VLActionAdjustCover action;
    action.compression = 55;
    action.maxSize = 300;
    // of() seeds the inputs from the action: compression 55, size 300, with size use on.
    AdjustCoverInputs inputs = AdjustCoverInputs::of(action);
    // With no type key, restore reads nothing at all, so the seeded values stay.
    store("ActionAdjustCoverCompression", 20);  // without a type key: ignored
    inputs.restore(preferences());
    EXPECT_EQ(inputs.compression, 55);
    EXPECT_EQ(inputs.size, 300);
    EXPECT_TRUE(inputs.isUseSize);

    // A type key that is not an integer is ignored the same way.
    store("ActionAdjustCoverType", "abc");
    inputs.restore(preferences());
    EXPECT_EQ(inputs.compression, 55);

    // With an integer type, every key is read: 2 is png and the compression is 20. The missing
    // size keys turn size use off and the size to 0. Out-of-range modes 5 and 7 fall back to max
    // and scale-proportionally, overriding the min and crop-to-square set just before.
    store("ActionAdjustCoverType", 2);
    store("ActionAdjustCoverSizeMode", 5);
    store("ActionAdjustCoverScalingMode", 7);
    inputs.sizeMode = VLActionAdjustCoverSizeMode::min;
    inputs.scalingMode = VLActionAdjustCoverScalingMode::cropToSquare;
    inputs.restore(preferences());
    EXPECT_EQ(inputs.coverType, VLActionAdjustCoverType::png);
    EXPECT_EQ(inputs.compression, 20);
    EXPECT_FALSE(inputs.isUseSize);  // no size key: off
    EXPECT_EQ(inputs.size, 0);       // no max-size key: 0
    EXPECT_EQ(inputs.sizeMode, VLActionAdjustCoverSizeMode::max);
    EXPECT_EQ(inputs.scalingMode, VLActionAdjustCoverScalingMode::scaleProportionally);
}

TEST_F(ActionEditorInputsTest, AdjustCoverStoresWhatItRestoresAndWritesVersion2) {
    AdjustCoverInputs inputs;
    inputs.coverType = VLActionAdjustCoverType::jpeg;
    inputs.compression = 66;
    inputs.isUseSize = true;
    inputs.size = 640;
    inputs.sizeMode = VLActionAdjustCoverSizeMode::min;
    inputs.scalingMode = VLActionAdjustCoverScalingMode::scaleToSquare;
    inputs.store(preferences());
    AdjustCoverInputs restored;
    restored.restore(preferences());
    EXPECT_EQ(restored.coverType, inputs.coverType);
    EXPECT_EQ(restored.compression, 66);
    EXPECT_TRUE(restored.isUseSize);
    EXPECT_EQ(restored.size, 640);
    EXPECT_EQ(restored.sizeMode, inputs.sizeMode);
    EXPECT_EQ(restored.scalingMode, inputs.scalingMode);

    // writeTo copies the inputs onto the action, marks it version 2, and puts size into maxSize.
    VLActionAdjustCover action;
    restored.writeTo(action);
    EXPECT_EQ(action.version.wrappedValue, 2);
    EXPECT_EQ(action.maxSize, 640);
    EXPECT_EQ(action.coverType, VLActionAdjustCoverType::jpeg);

    // Without size use any size confirms; with it the size must be above zero, so 0 and -4 are
    // refused.
    EXPECT_TRUE((AdjustCoverInputs{.isUseSize = false, .size = 0}).canConfirm());
    EXPECT_FALSE((AdjustCoverInputs{.isUseSize = true, .size = 0}).canConfirm());
    EXPECT_FALSE((AdjustCoverInputs{.isUseSize = true, .size = -4}).canConfirm());
}

TEST(ActionEditorQuality, LabelChangesAtItsBounds) {
    // Bands are 0–40 low, 41–60 medium, 61–90 high and 91–100 best, and each band is tested at
    // both ends.
    const std::pair<int, const char*> cases[] = {
        {0, "Low Quality"},   {40, "Low Quality"},   {41, "Medium Quality"}, {60, "Medium Quality"},
        {61, "High Quality"}, {90, "High Quality"},  {91, "Best Quality"},   {100, "Best Quality"}};
    for (const auto& [compression, text] : cases)
        EXPECT_EQ(qualityText(compression), text) << compression;
}

TEST(QuickActionsOrder, AllSixteenInCaseInsensitiveNameOrder) {
    const std::vector<VLActionType> types = vlquickactions::sortedActionTypes();
    ASSERT_EQ(types.size(), 16u);
    // Each neighbouring pair must compare equal or ascending, ignoring letter case.
    for (std::size_t i = 1; i < types.size(); ++i)
        EXPECT_LE(actionTypeLocalizedName(types[i - 1])
                      .compare(actionTypeLocalizedName(types[i]), Qt::CaseInsensitive),
                  0)
            << actionTypeLocalizedName(types[i]).toStdString();
}

TEST(QuickActionsFilter, QueriesMatchLowerCasedNamesInOrder) {
    const std::vector<VLActionType> sorted = vlquickactions::sortedActionTypes();
    const auto names = [](const std::vector<VLActionType>& types) {
        QStringList list;
        for (VLActionType type : types)
            list.append(actionTypeLocalizedName(type));
        return list;
    };
    // filterQuery lower-cases "CASE CON"; the filter keeps names containing the query in sorted
    // order, and an empty query keeps all sixteen.
    const auto query = vlquickactions::filterQuery("CASE CON");
    EXPECT_EQ(query, "case con");
    EXPECT_EQ(names(vlquickactions::filteredActionTypes(sorted, query)),
              QStringList{"Case conversion"});
    EXPECT_EQ(names(vlquickactions::filteredActionTypes(sorted, vlquickactions::filterQuery("rep"))),
              (QStringList{"Replace", "Replace with Regular Expression"}));
    EXPECT_TRUE(
        vlquickactions::filteredActionTypes(sorted, vlquickactions::filterQuery("qqq")).empty());
    EXPECT_EQ(vlquickactions::filteredActionTypes(sorted, vlquickactions::filterQuery("")).size(),
              16u);

    // matchedRange returns the start and length of the query in the name: "case con" is at 0 for 8
    // characters, and "fie" in "Split tag field" at 10 for 3. A name without it, or no query,
    // gives absent.
    EXPECT_EQ(vlquickactions::matchedRange("Case conversion", query), std::make_pair(qsizetype(0), qsizetype(8)));
    EXPECT_EQ(vlquickactions::matchedRange("Split tag field", vlquickactions::filterQuery("FIE")),
              std::make_pair(qsizetype(10), qsizetype(3)));
    EXPECT_EQ(vlquickactions::matchedRange("Split", query), std::nullopt);
    EXPECT_EQ(vlquickactions::matchedRange("Split", std::nullopt), std::nullopt);
}

}  // namespace
