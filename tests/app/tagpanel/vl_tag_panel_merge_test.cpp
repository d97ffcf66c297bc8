// The display of a selection in the tag panel and the edit record it gives back.
#include "tagpanel/vl_tag_panel_merge.h"

#include <gtest/gtest.h>

#include <array>

#include "app/model/model_test_support.h"
#include "settings/vl_genre_service.h"
#include "settings/vl_tag_panel_placeholders.h"
#include "tagpanel/vl_tag_panel_edit_record.h"

namespace {

// Two backslash characters, the separator the panel puts between the values of one field: values A
// and B are shown as "A" + kSep + "B", while a single backslash stays inside one value (see
// RowTextsToValues).
const QString kSep = QStringLiteral("\\\\");

// A cover as plain values, so tests can build covers and compare them read back; the defaults 3
// and image/jpeg match the "front" specs used below.
struct CoverSpec {
    std::string bytes;
    std::uint64_t type = 3;
    std::string mime = "image/jpeg";
    std::string description;
};

using Fields = std::vector<std::pair<QString, QStringList>>;

// Adds every value of each field in the given order, then each cover with its bytes placed in
// store; store must be given whenever covers is non-empty, because it is dereferenced for each
// cover.
CVLMetaData recordWith(const Fields& fields, const std::vector<CoverSpec>& covers = {},
                       CVLMetaDataStore* store = nullptr) {
    CVLMetaData meta;
    for (const auto& [name, values] : fields) {
        for (const QString& value : values) vlbridge::metaAdd(meta, name, value);
    }
    for (const CoverSpec& spec : covers) {
        CVLMetaDataCover cover;
        cover.SetType(spec.type);
        cover.SetMimetype(spec.mime);
        cover.SetDescription(spec.description);
        CVLMetaDataCoverData data;
        data.SetData(spec.bytes.data(), spec.bytes.size());
        meta.metaAddCover(cover, data, *store);
    }
    return meta;
}

// Reads the covers back in record order, fetching the bytes from store by the cover's MD5; a cover
// whose payload store lacks gets empty bytes, and a missing MIME type or description becomes "?",
// so it never equals an empty string.
std::vector<CoverSpec> coversOf(const CVLMetaData& meta, const CVLMetaDataStore& store) {
    std::vector<CoverSpec> specs;
    for (std::uint64_t i = 0; i < meta.metaGetCoverCount(); ++i) {
        const CVLMetaDataCover cover = meta.metaGetCover(i);
        const auto data = store.CoverData(cover.MD5().value_or(""));
        const auto bytes = data ? data->Data() : std::vector<std::uint8_t>();
        specs.push_back({std::string(bytes.begin(), bytes.end()), cover.Type(),
                         cover.Mimetype().value_or("?"), cover.Description().value_or("?")});
    }
    return specs;
}

// Compares all four parts, so EXPECT_EQ can compare whole cover lists.
bool operator==(const CoverSpec& a, const CoverSpec& b) {
    return a.bytes == b.bytes && a.type == b.type && a.mime == b.mime &&
           a.description == b.description;
}

// The field's values in order; metaFind returning the largest uint64 means the field is absent,
// which gives an empty list, unlike a field holding one empty value ({} versus {""} in
// RowTextsToValues).
QStringList valuesOf(const CVLMetaData& meta, const QString& field) {
    const std::uint64_t i = meta.metaFind(vlbridge::toEngine(field));
    QStringList values;
    if (i == std::numeric_limits<std::uint64_t>::max())
        return values;
    for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j)
        values.append(vlbridge::fromEngine(meta.metaEnumValue(i, j)));
    return values;
}

// The tests rely on ARTIST being "field-0" and COMMENT "field-2"; COMMENT has no field type, and
// COMPILATION is the only check row.
QList<VLTagPanelRow> panelRows() {
    return tagPanelRows({{"Artist", "ARTIST", 1.0, true, VLTagPanelFieldType::combo},
                         {"Album", "ALBUM", 1.0, true, VLTagPanelFieldType::combo},
                         {"Comment", "COMMENT", 1.0, true, std::nullopt},
                         {"Genre", "GENRE", 1.0, true, VLTagPanelFieldType::combo},
                         {"Lyrics", "UNSYNCEDLYRICS", 1.0, true, VLTagPanelFieldType::multi},
                         {"Compilation", "COMPILATION", 0.5, true, VLTagPanelFieldType::check}});
}

