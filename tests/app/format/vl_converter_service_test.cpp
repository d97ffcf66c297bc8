/*
 * Tests the converter service: splitting format strings into field and text tokens, counting and
 * inserting tokens, reading tag and info values back out of texts and file paths, and making file
 * names and plain texts from records. Each test gets its own Preferences file in a temporary
 * folder and a converter built on the shared formatter service and those preferences. A
 * replacement list set in one test therefore does not reach another.
 */
#include "format/vl_converter_service.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "app/format/formatter_test_support.h"
#include "base/vl_bridge_qt.h"
#include "settings/preferences.h"

using formattertest::makeRecord;

namespace {

class VLConverterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        preferences_ = std::make_unique<Preferences>(folder_.filePath("Velora.ini"));
        converter_ =
            std::make_unique<VLConverterService>(VLFormatterService::shared(), *preferences_);
    }

    // Passes counter 0 of a total of 1.
    QString filename(const CVLMetaData& meta, const QString& format) {
        return converter_->filename(meta, format, 0, 1);
    }

    static QString meta(const CVLMetaData& record, const char* name) {
        return vlbridge::metaGet(record, name);
    }
    static QString info(const CVLMetaData& record, const char* name) {
        return vlbridge::infoGet(record, name);
    }

    QTemporaryDir folder_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<VLConverterService> converter_;
};

// The bool is true for a field token and false for literal text.
Token text(const char* t) {
    return {QString::fromUtf8(t), false};
}
Token field(const char* t) {
    return {QString::fromUtf8(t), true};
}

}  // namespace

TEST_F(VLConverterServiceTest, SplitsFormatStringsIntoTokens) {
    using Tokens = std::vector<Token>;
    // A field is a %...% pair. Text between fields, including a function's own text such as
    // "$num(" and ",2)", becomes text tokens.
    EXPECT_EQ(VLConverterService::tokens("%artist% - %title%"),
              (Tokens{field("%artist%"), text(" - "), field("%title%")}));
    EXPECT_EQ(VLConverterService::tokens("$num(%track%,2)"),
              (Tokens{text("$num("), field("%track%"), text(",2)")}));
    EXPECT_EQ(VLConverterService::tokens(""), Tokens{});
    // A lone "%", or a pair spanning a line break, stays text.
    EXPECT_EQ(VLConverterService::tokens("100%"), Tokens{text("100%")});
    EXPECT_EQ(VLConverterService::tokens("a%b\nc%"), Tokens{text("a%b\nc%")});
    EXPECT_EQ(VLConverterService::formatString({}), "");
    const QString format = "[%_counter%. ]%title% 100%";
    // Joining the tokens gives back the exact format string.
    EXPECT_EQ(VLConverterService::formatString(VLConverterService::tokens(format)), format);
}

TEST_F(VLConverterServiceTest, CountsAndInsertsTokens) {
    using Tokens = std::vector<Token>;
    const Tokens list{field("%artist%"), text(" - "), field("%title%")};
    EXPECT_EQ(VLConverterService::characterCount(list), 5);
    EXPECT_EQ(VLConverterService::characterCount({text("e\u0301x")}), 2);
    EXPECT_EQ(VLConverterService::characterCount({}), 0);

    const Tokens added{field("%album%")};
    EXPECT_EQ(VLConverterService::insertTokens(added, list, 0),
              (Tokens{field("%album%"), field("%artist%"), text(" - "), field("%title%")}));
    // Position 5 is the end of the list, so the token is appended. Position 6 is past the end and
    // leaves the list unchanged.
    EXPECT_EQ(VLConverterService::insertTokens(added, list, 5),
              (Tokens{field("%artist%"), text(" - "), field("%title%"), field("%album%")}));
    EXPECT_EQ(VLConverterService::insertTokens(added, list, 6), list);
    EXPECT_EQ(VLConverterService::insertTokens(added, {}, 1), Tokens{});
    EXPECT_EQ(VLConverterService::insertTokens(added, list, 1),
              (Tokens{field("%artist%"), field("%album%"), text(" - "), field("%title%")}));
    // Position 2 falls inside " - ", so that text is split into " " and "- " around the new field.
    EXPECT_EQ(
        VLConverterService::insertTokens(added, list, 2),
        (Tokens{field("%artist%"), text(" "), field("%album%"), text("- "), field("%title%")}));
    EXPECT_EQ(VLConverterService::insertTokens(added, list, 4),
              (Tokens{field("%artist%"), text(" - "), field("%album%"), field("%title%")}));
}

