/*
 * Exercises SMetaData_v2, a record holding an ordered list of named fields with one or more values
 * each, a separate list of named information entries, covers and binaries, plus helper operations
 * built on those lists. Each test builds a fresh record, edits it and flattens it with fields() or
 * info_names(), so both the order of fields and the order of values are compared. Field names are
 * looked up without ASCII case, while new or reset fields keep the caller's spelling. The only
 * state shared between records is the pool of interned names, which the interning and threading
 * tests observe.
 */
#include "core/metadata.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/metadata_helpers.h"

namespace {

using meta_data::field_mask;
using meta_data::npos;
using meta_data::SMetaData_v2;

// "NAME=v1|v2" for every field, in order.
std::vector<std::string> fields(const meta_data::IMetaData_v2& record) {
    // Values are joined with a bar only between them, so a single value reads "A=1"; comparing
    // these strings checks field order and value order at once.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        std::string text = std::string(record.MetaEnumName(i)) + "=";
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            if (j > 0)
                text += "|";
            text += record.MetaEnumValue(i, j);
        }
        out.push_back(text);
    }
    return out;
}

// Collects only the information names in position order; the tests that use it check where InfoSet
// moves an entry, not its value.
std::vector<std::string> info_names(const meta_data::IMetaData_v2& record) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < record.InfoGetCount(); ++i) out.push_back(record.InfoEnumName(i));
    return out;
}

using Strings = std::vector<std::string>;

TEST(MetadataRecord, SetMovesTheFieldToTheEndAndKeepsTheGivenCase) {
    SMetaData_v2 r;
    r.MetaAddField("ARTIST", "a");
    r.MetaAddField("TITLE", "t");
    // MetaSet finds ARTIST at position 0 without case, removes it and appends a new field spelled
    // "artist"; the returned 1 is that new position, the last of two fields.
    EXPECT_EQ(r.MetaSet("artist", "b"), 1u);
    EXPECT_EQ(fields(r), (Strings{"TITLE=t", "artist=b"}));
}

TEST(MetadataRecord, LookupIgnoresAsciiCaseOnly) {
    SMetaData_v2 r;
    r.MetaAddField("TITLE", "t");
    r.MetaAddField("\xC3\x84RA", "x");  // "ÄRA": only ASCII letters fold
    EXPECT_EQ(r.MetaFind("Title"), 0u);
    // This name differs from the stored one in its second byte, which is not an ASCII letter, so
    // no folding applies and the lookup misses.
    EXPECT_EQ(r.MetaFind("\xC3\xA4ra"), npos);
    // Here only the trailing ASCII letters differ in case, so the name matches field 1.
    EXPECT_EQ(r.MetaFind("\xC3\x84ra"), 1u);
    // An empty record answers npos rather than throwing.
    EXPECT_EQ(SMetaData_v2().MetaFind("x"), npos);
}

TEST(MetadataRecord, DuplicateNamesFirstWinsAndSetRemovesOnlyTheFirst) {
    SMetaData_v2 r;
    r.MetaAddField("GENRE", "g1");
    r.MetaAddField("X", "x");
    EXPECT_EQ(r.MetaAddField("GENRE", "g2"), 2u);  // MetaAddField appends even when the name exists
    // Lookup returns the first match, so the appended duplicate at position 2 is never found by
    // name.
    EXPECT_EQ(r.MetaFind("genre"), 0u);
    // MetaSet removes only the first GENRE (g1) and appends g3; the duplicate g2 keeps its place
    // after X.
    r.MetaSet("GENRE", "g3");
    EXPECT_EQ(fields(r), (Strings{"X=x", "GENRE=g2", "GENRE=g3"}));
}

