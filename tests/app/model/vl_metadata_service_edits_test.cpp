// Field edits of records, the combined record of a selection, and filtering.
#include "app/model/model_test_support.h"
#include "settings/vl_tag_panel_placeholders.h"

using vlmodeltest::expectInvariants;
using vlmodeltest::Fields;
using vlmodeltest::fieldsOf;
using vlmodeltest::ModelTest;
using vlmodeltest::recordWith;

namespace {

CVLMetaDataCover coverOfType(std::uint64_t type) {
    CVLMetaDataCover cover;
    cover.SetType(type);
    return cover;
}

void addCover(CVLMetaData& meta, std::uint64_t type, const char* bytes, CVLMetaDataStore& store) {
    CVLMetaDataCoverData data;
    data.SetData(bytes, std::strlen(bytes));
    meta.metaAddCover(coverOfType(type), data, store);
}

class ModelEdits : public ModelTest {};

}  // namespace

// Each case starts from ARTIST "C" beside TITLE "T". A separator splits the text into values, and
// a trailing one leaves an empty last value. An empty text removes the field unless keepEmpty is
// set, in which case one empty value stays. A lone backslash is no separator.
TEST(SetValue, SplitsAtTheSeparator) {
    const QString sep = VLMetadataService::multipleFieldsSeparator();
    // The C++ literal is two backslash characters, so the single backslash in the last case must
    // stay inside the value.
    ASSERT_EQ(sep, "\\\\");
    struct Case {
        QString value;
        bool keepEmpty;
        Fields expected;
    };
    const Case cases[] = {
        {"A" + sep + "B", false, {{"TITLE", {"T"}}, {"ARTIST", {"A", "B"}}}},
        {"", false, {{"TITLE", {"T"}}}},
        {"", true, {{"TITLE", {"T"}}, {"ARTIST", {""}}}},
        {"A" + sep, false, {{"TITLE", {"T"}}, {"ARTIST", {"A", ""}}}},
        {"one \\ backslash", false, {{"TITLE", {"T"}}, {"ARTIST", {"one \\ backslash"}}}},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so that no case sees another's result.
        CVLMetaData meta = recordWith({{"ARTIST", {"C"}}, {"TITLE", {"T"}}});
        VLMetadataService::setValue(meta, "ARTIST", c.value, c.keepEmpty);
        EXPECT_EQ(fieldsOf(meta), c.expected) << qPrintable(c.value);
    }
}

// Traced: TITLE keeps current "T", and ARTIST's blank marker removes it. The empty COMMENT removes
// "c". COMPOSER keeps nothing because current lacks it, and the valueless EMPTY gives no field.
// PERFORMER's values are each split, giving P1, P2, P3. GENRE and BPM, absent from the edit, come
// from current, before the fields the edit adds.
TEST(ApplyChanges, MarkersDecideEachField) {
    const QString sep = VLMetadataService::multipleFieldsSeparator();
    const CVLMetaData edited = recordWith({{"TITLE", {keepPlaceholder()}},
                                           {"ARTIST", {blankPlaceholder()}},
                                           {"ALBUM", {"X"}},
                                           {"COMMENT", {""}},
                                           {"COMPOSER", {keepPlaceholder()}},
                                           {"PERFORMER", {"P1" + sep + "P2", "P3"}},
                                           {"EMPTY", {}}});
    const CVLMetaData current = recordWith({{"TITLE", {"T"}},
                                            {"ARTIST", {"Y"}},
                                            {"GENRE", {"G"}},
                                            {"COMMENT", {"c"}},
                                            {"BPM", {"1", "2"}}});
    CVLMetaData target;
    // The false argument keeps current's covers, as the cover test further down shows.
    VLMetadataService::applyChanges(edited, current, target, false);
    EXPECT_EQ(fieldsOf(target), (Fields{{"TITLE", {"T"}},
                                        {"GENRE", {"G"}},
                                        {"BPM", {"1", "2"}},
                                        {"ALBUM", {"X"}},
                                        {"PERFORMER", {"P1", "P2", "P3"}}}));
    // The inputs are untouched.
    EXPECT_EQ(vlbridge::metaGet(current, "ARTIST"), "Y");
}

