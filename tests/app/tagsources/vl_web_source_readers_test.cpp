// The readers of the Discogs and MusicBrainz responses, on documents shaped like the services'.
#include <gtest/gtest.h>

#include "tagsources/vl_web_source_discogs.h"
#include "tagsources/vl_web_source_musicbrainz.h"

namespace {

// Parses a UTF-8 literal; each test builds its response documents through it.
VLJSONValue json(const char* text) {
    return VLJSONValue::parse(QString::fromUtf8(text));
}

// Fixed endpoints, key and secret make every built URL comparable with literal text; the cover
// size defaults to thumbnail1200.
VLWebSourceConfiguration configuration(
    MusicBrainzCoverSizeType size = MusicBrainzCoverSizeType::thumbnail1200) {
    VLWebSourceConfiguration c;
    c.discogsEndpoint = QStringLiteral("https://d.test");
    c.discogsConsumerKey = QStringLiteral("K");
    c.discogsConsumerSecret = QStringLiteral("S");
    c.musicBrainzEndpoint = QStringLiteral("https://mb.test");
    c.coverArtArchiveEndpoint = QStringLiteral("https://caa.test");
    c.coverSize = size;
    return c;
}

// Every result gives a row, even "{}", so rows stay aligned with results. The id builds "_url"
// from the endpoint with key and secret in the query, and "A - B - C" gives Artist "A" and Album
// "B", the text after a second " - " left out. List fields keep their first entry, an empty thumb
// still yields an empty "_coverurl", and a title without " - " becomes the artist alone. A
// response without "results" gives no rows.
TEST(DiscogsSearch, RowsFromResults) {
    const VLWebSourceDiscogs source(configuration());
    const auto rows = source.parseSearchResults(json(R"j({"results": [
        {"id": 42, "title": "A - B - C", "year": "1999", "format": ["CD", "Album"],
         "label": ["L1", "L2"], "country": "UK", "catno": "X1", "thumb": ""},
        {"title": "Solo", "year": 1999},
        {}
    ]})j"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value("_url"), "https://d.test/releases/42?key=K&secret=S");
    EXPECT_EQ(rows[0].value("Artist"), "A");
    EXPECT_EQ(rows[0].value("Album"), "B");
    EXPECT_EQ(rows[0].value("Format"), "CD");
    EXPECT_EQ(rows[0].value("Publisher"), "L1");
    EXPECT_EQ(rows[0].value("Catalog Number"), "X1");
    EXPECT_TRUE(rows[0].contains("_coverurl"));
    EXPECT_EQ(rows[0].value("_coverurl"), "");
    EXPECT_FALSE(rows[1].contains("_url"));
    EXPECT_EQ(rows[1].value("Artist"), "Solo");
    EXPECT_FALSE(rows[1].contains("Album"));
    EXPECT_FALSE(rows[1].contains("Year"));  // a number is not text
    EXPECT_TRUE(rows[2].isEmpty());
    EXPECT_TRUE(source.parseSearchResults(json(R"j({"message": "error"})j")).isEmpty());
}

