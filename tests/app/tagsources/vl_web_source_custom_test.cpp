// User-defined tag sources: the source file, its includes and settings, the result rows of the
// index script and the records of the album script.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/vl_text_file_reader.h"
#include "tagsources/vl_tag_source_error.h"
#include "tagsources/vl_web_source_custom.h"

namespace {

class CustomSourceTest : public testing::Test {
protected:
    // Creates parent folders and writes the file under the Sources folder; a name starting with
    // "../" lands beside it in the temporary folder. Returns the full path.
    QString place(const QString& name, const QByteArray& content) {
        const QString path = QDir(folder()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QString folder() const { return temp.filePath(QStringLiteral("Sources")); }
    // Writes the content to main.src and loads it into a new source, passing nameOnly through.
    VLWebSourceCustom loaded(const QByteArray& content, bool nameOnly = false) {
        VLWebSourceCustom source(folder());
        source.load(place(QStringLiteral("main.src"), content), nameOnly);
        return source;
    }

    QTemporaryDir temp;
};

TEST_F(CustomSourceTest, KeyLinesAndValues) {
    const auto source = loaded(
        "[Name]=My Source \t\r\n"
        "[indexurl] = x\n"
        "[indexurl]=http://a.test/?q=%s&r=HTTP://b\n"
        "[albumurl]=HTTP://a.test/%s\n"
        "name=ignored\n"
        "[encoding]\n"
        "[]=empty\n"
        "[wordseperator]=+\n"
        "[indexformat]=%_url%|%artist%|%_coverurl%|%_year%|%title%\n");
    EXPECT_EQ(source.name(), "My Source \t");  // the blanks before the CR stay
    EXPECT_EQ(source.data().value("indexurl]"), " x");
    EXPECT_EQ(source.indexUrl(), "https://a.test/?q=%s&r=HTTP://b");
    EXPECT_EQ(source.albumUrl(), "HTTP://a.test/%s");
    EXPECT_EQ(source.wordSeparator(), "+");
    EXPECT_EQ(source.encoding(), "");
    EXPECT_EQ(source.data().value(""), "empty");
    EXPECT_EQ(source.indexFormat(), QStringList({"artist", "_coverurl", "title"}));
    EXPECT_EQ(source.type(), VLWebSourceType::custom);
    EXPECT_TRUE(source.parseRelease(VLJSONValue::emptyObject()).isEmpty());
}

TEST_F(CustomSourceTest, ScriptBlocksAndTheirOffsets) {
    const auto source = loaded(
        "[parserscriptindex]=...\n"
        "old\n"
        "[parserscriptindex]=...\r\n"
        "  indented  \r\n"
        "\n"
        " [not a key]=x\n"
        "[wordseparator]=_\n"
        "[wordseperator]=+\n"
        "[parserscriptalbum]=...\n");
    EXPECT_EQ(source.parserScriptIndex(), "  indented  \n\n [not a key]=x\n");
    EXPECT_EQ(source.lineOffsetIndex(), 3u);
    EXPECT_EQ(source.parserScriptAlbum(), "");
    EXPECT_EQ(source.lineOffsetAlbum(), 9u);
    EXPECT_EQ(source.wordSeparator(), "_");
    EXPECT_FALSE(loaded("[name]=x\n").parserScriptIndex());
}

// "[searchby]" is split at "||" into title, template and URL part, three pieces per field;
// "A||b||c||d" does not divide into threes and becomes one "Query" field whose template is the
// whole text and URL part "%s". In the search URL, with url-utf-8 encoding, the space becomes the
// word separator "+" and "/" becomes "%2F", while "é" stays a character.
TEST_F(CustomSourceTest, SearchInputs) {
    auto fields = loaded("[searchby]=Artist||%artist%||&a=%s||Album||%album%||&b=%s\n").searchFields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1], (VLWebSourceSearchField{"Album", "%album%", "&b=%s", ""}));
    fields = loaded("[searchby]=A||b||c||d\n").searchFields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0], (VLWebSourceSearchField{"Query", "A||b||c||d", "%s", ""}));
    EXPECT_TRUE(loaded("[name]=x\n").searchFields().empty());
    const auto source = loaded(
        "[indexurl]=https://s.test/find?q=%s&x=1\n[encoding]=url-utf-8\n[wordseparator]=+\n"
        "[searchby]=%artist% %album%\n");
    EXPECT_EQ(source.searchURLText({{"Query", "Caf\u00e9 A/B"}}),
              "https://s.test/find?q=Caf\u00e9+A%2FB&x=1");
}

