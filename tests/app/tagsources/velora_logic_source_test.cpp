// The velora-logic driver's source-url and source-parse subcommands, run as a program: the
// addresses of every kind of source and of source files, and saved responses read by them.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;

// Exit code and standard output of one run of the driver; standard error is not kept.
struct Result {
    int status;
    QString out;
};

// Each test gets its own temp_folder, which holds the placed sources and responses and also the
// driver's data folder, so runs in one test never see another test's settings.
class VeloraLogicSourceTest : public testing::Test {
protected:
    // Starts the velora-logic binary from the build's bin folder with the given arguments, waits
    // up to 60 seconds, and returns its exit code with its standard output decoded as UTF-8.
    Result run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // XDG_DATA_HOME is pointed at dataHome(), so whatever the driver keeps in its data folder
        // is written under the temp folder; SourceFileScripts depends on this to find and
        // overwrite settings.json.
        environment.insert("XDG_DATA_HOME", dataHome());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VELORA_BIN_DIR "/velora-logic"), arguments);
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }
    // The printed line without its line feed.
    QString address(const QStringList& arguments) {
        const Result result = run(arguments);
        // A non-zero status fails the test but the output is still returned, and the message names
        // the failing arguments.
        EXPECT_EQ(result.status, 0) << arguments.join(' ').toStdString();
        // Only one trailing line feed is dropped, so "x\n" gives "x" and an output without a line
        // feed comes back unchanged.
        return result.out.chopped(result.out.endsWith('\n') ? 1 : 0);
    }
    // Writes content under name in the temp folder; the returned string is used as the file's path
    // in the driver's arguments.
    QString place(const char* name, const QByteArray& content) {
        return QString::fromStdString(folder.place(name, content.toStdString()));
    }
    // The same path is handed to the driver by run and searched by SourceFileScripts.
    QString dataHome() { return QString::fromStdString(folder.path()) + "/data"; }
    // The rows or records of a source-parse run that succeeded.
    QJsonArray parsed(const QStringList& arguments, const char* name) {
        const Result result = run(arguments);
        // On failure the whole output is printed, which shows the driver's error object.
        EXPECT_EQ(result.status, 0) << result.out.toStdString();
        // Output that is not a JSON object, or that lacks name, yields an empty array, so a failed
        // run shows up as a size mismatch in the caller.
        return QJsonDocument::fromJson(result.out.toUtf8()).object().value(name).toArray();
    }

    temp_folder folder;
};

const QStringList kDiscogs = {"--discogs-endpoint", "https://dc.test", "--discogs-key", "K",
                              "--discogs-secret", "S"};