TEST(MetadataRecord, ValueEditing) {
    SMetaData_v2 r;
    r.MetaAddField("A", "1");
    // A value position equal to the count appends: "3" goes after "1", then "2" is put at 1
    // between them and "0" at the front, giving 0|1|2|3.
    r.MetaInsertValue(0, 1, "3");
    r.MetaInsertValue(0, 1, "2");
    r.MetaInsertValue(0, 0, "0");
    EXPECT_EQ(fields(r), (Strings{"A=0|1|2|3"}));
    r.MetaModifyValue(0, 2, "two");
    EXPECT_EQ(fields(r), (Strings{"A=0|1|two|3"}));
    // The mask is indexed by value position: true at 0 and 2 removes "0" and "two", leaving 1|3.
    r.MetaRemoveValues(0, field_mask{true, false, true, false});
    EXPECT_EQ(fields(r), (Strings{"A=1|3"}));
    // Replacing collapses the field's several values into the one given.
    r.MetaReplaceValues(0, "only");
    EXPECT_EQ(fields(r), (Strings{"A=only"}));
    r.MetaReplaceValues(0, "again");  // one value: modified in place
    EXPECT_EQ(fields(r), (Strings{"A=again"}));
}

TEST(MetadataRecord, RemovingTheLastValueRemovesTheField) {
    SMetaData_v2 r;
    for (const char* name : {"A", "B", "C", "D"}) r.MetaAddField(name, "v");
    // Field 2 is C with one value; removing that value removes C, so the later field D shifts down
    // to position 2.
    r.MetaRemoveValues(2, field_mask{true});
    EXPECT_EQ(fields(r), (Strings{"A=v", "B=v", "D=v"}));
    EXPECT_STREQ(r.MetaEnumName(2), "D");
}

TEST(MetadataRecord, MaskRemoval) {
    SMetaData_v2 r;
    for (const char* name : {"A", "B", "C"}) r.MetaAddField(name, "v");
    // A mask with every entry false removes nothing.
    r.MetaRemoveMask(field_mask(3, false));
    EXPECT_EQ(r.MetaGetCount(), 3u);
    // The mask is indexed by field position; only B, at 1, is marked.
    r.MetaRemoveMask(field_mask{false, true, false});
    EXPECT_EQ(fields(r), (Strings{"A=v", "C=v"}));
    // After the previous removal two fields remain, so a two-entry mask of true empties the
    // record.
    r.MetaRemoveMask(field_mask(2, true));
    EXPECT_EQ(r.MetaGetCount(), 0u);
}

TEST(MetadataRecord, PositionsBeyondTheCountsThrow) {
    // Needed only because CoverRemove takes a store; no cover is ever added, so cover position 0
    // is already past the end.
    meta_data::SMetaDataInMemoryStore store;
    SMetaData_v2 r;
    r.MetaAddField("A", "1");
    r.InfoSet("i", "1");
    // With one field, one value and one information entry, every position checked here lies past
    // the end.
    EXPECT_THROW(r.MetaEnumName(1), std::out_of_range);
    EXPECT_THROW(r.MetaEnumValue(0, 1), std::out_of_range);
    EXPECT_THROW(r.MetaModifyValue(0, 1, "x"), std::out_of_range);
    EXPECT_THROW(r.MetaInsertValue(2, 0, "x"), std::out_of_range);
    EXPECT_THROW(r.MetaRemoveValues(1, field_mask{true}), std::out_of_range);
    EXPECT_THROW(r.InfoEnumValue(1), std::out_of_range);
    EXPECT_THROW(r.CoverRemove(0, store), std::out_of_range);
    EXPECT_THROW(r.BinaryRemove(0), std::out_of_range);
    // None of the failing calls changed the field list.
    EXPECT_EQ(fields(r), (Strings{"A=1"}));
}

TEST(MetadataRecord, RenameAffectsOnlyTheFirstField) {
    SMetaData_v2 r;
    r.MetaAddField("A", "1");
    r.MetaAddField("A", "2");
    // Only the first field matching "a" without case is renamed, and it keeps its position; the
    // second A is untouched.
    r.MetaRename("a", "B");
    // Renaming a missing name does nothing and does not throw.
    r.MetaRename("missing", "C");
    EXPECT_EQ(fields(r), (Strings{"B=1", "A=2"}));
}