// Names match regardless of case, and the target keeps the file's spelling and position. "a" plus
// separator plus "b" splits into the file's own two titles, so title is unchanged. GENRE ""
// removes genre, and the new MOOD is appended last.
TEST(ApplyChanges, FieldsKeepTheFilesNamesAndPlaces) {
    // The file's own spellings and order; the edit names every field the panel's way.
    const CVLMetaData file = recordWith({{"title", {"a", "b"}},
                                         {"Artist", {"x"}},
                                         {"date", {"2001"}},
                                         {"album", {"old"}},
                                         {"genre", {"g"}}});
    const CVLMetaData edited = recordWith({{"TITLE", {"a\\\\b"}},
                                           {"ARTIST", {"x"}},
                                           {"ALBUM", {"New"}},
                                           {"DATE", {"2002"}},
                                           {"GENRE", {""}},
                                           {"MOOD", {"calm"}}});
    CVLMetaData target;
    VLMetadataService::applyChanges(edited, file, target, false);
    EXPECT_EQ(fieldsOf(target), (Fields{{"title", {"a", "b"}},
                                        {"Artist", {"x"}},
                                        {"date", {"2002"}},
                                        {"album", {"New"}},
                                        {"MOOD", {"calm"}}}));

    // A rebase sets the fields the edit changed in the places the file has them now.
    const CVLMetaData base = recordWith({{"title", {"a"}}, {"album", {"old"}}});
    // Only TITLE equals base, so only ALBUM counts as changed.
    const CVLMetaData changedEdit = recordWith({{"TITLE", {"a"}}, {"ALBUM", {"New", "Two"}}});
    CVLMetaData current =
        recordWith({{"Album", {"outside"}}, {"title", {"changed"}}, {"x", {"1"}}});
    // The extra ALBUM field shows that the changed values go into the first field of that name,
    // "Album", and the second one is dropped. Current's "changed" title survives because the edit
    // left TITLE as base had it.
    current.cpp()->MetaAddField("ALBUM", "second");  // a second field of the name
    EXPECT_EQ(fieldsOf(VLMetadataService::rebasedChanges(changedEdit, base, current)),
              (Fields{{"Album", {"New", "Two"}}, {"title", {"changed"}}, {"x", {"1"}}}));
}

// Without merging, the target carries current's two covers in their order, so index 1 is type 5.
// With merging, only the edited record's type-4 cover remains.
TEST(ApplyChanges, CoversComeFromTheEditedRecordOnlyWhenMerged) {
    CVLMetaDataStore store;
    CVLMetaData edited = recordWith({{"TITLE", {"x"}}});
    addCover(edited, 4, "edited", store);
    CVLMetaData current = recordWith({{"TITLE", {"y"}}});
    addCover(current, 3, "current-a", store);
    addCover(current, 5, "current-b", store);

    CVLMetaData kept;
    VLMetadataService::applyChanges(edited, current, kept, false);
    ASSERT_EQ(kept.metaGetCoverCount(), 2u);
    EXPECT_EQ(kept.metaGetCover(1).Type(), 5u);

    CVLMetaData merged;
    VLMetadataService::applyChanges(edited, current, merged, true);
    ASSERT_EQ(merged.metaGetCoverCount(), 1u);
    EXPECT_EQ(merged.metaGetCover(0).Type(), 4u);
}