// Five tracklist entries give four records, the heading skipped. Catalog "none" is dropped, the
// primary image wins over an earlier secondary one, formats add their descriptions in brackets,
// and empty styles or year 0 add nothing. Only the last "(n)" leaves a name ("Beta (3) (12)" gives
// "Beta (3)"). Role "REMIX" counts as remix but "Remix [Featuring]" does not; "Written-By" in any
// case makes a composer. Position "2-05" gives disc "2" and track "05", "1-2-3" disc "1" and track
// "2", an empty position an empty track.
TEST(DiscogsRelease, AlbumFieldsAndTracks) {
    const VLWebSourceDiscogs source(configuration());
    const auto records = source.parseRelease(json(R"j({
        "id": 7, "title": "Album", "year": 0, "country": "DE", "uri": "https://x/7",
        "images": [{"type": "secondary", "resource_url": "s.jpg"},
                   {"type": "primary", "resource_url": "p.jpg"}],
        "labels": [{"catno": "none", "name": "Label"}],
        "formats": [{"name": "Vinyl", "descriptions": ["LP", "Album"]}, {"name": "CD"}],
        "genres": ["Rock", "Pop"], "styles": [],
        "artists": [{"name": "Alpha (2)", "join": "&"}, {"name": "Beta (3) (12)"}],
        "extraartists": [{"name": "Mixer", "role": "REMIX"},
                         {"name": "Feat", "role": "Remix [Featuring]"},
                         {"name": "W1", "role": "Written-By"}, {"name": "W2", "role": "written-by"}],
        "tracklist": [
            {"type_": "heading", "title": "Side A"},
            {"type_": "track", "position": "2-05", "title": "One", "duration": "3:00"},
            {"type_": "track", "title": "NoPos", "artists": [{"name": "X"}, {"name": "Y"}]},
            {"type_": "track", "position": "", "title": "EmptyPos",
             "extraartists": [{"name": "Own", "role": "Composed-By"}]},
            {"type_": "track", "position": "1-2-3"}
        ]})j"));
    ASSERT_EQ(records.size(), 4);
    const auto& first = records[0];
    EXPECT_EQ(first.value("DISCOGS_RELEASE_ID"), "7");
    EXPECT_EQ(first.value("_coverurl"), "p.jpg");
    EXPECT_FALSE(first.contains("CATALOGNUMBER"));
    EXPECT_EQ(first.value("PUBLISHER"), "Label");
    EXPECT_EQ(first.value("MEDIATYPE"), "Vinyl (LP Album), CD");
    EXPECT_EQ(first.value("GENRE"), "Rock, Pop");
    EXPECT_FALSE(first.contains("STYLE"));
    EXPECT_FALSE(first.contains("YEAR"));
    EXPECT_EQ(first.value("ALBUMARTIST"), "Alpha & Beta (3)");
    EXPECT_EQ(first.value("ARTIST"), "Alpha & Beta (3)");
    EXPECT_EQ(first.value("MIXARTIST"), "Mixer");
    EXPECT_EQ(first.value("COMPOSER"), "W1, W2");
    EXPECT_EQ(first.value("DISCNUMBER"), "2");
    EXPECT_EQ(first.value("TRACK"), "05");
    EXPECT_EQ(first.value("_length"), "3:00");
    EXPECT_FALSE(records[1].contains("TRACK"));
    EXPECT_EQ(records[1].value("ARTIST"), "XY");
    EXPECT_EQ(records[2].value("TRACK"), "");
    EXPECT_EQ(records[2].value("COMPOSER"), "Own");
    EXPECT_EQ(records[3].value("DISCNUMBER"), "1");
    EXPECT_EQ(records[3].value("TRACK"), "2");
}

// Each sub-track starts from the index's own record: no title, number or length of the one
// before it is written into the next.
TEST(DiscogsRelease, IndexSubTracksStartFresh) {
    const VLWebSourceDiscogs source(configuration());
    const auto records = source.parseRelease(json(R"j({"labels": [{"catno": "None"}],
        "artists": [{"name": "Rel"}],
        "tracklist": [{"type_": "index", "title": "Suite", "artists": [{"name": "Idx"}],
            "sub_tracks": [
                {"type_": "track", "position": "1", "title": "I", "duration": "1:00"},
                {"type_": "track", "title": "II"},
                {"type_": "heading", "title": "skip"}]}]})j"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].value("TITLE"), "Suite (I)");
    EXPECT_EQ(records[0].value("ARTIST"), "Idx");
    EXPECT_EQ(records[0].value("CATALOGNUMBER"), "None");
    EXPECT_EQ(records[1].value("TITLE"), "Suite (II)");
    EXPECT_FALSE(records[1].contains("_length"));
    EXPECT_FALSE(records[1].contains("TRACK"));
    EXPECT_TRUE(source.parseRelease(json(R"j({"title": "x"})j")).isEmpty());
}