TEST(MetadataRecord, SortByNameWithoutCase) {
    SMetaData_v2 r;
    r.MetaAddField("b", "1");
    r.MetaAddField("A", "2");
    r.MetaAddField("c", "3");
    // Giving A a second value shows that sorting moves whole fields with all their values.
    r.MetaInsertValue(1, 1, "2b");
    r.MetaSort(true);
    EXPECT_EQ(fields(r), (Strings{"A=2|2b", "b=1", "c=3"}));
    // false sorts the same names in descending order.
    r.MetaSort(false);
    EXPECT_EQ(fields(r), (Strings{"c=3", "b=1", "A=2|2b"}));
}

TEST(MetadataRecord, InfoSetMovesToTheEnd) {
    SMetaData_v2 r;
    for (const char* name : {"bitrate", "codec", "mode"}) r.InfoAddField(name, "x");
    // As with MetaSet, the entry found without case is removed and a new one appended under the
    // caller's spelling, so codec moves behind mode.
    r.InfoSet("CODEC", "mp3");
    EXPECT_EQ(info_names(r), (Strings{"bitrate", "mode", "CODEC"}));
    EXPECT_STREQ(r.InfoGet("codec"), "mp3");
    EXPECT_EQ(r.InfoFind("nothing"), npos);
}

TEST(MetadataRecord, CopyCarriesEverythingAndIgnoresItself) {
    meta_data::SMetaDataInMemoryStore store;
    SMetaData_v2 a;
    a.MetaAddField("A", "1");
    a.MetaInsertValue(0, 1, "2");
    a.InfoSet("codec", "flac");
    a.SetFlag(7);
    auto data = std::make_shared<meta_data::SMetaDataCoverData>();
    // 13 is the byte count of the text without its terminator.
    data->SetData("0123456789abc", 13);
    a.CoverAdd(std::make_shared<meta_data::SMetaDataCover_v2>(), data, store);
    auto item = std::make_shared<meta_data::SMetaDataBinary_v2>();
    auto bytes = std::make_shared<meta_data::SMetaDataBinaryData>();
    bytes->SetData("id", 2);
    a.BinaryAdd(item, bytes, store);

    SMetaData_v2 b;
    b.MetaAddField("OLD", "x");
    // Copy replaces b's contents rather than merging: OLD is gone, and fields, information, flag,
    // cover and binary all come from a.
    b.Copy(a);
    EXPECT_EQ(fields(b), (Strings{"A=1|2"}));
    EXPECT_STREQ(b.InfoGet("codec"), "flac");
    EXPECT_EQ(b.GetFlag(), 7);
    EXPECT_EQ(b.CoverGetCount(), 1u);
    EXPECT_EQ(b.BinaryGetCount(), 1u);

    // Copying a record onto itself must leave it unchanged.
    a.Copy(a);
    EXPECT_EQ(fields(a), (Strings{"A=1|2"}));
    EXPECT_EQ(a.CoverGetCount(), 1u);
    a.CopyCovers(a);  // a self-copy of the covers must not lose them
    EXPECT_EQ(a.CoverGetCount(), 1u);
}

TEST(MetadataRecord, NamesAreInternedOncePerPool) {
    SMetaData_v2 a;
    a.MetaAddField("InternTestName", "1");
    // Taken after a has interned the name, so the pool already holds it.
    const std::size_t meta_names = meta_data::InternedMetaNameCount();
    const std::size_t info_names_before = meta_data::InternedInfoNameCount();
    SMetaData_v2 b;
    b.MetaAddField("InternTestName", "2");
    // A second record with the same spelling adds no entry.
    EXPECT_EQ(meta_data::InternedMetaNameCount(), meta_names);
    // EXPECT_EQ on two const char* compares pointers, so both records point at one interned text.
    EXPECT_EQ(a.MetaEnumName(0), b.MetaEnumName(0));  // the same shared text
    b.MetaAddField("INTERNTESTNAME", "3");            // another case is another entry
    EXPECT_EQ(meta_data::InternedMetaNameCount(), meta_names + 1);
    b.InfoSet("InternTestName", "x");  // the information pool is separate
    // The meta pool holds this spelling already, yet the information count still grows by one.
    EXPECT_EQ(meta_data::InternedInfoNameCount(), info_names_before + 1);
}