// The include's lines take effect at its place, so its "[albumurl]=a" overrides the earlier
// "before" while the later "[name]=Main" overrides "Included"; the include line itself stays in
// data. In name-only mode the test expects encoding "utf-8" from the include, no album URL, and
// the main file's "[encoding]=x" after its name line unread.
TEST_F(CustomSourceTest, IncludesAndNameOnly) {
    place(QStringLiteral("lib/common.inc"), "[encoding]=utf-8\n[name]=Included\n[albumurl]=a\n");
    const auto source = loaded("[albumurl]=before\n[include]=lib/common.inc\n[name]=Main\n");
    EXPECT_EQ(source.encoding(), "utf-8");
    EXPECT_EQ(source.name(), "Main");
    EXPECT_EQ(source.data().value("include"), "lib/common.inc");
    EXPECT_EQ(source.albumUrl(), "a");
    const auto named = loaded("[include]=lib/common.inc\n[indexurl]=i\n[name]=Main\n[encoding]=x\n",
                              true);
    EXPECT_EQ(named.name(), "Main");
    EXPECT_EQ(named.indexUrl(), "i");
    EXPECT_EQ(named.encoding(), "utf-8");
    EXPECT_FALSE(named.data().contains("albumurl"));
}

// A loop of two includes, an include or settings path leaving the folder, and a link to a file
// outside all throw VLTagSourceError, the escaping ones naming the file; a missing include throws
// VLTextFileError instead.
TEST_F(CustomSourceTest, IncludeLoopAndEscapesFail) {
    place(QStringLiteral("a.inc"), "[include]=b.inc\n");
    place(QStringLiteral("b.inc"), "[include]=a.inc\n");
    EXPECT_THROW(loaded("[include]=a.inc\n"), VLTagSourceError);
    place(QStringLiteral("../outside.inc"), "[name]=outside\n");
    for (const QByteArray& line : {QByteArray("[include]=../outside.inc\n"),
                                   QByteArray("[settings]=../outside.inc\n")}) {
        try {
            loaded("[name]=kept\n" + line);
            FAIL() << line.constData();
        } catch (const VLTagSourceError& error) {
            EXPECT_TRUE(error.localizedDescription().contains("outside.inc"));
        }
    }
    ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("outside.inc")),
                            QDir(folder()).filePath(QStringLiteral("link.inc"))));
    EXPECT_THROW(loaded("[include]=link.inc\n"), VLTagSourceError);
    EXPECT_THROW(loaded("[include]=missing.inc\n"), VLTextFileError);
}

