// Format tag field, import tag fields, remove fields and remove fields except on in-memory
// records.
#include <gtest/gtest.h>

#include "actions/vl_actions.h"
#include "app/actions/action_record_support.h"
#include "app/commands/command_test_support.h"
#include "bridge/cvl_metadata.h"

namespace {

using actiontest::fieldNames;
using actiontest::Values;
using actiontest::values;

// /Music/In/track.mp3 with ARTIST Artist, ALBUM Album, TITLE Title, TRACK 01 and GENRE Rock.
CVLMetaData sampleRecord(const std::string& folder = "/Music/In",
                         const std::string& name = "track.mp3") {
    // Sets folder and name as info and adds the five tags the cases read; each call gives a fresh
    // record.
    CVLMetaData meta;
    meta.infoSetFolderpath(folder);
    meta.infoSetFilename(name);
    meta.metaAdd("ARTIST", "Artist");
    meta.metaAdd("ALBUM", "Album");
    meta.metaAdd("TITLE", "Title");
    meta.metaAdd("TRACK", "01");
    meta.metaAdd("GENRE", "Rock");
    return meta;
}

// Mirrors the three update counters of VLActionExecutionContext so a case checks them in one
// comparison.
struct Counters {
    quint64 tag = 0, name = 0, folder = 0;
    bool operator==(const Counters&) const = default;
};

// Lets gtest print all three counters when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Counters& c) {
    return out << "{tag " << c.tag << ", name " << c.name << ", folder " << c.folder << "}";
}

template <typename Action>
Counters apply(Action& action, CVLMetaData& meta) {
    // The file is the first and only one of the run, which is why %_counter% gives 1.
    VLActionExecutionContext context{.currentItemIndex = 0, .totalFilesCount = 1};
    action.apply(meta, context);
    return {context.tagUpdateCount, context.nameUpdateCount, context.folderUpdateCount};
}

VLActionFormatTagField formatAction(const QString& field, const QString& format) {
    VLActionFormatTagField action;
    action.field = field;
    action.format = format;
    return action;
}

// Matches by substring at any log level.
bool logHolds(const QString& part) {
    for (const auto& [type, text] : vlcommandtest::DefaultLogCapture::taken()) {
        if (text.contains(part))
            return true;
    }
    return false;
}

// ---- Format tag field --------------------------------------------------------------------------

TEST(VLActionFormatTagField, TagFieldTargets) {
    struct Case {
        const char* field;
        const char* format;
        // Tag field names are matched without regard to case, so "genre" writes GENRE.
        const char* target;  // the field read afterwards
        // The values of target after the action, in order.
        Values expected;
        quint64 tagCount;
    };
    const Case cases[] = {
        {"COMMENT", "%artist% - %album%", "COMMENT", {"Artist - Album"}, 1},
        // The value the field holds already, joined by two backslashes: no change.
        {"GENRE", "Rock", "GENRE", {"Rock"}, 0},
        {"genre", R"(Rock\\Pop)", "GENRE", {"Rock", "Pop"}, 1},
        // An empty result removes the field; for an absent field it changes nothing.
        {"GENRE", "", "GENRE", {}, 1},
        {"MOOD", "", "MOOD", {}, 0},
        // Only the whole special names are special.
        {"_FILENAMES", "x", "_FILENAMES", {"x"}, 1},
        // The counter of the file's position in the run.
        {"TRACK", "%_counter%", "TRACK", {"1"}, 1},
    };
    // Each case starts from the sample record, counts tag updates only and never renames the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + std::string(" = ") + c.format);
        CVLMetaData meta = sampleRecord();
        VLActionFormatTagField action = formatAction(c.field, c.format);
        EXPECT_EQ(apply(action, meta), (Counters{c.tagCount, 0, 0}));
        EXPECT_EQ(values(meta, c.target), c.expected);
        EXPECT_EQ(meta.infoGetFilename(), "track.mp3");
    }
}