TEST_F(VLConverterServiceTest, ParsesTextIntoTags) {
    CVLMetaData record;
    converter_->setTags("Artist - Title", "%artist% - %title%", record, true);
    EXPECT_EQ(meta(record, "ARTIST"), "Artist");
    EXPECT_EQ(meta(record, "TITLE"), "Title");

    CVLMetaData unmatched;
    // The whole text must match the format. "Artist-Title" lacks the spaces, so no tag is set.
    converter_->setTags("Artist-Title", "%artist% - %title%", unmatched, true);
    EXPECT_EQ(unmatched.metaGetCount(), 0u);

    // Lazy groups share the text out from the left.
    CVLMetaData lazy;
    converter_->setTags("A - B - C", "%artist% - %title%", lazy, true);
    EXPECT_EQ(meta(lazy, "ARTIST"), "A");
    EXPECT_EQ(meta(lazy, "TITLE"), "B - C");

    CVLMetaData dummy;
    // %DUMMY% consumes its text but stores nothing. Only TITLE is added.
    converter_->setTags("01 - Song", "%DUMMY% - %title%", dummy, true);
    EXPECT_EQ(dummy.metaGetCount(), 1u);
    EXPECT_EQ(meta(dummy, "TITLE"), "Song");

    CVLMetaData escaped;
    // Parentheses, brackets and the dot in the format match literally.
    converter_->setTags("(1) Song [x].", "(%track%) %title% [x].", escaped, true);
    EXPECT_EQ(meta(escaped, "TRACK"), "1");
    EXPECT_EQ(meta(escaped, "TITLE"), "Song");

    // "." matches line breaks; values are stored as captured.
    CVLMetaData lines;
    converter_->setTags(" one\ntwo ", "%comment%", lines, true);
    EXPECT_EQ(meta(lines, "COMMENT"), " one\ntwo ");
}

TEST_F(VLConverterServiceTest, RepeatedFieldsAppendOrReplace) {
    CVLMetaData replaced = makeRecord({{"ARTIST", {"Old"}}});
    // With false, the second capture replaces the first. With true, the two captures are combined,
    // here into "A B".
    converter_->setTags("A B", "%artist% %artist%", replaced, false);
    EXPECT_EQ(meta(replaced, "ARTIST"), "B");

    CVLMetaData appended;
    converter_->setTags("A B", "%artist% %artist%", appended, true);
    EXPECT_EQ(meta(appended, "ARTIST"), "A B");
}

TEST_F(VLConverterServiceTest, ParsesInformationFields) {
    CVLMetaData name;
    // The captured file name sets filename, extension and filename_ext, but folderpath is left
    // empty even though the text held a path.
    converter_->setTags("/x/y/Song.mp3", "%_filename_ext%", name, true);
    EXPECT_EQ(info(name, "filename_ext"), "Song.mp3");
    EXPECT_EQ(info(name, "filename"), "Song");
    EXPECT_EQ(info(name, "extension"), "mp3");
    EXPECT_EQ(info(name, "folderpath"), "");

    CVLMetaData path;
    // %_path% splits the path: the folder keeps its trailing slash and path holds the whole text.
    converter_->setTags("/x/y/Song.mp3", "%_path%", path, true);
    EXPECT_EQ(info(path, "folderpath"), "/x/y/");
    EXPECT_EQ(info(path, "filename_ext"), "Song.mp3");
    EXPECT_EQ(info(path, "path"), "/x/y/Song.mp3");

    CVLMetaData other;
    // This field lands as info "Custom" and adds no tag.
    converter_->setTags("v", "%__Custom_%", other, true);
    EXPECT_EQ(info(other, "Custom"), "v");
    EXPECT_EQ(other.metaGetCount(), 0u);
}