// Throws instead of returning some other row, so a misspelt field in a case fails the test loudly.
const VLTagPanelRow& rowOf(const QList<VLTagPanelRow>& rows, const QString& field) {
    for (const VLTagPanelRow& row : rows) {
        if (row.config.field == field)
            return row;
    }
    throw std::logic_error("no such row");
}

// The texts an untouched panel hands to the edit record: what each row shows, check rows by the
// check-row rule.
QList<VLTagPanelRowText> untouchedTexts(const QList<VLTagPanelRow>& rows,
                                        const VLTagPanelDisplay& display) {
    QList<VLTagPanelRowText> texts;
    for (const VLTagPanelRow& row : rows) {
        QString text = display.shownValue(row);
        // Unclicked check rows go through the check-row rule, so a shown "0" or "yes" becomes "<
        // keep >" rather than being rewritten (see CheckRows).
        if (row.type() == VLTagPanelFieldType::check)
            text = tagPanelCheckText(tagPanelCheckState(text), false, text);
        texts.append({row.config.field, text});
    }
    return texts;
}

}  // namespace

// With one file the value is shown as it is, and the list offers the two markers and then that
// value; a field the file lacks shows "" and offers only the markers.
TEST(TagPanelMerge, OneFileShowsItsValues) {
    const auto rows = panelRows();
    CVLMetaDataStore store;
    const VLTagPanelDisplay display =
        mergeSelection(rows, {recordWith({{"ARTIST", {"A"}}, {"ALBUM", {"X"}}})}, store, {});
    EXPECT_TRUE(display.enabled);
    EXPECT_EQ(display.shownValue(rowOf(rows, "ARTIST")), "A");
    EXPECT_EQ(display.valueLists.value("field-0"), (QStringList{"< keep >", "< blank >", "A"}));
    EXPECT_EQ(display.shownValue(rowOf(rows, "COMMENT")), "");
    EXPECT_EQ(display.valueLists.value("field-2"), (QStringList{"< keep >", "< blank >"}));
}

TEST(TagPanelMerge, TwoFiles) {
    struct Case {
        const char* what;
        QString field;
        Fields a, b;
        QString shown;
        QStringList offered;  // after the two markers
    };
    // Offered values come sorted and distinct: files B and A offer "A", "B"; case variants stay
    // separate with "Abc" first; a field missing from one file counts as differing; marker text
    // read from a file is not offered a second time.
    const Case cases[] = {
        {"differing", "ARTIST", {{"ARTIST", {"B"}}}, {{"ARTIST", {"A"}}}, "< keep >", {"A", "B"}},
        {"missing in one", "COMMENT", {}, {{"COMMENT", {"x"}}}, "< keep >", {"x"}},
        {"missing in the other", "COMMENT", {{"COMMENT", {"x"}}}, {}, "< keep >", {"x"}},
        {"case variants",
         "ARTIST",
         {{"ARTIST", {"abc"}}},
         {{"ARTIST", {"Abc"}}},
         "< keep >",
         {"Abc", "abc"}},
        {"multiple values",
         "ARTIST",
         {{"ARTIST", {"A", "B"}}},
         {{"ARTIST", {"A", "B"}}},
         "A" + kSep + "B",
         {"A" + kSep + "B"}},
        {"same", "ALBUM", {{"ALBUM", {"X"}}}, {{"ALBUM", {"X"}}}, "X", {"X"}},
        {"marker text in a file is offered once",
         "ALBUM",
         {{"ALBUM", {"< keep >"}}},
         {{"ALBUM", {"Y"}}},
         "< keep >",
         {"Y"}},
    };
    const auto rows = panelRows();
    CVLMetaDataStore store;
    // One store serves every case, since none of these records has covers.
    for (const Case& c : cases) {
        const VLTagPanelDisplay display =
            mergeSelection(rows, {recordWith(c.a), recordWith(c.b)}, store, {});
        const VLTagPanelRow& row = rowOf(rows, c.field);
        EXPECT_EQ(display.shownValue(row), c.shown) << c.what;
        EXPECT_EQ(display.valueLists.value(row.identifier),
                  QStringList({"< keep >", "< blank >"}) + c.offered)
            << c.what;
    }
}

