/*
 * Reads the Discogs web API's JSON into tag-source rows and records. URLs are built from
 * configuration_ (endpoint, consumer key and secret): the search address always carries the
 * credentials, and the release address carries them only when either one is set.
 * parseSearchResults makes one row per search result, keyed by the same translated column names
 * that indexFormat lists. parseRelease builds the album's fields once and copies them into one
 * record per track and per sub-track of an index entry, where track-level artists and credits
 * replace the album's. The variants below supply their own name or search inputs, and the
 * release-ID one also reads a bracketed ID.
 */
#include "tagsources/vl_web_source_discogs.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

using namespace vljsonread;

namespace {

// Uses the "tag sources field" context, apart from the "web source key" context of the column
// names.
QString fieldLabel(const char* text) {
    return QCoreApplication::translate("VLWebSource", text, "tag sources field");
}

// The column keys, translated once per process.
struct DiscogsKeys {
    QString artist, album, year, format, publisher, catalogNumber, country;
};

const DiscogsKeys& keys() {
    // C++ initialises this static once, even with concurrent first calls, so the language in force
    // at that call fixes the names; indexFormat and parseSearchResults both read them, which keeps
    // row keys and columns equal.
    static const DiscogsKeys keys = [] {
        auto key = [](const char* text) {
            return QCoreApplication::translate("VLWebSource", text, "web source key");
        };
        return DiscogsKeys{key("Artist"),    key("Album"),          key("Year"),
                           key("Format"),    key("Publisher"),      key("Catalog Number"),
                           key("Country")};
    }();
    return keys;
}

void setIfText(VLTagSourceRecord& record, const QString& key, const VLJSONValue& value) {
    // When textIfText gives nothing, the key is left unset rather than written empty.
    if (const auto text = textIfText(value))
        record.insert(key, *text);
}

// "position": "TRACK", or "DISCNUMBER" and "TRACK" when it holds a "-".
void setPosition(VLTagSourceRecord& record, const VLJSONValue& track) {
    const auto position = textIfText(track.member(QStringLiteral("position")));
    if (!position)
        return;
    // Only the first two pieces count: "2-5" gives disc 2 and track 5, "1-2-3" gives disc 1 and
    // track 2, and "A1" stays TRACK "A1".
    const QStringList pieces = position->split(QLatin1Char('-'));
    if (pieces.size() == 1) {
        record.insert(QStringLiteral("TRACK"), pieces[0]);
    } else {
        record.insert(QStringLiteral("DISCNUMBER"), pieces[0]);
        record.insert(QStringLiteral("TRACK"), pieces[1]);
    }
}

// A track's or index's own remix and composer credits replace the album's.
void setExtraArtists(VLTagSourceRecord& record, const VLJSONValue& extraArtists) {
    // An empty or absent list keeps the album's credits; a list lacking one of the roles keeps the
    // album's value for that role only.
    if (asListOrEmpty(extraArtists).empty())
        return;
    if (const auto mix = VLWebSourceDiscogs::creditedArtists(extraArtists, QStringLiteral("remix")))
        record.insert(QStringLiteral("MIXARTIST"), *mix);
    if (const auto composer = VLWebSourceDiscogs::composerCredit(extraArtists))
        record.insert(QStringLiteral("COMPOSER"), *composer);
}

QString creditName(const VLJSONValue& credit) {
    // Removes a trailing bracketed number and the blanks before it: "Nirvana (2)" becomes
    // "Nirvana", while a number elsewhere stays.
    static const QRegularExpression namesakeNumber(QStringLiteral("\\s*\\(\\d+\\)$"));
    QString name = textIfText(credit.member(QStringLiteral("name"))).value_or(QString());
    return name.remove(namesakeNumber);
}

QString creditText(const VLJSONValue& credit) {
    QString text = creditName(credit);
    const auto join = textIfText(credit.member(QStringLiteral("join")));
    // The join phrase is padded on both sides, so the next name follows directly: "A" with "&" and
    // then "B" gives "A & B".
    if (join && !join->isEmpty())
        text += QLatin1Char(' ') + *join + QLatin1Char(' ');
    return text;
}

bool hasJoinPhrase(const VLJSONValue& credit) {
    // creditedArtists uses this to leave out the comma after a credit that already ends in a join
    // phrase.
    const auto join = textIfText(credit.member(QStringLiteral("join")));
    return join && !join->isEmpty();
}

// "name" and its "descriptions" in brackets: "Vinyl (LP Album)".
QString formatText(const VLJSONValue& format) {
    QString text = asText(format.member(QStringLiteral("name")));
    QStringList descriptions;
    for (const VLJSONValue& description :
         asListOrEmpty(format.member(QStringLiteral("descriptions"))))
        descriptions.append(asText(description));
    // Descriptions are joined by blanks; without any, only the name remains.
    if (!descriptions.isEmpty())
        text += QStringLiteral(" (") + descriptions.join(QLatin1Char(' ')) + QLatin1Char(')');
    return text;
}

QString joinedTexts(const std::vector<VLJSONValue>& values) {
    QStringList texts;
    for (const VLJSONValue& value : values)
        texts.append(asText(value));
    return texts.join(QStringLiteral(", "));
}

// The "resource_url" of the first image of that type.
std::optional<QString> imageOfType(const std::vector<VLJSONValue>& images, const QString& type) {
    // Stops at the first image of the type even when its "resource_url" is not text; later images
    // of that type are not tried.
    for (const VLJSONValue& image : images) {
        if (asText(image.member(QStringLiteral("type"))) == type)
            return textIfText(image.member(QStringLiteral("resource_url")));
    }
    return std::nullopt;
}

VLTagSourceRecord albumFields(const VLJSONValue& release) {
    VLTagSourceRecord album;
    if (const auto id = asInteger(release.member(QStringLiteral("id"))))
        album.insert(QStringLiteral("DISCOGS_RELEASE_ID"), QString::number(*id));
    if (const auto images = asList(release.member(QStringLiteral("images")))) {
        // The primary image first, else a secondary one; with neither, no "_coverurl" is set.
        auto cover = imageOfType(*images, QStringLiteral("primary"));
        if (!cover)
            cover = imageOfType(*images, QStringLiteral("secondary"));
        if (cover)
            album.insert(QStringLiteral("_coverurl"), *cover);
    }
    setIfText(album, QStringLiteral("ALBUM"), release.member(QStringLiteral("title")));
    const auto labels = asList(release.member(QStringLiteral("labels")));
    // Only the first label counts; a catalogue number of exactly "none" is left out.
    if (labels && !labels->empty()) {
        const VLJSONValue& label = labels->front();
        const auto catalogNumber = textIfText(label.member(QStringLiteral("catno")));
        if (catalogNumber && *catalogNumber != QLatin1String("none"))
            album.insert(QStringLiteral("CATALOGNUMBER"), *catalogNumber);
        setIfText(album, QStringLiteral("PUBLISHER"), label.member(QStringLiteral("name")));
    }
    // Present formats are always written, joined by ", ", so an empty list gives an empty
    // MEDIATYPE.
    if (const auto formats = asList(release.member(QStringLiteral("formats")))) {
        QStringList texts;
        for (const VLJSONValue& format : *formats)
            texts.append(formatText(format));
        album.insert(QStringLiteral("MEDIATYPE"), texts.join(QStringLiteral(", ")));
    }
    const auto genres = asList(release.member(QStringLiteral("genres")));
    if (genres && !genres->empty())
        album.insert(QStringLiteral("GENRE"), joinedTexts(*genres));
    const auto styles = asList(release.member(QStringLiteral("styles")));
    if (styles && !styles->empty())
        album.insert(QStringLiteral("STYLE"), joinedTexts(*styles));
    setIfText(album, QStringLiteral("COUNTRY"), release.member(QStringLiteral("country")));
    const auto year = asInteger(release.member(QStringLiteral("year")));
    // A year below 1 is left out.
    if (year && *year >= 1)
        album.insert(QStringLiteral("YEAR"), QString::number(*year));
    setIfText(album, QStringLiteral("WWW"), release.member(QStringLiteral("uri")));
    const VLJSONValue artists = release.member(QStringLiteral("artists"));
    // The album artist is the release's credits joined by their own join phrases.
    if (!asListOrEmpty(artists).empty())
        album.insert(QStringLiteral("ALBUMARTIST"), VLWebSourceDiscogs::creditsText(artists));
    const VLJSONValue extraArtists = release.member(QStringLiteral("extraartists"));
    // The same roles as setExtraArtists, here for the whole release.
    if (!asListOrEmpty(extraArtists).empty()) {
        if (const auto mix =
                VLWebSourceDiscogs::creditedArtists(extraArtists, QStringLiteral("remix")))
            album.insert(QStringLiteral("MIXARTIST"), *mix);
        if (const auto composer = VLWebSourceDiscogs::composerCredit(extraArtists))
            album.insert(QStringLiteral("COMPOSER"), *composer);
    }
    return album;
}

QString artistsOr(const VLJSONValue& entry, const QString& fallback) {
    const VLJSONValue artists = entry.member(QStringLiteral("artists"));
    // An empty or absent "artists" list falls back, so a track without artists takes the
    // release's.
    return asListOrEmpty(artists).empty() ? fallback : VLWebSourceDiscogs::creditsText(artists);
}

VLTagSourceRecord trackRecord(const VLTagSourceRecord& album, const VLJSONValue& track,
                              const QString& releaseArtist) {
    // Starts from the album fields and lets track values override them; ARTIST is always written,
    // empty when neither the track nor the release has artists.
    VLTagSourceRecord record = album;
    setPosition(record, track);
    record.insert(QStringLiteral("ARTIST"), artistsOr(track, releaseArtist));
    setExtraArtists(record, track.member(QStringLiteral("extraartists")));
    setIfText(record, QStringLiteral("TITLE"), track.member(QStringLiteral("title")));
    // The duration is kept as the text the API gives, not converted.
    setIfText(record, QStringLiteral("_length"), track.member(QStringLiteral("duration")));
    return record;
}

// The sub-tracks of an "index" entry. Each starts from a fresh copy of the index's record, so
// that no sub-track carries a title, number or length of the one before it.
void appendIndexRecords(QList<VLTagSourceRecord>& records, const VLTagSourceRecord& album,
                        const VLJSONValue& index, const QString& releaseArtist) {
    // Without an index title, sub-track titles are used unwrapped.
    const QString indexTitle = textIfText(index.member(QStringLiteral("title"))).value_or(QString());
    const QString indexArtist = artistsOr(index, QString());
    VLTagSourceRecord indexRecord = album;
    setExtraArtists(indexRecord, index.member(QStringLiteral("extraartists")));
    for (const VLJSONValue& subTrack : asListOrEmpty(index.member(QStringLiteral("sub_tracks")))) {
        // Only sub-tracks typed "track" make records.
        if (asText(subTrack.member(QStringLiteral("type_"))) != QLatin1String("track"))
            continue;
        VLTagSourceRecord record = indexRecord;
        setPosition(record, subTrack);
        // The artist falls back from the sub-track to the index, then to the release.
        record.insert(QStringLiteral("ARTIST"),
                      artistsOr(subTrack, indexArtist.isEmpty() ? releaseArtist : indexArtist));
        if (const auto title = textIfText(subTrack.member(QStringLiteral("title")))) {
            // "Suite" with sub-track "Part 1" gives "Suite (Part 1)".
            record.insert(QStringLiteral("TITLE"),
                          indexTitle.isEmpty()
                              ? *title
                              : indexTitle + QStringLiteral(" (") + *title + QLatin1Char(')'));
        }
        setIfText(record, QStringLiteral("_length"), subTrack.member(QStringLiteral("duration")));
        records.append(record);
    }
}

}  // namespace