TEST_F(ModelEdits, CombinedMetaShowsKeepWhereTheFilesDiffer) {
    const QString sep = VLMetadataService::multipleFieldsSeparator();
    const QStringList files = {copy("flac-nopadding.flac", "a.flac"),
                               copy("flac-nopadding.flac", "b.flac"),
                               copy("flac-nopadding.flac", "c.flac")};
    const Fields tags[] = {
        {{"TITLE", {"Same"}}, {"ARTIST", {"A", "B"}}, {"GENRE", {"Rock"}}, {"BPM", {"1"}}},
        {{"TITLE", {"Same"}}, {"ARTIST", {"B", "A"}}, {"ALBUM", {"Only here"}}, {"BPM", {"1"}}},
        {{"TITLE", {"Same"}}, {"ARTIST", {"A"}}, {"GENRE", {"Rock"}}, {"BPM", {"1"}}},
    };
    // Three copies of one fixture, each given its own tags. Loading with true keeps the given
    // order, so rows 0 to 2 are a, b, c.
    for (int i = 0; i < 3; ++i) service().writeTags(files[i], 0, recordWith(tags[i]));
    service().loadFiles(files, nullptr, true);
    const QString keep = keepPlaceholder();

    // Fields that differ, or that only some files have, show the keep marker. ARTIST {A,B} against
    // {B,A} counts as equal and shows the first file's order. Fields come out in name order.
    const CVLMetaData two = service().combinedMeta({0, 1, 7});  // row 7 is logged and skipped
    EXPECT_EQ(fieldsOf(two), (Fields{{"ALBUM", {keep}},
                                     {"ARTIST", {"A", "B"}},
                                     {"BPM", {"1"}},
                                     {"GENRE", {keep}},
                                     {"TITLE", {"Same"}}}));
    // Information fields are the first file's.
    EXPECT_EQ(vlbridge::infoGetFilename(two), "a.flac");

    // ARTIST {A,B} against {A} differs, and GENRE is "Rock" in both. An empty selection gives a
    // record with no fields.
    const CVLMetaData ofTwoOthers = service().combinedMeta({0, 2});
    EXPECT_EQ(vlbridge::metaFormat(ofTwoOthers, "ARTIST", sep), keep);
    EXPECT_EQ(vlbridge::metaFormat(ofTwoOthers, "GENRE", sep), "Rock");
    EXPECT_EQ(service().combinedMeta({}).metaGetCount(), 0u);
}

// Titles go to t0 to t3 in order, so t0 is "alpha" and t2 is "alphabet".
TEST_F(ModelEdits, FilterLetsThroughTheMatchingRecords) {
    loadTitled({"alpha", "beta", "alphabet", "gamma"});
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());

    service().filter(QStringLiteral("TITLE~alpha"));
    EXPECT_TRUE(service().isFiltered());
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"alpha", "alphabet"}));
    expectInvariants(service());

    // A narrower second run: only its files are indexed.
    service().filter(QStringLiteral("TITLE~bet"));
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"beta", "alphabet"}));
    // index() answers with the filtered row, or nothing for a hidden file. meta() takes a filtered
    // row, and the record's own index() is its full-list row.
    EXPECT_EQ(service().snapshot()->filePathsToModelIndexesFiltered.size(), 2);
    EXPECT_FALSE(service().index(path("t0.mp3")));
    EXPECT_EQ(service().index(path("t2.mp3")), 1);
    EXPECT_EQ(service().meta(1)->index(), 2);  // the row in the full list
    expectInvariants(service());

    // A load keeps the filter in force; the shell runs it again.
    service().loadFiles({copy("mp3-notag.mp3", "new.mp3")}, nullptr, false);
    EXPECT_EQ(service().count(), 2);
    EXPECT_EQ(service().snapshot()->metadatas.size(), 5u);
    expectInvariants(service());

    // No expression, an empty one, and one the parser cannot read each clear a filter just set.
    for (const std::optional<QString>& unfiltering :
         {std::optional<QString>(), std::optional<QString>(""),
          std::optional<QString>("no tilde")}) {
        service().filter(QStringLiteral("TITLE~a"));
        service().filter(unfiltering);
        EXPECT_FALSE(service().isFiltered());
        EXPECT_EQ(service().count(), 5);
        expectInvariants(service());
    }

    // Without a filter language nothing parses.
    service().setFilterParser(nullptr);
    service().filter(QStringLiteral("TITLE~alpha"));
    EXPECT_FALSE(service().isFiltered());
}