TEST(TagPanelMerge, CheckRowStates) {
    struct Case {
        Fields a, b;
        VLTagPanelCheckState state;
    };
    // One file with "1" and one without gives mixed; "0" in both is off, "yes" or "1" in both is
    // on, and no value in either is off.
    const Case cases[] = {
        {{{"COMPILATION", {"1"}}}, {}, VLTagPanelCheckState::mixed},
        {{{"COMPILATION", {"0"}}}, {{"COMPILATION", {"0"}}}, VLTagPanelCheckState::off},
        {{{"COMPILATION", {"yes"}}}, {{"COMPILATION", {"yes"}}}, VLTagPanelCheckState::on},
        {{{"COMPILATION", {"1"}}}, {{"COMPILATION", {"1"}}}, VLTagPanelCheckState::on},
        {{}, {}, VLTagPanelCheckState::off},
    };
    const auto rows = panelRows();
    const VLTagPanelRow& row = rowOf(rows, "COMPILATION");
    CVLMetaDataStore store;
    for (const Case& c : cases) {
        const auto display = mergeSelection(rows, {recordWith(c.a), recordWith(c.b)}, store, {});
        EXPECT_EQ(tagPanelCheckState(display.shownValue(row)), c.state)
            << display.shownValue(row).toStdString();
    }
}

// Rows and covers that stay common for most of a selection and part late, or part and come
// back; values given as engine text, so that two byte sequences Qt reads as the same text (two
// encoded lone surrogates, each read as three replacement characters) can be set.
TEST(TagPanelMerge, SelectionThatDiffersLate) {
    // Six files, so that a difference appears only in the last file, or in one middle file, as in
    // GENRE.
    constexpr int kFiles = 6;
    // Marks, per file, that the field is not added at all.
    const char* const absent = nullptr;
    struct Case {
        QString field;
        std::array<const char*, kFiles> values;  // per file; absent: the file lacks the field
        QString shown;
        QStringList offered;  // after the two markers
    };
    // The two YEAR byte sequences differ, yet the expected row shows this text and offers it once,
    // so the merge compares values as Qt reads them.
    const QString replacement(3, QChar(0xFFFD));
    const Case cases[] = {
        {"ARTIST", {"A", "A", "A", "A", "A", "B"}, "< keep >", {"A", "B"}},
        {"ALBUM", {"X", "X", "X", "X", "X", "X"}, "X", {"X"}},
        {"COMMENT", {absent, absent, absent, absent, absent, "x"}, "< keep >", {"x"}},
        {"TITLE", {"T", "T", "T", "T", "T", absent}, "< keep >", {"T"}},
        {"GENRE", {"A", "B", "A", "A", "A", "A"}, "< keep >", {"A", "B"}},
        {"COMPOSER", {"é", "é", "é", "é", "é", "é"}, "é", {"é"}},
        {"YEAR",
         {"\xed\xa0\x80", "\xed\xa0\x80", "\xed\xa0\x80", "\xed\xb0\x80", "\xed\xb0\x80",
          "\xed\xb0\x80"},
         replacement,
         {replacement}},
    };
    QList<VLTagPanelFieldConfig> configs;
    // Each field is its own label, with no field type.
    for (const Case& c : cases) configs.append({c.field, c.field, 1.0, true, std::nullopt});
    const QList<VLTagPanelRow> rows = tagPanelRows(configs);

    CVLMetaDataStore store;
    const CoverSpec front{"front", 3, "image/jpeg", ""};
    std::vector<CVLMetaData> files;
    for (int i = 0; i < kFiles; ++i) {
        const bool last = i == kFiles - 1;
        CVLMetaData file =
            recordWith({}, {front, last ? CoverSpec{"back", 4, "image/png", ""} : front}, &store);
        for (const Case& c : cases) {
            if (c.values[i] != absent)
                file.metaAdd(vlbridge::toEngine(c.field), c.values[i]);
        }
        files.push_back(file);
    }
    const VLTagPanelDisplay display = mergeSelection(rows, files, store, {});
    for (const Case& c : cases) {
        const VLTagPanelRow& row = rowOf(rows, c.field);
        EXPECT_EQ(display.shownValue(row), c.shown) << c.field.toStdString();
        EXPECT_EQ(display.valueLists.value(row.identifier),
                  QStringList({"< keep >", "< blank >"}) + c.offered)
            << c.field.toStdString();
    }
    EXPECT_FALSE(display.mergeCovers);
    EXPECT_EQ(display.merged.metaGetCoverCount(), 0u);
}