QString VLWebSourceDiscogs::name() const {
    return QStringLiteral("Discogs");
}

QString VLWebSourceDiscogs::credentialsQuery() const {
    // Percent-encoded as they are, without the search values' normalisation: neither can add a
    // parameter of its own, and every "%" becomes "%25", so no "%s" is left for the filling of
    // the search text to replace.
    auto encoded = [](const QString& text) {
        // E.g. a key "a&b" becomes "a%26b" and "50%" becomes "50%25".
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    };
    return QStringLiteral("key=") + encoded(configuration_.discogsConsumerKey) +
           QStringLiteral("&secret=") + encoded(configuration_.discogsConsumerSecret);
}

QString VLWebSourceDiscogs::indexUrl() const {
    // The credentials are appended even when both are empty.
    return configuration_.discogsEndpoint +
           QStringLiteral("/database/search?type=release&per_page=100&") + credentialsQuery();
}

QString VLWebSourceDiscogs::albumUrl() const {
    // "%s" is the placeholder that parseSearchResults fills with the release id.
    const QString release = configuration_.discogsEndpoint + QStringLiteral("/releases/%s");
    // Releases are public: without a key the request is the plain one Discogs documents, rather
    // than one with empty credentials.
    if (configuration_.discogsConsumerKey.isEmpty() &&
        configuration_.discogsConsumerSecret.isEmpty())
        return release;
    return release + u'?' + credentialsQuery();
}

