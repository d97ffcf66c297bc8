/*
 * Exercises applyTextTransform, which runs one text transform over the parts of a record that a
 * field name selects, together with the case-conversion and code-page actions that use it. A
 * transform returns the new text, or nullopt to keep the old. The tests build one from a lookup
 * table with mapping, apply it to sampleRecord through run, and compare the file name, folder,
 * Artist values, field names and three counters gathered in Outcome. Special names choose the
 * targets (_ALL, _TAG, _FILENAME, _DIRECTORY, _FIELDNAME, in any letter case), while an ordinary
 * name selects that tag regardless of case. Rejected file or folder names leave the record and its
 * counters untouched.
 */
#include "actions/vl_text_targets.h"

#include <gtest/gtest.h>

#include <map>

#include "actions/vl_action_service.h"
#include "actions/vl_actions.h"
#include "app/actions/action_record_support.h"
#include "bridge/cvl_metadata.h"

namespace {

using actiontest::fieldNames;
using actiontest::Values;
using actiontest::values;

// A record in /m/Music/abc/ named song.mp3 with "Artist" = a, b, a and "TITLE" = x.
CVLMetaData sampleRecord() {
    // Artist holds "a" twice so the tests can check that each occurrence is transformed and
    // counted.
    CVLMetaData meta;
    meta.infoSetFolderpath("/m/Music/abc/");
    meta.infoSetFilename("song.mp3");
    meta.metaAdd("Artist", "a");
    meta.metaAdd("Artist", "b");
    meta.metaAdd("Artist", "a");
    meta.metaAdd("TITLE", "x");
    return meta;
}

// A transform that maps the listed texts and keeps every other.
VLTextTransform mapping(std::map<QString, QString> table) {
    // The table is moved into the lambda, so the transform owns it; texts missing from the table
    // yield nullopt and stay as they are.
    return [table = std::move(table)](const QString& text) -> std::optional<QString> {
        const auto found = table.find(text);
        return found == table.end() ? std::nullopt : std::optional<QString>(found->second);
    };
}

// A snapshot of the record after a run; a missing file name or folder reads as an empty string.
struct Outcome {
    std::string fileName;
    std::string folder;
    Values artist;
    Values names;
    quint64 name = 0, tag = 0, folderCount = 0;
};

// Each call starts from a new sampleRecord, so the cases cannot affect one another.
Outcome run(const QString& field, const VLTextTransform& transform,
            VLTextTargetOptions options = {}) {
    CVLMetaData meta = sampleRecord();
    VLActionExecutionContext context;
    applyTextTransform(field, meta, context, transform, options);
    return {meta.infoGetFilename().value_or(""),
            meta.infoGetFolderpath().value_or(""),
            values(meta, "Artist"),
            fieldNames(meta),
            context.nameUpdateCount,
            context.tagUpdateCount,
            context.folderUpdateCount};
}

// Each key hits one target: "a" the Artist values, "song" the base name, "abc" the folder's own
// name, and "Artist" the field name. "song.mp3" is the whole file name, seen only when
// wholeFileName is set.
const std::map<QString, QString> kChanges = {
    {"a", "A"}, {"song", "Song"}, {"abc", "ABC"}, {"Artist", "ARTIST"}, {"song.mp3", "track"}};

// The default options let _FIELDNAME rename fields. Artist a, b, a becomes A, b, A, which counts 2
// tag updates. A renamed field counts 1, and an absent field such as COMPOSER changes nothing.
TEST(VLTextTargets, EachFieldReachesItsTargets) {
    struct Case {
        const char* field;
        std::string fileName, folder;
        Values artist, names;
        quint64 name, tag, folder_;
    };
    const Values original{"a", "b", "a"}, changed{"A", "b", "A"};
    const Values names{"Artist", "TITLE"};
    const Case cases[] = {
        {"_ALL", "Song.mp3", "/m/Music/abc/", changed, names, 1, 2, 0},
        {"_all", "Song.mp3", "/m/Music/abc/", changed, names, 1, 2, 0},
        {"_TAG", "song.mp3", "/m/Music/abc/", changed, names, 0, 2, 0},
        {"_FILENAME", "Song.mp3", "/m/Music/abc/", original, names, 1, 0, 0},
        {"_DIRECTORY", "song.mp3", "/m/Music/ABC/", original, names, 0, 0, 1},
        {"ARTIST", "song.mp3", "/m/Music/abc/", changed, names, 0, 2, 0},
        {"_FieldName", "song.mp3", "/m/Music/abc/", {}, {"ARTIST", "TITLE"}, 0, 1, 0},
        {"COMPOSER", "song.mp3", "/m/Music/abc/", original, names, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Outcome outcome = run(c.field, mapping(kChanges));
        EXPECT_EQ(outcome.fileName, c.fileName);
        EXPECT_EQ(outcome.folder, c.folder);
        // An empty expectation skips the Artist check, which the _FIELDNAME row needs because that
        // field is renamed there.
        if (!c.artist.empty()) {
            EXPECT_EQ(outcome.artist, c.artist);
        }
        EXPECT_EQ(outcome.names, c.names);
        EXPECT_EQ(outcome.name, c.name);
        EXPECT_EQ(outcome.tag, c.tag);
        EXPECT_EQ(outcome.folderCount, c.folder_);
    }
    // For replace "_FIELDNAME" is an ordinary field name: the record has none.
    EXPECT_EQ(run("_FIELDNAME", mapping(kChanges), {.fieldNamesAreTarget = false}).tag, 0u);
}

// With wholeFileName the transform sees "song.mp3". A result without an extension gains ".mp3",
// one with its own extension keeps it, and a relative subfolder such as "sub/track.mp3" is
// accepted.
TEST(VLTextTargets, FileNameForms) {
    const struct {
        std::map<QString, QString> table;
        bool whole;
        const char* expected;
    } cases[] = {
        {{{"song", "Song"}}, false, "Song.mp3"},
        {{{"song.mp3", "track"}}, true, "track.mp3"},
        {{{"song.mp3", "track.flac"}}, true, "track.flac"},
        {{{"song.mp3", "sub/track.mp3"}}, true, "sub/track.mp3"},
        // Names that would leave the folder or lose their base name change nothing.
        {{{"song.mp3", ".mp3"}}, true, "song.mp3"},
        {{{"song", ""}}, false, "song.mp3"},
        {{{"song", "../x"}}, false, "song.mp3"},
        {{{"song.mp3", "../song.mp3"}}, true, "song.mp3"},
        {{{"song.mp3", "a//b.mp3"}}, true, "song.mp3"},
        {{{"song.mp3", "/abs.mp3"}}, true, "song.mp3"},
        {{{"song", QString("so") + QChar(u'\0') + "ng"}}, false, "song.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const Outcome outcome = run("_FILENAME", mapping(c.table),
                                    {.fieldNamesAreTarget = true, .wholeFileName = c.whole});
        EXPECT_EQ(outcome.fileName, c.expected);
        // The name counter is 1 exactly when the stored file name differs from "song.mp3".
        EXPECT_EQ(outcome.name, outcome.fileName == "song.mp3" ? 0u : 1u);
    }
}

// Only the folder's own name "abc" is offered to the transform. "ABC/Disc 1" adds a level below
// "/m/Music/", while empty names, dot names, climbing paths, double slashes and an embedded NUL
// are refused. The file name stays the same throughout.
TEST(VLTextTargets, AFolderNameNeverMovesTheFolderUpOrMergesIt) {
    const std::pair<QString, const char*> cases[] = {
        {"ABC", "/m/Music/ABC/"},  {"ABC/Disc 1", "/m/Music/ABC/Disc 1/"},
        {"", "/m/Music/abc/"},     {".", "/m/Music/abc/"},
        {"..", "/m/Music/abc/"},   {"x/../..", "/m/Music/abc/"},
        {"x//y", "/m/Music/abc/"}, {QString("a") + QChar(u'\0'), "/m/Music/abc/"},
    };
    for (const auto& [name, folder] : cases) {
        SCOPED_TRACE(folder);
        const Outcome outcome = run("_DIRECTORY", mapping({{"abc", name}}));
        EXPECT_EQ(outcome.folder, folder);
        EXPECT_EQ(outcome.folderCount, outcome.folder == "/m/Music/abc/" ? 0u : 1u);
        EXPECT_EQ(outcome.fileName, "song.mp3");
    }
}

TEST(VLTextTargets, CanonicallyEqualResultsChangeNothing) {
    CVLMetaData meta;
    meta.metaAdd("TITLE", "Caf\u00e9");
    VLActionExecutionContext context;
    // "Café" with a precomposed é and "Cafe" followed by a combining acute are canonically equal.
    // The stored value therefore keeps its precomposed form, and no update is counted.
    applyTextTransform("TITLE", meta, context, mapping({{"Caf\u00e9", "Cafe\u0301"}}), {});
    EXPECT_EQ(context.tagUpdateCount, 0u);
    EXPECT_EQ(values(meta, "TITLE"), Values{"Caf\u00e9"});
}

// ---- Case and code-page conversion -------------------------------------------------------------

struct TextCase {
    const char* field;
    const char* name;   // file name
    const char* value;  // the single value of TITLE
    const char* expectedName;
    const char* expectedValue;
};

// One action is reused across rows with only its field changed. Each row gets a new record in
// "/m/" with a single TITLE value, and a counter is expected to be 1 only when its text differs.
void runTextCases(VLAction& action, const TextCase* begin, const TextCase* end) {
    for (const TextCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string(c->field) + " " + c->value);
        action.field = c->field;
        CVLMetaData meta;
        meta.infoSetFolderpath("/m/");
        meta.infoSetFilename(c->name);
        meta.metaAdd("TITLE", c->value);
        VLActionExecutionContext context;
        action.apply(meta, context);
        EXPECT_EQ(meta.infoGetFilename(), c->expectedName);
        EXPECT_EQ(values(meta, "TITLE"), Values{c->expectedValue});
        EXPECT_EQ(context.nameUpdateCount, std::string(c->name) == c->expectedName ? 0u : 1u);
        EXPECT_EQ(context.tagUpdateCount, std::string(c->value) == c->expectedValue ? 0u : 1u);
    }
}

// The lower rows show that only the base name is converted (".MP3" survives) and that the field
// name "title" selects TITLE. The mixed rows capitalise each word after a space, digit run or "-",
// leaving already-mixed text with no update. "ß" upper-cases to "SS", so the text grows by one
// character.
TEST(VLActionCaseConversion, ConvertsByTheChosenCase) {
    VLActionCaseConversion action;
    action.caseConversionType = VLActionCaseConversionType::lower;
    const TextCase lower[] = {
        {"_FILENAME", "ab cd.MP3", "X", "ab cd.MP3", "X"},
        {"_ALL", "AB.mp3", "HeLLo", "ab.mp3", "hello"},
        {"title", "a.mp3", "\u00C4RGER", "a.mp3", "\u00E4rger"},
    };
    runTextCases(action, std::begin(lower), std::end(lower));

    action.caseConversionType = VLActionCaseConversionType::mixed;
    const TextCase mixed[] = {
        {"TITLE", "a.mp3", "hello wORLD", "a.mp3", "Hello World"},
        {"TITLE", "a.mp3", "Hello World", "a.mp3", "Hello World"},
        {"TITLE", "a.mp3", "01. the end-game", "a.mp3", "01. The End-Game"},
        {"_FILENAME", "my song.mp3", "", "My Song.mp3", ""},
    };
    runTextCases(action, std::begin(mixed), std::end(mixed));

    action.caseConversionType = VLActionCaseConversionType::upper;
    const TextCase upper[] = {
        {"_TAG", "a.mp3", "stra\u00DFe", "a.mp3", "STRASSE"},
        {"TITLE", "a.mp3", "ABC 1", "a.mp3", "ABC 1"},
    };
    runTextCases(action, std::begin(upper), std::end(upper));
}

// Only "Artist" changes under upper case; "ALBUM" already matches, so one rename is counted and
// the values move with the field.
TEST(VLActionCaseConversion, RenamesFieldsThatChange) {
    VLActionCaseConversion action;
    action.field = "_FIELDNAME";
    action.caseConversionType = VLActionCaseConversionType::upper;
    CVLMetaData meta;
    meta.metaAdd("Artist", "a");
    meta.metaAdd("ALBUM", "b");
    VLActionExecutionContext context;
    action.apply(meta, context);
    EXPECT_EQ(fieldNames(meta), (Values{"ARTIST", "ALBUM"}));
    EXPECT_EQ(context.tagUpdateCount, 1u);
    EXPECT_EQ(values(meta, "ARTIST"), Values{"a"});
}

// Each character of the value is taken as one byte of the Latin code page and decoded with the
// chosen one. Text that has no such byte form is left unchanged.
TEST(VLActionConvertCodepage, RepairsTextReadInTheWrongCodePage) {
    VLActionConvertCodepage action;
    action.encoding = 11;  // Windows 1251
    const TextCase cyrillic[] = {
        // "Привет" in Windows-1251 bytes, read as Windows 1252.
        {"TITLE", "a.mp3", "\u00CF\u00F0\u00E8\u00E2\u00E5\u00F2", "a.mp3",
         "\u041F\u0440\u0438\u0432\u0435\u0442"},
        // Bytes Windows 1252 leaves undefined come back too: 0x81 is "Ѓ", 0x90 "ђ" in 1251.
        {"TITLE", "a.mp3", "\u0081\u0090", "a.mp3", "\u0403\u0452"},
        // Already Cyrillic: no Windows-1252 form, so unchanged.
        {"TITLE", "a.mp3", "\u041F\u0440", "a.mp3", "\u041F\u0440"},
        {"_ALL", "\u00CF\u00F0.mp3", "abc", "\u041F\u0440.mp3", "abc"},
    };
    runTextCases(action, std::begin(cyrillic), std::end(cyrillic));

    const TextCase unchanged[] = {{"TITLE", "a.mp3", "\u00CF\u00F0", "a.mp3", "\u00CF\u00F0"}};
    // Each of these encoding numbers leaves the Latin text as it was, with no update counted.
    for (const quint64 encoding : {quint64(12), quint64(0), quint64(99)}) {
        action.encoding = encoding;
        runTextCases(action, std::begin(unchanged), std::end(unchanged));
    }
    // 0x81 has no character in Windows 1250 either.
    action.encoding = 15;
    const TextCase undefined[] = {{"TITLE", "a.mp3", "\u0081", "a.mp3", "\u0081"}};
    runTextCases(action, std::begin(undefined), std::end(undefined));
}

}  // namespace