TEST(TagPanelMerge, UnsavedEditOverTheFilesGivesTheSameEditBack) {
    // After a save that wrote the first file but not the second.
    const auto rows = panelRows();
    CVLMetaDataStore store;
    // The first file holds the values the edit wrote; the second still holds its old ones.
    const std::vector<CVLMetaData> files = {
        recordWith({{"ARTIST", {"A"}},
                    {"ALBUM", {"X"}},
                    {"COMMENT", {"typed"}},
                    {"GENRE", {"Rock", "Pop"}},
                    {"COMPILATION", {"yes"}}}),
        recordWith(
            {{"ARTIST", {"B"}}, {"ALBUM", {"X"}}, {"COMMENT", {"old"}}, {"COMPILATION", {"yes"}}})};
    const CVLMetaData edit = makeTagPanelEditRecord({{"ARTIST", "< keep >"},
                                                     {"ALBUM", ""},
                                                     {"COMMENT", "typed"},
                                                     {"GENRE", "Rock" + kSep + "Pop"},
                                                     {"UNSYNCEDLYRICS", "< blank >"},
                                                     {"COMPILATION", "< keep >"}},
                                                    {}, store);
    // "Jazz" stands for a genre offered by the preferences, which no file holds.
    const VLTagPanelDisplay display = mergeUnsavedEdit(rows, files, edit, store, {"Jazz"});
    struct Row {
        QString field;
        QString shown;
        QStringList offered;  // after the two markers
    };
    // ALBUM shows the edit's blank "" although both files hold "X"; COMMENT offers both the old
    // and the typed text; lyrics offer nothing, as no file has any.
    const Row expected[] = {
        {"ARTIST", "< keep >", {"A", "B"}},
        {"ALBUM", "", {"X"}},
        {"COMMENT", "typed", {"old", "typed"}},
        {"GENRE", "Rock" + kSep + "Pop", {"Jazz", "Rock" + kSep + "Pop"}},
        {"UNSYNCEDLYRICS", "< blank >", {}},
        // A check box left alone shows the files' common value, as it did before the save.
        {"COMPILATION", "yes", {"yes"}},
    };
    for (const Row& row : expected) {
        const VLTagPanelRow& panelRow = rowOf(rows, row.field);
        EXPECT_EQ(display.shownValue(panelRow), row.shown) << row.field.toStdString();
        EXPECT_EQ(display.valueLists.value(panelRow.identifier),
                  QStringList({"< keep >", "< blank >"}) + row.offered)
            << row.field.toStdString();
    }
    EXPECT_TRUE(display.enabled);
    // Saved again untouched, the panel hands over the same edit.
    const CVLMetaData again = makeTagPanelEditRecord(untouchedTexts(rows, display), {}, store);
    for (const VLTagPanelRow& row : rows) {
        EXPECT_EQ(tagPanelJoinedValue(again, row.config.field),
                  tagPanelJoinedValue(edit, row.config.field))
            << row.config.field.toStdString();
    }
}

TEST(TagPanelMerge, EmptySelection) {
    const auto rows = panelRows();
    // With nothing selected the panel is off; covers count as agreeing, and there is no folder
    // path.
    const VLTagPanelDisplay display = mergeSelection(rows, {}, CVLMetaDataStore(), {});
    EXPECT_FALSE(display.enabled);
    EXPECT_TRUE(display.mergeCovers);
    EXPECT_FALSE(display.coverFolderPath);
    for (const VLTagPanelRow& row : rows) {
        EXPECT_EQ(display.shownValue(row), "");
        EXPECT_EQ(display.valueLists.value(row.identifier), (QStringList{"< keep >", "< blank >"}));
    }
}