// Includes that name others over and over would read for hours: a load reads at most 64 files
// and 8 MiB of text, the main file and settings documents counted.
TEST_F(CustomSourceTest, ALoadReadsBoundedFilesAndText) {
    // The main file plus 63 includes of small.inc makes 64 files and still loads; 64 include lines
    // make 65 files and throw, and 64 settings lines do the same. Each big.inc holds about
    // 1,000,008 bytes: seven copies plus the main file stay under 8 MiB (8,388,608 bytes) and
    // load, nine exceed it and throw.
    place(QStringLiteral("small.inc"), "[encoding]=utf-8\n");
    EXPECT_EQ(loaded("[include]=small.inc\n" + QByteArray("[include]=small.inc\n").repeated(62))
                  .encoding(),
              "utf-8");
    EXPECT_THROW(loaded(QByteArray("[include]=small.inc\n").repeated(64)), VLTagSourceError);
    place(QStringLiteral("s.json"), "{}");
    EXPECT_THROW(loaded(QByteArray("[settings]=s.json\n").repeated(64)), VLTagSourceError);
    place(QStringLiteral("big.inc"), "[name]=" + QByteArray(1000000, 'x') + "\n");
    EXPECT_EQ(loaded(QByteArray("[include]=big.inc\n").repeated(7)).name().size(), 1000000);
    EXPECT_THROW(loaded(QByteArray("[include]=big.inc\n").repeated(9)), VLTagSourceError);
    // Three files of 300 includes each: 27 million lines before the cap.
    place(QStringLiteral("a.inc"), QByteArray("[include]=b.inc\n").repeated(300));
    place(QStringLiteral("b.inc"), QByteArray("[name]=x\n").repeated(300));
    EXPECT_THROW(loaded(QByteArray("[include]=a.inc\n").repeated(300)), VLTagSourceError);
}

// The document named by "[settings]" comes back from settings(), and here its "key" "mine" matches
// the member of settings.json whose "lang" comes back from userSettings(). Unparsable JSON leaves
// both null while loading goes on to read the name.
TEST_F(CustomSourceTest, SettingsAndUserSettings) {
    place(QStringLiteral("settings.json"), R"({"mine": {"lang": "de"}})");
    place(QStringLiteral("mine.json"), R"({"key": "mine", "items": []})");
    place(QStringLiteral("bad.json"), "{");
    const auto source = loaded("[settings]=mine.json\n");
    EXPECT_EQ(source.settings().member("key").plainText(), "mine");
    EXPECT_EQ(source.userSettings().member("lang").plainText(), "de");
    EXPECT_FALSE(source.data().value("settings").isEmpty());
    const auto bad = loaded("[settings]=bad.json\n[name]=goes on\n");
    EXPECT_TRUE(bad.settings().isNull());
    EXPECT_TRUE(bad.userSettings().isNull());
    EXPECT_EQ(bad.name(), "goes on");
}

// Each line gives one row in order: "\r\n" counts as two breaks and leaves an empty row, and
// "nope", with no "|", gives an empty row instead of being dropped, so four rows come back. The
// "%_url%" piece fills "%s" of the album URL, with "http" raised to "https", or is appended when
// the URL has no "%s"; without an index format there are no rows.
TEST_F(CustomSourceTest, IndexOutputRows) {
    const auto source = loaded("[indexformat]=%_url%|%artist%|%_coverurl%\n"
                               "[albumurl]=http://r.test/%s/x\n");
    const auto rows = source.parseIndexOutput(QStringLiteral("1|A|c1\r\n2|B|c2\nnope"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].value("_url"), "https://r.test/1/x");
    EXPECT_EQ(rows[0].value("_coverurl"), "c1");
    EXPECT_EQ(rows[0].value("artist"), "A");
    EXPECT_TRUE(rows[1].isEmpty());
    EXPECT_EQ(rows[2].value("artist"), "B");
    EXPECT_TRUE(rows[3].isEmpty());
    const auto appended = loaded("[indexformat]=%_url%\n[albumurl]=https://r.test/?id=\n");
    EXPECT_EQ(appended.parseIndexOutput(QStringLiteral("9"))[0].value("_url"), "https://r.test/?id=9");
    EXPECT_TRUE(loaded("[name]=x\n").parseIndexOutput(QStringLiteral("a")).isEmpty());
}

// Builds script outputs from name and value pairs, set in the order given.
VLScriptOutputs outputs(std::initializer_list<std::pair<const char*, const char*>> fields) {
    VLScriptOutputs result;
    for (const auto& [name, value] : fields)
        result.set(QString::fromUtf8(name), QString::fromUtf8(value));
    return result;
}