// Four threads each build 200 records whose names cycle through 50 spellings, so threads intern
// the same names at the same time; the information names are offset by the thread number so that,
// at the same k, threads ask for different ones.
TEST(MetadataRecord, RecordsCanBeBuiltOnSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < 200; ++k) {
                SMetaData_v2 r;
                r.MetaAddField(("ThreadName" + std::to_string(k % 50)).c_str(), "v");
                r.InfoSet(("ThreadInfo" + std::to_string((k + t) % 50)).c_str(), "v");
                // Lookup in lower case must still find the name; ASSERT_EQ inside the lambda ends
                // only that thread's loop on failure.
                ASSERT_EQ(r.MetaFind(("threadname" + std::to_string(k % 50)).c_str()), 0u);
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

// ---- Helper operations ----

TEST(MetadataHelpers, AddGetFormatAndRemove) {
    SMetaData_v2 r;
    // MetaAdd creates the field when none exists and returns its position.
    EXPECT_EQ(r.MetaAdd("ARTIST", "A"), 0u);
    r.MetaAddField("TITLE", "T");
    // Unlike MetaAddField, MetaAdd on a name already present, found without case, adds the value
    // to that field and returns its position 0.
    EXPECT_EQ(r.MetaAdd("artist", "B"), 0u);
    EXPECT_STREQ(r.MetaGet("Artist", 1), "B");
    // A value position past the end gives an empty string here, where MetaEnumValue would throw.
    EXPECT_STREQ(r.MetaGet("Artist", 2), "");
    EXPECT_STREQ(r.MetaGet("missing", 0), "");

    // Starting from "stale" shows that MetaFormat overwrites the output, and clears it when the
    // name is missing.
    pfc::stringLite out("stale");
    EXPECT_TRUE(r.MetaFormat("artist", out, ", "));
    EXPECT_STREQ(out.get_ptr(), "A, B");
    EXPECT_FALSE(r.MetaFormat("missing", out, ", "));
    EXPECT_STREQ(out.get_ptr(), "");

    // Values are matched without case here: "b" finds "B".
    EXPECT_TRUE(r.MetaHasValue("ARTIST", "b"));
    EXPECT_FALSE(r.MetaHasValue("ARTIST", "c"));
    // Two ARTIST values plus one TITLE value.
    EXPECT_EQ(r.MetaGetTotalValueCount(), 3u);

    // MetaRemove drops the whole field; a missing name is ignored.
    r.MetaRemove("artist");
    r.MetaRemove("missing");
    EXPECT_EQ(fields(r), (Strings{"TITLE=T"}));
    EXPECT_FALSE(r.MetaExists("artist"));
    r.MetaRemoveAll();
    EXPECT_TRUE(r.IsEmpty());
}

TEST(MetadataHelpers, RemoveIndexAndPrefixSearch) {
    SMetaData_v2 r;
    for (const char* name : {"COMMENT:eng", "TITLE", "comment:deu", "COMMENTS"}) {
        r.MetaAddField(name, "v");
    }
    // The second argument counts matches, not positions: names starting with "comment" without
    // case sit at 0, 2 and 3, so matches 0, 1 and 2 give those and match 3 gives npos. COMMENTS
    // counts, since only a prefix is compared.
    EXPECT_EQ(r.MetaFindPrefix("Comment", 0), 0u);
    EXPECT_EQ(r.MetaFindPrefix("Comment", 1), 2u);
    EXPECT_EQ(r.MetaFindPrefix("Comment", 2), 3u);
    EXPECT_EQ(r.MetaFindPrefix("Comment", 3), npos);
    // Removes TITLE by position; the later fields shift down.
    r.MetaRemoveIndex(1);
    EXPECT_EQ(r.MetaGetCount(), 3u);
    EXPECT_EQ(r.MetaFind("TITLE"), npos);
}

TEST(MetadataHelpers, AppendValue) {
    SMetaData_v2 r;
    // On a missing field the value becomes a new field as is.
    r.MetaAppendValue("X", "a", "; ", 0);
    EXPECT_EQ(fields(r), (Strings{"X=a"}));
    r.MetaAddField("Y", "y");
    // An existing field found without case gets the text joined after its value with the
    // separator, and the field moves to the end under the new spelling "x", as MetaSet does.
    r.MetaAppendValue("x", "b", "; ", 0);
    EXPECT_EQ(fields(r), (Strings{"Y=y", "x=a; b"}));
    // A null separator joins with nothing between.
    r.MetaAppendValue("Y", "z", nullptr, 0);
    EXPECT_EQ(fields(r), (Strings{"x=a; b", "Y=yz"}));
}

TEST(MetadataHelpers, SetMultipleMergesIntoKeep) {
    SMetaData_v2 summary;
    const char* keep = "< keep >";
    // The first value for a name is stored and reported as agreeing.
    EXPECT_TRUE(summary.MetaSetMultiple("ARTIST", "A", keep));
    EXPECT_TRUE(summary.MetaSetMultiple("ARTIST", "A", keep));
    // A different value replaces the field with the keep text and returns false.
    EXPECT_FALSE(summary.MetaSetMultiple("ARTIST", "B", keep));
    EXPECT_STREQ(summary.MetaGet("ARTIST", 0), keep);
    // Once the field holds the keep text, any value returns false and the text stays.
    EXPECT_FALSE(summary.MetaSetMultiple("ARTIST", "A", keep));
    EXPECT_STREQ(summary.MetaGet("ARTIST", 0), keep);
    // Values compare byte for byte; the substitute without case.
    EXPECT_TRUE(summary.MetaSetMultiple("T", "x", keep));
    EXPECT_FALSE(summary.MetaSetMultiple("T", "X", keep));
    summary.MetaSet("U", "< KEEP >");
    // The stored text counts as the keep text, so "y" returns false and does not replace it.
    EXPECT_FALSE(summary.MetaSetMultiple("U", "y", keep));
    EXPECT_STREQ(summary.MetaGet("U", 0), "< KEEP >");
}

TEST(MetadataHelpers, TrackNumber) {
    struct Case {
        const char* value;
        int expected;
    };
    // Rows: the number before a slash is read; leading spaces are skipped and a sign allowed; text
    // without digits gives 0; a 14-digit value beyond int range gives 0 rather than a wrapped
    // number.
    for (const Case& c : {Case{"7/12", 7}, Case{"  -3", -3}, Case{"x", 0}, Case{"", 0},
                          Case{"99999999999999", 0}, Case{"+5", 5}}) {
        SMetaData_v2 r;
        r.MetaSet("Track", c.value);
        EXPECT_EQ(r.MetaGetTrackNumber(), c.expected) << c.value;
    }
    SMetaData_v2 r;
    // The field name is matched without case.
    r.MetaSet("TRACK", "4");
    EXPECT_EQ(r.MetaGetTrackNumber(), 4);
    EXPECT_EQ(SMetaData_v2().MetaGetTrackNumber(), 0);
}

TEST(MetadataHelpers, IntegerInformationFields) {
    struct Case {
        const char* value;
        std::int64_t expected;
    };
    // InfoGetInt reads an optional minus and leading digits up to the first other character;
    // unlike the track number, a leading space gives 0, as does a lone minus.
    for (const Case& c :
         {Case{"12ab", 12}, Case{"ab12", 0}, Case{"-7", -7}, Case{"-", 0}, Case{" 5", 0}}) {
        SMetaData_v2 r;
        r.InfoSet("n", c.value);
        EXPECT_EQ(r.InfoGetInt("n"), c.expected) << c.value;
    }
    SMetaData_v2 r;
    EXPECT_EQ(r.InfoGetInt("absent"), 0);
    r.InfoSetInt("n", -42);
    EXPECT_STREQ(r.InfoGet("n"), "-42");
    // Two decimals, rounded: -3.14159 becomes -3.14.
    r.InfoSetFloat("gain", 2, -3.14159);
    EXPECT_STREQ(r.InfoGet("gain"), "-3.14");
    // Removal matches without case and reports whether anything was removed; the second call finds
    // nothing.
    EXPECT_TRUE(r.InfoRemove("N"));
    EXPECT_FALSE(r.InfoRemove("N"));
    EXPECT_FALSE(r.InfoExists("n"));
    // On a missing entry the text is stored alone; the second call joins with the separator.
    r.InfoAppend("tag", "ID3v2", " ");
    r.InfoAppend("tag", "APEv2", " ");
    EXPECT_STREQ(r.InfoGet("tag"), "ID3v2 APEv2");
}

TEST(MetadataHelpers, Length) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // 90061 is 86400 + 3600 + 60 + 1, giving 1d 1:01:01; 694861 adds 604800 for the week. Under an
    // hour only minutes and seconds appear, minutes without padding.
    for (const Case& c :
         {Case{0, "0:00"}, Case{59, "0:59"}, Case{3600, "1:00:00"}, Case{3725, "1:02:05"},
          Case{90061, "1d 1:01:01"}, Case{694861, "1wk 1d 1:01:01"}}) {
        SMetaData_v2 r;
        r.InfoSetLength(c.seconds);
        // The raw seconds are stored alongside the text.
        EXPECT_EQ(r.InfoGetInt("length_seconds"), c.seconds);
        EXPECT_STREQ(r.InfoGet("length"), c.text);
    }
}

