/*
 * Checks the M3U text that writeM3UPlaylist builds from metadata records, in plain and extended
 * form and with absolute or relative paths, by comparing whole strings. Records without a path, or
 * with a line break in the path, are expected to be left out. Line breaks inside tag values are
 * expected to become blanks. A round trip through playlistURLs shows that every kept file reads
 * back as the same local URL, in order. The last test covers the raw integer values of the two
 * choices and how Preferences loads and stores them.
 */
#include "shell/vl_playlist_writer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "base/vl_bridge_qt.h"
#include "settings/preferences.h"
#include "shell/vl_playlist_reader.h"

namespace {

// Sets each part only when it is given, so an empty argument leaves that field absent rather than
// empty; record({}, {}) has neither folder nor file name and so no path.
CVLMetaData record(const QString& folder, const QString& name, const QString& artist = {},
                   const QString& title = {}, const QString& seconds = {}) {
    CVLMetaData meta;
    if (!folder.isEmpty())
        vlbridge::infoSetFolderpath(meta, folder);
    if (!name.isEmpty())
        vlbridge::infoSetFilename(meta, name);
    if (!artist.isEmpty())
        vlbridge::metaSet(meta, "ARTIST", artist);
    if (!title.isEmpty())
        vlbridge::metaSet(meta, "TITLE", title);
    if (!seconds.isEmpty())
        vlbridge::infoSet(meta, "length_seconds", seconds);
    return meta;
}

// All relative paths are measured from this playlist's folder /M/A/, so a file in /M/B/ is written
// as ../B/02.mp3.
const QUrl kPlaylistInA = QUrl::fromLocalFile("/M/A/list.m3u");

TEST(PlaylistWriter, PlainAndExtendedTextsByteForByte) {
    const std::vector<CVLMetaData> one{record("/M/A/", "01.mp3")};
    EXPECT_EQ(
        writeM3UPlaylist(one, kPlaylistInA, PlaylistFormat::plain, PlaylistPathFormat::absolute),
        "/M/A/01.mp3");

    // The second record has no artist and no length, so its #EXTINF line keeps an empty length and
    // the " - " between the empty artist and the title: "#EXTINF:,  - Untitled".
    const std::vector<CVLMetaData> two{record("/M/A/", "01.mp3", "Abba", "Waterloo", "167"),
                                       record("/M/B/", "02.mp3", "", "Untitled")};
    // The header comes first and entries are joined by LF, with no LF after the last path.
    EXPECT_EQ(
        writeM3UPlaylist(two, kPlaylistInA, PlaylistFormat::extended, PlaylistPathFormat::relative),
        "#EXTM3U\n#EXTINF:167, Abba - Waterloo\n01.mp3\n#EXTINF:,  - Untitled\n../B/02.mp3");
    EXPECT_EQ(
        writeM3UPlaylist(two, kPlaylistInA, PlaylistFormat::extended, PlaylistPathFormat::absolute),
        "#EXTM3U\n#EXTINF:167, Abba - Waterloo\n/M/A/01.mp3\n#EXTINF:,  - Untitled\n"
        "/M/B/02.mp3");
}

TEST(PlaylistWriter, RecordsWithoutAPathAreLeftOut) {
    const std::vector<CVLMetaData> metas{record({}, {}), record("/M/A/", "01.mp3"), record({}, {}),
                                         record("/M/A/", "02.mp3")};
    // "#EXTM3U" stands once, before the first file that is written.
    EXPECT_EQ(writeM3UPlaylist(metas, kPlaylistInA, PlaylistFormat::extended,
                               PlaylistPathFormat::relative),
              "#EXTM3U\n#EXTINF:,  - \n01.mp3\n#EXTINF:,  - \n02.mp3");
    // When no record has a path, nothing at all is written, not even the header.
    const std::vector<CVLMetaData> none{record({}, {}), record({}, {})};
    EXPECT_EQ(writeM3UPlaylist(none, kPlaylistInA, PlaylistFormat::extended,
                               PlaylistPathFormat::absolute),
              QString());
}

// Each case writes one file plainly against the playlist in /M/A/. "/m/a/" shares only "/" with
// "/M/A/", so it needs two "../" steps. A relative line that would begin with # (which M3U reads
// as a directive) or with { gets a leading "./". A # later in the name, as in a#1.mp3, needs no
// prefix.
TEST(PlaylistWriter, RelativePaths) {
    const struct {
        const char* folder;
        const char* name;
        const char* line;
    } cases[] = {
        {"/M/A/", "01.mp3", "01.mp3"},
        {"/M/A/CD1/", "01.mp3", "CD1/01.mp3"},
        {"/M/B/", "02.mp3", "../B/02.mp3"},
        {"/Other/Deep/", "x.mp3", "../../Other/Deep/x.mp3"},
        {"/m/a/", "y.mp3", "../../m/a/y.mp3"},  // case matters
        {"/M/A/", "#1 Hit.mp3", "./#1 Hit.mp3"},
        {"/M/A/", "{x}.mp3", "./{x}.mp3"},
        {"/M/A/#Sub/", "a.mp3", "./#Sub/a.mp3"},
        {"/M/A/", "a#1.mp3", "a#1.mp3"},
    };
    // Folder and name are streamed with a failure so the broken case can be told apart.
    for (const auto& c : cases) {
        const std::vector<CVLMetaData> metas{record(c.folder, c.name)};
        EXPECT_EQ(writeM3UPlaylist(metas, kPlaylistInA, PlaylistFormat::plain,
                                   PlaylistPathFormat::relative),
                  QString::fromUtf8(c.line))
            << c.folder << c.name;
    }
}

TEST(PlaylistWriter, LineBreaksNeverReachTheReader) {
    // Line breaks in tag values become blanks in the "#EXTINF:" line.
    const std::vector<CVLMetaData> metas{
        record("/M/A/", "01.mp3", "A\nB\r\nC", "T\u2028U\u0085V\u000BW\u000CX\u2029Y\rZ", "5")};
    // Every break character is replaced one for one, so "\r\n" gives two blanks ("A B  C").
    // U+2028, U+0085, VT, FF, U+2029 and a lone CR count as breaks as well.
    EXPECT_EQ(writeM3UPlaylist(metas, kPlaylistInA, PlaylistFormat::extended,
                               PlaylistPathFormat::relative),
              "#EXTM3U\n#EXTINF:5, A B  C - T U V W X Y Z\n01.mp3");

    // A file whose path holds a line break cannot be listed: it is left out.
    const std::vector<CVLMetaData> broken{record("/M/A/", "bad\nname.mp3"),
                                          record("/M/A\u2028x/", "b.mp3"),
                                          record("/M/A/", "good.mp3")};
    // The records with a break in the file name and in the folder are skipped, and the plain form
    // has no header, so only the good path remains.
    EXPECT_EQ(
        writeM3UPlaylist(broken, kPlaylistInA, PlaylistFormat::plain, PlaylistPathFormat::absolute),
        "/M/A/good.mp3");
}

// The names begin with #, { or a blank, one tag holds a line break, and one file is listed twice.
// Each must come back as the same local-file URL in its place, with the repeat kept.
TEST(PlaylistWriter, WhatIsWrittenReadsBackInOrder) {
    const std::vector<CVLMetaData> metas{
        record("/M/A/", "#1 Hit.mp3", "X\nY", "Z"),
        record("/M/B/", "{x}.mp3"),
        record("/M/A/CD2/", "b.mp3"),
        record("/Other/", " lead.mp3"),
        record("/M/A/", "#1 Hit.mp3"),
    };
    const QList<QUrl> expected{
        QUrl::fromLocalFile("/M/A/#1 Hit.mp3"), QUrl::fromLocalFile("/M/B/{x}.mp3"),
        QUrl::fromLocalFile("/M/A/CD2/b.mp3"),  QUrl::fromLocalFile("/Other/ lead.mp3"),
        QUrl::fromLocalFile("/M/A/#1 Hit.mp3"),
    };
    // Runs over all four combinations of format and path style; format, path style and the written
    // text are streamed on failure.
    for (const PlaylistFormat format : {PlaylistFormat::plain, PlaylistFormat::extended}) {
        for (const PlaylistPathFormat paths :
             {PlaylistPathFormat::relative, PlaylistPathFormat::absolute}) {
            const QString text = writeM3UPlaylist(metas, kPlaylistInA, format, paths);
            EXPECT_EQ(playlistURLs(text, kPlaylistInA), expected)
                << int(format) << int(paths) << qPrintable(text);
        }
    }
}

// Only 0 and 1 map to the two formats; any other raw value, such as 2 or -1, gives no value.
TEST(PlaylistWriter, RawValuesAndStoredChoices) {
    EXPECT_EQ(playlistFormatFromRawValue(0), PlaylistFormat::plain);
    EXPECT_EQ(playlistFormatFromRawValue(1), PlaylistFormat::extended);
    EXPECT_EQ(playlistFormatFromRawValue(2), std::nullopt);
    EXPECT_EQ(playlistPathFormatFromRawValue(1), PlaylistPathFormat::absolute);
    EXPECT_EQ(playlistPathFormatFromRawValue(-1), std::nullopt);

    QTemporaryDir folder;
    Preferences preferences(folder.filePath("settings.ini"));
    // A fresh settings file loads as the default-constructed configuration.
    EXPECT_EQ(loadPlaylistConfiguration(preferences), PlaylistAccessoryConfiguration{});
    // Only 1 selects extended and absolute.
    preferences.setValue("PlaylistFormat", 2);
    preferences.setValue("PlaylistPathFormat", 1);
    // The stored 2 is no valid format, so the format falls back to plain, while the valid path
    // value 1 still gives absolute: each key is read on its own.
    EXPECT_EQ(
        loadPlaylistConfiguration(preferences),
        (PlaylistAccessoryConfiguration{PlaylistFormat::plain, PlaylistPathFormat::absolute}));
    // Storing writes the raw values back: extended as 1 and relative as 0.
    storePlaylistConfiguration(preferences,
                               {PlaylistFormat::extended, PlaylistPathFormat::relative});
    EXPECT_EQ(preferences.integerForKey("PlaylistFormat"), 1);
    EXPECT_EQ(preferences.integerForKey("PlaylistPathFormat"), 0);
}

}  // namespace