TEST_F(VeloraLogicSourceTest, AddressesOfTheBuiltInKinds) {
    struct Case {
        QStringList arguments;
        QString address;
    };
    // MusicBrainz queries join artist and release with +AND+, quote each value as %22, write ':'
    // as %3A, blanks as + and '/' as %2F; an album alone still leaves the leading +AND+, and the
    // endpoint option replaces only the host part.
    const QString mb = "https://musicbrainz.org/ws/2/release/?fmt=json&limit=50&query=";
    // The Discogs ID is trimmed and a lowercase [rN] form becomes N, so " [r123] " gives 123; an
    // uppercase R or trailing words are percent-encoded whole, a full address is put in unencoded,
    // and no ID leaves the address ending in "?" after an empty path.
    const QString release = "https://dc.test/releases/%1?key=K&secret=S";
    // Search inputs are percent-encoded with %20 for blanks, "ó" is compared as the literal
    // character, and only the first '=' of an argument splits name from value, so "Title=x=y"
    // gives track=x%3Dy.
    const Case cases[] = {
        {QStringList{"discogs", "Query=Sigur Rós"} + kDiscogs,
         "https://dc.test/database/search?type=release&per_page=100&key=K&secret=S"
         "&query=Sigur%20Rós"},
        {QStringList{"discogsArtistAlbum", "Album=Back in Black", "Artist=AC/DC"} + kDiscogs,
         "https://dc.test/database/search?type=release&per_page=100&key=K&secret=S"
         "&artist=AC%2FDC&release_title=Back%20in%20Black"},
        {QStringList{"discogsArtistTitle", "Title=x=y"} + kDiscogs,
         "https://dc.test/database/search?type=release&per_page=100&key=K&secret=S&track=x%3Dy"},
        {QStringList{"discogsRelease", "Discogs ID= [r123] "} + kDiscogs, release.arg("123")},
        {QStringList{"discogsRelease", "Discogs ID=[R123]"} + kDiscogs, release.arg("%5BR123%5D")},
        {QStringList{"discogsRelease", "Discogs ID=[r123] live"} + kDiscogs,
         release.arg("%5Br123%5D%20live")},
        {QStringList{"discogsRelease", "Discogs ID=https://dc.test/release/9 x"} + kDiscogs,
         release.arg("https://dc.test/release/9 x")},
        {QStringList{"discogsRelease"} + kDiscogs, release.arg("")},
        {{"musicbrainz", "Artist=The Band", "Album=Live 1999 Deluxe"},
         mb + "artist%3A%22The+Band%22+AND+release%3A%22Live+1999+Deluxe%22"},
        {{"musicbrainz", "Artist=AC/DC Live"}, mb + "artist%3A%22AC%2FDC+Live%22"},
        {{"musicbrainz", "Album=Blue"}, mb + "+AND+release%3A%22Blue%22"},
        {{"musicbrainz", "--musicbrainz-endpoint", "http://127.0.0.1:9"},
         "http://127.0.0.1:9/ws/2/release/?fmt=json&limit=50&query="},
    };
    // Each case runs the source-url subcommand; the message names the arguments of a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(address(QStringList{"source-url"} + c.arguments), c.address)
            << c.arguments.join(' ').toStdString();
}

// A key or secret holding "&", "=", a blank, "%" or "%s" is one query value, percent-encoded,
// in the search address, the release address and the release address of a search result.
TEST_F(VeloraLogicSourceTest, DiscogsKeyAndSecretAreEncodedQueryValues) {
    // Builds the Discogs options around any key and secret.
    auto credentials = [](const QString& key, const QString& secret) {
        return QStringList{"--discogs-endpoint", "https://dc.test",
                           "--discogs-key",      key,
                           "--discogs-secret",   secret};
    };
    // The prefix ends with '&', so key is the first value after the fixed search parameters.
    const QString search = "https://dc.test/database/search?type=release&per_page=100&";
    // "a b&c=d" becomes a%20b%26c%3Dd and "x%y" becomes x%25y, so neither adds a parameter of its
    // own.
    EXPECT_EQ(
        address(QStringList{"source-url", "discogs", "Query=x"} + credentials("a b&c=d", "x%y")),
        search + "key=a%20b%26c%3Dd&secret=x%25y&query=x");
    // "%s" inside the secret is not filled in with the query; it stays literal as %25s.
    EXPECT_EQ(address(QStringList{"source-url", "discogs", "Query=abc"} + credentials("K", "a%sb")),
              search + "key=K&secret=a%25sb&query=abc");
    // The release address encodes the credentials the same way.
    EXPECT_EQ(address(QStringList{"source-url", "discogsRelease", "Discogs ID=12"} +
                      credentials("%s=1", "b c&d")),
              "https://dc.test/releases/12?key=%25s%3D1&secret=b%20c%26d");

    // A search result's id 7 is turned into its release address, whose key k%s and secret s&t
    // appear as k%25s and s%26t.
    const QString results = place("search.json", R"({"results": [{"id": 7}]})");
    const QJsonArray rows =
        parsed(QStringList{"source-parse", "discogs", results} + credentials("k%s", "s&t"), "rows");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["_url"], "https://dc.test/releases/7?key=k%25s&secret=s%26t");
}