// Roles match regardless of case; an entry's own join is written with a space on each side ("A ,
// B") and entries without one are joined by ", ". No matching role gives no value, and
// composerCredit also accepts "Composed By" spelled with a space.
TEST(DiscogsCredits, JoinsAndRoles) {
    const VLJSONValue credits = json(R"j([
        {"name": "A", "role": "Remix", "join": ","}, {"name": "B", "role": "remix"},
        {"name": "C", "role": "remix"}])j");
    EXPECT_EQ(VLWebSourceDiscogs::creditedArtists(credits, QStringLiteral("Remix")), "A , B, C");
    EXPECT_FALSE(VLWebSourceDiscogs::creditedArtists(credits, QStringLiteral("Producer")));
    EXPECT_EQ(VLWebSourceDiscogs::composerCredit(json(R"j([{"name": "Z", "role": "Composed By"}])j")),
              "Z");
}

// Missing, null, object and empty "releases" all give no rows. The id is percent-encoded in
// "_url", so "-" becomes "%2D", while the cover URL keeps the raw id and is "front-250" though the
// configuration asks for 1200. Artists are joined by ", " ignoring joinphrase; formats drop the
// repeated "CD" but keep an empty piece for the medium without format, while publishers repeat "L"
// and a missing catalog number leaves an empty piece. A numeric id or text score is skipped, and a
// non-object entry gives an empty row.
TEST(MusicBrainzSearch, RowsFromReleases) {
    const VLWebSourceMusicBrainz source(configuration());
    for (const char* empty : {R"j({})j", R"j({"releases": null})j", R"j({"releases": {}})j",
                              R"j({"releases": []})j"})
        EXPECT_TRUE(source.parseSearchResults(json(empty)).isEmpty()) << empty;
    const auto rows = source.parseSearchResults(json(R"j({"releases": [
        {"id": "ab-cd", "score": 100, "release-group": {"primary-type": "Album"},
         "artist-credit": [{"name": "A", "joinphrase": " feat. "}, {"name": "B"}],
         "title": "T", "track-count": 12, "date": "1999-04-01", "country": "GB",
         "media": [{"format": "CD"}, {"format": "CD"}, {"format": "DVD"}, {}],
         "label-info": [{"label": {"name": "L"}, "catalog-number": "1"},
                        {"label": {"name": "L"}}]},
        {"id": 5, "score": "100", "label-info": [], "artist-credit": [], "media": []},
        7
    ]})j"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value("_url"),
              "https://mb.test/ws/2/release/ab%2Dcd?fmt=json&inc=artists+artist-credits+isrcs+"
              "labels+recordings+release-groups");
    EXPECT_EQ(rows[0].value("_coverurl"), "https://caa.test/release/ab-cd/front-250");
    EXPECT_EQ(rows[0].value("Score"), "100");
    EXPECT_EQ(rows[0].value("Type"), "Album");
    EXPECT_EQ(rows[0].value("Artist"), "A, B");
    EXPECT_EQ(rows[0].value("Tracks"), "12");
    EXPECT_EQ(rows[0].value("Year"), "1999-04-01");
    EXPECT_EQ(rows[0].value("Format"), "CD, DVD, ");
    EXPECT_EQ(rows[0].value("Publisher"), "L, L");
    EXPECT_EQ(rows[0].value("Catalog Number"), "1, ");
    EXPECT_FALSE(rows[1].contains("_url"));
    EXPECT_FALSE(rows[1].contains("Score"));
    EXPECT_EQ(rows[1].value("Publisher"), "");
    EXPECT_TRUE(rows[1].contains("Artist"));
    EXPECT_TRUE(rows[2].isEmpty());
}