TEST(TagPanelMerge, Covers) {
    const CoverSpec front{"front", 3, "image/jpeg", ""};
    const CoverSpec back{"back", 4, "image/png", "the back"};
    struct Case {
        const char* what;
        std::vector<CoverSpec> a, b;
        bool merge;
    };
    // Covers match only with the same count, order, bytes, picture type, MIME type and
    // description.
    const Case cases[] = {
        {"same covers", {front, back}, {front, back}, true},
        {"none", {}, {}, true},
        {"reordered", {front, back}, {back, front}, false},
        {"one more", {front}, {front, back}, false},
        {"other picture type", {front}, {{"front", 4, "image/jpeg", ""}}, false},
        {"other MIME type", {front}, {{"front", 3, "image/jpg", ""}}, false},
        {"other description", {front}, {{"front", 3, "image/jpeg", "x"}}, false},
    };
    const auto rows = panelRows();
    for (const Case& c : cases) {
        // A fresh store per case, so payloads of earlier cases cannot be found.
        CVLMetaDataStore store;
        const CVLMetaData a = recordWith({}, c.a, &store);
        const CVLMetaData b = recordWith({}, c.b, &store);
        EXPECT_EQ(coversEqual(a, b), c.merge) << c.what;
        // a, b, a puts b in the middle; merged covers equal a's only when they agree, and are
        // empty otherwise.
        const VLTagPanelDisplay display = mergeSelection(rows, {a, b, a}, store, {});
        EXPECT_EQ(display.mergeCovers, c.merge) << c.what;
        EXPECT_EQ(coversOf(display.merged, store), c.merge ? c.a : std::vector<CoverSpec>())
            << c.what;
    }
}

TEST(TagPanelMerge, MergedCoversAreCopies) {
    CVLMetaDataStore store;
    CVLMetaData file = recordWith({}, {{"front", 3, "image/jpeg", "d"}}, &store);
    // The single file's folder path becomes the display's cover folder path.
    vlbridge::infoSetFolderpath(file, "/music/a/");
    const VLTagPanelDisplay display = mergeSelection(panelRows(), {file}, store, {});
    EXPECT_EQ(display.coverFolderPath, "/music/a/");
    ASSERT_EQ(display.merged.metaGetCoverCount(), 1u);
    // Changing the type through the merged record must leave the file's cover at 3.
    display.merged.metaGetCover(0).SetType(5);
    EXPECT_EQ(file.metaGetCover(0).Type(), 3u);
}

TEST(TagPanelMerge, CoverWithoutPayloadKeepsTheFilesCovers) {
    CVLMetaDataStore pooled;
    const CVLMetaData file = recordWith({}, {{"front", 3, "image/jpeg", ""}}, &pooled);
    // The payload sits in pooled, but the merge gets an empty store; with the bytes unavailable
    // nothing is merged, and mergeCovers stays false.
    const VLTagPanelDisplay display = mergeSelection(panelRows(), {file}, CVLMetaDataStore(), {});
    EXPECT_EQ(display.merged.metaGetCoverCount(), 0u);
    EXPECT_FALSE(display.mergeCovers);  // so a save does not take the cover away
}

TEST(TagPanelMerge, GenresOffered) {
    QTemporaryDir folder;
    // The preferences live in a temporary folder, so the genre settings start at their defaults.
    Preferences preferences(folder.filePath("Velora.ini"));
    const auto rows = panelRows();
    const VLTagPanelRow& genre = rowOf(rows, "GENRE");
    // Reruns the merge with the genres the preferences offer now, reading the GENRE row's list.
    const auto offered = [&] {
        return mergeSelection(rows, {}, CVLMetaDataStore(), tagPanelOfferedGenres(preferences))
            .valueLists.value(genre.identifier);
    };

    // The standard names are on by default, also without any file.
    QStringList standard = VLGenreService::shared().names();
    // Offered genres come sorted.
    std::sort(standard.begin(), standard.end());
    EXPECT_EQ(offered(), QStringList({"< keep >", "< blank >"}) + standard);

    preferences.setValue("GenreUseStandard", false);
    preferences.setValue("GenreUseCustom", true);
    // The custom genres come back sorted, and the empty name is dropped.
    preferences.setCustomGenres({"Zouk", "Rock", ""});
    EXPECT_EQ(offered(), (QStringList{"< keep >", "< blank >", "Rock", "Zouk"}));
    preferences.setValue("GenreUseCustom", false);
    EXPECT_EQ(offered(), (QStringList{"< keep >", "< blank >"}));
    // Only the GENRE row.
    EXPECT_EQ(mergeSelection(rows, {}, CVLMetaDataStore(), {"Rock"}).valueLists.value("field-0"),
              (QStringList{"< keep >", "< blank >"}));
}