TEST_F(VeloraLogicSourceTest, AddressesOfSourceFiles) {
    // Each searchby triple is name||pattern||parameter; the parameter's %s takes the input named
    // by the pattern, the '+' separator replaces blanks, and url-utf-8 encodes '/' as %2F.
    const QString triples = place("triples.src",
                                  "[indexurl]=http://x.test/s?v=1%s\n"
                                  "[searchby]=Artist||%artist%||&a=%s||Album||%album%||&b=%s\n"
                                  "[encoding]=url-utf-8\n"
                                  "[wordseperator]=+\n");
    // When both separator keys are given, the wordseparator value '_' is used, and plain utf-8
    // leaves '/' unencoded, so "x y/z" gives x_y/z.
    const QString four = place("four.src",
                               "[indexurl]=https://x.test/?q=%s\n"
                               "[searchby]=a||b||c||d\n"
                               "[encoding]=utf-8\n"
                               "[wordseparator]=_\n"
                               "[wordseperator]=+\n");
    // Upper-case encoding names are accepted, and an HTTP scheme in capitals is left as written.
    const QString capitals = place("capitals.src",
                                   "[indexurl]=HTTP://X.test/%s\n"
                                   "[searchby]=%artist%\n"
                                   "[encoding]=URL-UTF-8\n"
                                   "[wordseparator]=%20\n");
    // An albumurl takes the query directly; the lower-case http scheme comes out as https.
    const QString direct = place("direct.src",
                                 "[albumurl]=http://r.test/release/%s\n"
                                 "[searchby]=%artist%\n"
                                 "[encoding]=url-utf-8\n"
                                 "[wordseparator]=%20\n");
    // A source without index or album address uses a query that is already an address as the
    // address itself.
    const QString pasted = place("pasted.src", "[searchby]=%artist%\n[encoding]=url-utf-8\n");
    struct Case {
        QStringList arguments;
        QString address;
    };
    const Case cases[] = {
        {{triples, "Artist=Sigur Rós", "Album=a/b"}, "https://x.test/s?v=1&a=Sigur+Rós&b=a%2Fb"},
        {{triples, "Album=B"}, "https://x.test/s?v=1&b=B"},
        {{four, "Query=x y/z"}, "https://x.test/?q=x_y/z"},
        {{capitals, "Query=a/b c"}, "HTTP://X.test/a/b%20c"},
        {{direct, "Query=1 2"}, "https://r.test/release/1%202"},
        {{direct, "Query=http://o.test/a b"}, "https://r.test/release/http://o.test/a b"},
        {{pasted, "Query=https://o.test/r?id=1"}, "https://o.test/r?id=1"},
    };
    // Each case runs the source-url subcommand with a source file path in place of a built-in
    // kind.
    for (const Case& c : cases)
        EXPECT_EQ(address(QStringList{"source-url"} + c.arguments), c.address)
            << c.arguments.join(' ').toStdString();
}

TEST_F(VeloraLogicSourceTest, ErrorsAndBadArguments) {
    const QString missing = QString::fromStdString(folder.file("missing.src"));
    // A source file that cannot be read gives status 1 and an error object, not a usage error.
    Result result = run({"source-url", missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.startsWith("{\"error\": \"")) << result.out.toStdString();

    // A source that includes itself gives status 1, and the message names the file.
    const QString loop = place("loop.src", "[include]=loop.src\n");
    result = run({"source-url", loop});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.contains("loop.src")) << result.out.toStdString();

    const QString response = place("r.json", "{}");
    // Every entry is a usage error with status 2: no kind, an input the kind lacks, an input
    // without '=', a repeated input, --release for source-url, a non-numeric cover size, an option
    // with no value, no response file, a negative file count, a malformed url, and an unreadable
    // response file.
    const QStringList bad[] = {
        {"source-url"},
        {"source-url", "musicbrainz", "Query=x"},  // no such input
        {"source-url", "musicbrainz", "Artist"},
        {"source-url", "musicbrainz", "Artist=a", "Artist=b"},
        {"source-url", "musicbrainz", "--release"},
        {"source-url", "musicbrainz", "--cover-size", "x"},
        {"source-url", "discogs", "--discogs-key"},
        {"source-parse", "musicbrainz"},
        {"source-parse", "musicbrainz", response, "--file-count", "-1"},
        {"source-parse", "musicbrainz", response, "--url", "http://a b/%zz"},
        {"source-parse", "musicbrainz", QString::fromStdString(folder.file("none.json"))},
    };
    for (const QStringList& arguments : bad)
        EXPECT_EQ(run(arguments).status, 2) << arguments.join(' ').toStdString();
}