TEST(VLActionFormatTagField, AFormatThatIsNotValidLeavesTheFieldAndIsLogged) {
    vlcommandtest::DefaultLogCapture log;
    CVLMetaData meta = sampleRecord();
    // An unclosed $upper( makes the format unusable; GENRE keeps Rock, nothing is counted and the
    // format text appears in the log.
    VLActionFormatTagField action = formatAction("GENRE", "$upper(%artist%");
    EXPECT_EQ(apply(action, meta), Counters{});
    EXPECT_EQ(values(meta, "GENRE"), Values{"Rock"});
    EXPECT_TRUE(logHolds("$upper(%artist%"));
}

TEST(VLActionFormatTagField, FileNameTargets) {
    struct Case {
        const char* field;
        const char* format;
        // Folder paths come back with a trailing slash.
        const char* folder;  // afterwards, as the record gives it
        const char* name;
        // A name that moves the file into new subfolders counts two name updates while the folder
        // counter stays 0.
        quint64 nameCount;
    };
    // "track" matches the current name and counts nothing, "Track" differs in case and counts one,
    // "./track" comes back to the same name.
    const Case cases[] = {
        {"_FILENAME", "%artist% - %title%", "/Music/In/", "Artist - Title.mp3", 1},
        {"_filename", "%artist% - %title%.MP3", "/Music/In/", "Artist - Title.MP3", 1},
        // Another extension is a part of the name; the file keeps its own.
        {"_FileName", "%title%.flac", "/Music/In/", "Title.flac.mp3", 1},
        {"_FILENAME", "%artist%/%album%/%track% %title%", "/Music/In/Artist/Album/", "01 Title.mp3",
         2},
        {"_FILENAME", "track", "/Music/In/", "track.mp3", 0},
        {"_FILENAME", "Track", "/Music/In/", "Track.mp3", 1},
        {"_FILENAME", "./track", "/Music/In/", "track.mp3", 0},
        // "/" from a value is no folder.
        {"_FILENAME", "%title%", "/Music/In/", "AC_DC.mp3", 1},
        // Names that name nothing: an empty result, an empty base name.
        {"_FILENAME", "%mood%", "/Music/In/", "track.mp3", 0},
        {"_FILENAME", "[%mood%].mp3", "/Music/In/", "track.mp3", 0},
        {"_FILENAME", "$upper(", "/Music/In/", "track.mp3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CVLMetaData meta = sampleRecord();
        // Only the "%title%" case uses a title holding a slash, which becomes AC_DC.
        if (std::string(c.format) == "%title%")
            meta.metaSet("TITLE", "AC/DC");
        VLActionFormatTagField action = formatAction(c.field, c.format);
        EXPECT_EQ(apply(action, meta), (Counters{0, c.nameCount, 0}));
        EXPECT_EQ(meta.infoGetFolderpath(), c.folder);
        EXPECT_EQ(meta.infoGetFilename(), c.name);
        // The full path is always the folder followed by the name.
        EXPECT_EQ(meta.infoGetFilepath(), std::string(c.folder) + c.name);
    }
}

// ".." from a value becomes "_", so "%comment%/x" gives /Music/In/_/x.mp3, counted as two name
// updates.
TEST(VLActionFormatTagField, AParentNameInTheValueStaysInsideTheFolder) {
    CVLMetaData meta = sampleRecord();
    meta.metaSet("COMMENT", "..");
    VLActionFormatTagField action = formatAction("_FILENAME", "%comment%/x");
    EXPECT_EQ(apply(action, meta), (Counters{0, 2, 0}));
    EXPECT_EQ(meta.infoGetFilepath().value_or(""), "/Music/In/_/x.mp3");
}

TEST(VLActionFormatTagField, FolderTargets) {
    struct Case {
        const char* format;
        const char* folder;
        quint64 folderCount;
        bool logged;
    };
    // A relative result replaces the file's own folder Old Name under /Music, a result starting
    // with "/" is taken as given, and a result equal to the current folder counts nothing and logs
    // nothing.
    const Case cases[] = {
        {"%album%", "/Music/Album/", 1, false},
        {"Old Name", "/Music/Old Name/", 0, false},
        {"%artist%/%album%", "/Music/Artist/Album/", 1, false},
        {"/Elsewhere/%album%", "/Elsewhere/Album/", 1, false},
        // Empty results and folders above the file's own change nothing.
        {"%mood%", "/Music/Old Name/", 0, true},
        {".", "/Music/Old Name/", 0, true},
        {"/", "/Music/Old Name/", 0, true},
        {"/Music", "/Music/Old Name/", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        vlcommandtest::DefaultLogCapture log;
        // The record is /Music/Old Name/01.mp3, so the file's own folder is "Old Name".
        CVLMetaData meta = sampleRecord("/Music/Old Name", "01.mp3");
        VLActionFormatTagField action = formatAction("_directory", c.format);
        EXPECT_EQ(apply(action, meta), (Counters{0, 0, c.folderCount}));
        EXPECT_EQ(meta.infoGetFolderpath(), c.folder);
        EXPECT_EQ(meta.infoGetFilename(), "01.mp3");
        // The log names the field in upper case, "_DIRECTORY", though the action was given
        // "_directory".
        EXPECT_EQ(logHolds("_DIRECTORY"), c.logged);
    }
}

// Without folder or file name info, both file targets change nothing and leave no file name set.
TEST(VLActionFormatTagField, ARecordWithoutFileInformationIsLeftAlone) {
    CVLMetaData meta;
    meta.metaAdd("TITLE", "Title");
    for (const char* field : {"_FILENAME", "_DIRECTORY"}) {
        VLActionFormatTagField action = formatAction(field, "%title%");
        EXPECT_EQ(apply(action, meta), Counters{});
    }
    EXPECT_FALSE(meta.infoGetFilename().has_value() && !meta.infoGetFilename()->empty());
}

// ---- Import tag fields -------------------------------------------------------------------------

TEST(VLActionImportTagFields, CountsOneChangePerRecord) {
    // The source format renders text from the record, and the pattern splits that text into
    // fields.
    struct Case {
        const char* source;
        const char* pattern;
        quint64 tagCount;
        Values artist;
        Values title;
    };
    // From COMMENT "Band - Song (1999)" the first case sets ARTIST Band, TITLE Song and YEAR 1999,
    // yet counts a single change.
    const Case cases[] = {
        // Three fields filled: one change.
        {"%comment%", "%artist% - %title% (%year%)", 1, {"Band"}, {"Song"}},
        // The values the fields hold already.
        {"%artist% - %title%", "%artist% - %title%", 0, {"Artist"}, {"Title"}},
        // No match sets nothing.
        {"%comment%", "%artist% / %title%", 0, {"Artist"}, {"Title"}},
        {"%mood%", "%artist% - %title%", 0, {"Artist"}, {"Title"}},
        // A source that is not valid changes nothing (its empty text would clear the title).
        {"$upper(", "%title%", 0, {"Artist"}, {"Title"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + std::string(" -> ") + c.pattern);
        CVLMetaData meta = sampleRecord();
        meta.metaAdd("COMMENT", "Band - Song (1999)");
        VLActionImportTagFields action;
        action.field = c.source;
        action.format = c.pattern;
        EXPECT_EQ(apply(action, meta), (Counters{c.tagCount, 0, 0}));
        EXPECT_EQ(values(meta, "ARTIST"), c.artist);
        EXPECT_EQ(values(meta, "TITLE"), c.title);
    }
}

// ALBUMARTIST is absent from the sample, so filling it counts as a change.
TEST(VLActionImportTagFields, ANewFieldCountsAsAChange) {
    CVLMetaData meta = sampleRecord();
    VLActionImportTagFields action;
    action.field = "%artist%";
    action.format = "%albumartist%";
    EXPECT_EQ(apply(action, meta), (Counters{1, 0, 0}));
    EXPECT_EQ(values(meta, "ALBUMARTIST"), Values{"Artist"});
}

// ---- Remove fields and remove fields except ----------------------------------------------------

CVLMetaData recordWithCover() {
    // Three fields, one named in mixed case as Artist, and one cover.
    CVLMetaData meta;
    meta.metaAdd("COMMENT", "c");
    meta.metaAdd("UNSYNCEDLYRICS", "l");
    meta.metaAdd("Artist", "a");
    CVLMetaDataStore store;
    CVLMetaDataCover cover;
    CVLMetaDataCoverData data;
    const std::string bytes = "\x89PNG\r\n\x1a\n-cover";
    data.SetData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    meta.metaAddCover(cover, data, store);
    return meta;
}

TEST(VLActionRemoveFields, RemovesTheListedFieldsAndOptionallyTheCovers) {
    struct Case {
        const char* list;
        bool removeCovers;
        Values names;
        std::uint64_t covers;
        quint64 tagCount;
    };
    // Only names inside percent signs count and they match without regard to case: "lyrics" names
    // no field, "%artist%%comment%" removes two fields and counts 2, bare "COMMENT" removes
    // nothing, and removing the covers counts one.
    const Case cases[] = {
        {"%COMMENT% and %lyrics%", false, {"UNSYNCEDLYRICS", "Artist"}, 1, 1},
        {"%artist%%comment%", false, {"UNSYNCEDLYRICS"}, 1, 2},
        {"", false, {"COMMENT", "UNSYNCEDLYRICS", "Artist"}, 1, 0},
        {"COMMENT", false, {"COMMENT", "UNSYNCEDLYRICS", "Artist"}, 1, 0},
        {"", true, {"COMMENT", "UNSYNCEDLYRICS", "Artist"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        CVLMetaData meta = recordWithCover();
        VLActionRemoveFields action;
        action.field = c.list;
        action.isRemoveCovers = c.removeCovers;
        EXPECT_EQ(apply(action, meta), (Counters{c.tagCount, 0, 0}));
        EXPECT_EQ(fieldNames(meta), c.names);
        EXPECT_EQ(meta.metaGetCoverCount(), c.covers);
    }
    // Covers are removed and counted also when there are none.
    CVLMetaData empty;
    VLActionRemoveFields action;
    action.isRemoveCovers = true;
    EXPECT_EQ(apply(action, empty), (Counters{1, 0, 0}));
}

TEST(VLActionRemoveExcept, KeepsTheListedFields) {
    struct Case {
        const char* list;
        bool keepCovers;
        Values names;
        std::uint64_t covers;
        quint64 tagCount;
    };
    // With an empty list all three fields go, plus the cover unless kept, counting 4 or 3; keeping
    // ARTIST and COMMENT removes UNSYNCEDLYRICS alone and counts 1.
    const Case cases[] = {
        {"", false, {}, 0, 4},
        {"", true, {}, 1, 3},
        {"%ARTIST% %comment%", true, {"COMMENT", "Artist"}, 1, 1},
        {"%artist%%COMMENT%%UnsyncedLyrics%", true, {"COMMENT", "UNSYNCEDLYRICS", "Artist"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        CVLMetaData meta = recordWithCover();
        VLActionRemoveExcept action;
        action.field = c.list;
        action.isKeepCovers = c.keepCovers;
        EXPECT_EQ(apply(action, meta), (Counters{c.tagCount, 0, 0}));
        EXPECT_EQ(fieldNames(meta), c.names);
        EXPECT_EQ(meta.metaGetCoverCount(), c.covers);
    }
}

TEST(VLActionRemoveFields, BothActionsRemoveEveryFieldOfARepeatedName) {
    auto twice = [] {
        CVLMetaData meta;
        meta.metaAdd("TITLE", "t");
        meta.metaAdd("COMMENT", "one");
        // A rename makes a second field of the name.
        meta.metaAdd("NOTE", "two");
        // After the rename the record holds two fields named COMMENT.
        meta.metaRename("NOTE", "COMMENT");
        return meta;
    };
    CVLMetaData meta = twice();
    ASSERT_EQ(fieldNames(meta), (Values{"TITLE", "COMMENT", "COMMENT"}));
    VLActionRemoveFields remove;
    remove.field = "%comment%";
    // Both COMMENT fields go, and the one listed name counts a single update.
    EXPECT_EQ(apply(remove, meta), (Counters{1, 0, 0}));
    EXPECT_EQ(fieldNames(meta), Values{"TITLE"});

    meta = twice();
    VLActionRemoveExcept except;
    except.field = "%title%";
    // Keeping only TITLE removes both COMMENT fields and counts one update.
    EXPECT_EQ(apply(except, meta), (Counters{1, 0, 0}));
    EXPECT_EQ(fieldNames(meta), Values{"TITLE"});
}

}  // namespace