// Three records follow the three pieces of "Tracks" before its trailing bar, and "$verticalBar()"
// becomes "|" only after splitting, giving "t2|b". Names are upper-cased, or lower-cased when they
// start with "_"; "Output" and the empty "Empty" are not copied, and the cover URL's "http"
// becomes "https". A bar-ended list shorter than the tracks ("g1|g2|") fills the first records and
// the rest get the whole text, a value without a trailing bar ("a|b") goes whole to each record,
// and the one piece of "one|" reaches the third record.
TEST(ProcessAlbumResult, TracksLengthsAndSpreadFields) {
    auto records = VLWebSourceCustom::processAlbumResult(
        outputs({{"Output", "x"}, {"Album", "A"}, {"Tracks", "t1|t2$verticalBar()b|t3|"},
                 {"_Length", "3:10|215|6001|"}, {"genre", "g1|g2|"}, {"Comment", "a|b"},
                 {"Note", "one|"}, {"Empty", ""}, {"CoverUrl", "http://c.test/x.jpg"},
                 {"_Extra", "v"}}),
        5);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].value("TITLE"), "t1");
    EXPECT_EQ(records[1].value("TITLE"), "t2|b");
    EXPECT_EQ(records[2].value("TRACK"), "3");
    EXPECT_EQ(records[0].value("_length"), "3:10");
    EXPECT_EQ(records[1].value("_length"), "215");
    EXPECT_EQ(records[2].value("_length"), "6");
    EXPECT_EQ(records[0].value("GENRE"), "g1");
    EXPECT_EQ(records[1].value("GENRE"), "g2");
    EXPECT_EQ(records[2].value("GENRE"), "g1|g2|");
    EXPECT_EQ(records[0].value("COMMENT"), "a|b");
    EXPECT_EQ(records[2].value("NOTE"), "one");
    EXPECT_FALSE(records[0].contains("EMPTY"));
    EXPECT_FALSE(records[0].contains("OUTPUT"));
    EXPECT_EQ(records[0].value("_coverurl"), "https://c.test/x.jpg");
    EXPECT_EQ(records[0].value("_extra"), "v");

    // A two-piece "_length" list against three tracks leaves the first record without "_length".
    records = VLWebSourceCustom::processAlbumResult(
        outputs({{"tracks", "a|b|c|"}, {"_length", "1|2|"}}), 1);
    ASSERT_EQ(records.size(), 3);
    EXPECT_FALSE(records[0].contains("_length"));
    // No tracks value is given here and two records come back, each with its "artist" piece;
    // "title" and "Title" both become "TITLE".
    records = VLWebSourceCustom::processAlbumResult(
        outputs({{"album", "X"}, {"artist", "p|q|"}, {"title", "T"}, {"Title", "U"}}), 2);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].value("ARTIST"), "p");
    EXPECT_EQ(records[1].value("ARTIST"), "q");
    EXPECT_EQ(records[1].value("TITLE"), "T");  // of two names meeting in one form, the first stays
    // A tracks value without a bar, or a second argument of 0, gives no records.
    EXPECT_TRUE(VLWebSourceCustom::processAlbumResult(outputs({{"tracks", "no bar"}}), 3).isEmpty());
    EXPECT_TRUE(VLWebSourceCustom::processAlbumResult(outputs({{"album", "x"}}), 0).isEmpty());
}

// Each piece goes through a one-track album: letters after digits are cut ("12s" gives "12"),
// while text, zero and a number too large to parse give an empty length.
TEST(ProcessAlbumResult, LengthPieces) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"6000", "6000"}, {"6001", "6"}, {"abc", ""}, {"0", ""}, {"12s", "12"},
        {"99999999999999999999999", ""}};
    for (const auto& [piece, expected] : cases) {
        VLScriptOutputs fields;
        fields.set(QStringLiteral("tracks"), QStringLiteral("t|"));
        fields.set(QStringLiteral("_length"), piece + QLatin1Char('|'));
        const auto records = VLWebSourceCustom::processAlbumResult(fields, 1);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].value("_length"), expected) << piece.toStdString();
    }
}

}  // namespace