TEST_F(VeloraLogicSourceTest, BuiltInResponses) {
    const QString search = place("search.json", R"({"results": [
        {"id": 7, "title": "A - B - C", "year": "1999", "format": ["CD", "LP"],
         "label": ["L1"], "country": "UK", "catno": "X1", "thumb": ""},
        {"title": "Solo"}]})");
    // Titles split on " - " into Artist A and Album B, dropping the third part; only the first
    // format is kept, label becomes Publisher, and the id gives _url; an entry with only a title
    // gives just Artist, and keys are printed in sorted order.
    const Result result = run(QStringList{"source-parse", "discogs", search} + kDiscogs);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "{\"rows\": [{\"Album\": \"B\", \"Artist\": \"A\", \"Catalog Number\": \"X1\", "
              "\"Country\": \"UK\", \"Format\": \"CD\", \"Publisher\": \"L1\", \"Year\": "
              "\"1999\", \"_coverurl\": \"\", \"_url\": \"https://dc.test/releases/7?key=K&"
              "secret=S\"}, {\"Artist\": \"Solo\"}]}\n");

    // One record per sub-track, none carrying the one before it's title, number or length.
    const QString discogsRelease = place("release.json", R"J({"id": 5, "title": "T",
        "artists": [{"name": "Band (2)", "join": "&"}, {"name": "Guest"}],
        "tracklist": [
          {"type_": "heading", "title": "Side A"},
          {"type_": "index", "title": "Suite", "sub_tracks": [
            {"type_": "track", "position": "1-1", "title": "I", "duration": "3:00"},
            {"type_": "track", "title": "II"}]}]})J");
    // The heading yields no record and the index's two sub-tracks yield one record each, titled
    // with the index title first.
    const QJsonArray records =
        parsed(QStringList{"source-parse", "discogs", discogsRelease, "--release"} + kDiscogs,
               "records");
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]["TITLE"], "Suite (I)");
    EXPECT_EQ(records[0]["_length"], "3:00");
    // The "(2)" suffix is dropped from the artist name and the join text is placed between names.
    EXPECT_EQ(records[0]["ALBUMARTIST"], "Band & Guest");
    EXPECT_EQ(records[1]["TITLE"], "Suite (II)");
    EXPECT_FALSE(records[1].toObject().contains("_length"));
    EXPECT_FALSE(records[1].toObject().contains("TRACK"));

    // HTML, a bare number, a bare string and an empty body all fail with status 1 and the same
    // message.
    for (const QByteArray& body : {QByteArray("<html>Not found</html>"), QByteArray("5"),
                                   QByteArray("\"text\""), QByteArray()}) {
        const Result error = run({"source-parse", "musicbrainz", place("bad.json", body)});
        EXPECT_EQ(error.status, 1) << body.constData();
        EXPECT_EQ(error.out, "{\"error\": \"The response is not a valid JSON document.\"}\n");
    }
    // A valid JSON array is accepted with status 0 but gives no rows.
    EXPECT_EQ(parsed({"source-parse", "musicbrainz", place("other.json", "[1]")}, "rows").size(), 0);
}

TEST_F(VeloraLogicSourceTest, MusicBrainzCoverSizes) {
    // The second track is empty yet still gives a record, and the empty album title is kept as an
    // empty ALBUM.
    const QString release = place("mb.json", R"({"id": "r-1", "title": "",
        "cover-art-archive": {"artwork": true},
        "media": [{"format": "CD", "tracks": [{"title": "One", "length": 215999}, {}]}]})");
    struct Case {
        QStringList options;
        QString cover;
    };
    const QString base = "https://caa.test/release/r-1/front";
    // Size 1 is the plain front image, 2 and 3 add -250 and -500, and 4, anything above it, or no
    // option gives -1200.
    const Case cases[] = {
        {{"--cover-size", "1"}, base},          {{"--cover-size", "2"}, base + "-250"},
        {{"--cover-size", "3"}, base + "-500"}, {{"--cover-size", "4"}, base + "-1200"},
        {{"--cover-size", "7"}, base + "-1200"}, {{}, base + "-1200"},
    };
    for (const Case& c : cases) {
        const QJsonArray records =
            parsed(QStringList{"source-parse", "musicbrainz", release, "--release",
                               "--coverart-endpoint", "https://caa.test"} +
                       c.options,
                   "records");
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(records[1]["_coverurl"], c.cover) << c.options.join(' ').toStdString();
        // TRACK is the position over the medium's track count, and a length of 215999 ms is cut
        // down to whole seconds, giving "215" rather than rounding up.
        EXPECT_EQ(records[0]["TRACK"], "1/2");
        EXPECT_EQ(records[0]["_length"], "215");
        EXPECT_EQ(records[1]["ALBUM"], "");
    }
}