QStringList VLWebSourceDiscogs::indexFormat() const {
    const DiscogsKeys& k = keys();
    // "_coverurl" leads, followed by the seven translated columns in this order.
    return {QStringLiteral("_coverurl"), k.artist,    k.album,         k.year,
            k.format,                    k.publisher, k.catalogNumber, k.country};
}

std::vector<VLWebSourceSearchField> VLWebSourceDiscogs::searchFields() const {
    // A single free-text input, sent as the "query" parameter.
    return {{fieldLabel("Query"), QStringLiteral("$if2(%albumartist%,%artist%)[ %album%]"),
             QStringLiteral("&query=%s"), {}}};
}

QList<VLTagSourceRecord> VLWebSourceDiscogs::parseSearchResults(const VLJSONValue& document) const {
    const DiscogsKeys& k = keys();
    QList<VLTagSourceRecord> rows;
    for (const VLJSONValue& result : asListOrEmpty(document.member(QStringLiteral("results")))) {
        VLTagSourceRecord row;
        if (const auto id = asInteger(result.member(QStringLiteral("id")))) {
            // The id passes through encodeSearchValue with this source's encoding and word
            // separator before it fills the "%s" of albumUrl.
            const QString encoded = encodeSearchValue(QString::number(*id), encoding(),
                                                      wordSeparator());
            row.insert(QStringLiteral("_url"), fillPlaceholder(albumUrl(), encoded));
        }
        if (const auto title = textIfText(result.member(QStringLiteral("title")))) {
            // Titles are read as "Artist - Album": "A - B" and "A - B - C" both give A and B, and
            // a title without " - " sets only the artist.
            const QStringList pieces = title->split(QStringLiteral(" - "));
            row.insert(k.artist, pieces[0]);
            if (pieces.size() >= 2)
                row.insert(k.album, pieces[1]);
        }
        setIfText(row, k.year, result.member(QStringLiteral("year")));
        // Only the first format and the first label are shown.
        const auto formats = asList(result.member(QStringLiteral("format")));
        if (formats && !formats->empty())
            row.insert(k.format, asText(formats->front()));
        const auto labels = asList(result.member(QStringLiteral("label")));
        if (labels && !labels->empty())
            row.insert(k.publisher, asText(labels->front()));
        setIfText(row, k.country, result.member(QStringLiteral("country")));
        setIfText(row, k.catalogNumber, result.member(QStringLiteral("catno")));
        // The result's thumbnail serves as the row's cover.
        setIfText(row, QStringLiteral("_coverurl"), result.member(QStringLiteral("thumb")));
        rows.append(row);
    }
    return rows;
}