TEST_F(VLConverterServiceTest, ParsesFileNamesAndFolders) {
    CVLMetaData full;
    // Each "/" in the format matches one folder level above the file name. The extension is not
    // part of %title%.
    converter_->setTagsFromFilename("/Music/Artist/Album/01 Title.flac",
                                    "%artist%/%album%/%track% %title%", full, true);
    EXPECT_EQ(meta(full, "ARTIST"), "Artist");
    EXPECT_EQ(meta(full, "ALBUM"), "Album");
    EXPECT_EQ(meta(full, "TRACK"), "01");
    EXPECT_EQ(meta(full, "TITLE"), "Title");

    CVLMetaData nameOnly;
    converter_->setTagsFromFilename("/Music/Artist/Album/01 Title.flac", "%track% %title%",
                                    nameOnly, true);
    // A format without "/" reads only the file name: two tags.
    EXPECT_EQ(nameOnly.metaGetCount(), 2u);

    // The walk stops before it reaches "Music".
    CVLMetaData shallow;
    converter_->setTagsFromFilename("/Music/x.flac", "%a%/%b%/%c%/%d%/%title%", shallow, true);
    EXPECT_EQ(shallow.metaGetCount(), 1u);
    EXPECT_EQ(meta(shallow, "TITLE"), "x");

    // Names are parsed in precomposed form.
    CVLMetaData composed;
    converter_->setTagsFromFilename(QString::fromUtf8("/m/Cafe\u0301/Ete\u0301.mp3"),
                                    "%album%/%title%", composed, true);
    // The decomposed names in the path are stored precomposed.
    EXPECT_EQ(meta(composed, "ALBUM"), QString::fromUtf8("Caf\u00e9"));
    EXPECT_EQ(meta(composed, "TITLE"), QString::fromUtf8("Et\u00e9"));

    CVLMetaData none;
    // An empty format sets no tags.
    converter_->setTagsFromFilename("/m/a.mp3", "", none, true);
    EXPECT_EQ(none.metaGetCount(), 0u);
}

TEST_F(VLConverterServiceTest, MakesFileNames) {
    const CVLMetaData acdc = makeRecord({{"ARTIST", {"AC/DC"}}, {"TITLE", {"AC/DC: Live"}}});
    // "/" and ":" inside a value become "_", so a value never adds a folder.
    EXPECT_EQ(filename(acdc, "%title%"), "AC_DC_ Live");
    EXPECT_EQ(filename(acdc, "%artist%/x"), "AC_DC/x");  // a "/" in a value makes no folder
    preferences_->setConvertTagToFilenameReplacements({{"/", "_"}, {":", "_"}});
    // With "/" and ":" in the replacement list, the output is the same as above.
    EXPECT_EQ(filename(acdc, "%artist%/%title%"), "AC_DC/AC_DC_ Live");

    const CVLMetaData controls =
        makeRecord({{"TITLE", {"a\tb\nc\u00add\u200b"}},
                    {"ARTIST", {"\U0001F469\u200D\U0001F4BB \U0001F97A \u0378x\uFFFE"}}});
    // Tab, newline, soft hyphen and zero-width space are removed from values, leaving "abcd".
    EXPECT_EQ(filename(controls, "%title%"), "abcd");
    // Joiners inside emoji sequences and characters newer than Unicode 3.2 stay.
    EXPECT_EQ(filename(controls, "%artist%"), "\U0001F469\u200D\U0001F4BB \U0001F97A x");
    // Invalid characters of the format's own text become "_".
    EXPECT_EQ(filename(acdc, "a:b\tc"), "a_b_c");

    const CVLMetaData song = makeRecord({{"TITLE", {"Song"}}, {"TRACK", {"7"}}});
    // The expected home comes from the password database, falling back to Qt's home path. "~/" at
    // the start of the format expands to it.
    const passwd* user = getpwuid(getuid());
    const QString home = user != nullptr ? QString::fromLocal8Bit(user->pw_dir) : QDir::homePath();
    EXPECT_EQ(filename(song, "~/Music/%title%"), home + "/Music/Song");
    EXPECT_EQ(filename(song, "$num(%track%,2) %title%"), "07 Song");
    // Counter 2 shows as 3.
    EXPECT_EQ(converter_->filename(song, "%_counter% of %_total_files%", 2, 9), "3 of 9");
    // An unbalanced "]" is a formatter error, and it passes through filename.
    EXPECT_THROW(filename(song, "%title% ]"), VLFormatterError);
}