// Every track entry counts, even "{}" and the number 5, so the first medium gives three records
// and four come back in all. DISCNUMBER counts the medium with null tracks ("3/3"), and TRACK
// carries the medium's track count, except "1" alone on the one-track last medium. Lengths are
// divided by 1000 and cut, 215999 to "215" and 999 to "0". An empty title is kept as ALBUM, an
// empty asin and null barcode are not; duplicate ISRCs are dropped; credit ids join by a space,
// sort names by "; ". A track's own credit replaces ARTIST, not ALBUMARTIST.
TEST(MusicBrainzRelease, TracksOfEveryMedium) {
    const VLWebSourceMusicBrainz source(configuration());
    const auto records = source.parseRelease(json(R"j({"id": "r1", "title": "",
        "cover-art-archive": {"artwork": true}, "asin": "", "barcode": null,
        "artist-credit": [{"name": "A", "joinphrase": " & ", "artist": {"id": "1", "sort-name": "A, X"}},
                          {"name": "B", "joinphrase": "", "artist": {"id": "2", "sort-name": "B, Y"}}],
        "label-info": [{"catalog-number": "C1", "label": {"name": "L1"}}, {"catalog-number": "C2"}],
        "release-events": [], "date": "2001",
        "media": [
            {"title": "Disc one", "tracks": [
                {"id": "t1", "title": "One", "length": 215999,
                 "recording": {"id": "rec", "isrcs": ["X", "Y", "X"]}},
                {}, 5]},
            {"tracks": null},
            {"tracks": [{"length": 999, "artist-credit": [{"name": "Solo"}]}]}]})j"));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].value("ALBUM"), "");
    EXPECT_EQ(records[0].value("ALBUMARTIST"), "A & B");
    EXPECT_EQ(records[0].value("MUSICBRAINZ_ALBUMARTISTID"), "1 2");
    EXPECT_EQ(records[0].value("ALBUMARTISTSORT"), "A, X; B, Y");
    EXPECT_FALSE(records[0].contains("ASIN"));
    EXPECT_FALSE(records[0].contains("BARCODE"));
    EXPECT_FALSE(records[0].contains("YEAR"));
    EXPECT_EQ(records[0].value("CATALOGNUMBER"), "C1");
    EXPECT_EQ(records[0].value("_coverurl"), "https://caa.test/release/r1/front-1200");
    EXPECT_EQ(records[0].value("DISCNUMBER"), "1/3");
    EXPECT_EQ(records[0].value("TRACK"), "1/3");
    EXPECT_EQ(records[0].value("SETSUBTITLE"), "Disc one");
    EXPECT_EQ(records[0].value("ISRC"), "X, Y");
    EXPECT_EQ(records[0].value("_length"), "215");
    EXPECT_EQ(records[1].value("TRACK"), "2/3");
    EXPECT_FALSE(records[1].contains("TITLE"));
    EXPECT_EQ(records[3].value("DISCNUMBER"), "3/3");
    EXPECT_EQ(records[3].value("TRACK"), "1");
    EXPECT_EQ(records[3].value("_length"), "0");
    EXPECT_EQ(records[3].value("ARTIST"), "Solo");
    EXPECT_EQ(records[3].value("ALBUMARTIST"), "A & B");
    // A release without media gives no records.
    EXPECT_TRUE(source.parseRelease(json(R"j({"id": "x", "title": "T"})j")).isEmpty());
}

TEST(MusicBrainzRelease, CoverSizeAndArtworkFlag) {
    // Each cover size maps to its path suffix, the original size having none.
    const struct {
        MusicBrainzCoverSizeType size;
        const char* suffix;
    } sizes[] = {{MusicBrainzCoverSizeType::original, "/front"},
                 {MusicBrainzCoverSizeType::thumbnail250, "/front-250"},
                 {MusicBrainzCoverSizeType::thumbnail500, "/front-500"},
                 {MusicBrainzCoverSizeType::thumbnail1200, "/front-1200"}};
    for (const auto& [size, suffix] : sizes) {
        const VLWebSourceMusicBrainz source(configuration(size));
        const auto records = source.parseRelease(
            json(R"j({"id": "r", "cover-art-archive": {"artwork": true}, "media": [{"tracks": [{}]}]})j"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].value("_coverurl"), QStringLiteral("https://caa.test/release/r") + suffix);
    }
    const VLWebSourceMusicBrainz source(configuration());
    // Only a JSON true "artwork" gives a cover URL; false, the number 1 and null all leave it out.
    for (const char* artwork : {"false", "1", "null"}) {
        const auto records = source.parseRelease(json(
            (QStringLiteral(R"j({"id": "r", "cover-art-archive": {"artwork": %1}, "media": [{"tracks": [{}]}]})j")
                 .arg(QString::fromLatin1(artwork)))
                .toUtf8()
                .constData()));
        ASSERT_EQ(records.size(), 1);
        EXPECT_FALSE(records[0].contains("_coverurl")) << artwork;
    }
}

}  // namespace