TEST(MetadataHelpers, FileNameFields) {
    struct Case {
        const char* name;
        const char* filename;
        const char* extension;
    };
    // The split is at the last dot: "a.b.flac" keeps "a.b"; no dot leaves the extension empty and
    // a leading dot leaves the name empty.
    for (const Case& c : {Case{"track.mp3", "track", "mp3"}, Case{"README", "README", ""},
                          Case{".mp3", "", "mp3"}, Case{"a.b.flac", "a.b", "flac"}}) {
        SMetaData_v2 r;
        r.InfoSetFilename(c.name);
        EXPECT_STREQ(r.InfoGet("filename_ext"), c.name);
        EXPECT_STREQ(r.InfoGet("filename"), c.filename) << c.name;
        EXPECT_STREQ(r.InfoGet("extension"), c.extension) << c.name;
        // The extension entry is written even when empty.
        EXPECT_TRUE(r.InfoExists("extension"));
    }
}

TEST(MetadataHelpers, FolderFields) {
    struct Case {
        const char* folder;
        const char* folderpath;
        const char* directory;
        const char* parent;
    };
    // folderpath gets exactly one trailing slash; directory is the last component and
    // parent_directory the one before it, both empty when absent, as for the root, an empty input
    // and a one-level path.
    for (const Case& c :
         {Case{"/Users/me/Music/Album", "/Users/me/Music/Album/", "Album", "Music"},
          Case{"/Users/me/Music/Album/", "/Users/me/Music/Album/", "Album", "Music"},
          Case{"/", "/", "", ""}, Case{"", "/", "", ""}, Case{"/Album", "/Album/", "Album", ""}}) {
        SMetaData_v2 r;
        r.InfoSetFolderpath(c.folder);
        EXPECT_STREQ(r.InfoGet("folderpath"), c.folderpath) << c.folder;
        EXPECT_STREQ(r.InfoGet("directory"), c.directory) << c.folder;
        EXPECT_STREQ(r.InfoGet("parent_directory"), c.parent) << c.folder;
    }
}

TEST(MetadataHelpers, PathIsBuiltInEitherOrder) {
    SMetaData_v2 a;
    a.InfoSetFilename("track.mp3");
    a.InfoSetFolderpath("/music");
    // path joins folderpath, whose trailing slash supplies the separator, with the file name.
    EXPECT_STREQ(a.InfoGet("path"), "/music/track.mp3");
    SMetaData_v2 b;
    b.InfoSetFolderpath("/music");
    b.InfoSetFilename("track.mp3");
    // Setting the folder first gives the same path, so neither call order leaves path unset or
    // partial.
    EXPECT_STREQ(b.InfoGet("path"), "/music/track.mp3");
}

}  // namespace