// Tag values must not move a file out of the place the format names.
TEST_F(VLConverterServiceTest, ConfinesFileNamesToTheFormatsFolders) {
    struct Case {
        std::vector<formattertest::Field> fields;
        const char* format;
        const char* expected;
    };
    // Empty components vanish (no albumartist). A value of "." or ".." becomes "_", but "..."
    // stays. The format's own "../", "/tmp/" and "./" stay. A doubled "/" collapses to one. An
    // empty last component gives "".
    const Case cases[] = {
        {{{"TITLE", {"Song"}}}, "%albumartist%/%title%", "Song"},
        {{{"ARTIST", {"/etc"}}, {"TITLE", {"Song"}}}, "%artist%/%title%", "_etc/Song"},
        {{{"ARTIST", {".."}}, {"TITLE", {"Song"}}}, "%artist%/%title%", "_/Song"},
        {{{"ARTIST", {"../../x"}}, {"TITLE", {"Song"}}}, "%artist%/%title%", ".._.._x/Song"},
        {{{"TITLE", {".."}}}, "a/%title%", "a/_"},
        {{{"TITLE", {"."}}}, "%title%", "_"},
        {{{"TITLE", {"..."}}}, "%title%", "..."},
        {{{"TITLE", {"Song"}}}, "../%title%", "../Song"},
        {{{"TITLE", {"Song"}}}, "./a//%title%", "./a/Song"},
        {{{"TITLE", {"Song"}}}, "/tmp/%title%", "/tmp/Song"},
        {{{"TITLE", {"~/Song"}}}, "%album%/%title%", "~_Song"},
        {{{"ARTIST", {"A"}}}, "%artist%/%title%", ""},  // last component empty: no file
        {{{"TITLE", {"/"}}}, "x/%title%", "x/_"},
        {{{"TITLE", {"/"}}}, "x/%title%/", ""},
        // A function that passes the format's own text through keeps its folders; one that
        // passes a value through does not.
        {{{"ALBUM", {"A/B"}}, {"TITLE", {"Song"}}}, "$if(%album%,%album%/,)%title%", "A_B/Song"},
        {{{"ALBUM", {"A"}}, {"TITLE", {"Song"}}}, "$if(%album%,x/,y/)%title%", "x/Song"},
        {{{"TITLE", {"Song"}}}, "$if2(%album%,Unknown/)%title%", "Unknown/Song"},
        {{{"ALBUM", {"a/b"}}, {"TITLE", {"Song"}}}, "$if2(%album%,a/b)/%title%", "a_b/Song"},
        {{{"TITLE", {"a/b"}}}, "$upper(%title%)/x", "A_B/x"},
        // The format's own "..", passed through by a function, is the format's as "../" is.
        {{{"TITLE", {"Song"}}}, "$if(%title%,..,x)/%title%", "../Song"},
        {{{"TITLE", {".."}}}, "$if(%title%,%title%,x)/y", "_/y"},
    };
    // Each case's fields are added in the given order before the format runs.
    for (const Case& c : cases) {
        CVLMetaData record;
        for (const auto& f : c.fields) {
            for (const auto& v : f.values) record.metaAdd(f.name, v);
        }
        EXPECT_EQ(filename(record, c.format), QString::fromUtf8(c.expected)) << c.format;
    }

    // The folderpath info keeps its own slashes, so the format can place a file under it and add
    // subfolders.
    CVLMetaData located = makeRecord({{"TITLE", {"Song"}}}, {{"folderpath", "/music/a/"}});
    EXPECT_EQ(filename(located, "%_folderpath%%title%"), "/music/a/Song");
    EXPECT_EQ(filename(located, "%_FolderPath%sub/%title%"), "/music/a/sub/Song");
    // The folder path's own separators name folders; a value's never do.
    CVLMetaData slashed = makeRecord({{"TITLE", {"a/../b"}}}, {{"folderpath", "/music/a/"}});
    EXPECT_EQ(filename(slashed, "%_folderpath%%title%"), "/music/a/a_.._b");
}