QList<VLTagSourceRecord> VLWebSourceDiscogs::parseRelease(const VLJSONValue& document) const {
    // No tracklist, or an empty one, gives no records and skips building the album fields.
    const auto tracklist = asList(document.member(QStringLiteral("tracklist")));
    if (!tracklist || tracklist->empty())
        return {};
    const VLTagSourceRecord album = albumFields(document);
    // The fallback artist for tracks and sub-tracks without their own.
    const QString releaseArtist = album.value(QStringLiteral("ALBUMARTIST"));
    QList<VLTagSourceRecord> records;
    for (const VLJSONValue& entry : *tracklist) {
        // Entries of any type other than "track" and "index" are skipped.
        const QString type = asText(entry.member(QStringLiteral("type_")));
        if (type == QLatin1String("track"))
            records.append(trackRecord(album, entry, releaseArtist));
        else if (type == QLatin1String("index"))
            appendIndexRecords(records, album, entry, releaseArtist);
    }
    return records;
}

QString VLWebSourceDiscogs::creditsText(const VLJSONValue& credits) {
    QString text;
    // Credits follow one another with only their join phrases between them: A with "&" followed by
    // B gives "A & B".
    for (const VLJSONValue& credit : asListOrEmpty(credits))
        text += creditText(credit);
    return text;
}