TEST(TagPanelEditRecord, UntouchedPanelKeepsWhatDiffers) {
    const auto rows = panelRows();
    CVLMetaDataStore store;
    // ALBUM agrees, ARTIST differs in value and count, and COMPILATION is "0" in both.
    const std::vector<CVLMetaData> files{
        recordWith({{"ALBUM", {"X"}}, {"ARTIST", {"A"}}, {"COMPILATION", {"0"}}}),
        recordWith({{"ALBUM", {"X"}}, {"ARTIST", {"B1", "B2"}}, {"COMPILATION", {"0"}}})};
    const VLTagPanelDisplay display = mergeSelection(rows, files, store, {});
    const CVLMetaData edited = makeTagPanelEditRecord(untouchedTexts(rows, display), {}, store);
    EXPECT_EQ(valuesOf(edited, "ALBUM"), QStringList{"X"});
    EXPECT_EQ(valuesOf(edited, "ARTIST"), QStringList{"< keep >"});
    // No file has a comment, so the shown "" goes into the record as one empty value.
    EXPECT_EQ(valuesOf(edited, "COMMENT"), QStringList{""});
    EXPECT_EQ(valuesOf(edited, "COMPILATION"), QStringList{"< keep >"});  // "0" shown as off

    CVLMetaData saved;
    // Applying "< keep >" to the second file leaves its two artists and its "0" in place.
    VLMetadataService::applyChanges(edited, files[1], saved, true);
    EXPECT_EQ(valuesOf(saved, "ALBUM"), QStringList{"X"});
    EXPECT_EQ(valuesOf(saved, "ARTIST"), (QStringList{"B1", "B2"}));
    EXPECT_EQ(valuesOf(saved, "COMPILATION"), QStringList{"0"});
}

TEST(TagPanelEditRecord, RowTextsToValues) {
    struct Case {
        QString text;
        QStringList values;     // in the edit record
        QStringList afterSave;  // applied to a file whose GENRE is "Old"
    };
    // Text splits only on kSep, so a trailing kSep gives a second, empty value; "" and "< blank >"
    // both remove the field on save, "< keep >" leaves "Old", and a newline is not a separator.
    const Case cases[] = {
        {"A" + kSep + "B", {"A", "B"}, {"A", "B"}},
        {"", {""}, {}},
        {"< blank >", {"< blank >"}, {}},
        {"< keep >", {"< keep >"}, {"Old"}},
        {"one \\ backslash", {"one \\ backslash"}, {"one \\ backslash"}},
        {"A" + kSep, {"A", ""}, {"A", ""}},
        {"line 1\nline 2", {"line 1\nline 2"}, {"line 1\nline 2"}},
    };
    const CVLMetaData file = recordWith({{"GENRE", {"Old"}}, {"TITLE", {"T"}}});
    for (const Case& c : cases) {
        const CVLMetaData edited =
            makeTagPanelEditRecord({{"GENRE", c.text}}, {}, CVLMetaDataStore());
        EXPECT_EQ(valuesOf(edited, "GENRE"), c.values) << c.text.toStdString();
        CVLMetaData saved;
        VLMetadataService::applyChanges(edited, file, saved, false);
        EXPECT_EQ(valuesOf(saved, "GENRE"), c.afterSave) << c.text.toStdString();
        // The edit names only GENRE, so TITLE survives every save.
        EXPECT_EQ(valuesOf(saved, "TITLE"), QStringList{"T"});
    }
}