TEST_F(VeloraLogicSourceTest, SourceFileScripts) {
    const QString source = place("scripts.src",
                                 "[name]=Scripts\n"
                                 "[albumurl]=http://r.test/%s\n"
                                 "[indexformat]=%_url%|%artist%\n"
                                 "[settings]=scripts.json\n"
                                 "[parserscriptindex]=...\n"
                                 "ifvar \"c\" \"de\"\n"
                                 "say \"0|DE \"\n"
                                 "endif\n"
                                 "sayrest\n"
                                 "saynewline\n"
                                 "say \"2|B\"\n"
                                 "[parserscriptalbum]=...\n"
                                 "set \"tracks\" \"One|Two|\"\n"
                                 "set \"_length\" \"3:00|215000|\"\n"
                                 "set \"Artist\" \"A|B|\"\n"
                                 "set \"coverurl\" \"http://c.test/1.jpg\"\n"
                                 "say \"%CurrentUrl%\"\n");
    place("scripts.json",
          R"({"key": "scripts", "settings": [{"key": "c", "type": "string", "default": "us"}]})");
    const QString index = place("index.txt", "1|A\n2|B");
    const QJsonArray rows = parsed({"source-parse", source, index}, "rows");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["_url"], "https://r.test/1");
    EXPECT_EQ(rows[0]["artist"], "A");
    EXPECT_EQ(rows[1]["artist"], "B");

    // The user's settings come from settings.json of the program's tag-sources folder.
    QString settingsFile;
    // The first run must already have created settings.json under the data folder; if several
    // exist, the last one found is used.
    for (QDirIterator it(dataHome(), {"settings.json"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        settingsFile = it.next();
    ASSERT_FALSE(settingsFile.isEmpty());
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Overrides are stored under the settings file's key, so "scripts" sets c to "de".
    file.write(R"({"scripts": {"c": "de"}})");
    file.close();
    const QJsonArray chosen = parsed({"source-parse", source, index}, "rows");
    ASSERT_EQ(chosen.size(), 2);
    // Now "0|DE " is said before "1|A" on the same line, so only the first '|' splits it: _url
    // becomes 0 and artist "DE 1|A".
    EXPECT_EQ(chosen[0]["_url"], "https://r.test/0");
    EXPECT_EQ(chosen[0]["artist"], "DE 1|A");
    EXPECT_EQ(chosen[1]["artist"], "B");

    // The album script's '|' lists give two records; Artist becomes ARTIST, coverurl becomes
    // _coverurl with https, TRACK carries no total, "3:00" is kept and 215000 ms becomes "215",
    // and a file count of 5 does not add records.
    const QJsonArray records = parsed({"source-parse", source, index, "--release", "--file-count",
                                       "5", "--url", "https://r.test/1"},
                                      "records");
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toObject(),
              QJsonObject({{"ARTIST", "A"}, {"TITLE", "One"}, {"TRACK", "1"},
                           {"_coverurl", "https://c.test/1.jpg"}, {"_length", "3:00"}}));
    EXPECT_EQ(records[1]["_length"], "215");

    const QString failing = place("failing.src",
                                  "[name]=Failing\n"
                                  "[parserscriptalbum]=...\n"
                                  "\n"
                                  "gotoline 9\n");
    // Script errors give status 1 and name the line in the source file, so "gotoline 9" on the
    // file's fourth line reads L4.
    const Result error = run({"source-parse", failing, index, "--release"});
    EXPECT_EQ(error.status, 1);
    EXPECT_EQ(error.out, "{\"error\": \"ERROR(L4/gotoline): line does not exist.\"}\n");
    // Without --release the album script never runs, so the run succeeds with status 0.
    EXPECT_EQ(parsed({"source-parse", failing, index}, "rows").size(), 0);  // no index script
}

}  // namespace