std::optional<QString> VLWebSourceDiscogs::creditedArtists(const VLJSONValue& credits,
                                                           const QString& role) {
    QString result;
    bool previousHadJoin = false;
    for (const VLJSONValue& credit : asListOrEmpty(credits)) {
        // The whole role must match, ignoring case: "Remix" counts for "remix", but "Remix
        // [Extended]" does not.
        if (asText(credit.member(QStringLiteral("role"))).compare(role, Qt::CaseInsensitive) != 0)
            continue;
        const QString text = creditText(credit);
        // A comma goes between matched credits unless the previous one had a join phrase: A (join
        // "&"), B and C give "A & B, C".
        if (!result.isEmpty() && !text.isEmpty() && !previousHadJoin)
            result += QStringLiteral(", ");
        result += text;
        previousHadJoin = hasJoinPhrase(credit);
    }
    // No match, or only empty names, gives none.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> VLWebSourceDiscogs::composerCredit(const VLJSONValue& credits) {
    // The first role with any credit wins alone: when both Written-By and Composed-By credits
    // exist, only the Written-By ones are returned.
    for (const char* role : {"Written-By", "Composed-By", "Composed By"}) {
        if (auto credited = creditedArtists(credits, QString::fromLatin1(role)))
            return credited;
    }
    return std::nullopt;
}

QString VLWebSourceDiscogsArtistAlbum::name() const {
    return QCoreApplication::translate("VLWebSource", "Discogs Artist + Album", "tag sources name");
}

std::vector<VLWebSourceSearchField> VLWebSourceDiscogsArtistAlbum::searchFields() const {
    // Two inputs, sent as the "artist" and "release_title" parameters.
    return {{fieldLabel("Artist"), QStringLiteral("$if2(%albumartist%,%artist%)"),
             QStringLiteral("&artist=%s"), {}},
            {fieldLabel("Album"), QStringLiteral("%album%"), QStringLiteral("&release_title=%s"),
             {}}};
}

QString VLWebSourceDiscogsArtistTitle::name() const {
    return QCoreApplication::translate("VLWebSource", "Discogs Artist + Title", "tag sources name");
}

std::vector<VLWebSourceSearchField> VLWebSourceDiscogsArtistTitle::searchFields() const {
    // Two inputs, sent as the "artist" and "track" parameters.
    return {{fieldLabel("Artist"), QStringLiteral("$if2(%albumartist%,%artist%)"),
             QStringLiteral("&artist=%s"), {}},
            {fieldLabel("Title"), QStringLiteral("$replace(%title%,'',)"),
             QStringLiteral("&track=%s"), {}}};
}

std::vector<VLWebSourceSearchField> VLWebSourceDiscogsReleaseID::searchFields() const {
    // One input whose query is the bare "%s", with no parameter name in front.
    return {{QStringLiteral("Discogs ID"),
             QStringLiteral("$if2(%DISCOGS_RELEASE_ID%,$if2(%DISCOGS_RELEASE_ID%,$if2(%DISCOGSID%,"
                            "%DISCOGS-ID%)))"),
             QStringLiteral("%s"), {}}};
}

QString VLWebSourceDiscogsReleaseID::prepareSearchValue(const QString&, const QString& text) const {
    // Accepts the bracketed form with blanks around it: " [r12345] " gives "12345", and anything
    // else, such as "r12345" or "12345", is returned unchanged.
    static const QRegularExpression bracketedId(QStringLiteral("^\\s*\\[r(\\d+)\\]\\s*$"));
    const QRegularExpressionMatch match = bracketedId.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}