TEST(TagPanelEditRecord, CheckRows) {
    using S = VLTagPanelCheckState;
    struct Case {
        S state;
        bool clicked;
        QString shown;
        QString text;
    };
    // Mixed always keeps; unclicked, only the texts "1" and "" pass through, and other shown
    // values are kept; clicked, on writes "1" and off writes "".
    const Case cases[] = {
        {S::mixed, false, "< keep >", "< keep >"},
        {S::mixed, true, "< keep >", "< keep >"},  // clicked round to mixed again
        {S::on, true, "< keep >", "1"},
        {S::off, true, "< keep >", ""},
        {S::on, false, "1", "1"},
        {S::off, false, "", ""},
        {S::off, false, "0", "< keep >"},   // kept, not dropped
        {S::on, false, "yes", "< keep >"},  // kept, not turned into "1"
        {S::off, true, "0", ""},
        {S::on, true, "0", "1"},
        {S::off, true, "yes", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tagPanelCheckText(c.state, c.clicked, c.shown), c.text)
            << c.shown.toStdString() << " clicked " << c.clicked;
    }
}

TEST(TagPanelEditRecord, CarriesCopiesOfTheCovers) {
    CVLMetaDataStore store;
    const CVLMetaData file = recordWith(
        {}, {{"not an image", 4, "image/x-odd", "kept"}, {"front", 3, "image/jpeg", ""}}, &store);
    // The first cover's bytes are not an image, and it has its own MIME type and description.
    std::vector<CVLMetaDataCover> covers{file.metaGetCover(0), file.metaGetCover(1)};
    CVLMetaDataCover orphan;
    // This MD5 names no payload among those placed in store.
    orphan.SetMD5("0123456789abcdef0123456789abcdef");
    covers.push_back(orphan);

    const CVLMetaData edited = makeTagPanelEditRecord({}, covers, store);
    EXPECT_EQ(coversOf(edited, store), coversOf(file, store));  // the orphan is left out
    // Changing the edit record's cover must not reach the file's cover.
    edited.metaGetCover(0).SetDescription("changed");
    EXPECT_EQ(file.metaGetCover(0).Description(), "kept");
}

namespace {

// The model fixture that provides copy() and service() for tests that write real files.
class TagPanelSave : public vlmodeltest::ModelTest {};

}  // namespace

// Saving other fields from the panel leaves a cover whose bytes are no image in the file, with
// its picture type, MIME type and description.
TEST_F(TagPanelSave, UndecodableCoverStaysInTheFile) {
    const QString path = copy("mp3-notag.mp3", "odd-cover.mp3");
    CVLMetaDataStore& store = service().metaDataStore();
    const std::vector<CoverSpec> covers{{"not an image at all", 4, "image/jpeg", "back side"}};
    // The file starts with album "Old" and one cover whose bytes are no image.
    service().writeTags(path, 0, recordWith({{"ALBUM", {"Old"}}}, covers, &store));
    service().loadFiles({path}, nullptr, true);
    const CVLMetaData loaded = *service().meta(0);
    ASSERT_EQ(coversOf(loaded, store), covers);

    const auto rows = panelRows();
    const VLTagPanelDisplay display = mergeSelection(rows, {loaded}, store, {});
    // A single file always agrees with itself, so covers merge.
    ASSERT_TRUE(display.mergeCovers);
    QList<VLTagPanelRowText> texts = untouchedTexts(rows, display);
    for (VLTagPanelRowText& row : texts) {
        if (row.field == "ALBUM")
            row.text = "New";
    }
    std::vector<CVLMetaDataCover> panelCovers;
    for (std::uint64_t i = 0; i < display.merged.metaGetCoverCount(); ++i)
        panelCovers.push_back(display.merged.metaGetCover(i));
    const CVLMetaData edited = makeTagPanelEditRecord(texts, panelCovers, store);

    CVLMetaData target;
    // The target starts as the loaded record, and applyChanges fills in the edit over it.
    target.copy(loaded);
    VLMetadataService::applyChanges(edited, loaded, target, display.mergeCovers);
    service().writeTags(path, 0, target);
    service().reloadFiles({path}, nullptr);
    const CVLMetaData reread = *service().meta(0);
    EXPECT_EQ(valuesOf(reread, "ALBUM"), QStringList{"New"});
    // The cover comes back with its bytes, picture type, MIME type and description unchanged.
    EXPECT_EQ(coversOf(reread, store), covers);
}