TEST_F(VLConverterServiceTest, RefusesNamesLongerThanTheFileSystemAllows) {
    const CVLMetaData fits = makeRecord({{"TITLE", {std::string(255, 'a')}}});
    // 255 one-byte characters is the longest name accepted.
    EXPECT_EQ(filename(fits, "%title%").size(), 255);

    const CVLMetaData longName = makeRecord({{"TITLE", {std::string(256, 'a')}}});
    // 256 bytes throws nameTooLong, carrying the whole offending name.
    try {
        filename(longName, "x/%title%");
        FAIL() << "no error";
    } catch (const VLConverterError& error) {
        EXPECT_EQ(error.code(), VLConverterError::Code::nameTooLong);
        EXPECT_EQ(error.name().size(), 256);
        EXPECT_TRUE(error.localizedDescription().contains("longer than the file system allows"));
    }
    // Bytes count, not characters: 130 two-byte letters are 260 bytes.
    std::string accented;
    for (int i = 0; i < 130; ++i) accented += "\u00e9";
    EXPECT_THROW(filename(makeRecord({{"TITLE", {accented}}}), "%title%"), VLConverterError);

    std::string deep;
    // The value's slashes become "_", so the 20 segments form one component of 20 × 251 + 1 = 5021
    // bytes, which is refused.
    for (int i = 0; i < 20; ++i) deep += std::string(250, 'd') + "/";
    EXPECT_THROW(filename(makeRecord({{"TITLE", {deep + "x"}}}), "a/%title%"), VLConverterError);
}

TEST_F(VLConverterServiceTest, MakesTexts) {
    const CVLMetaData record = makeRecord({{"ARTIST", {"AC/DC"}}, {"TITLE", {"Live:\nNow"}}});
    preferences_->setConvertTagToFilenameReplacements({{"/", "_"}});
    // Texts do not use the file-name replacements: "AC/DC" and ":" stay. The newline is removed,
    // and counter 1 shows as 2.
    EXPECT_EQ(converter_->formattedString(record, "%artist%/%title% %_counter%", 1, 2),
              "AC/DC/Live:Now 2");
    EXPECT_THROW(converter_->formattedString(record, "$if(a)", 0, 1), VLFormatterError);
}

TEST_F(VLConverterServiceTest, CharacterSetsAndEscaping) {
    const auto& invalid = VLConverterService::textInvalidCharacters();
    // The text set covers line and paragraph separators, controls, soft hyphen, BOM,
    // noncharacters, an unassigned code point and a tag character.
    for (char32_t c : {U'\n', U'\r', U'\u0085', U'\u2028', U'\u0000', U'\u00AD', U'\uFEFF',
                       U'\uFDD0', U'\uFFFE', U'\U0010FFFF', U'\u0378', U'\U000E0001'}) {
        EXPECT_TRUE(invalid.contains(c)) << std::hex << quint32(c);
    }
    // Joiners, emoji, accented letters, private use, ":" and "/" are allowed in texts.
    for (char32_t c :
         {U'A', U' ', U'\u200C', U'\u200D', U'\U0001F97A', U'\u00E9', U'\uE000', U':', U'/'}) {
        EXPECT_FALSE(invalid.contains(c)) << std::hex << quint32(c);
    }
    // File names add ":" and tab, but not "/", which still separates folders.
    EXPECT_TRUE(converter_->invalidFilenameCharacters().contains(U':'));
    EXPECT_TRUE(converter_->invalidFilenameCharacters().contains(U'\t'));
    EXPECT_FALSE(converter_->invalidFilenameCharacters().contains(U'/'));

    // Regular-expression metacharacters and the backslash get a backslash. "-", "/", "#", "%" and
    // space pass through unchanged.
    EXPECT_EQ(VLConverterService::escapedForRegularExpression("a\\b$^[]{}()+?*|.-/#% "),
              "a\\\\b\\$\\^\\[\\]\\{\\}\\(\\)\\+\\?\\*\\|\\.-/#% ");
}
