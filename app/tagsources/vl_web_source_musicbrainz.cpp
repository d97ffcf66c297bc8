/*
 * Turns MusicBrainz web-service JSON into tag-source records. A search document yields one row per
 * release, keyed by the translated column names plus "_url" and "_coverurl". A release document
 * yields one record per track. The helpers read values through the vljsonread accessors and insert
 * a key only when the value has the expected kind, so a missing or mistyped member simply leaves
 * its column out. parseRelease first gathers the album-wide fields into one record, then copies
 * that record for every track and adds the disc, track, identifier and credit fields of that
 * track.
 */
#include "tagsources/vl_web_source_musicbrainz.h"

#include <QCoreApplication>

using namespace vljsonread;

namespace {

// The ten translated column keys, held in one struct so that every row and the index format use
// the same strings.
struct MusicBrainzKeys {
    QString score, type, artist, album, tracks, year, country, format, publisher, catalogNumber;
};

// The column keys, translated once per process.
const MusicBrainzKeys& keys() {
    static const MusicBrainzKeys keys = [] {
        auto key = [](const char* text) {
            return QCoreApplication::translate("VLWebSource", text, "web source key");
        };
        // Aggregate initialisation is positional, so the order of these labels must match the
        // order of the fields declared in MusicBrainzKeys. Otherwise a column would get another
        // column's label.
        return MusicBrainzKeys{key("Score"),   key("Type"),      key("Artist"),
                               key("Album"),   key("Tracks"),    key("Year"),
                               key("Country"), key("Format"),    key("Publisher"),
                               key("Catalog Number")};
    }();
    return keys;
}

// Uses a different translation context from the column keys, so the same English text, such as
// "Artist", can be translated differently as a search field label.
QString fieldLabel(const char* text) {
    return QCoreApplication::translate("VLWebSource", text, "tag sources field");
}

// Inserts even an empty text, unlike setIfNotEmptyText. A value that is not text leaves the key
// absent.
void setIfText(VLTagSourceRecord& record, const QString& key, const VLJSONValue& value) {
    if (const auto text = textIfText(value))
        record.insert(key, *text);
}

void setIfNotEmptyText(VLTagSourceRecord& record, const QString& key, const VLJSONValue& value) {
    const auto text = textIfText(value);
    if (text && !text->isEmpty())
        record.insert(key, *text);
}

// Keeps the first occurrence of each text, compares exactly and keeps the original order. For
// example, {"CD", "CD", "Vinyl"} becomes "CD, Vinyl".
QString joinedWithoutRepeats(const QStringList& texts) {
    QStringList kept;
    for (const QString& text : texts) {
        if (!kept.contains(text))
            kept.append(text);
    }
    return kept.join(QStringLiteral(", "));
}

// The member at the path inside each element of a list, as text.
QStringList textsOf(const std::vector<VLJSONValue>& elements, std::initializer_list<const char*> path) {
    QStringList texts;
    // The element is taken by value, so stepping down the path replaces only the local copy. Each
    // element adds exactly one entry, which keeps the output aligned by position with the input
    // list.
    for (VLJSONValue value : elements) {
        for (const char* key : path)
            value = value.member(QString::fromLatin1(key));
        texts.append(asText(value));
    }
    return texts;
}

// "ALBUMARTIST"/"ARTIST", their ids and their sort names from a list of credits.
void setCredits(VLTagSourceRecord& record, const VLJSONValue& credits, const QString& nameKey,
                const QString& idKey, const QString& sortKey) {
    // A value that is not a list leaves the record untouched. An empty list still inserts empty
    // name and id fields, but no sort field.
    const auto list = asList(credits);
    if (!list)
        return;
    QString names;
    // Name and join phrase are concatenated per credit. For example, [{name "A", joinphrase " &
    // "}, {name "B", joinphrase ""}] gives "A & B".
    for (const VLJSONValue& credit : *list) {
        names += asText(credit.member(QStringLiteral("name")));
        names += asText(credit.member(QStringLiteral("joinphrase")));
    }
    record.insert(nameKey, names);
    // Ids are joined with a space and sort names with "; ", reading artist.id and artist.sort-name
    // of each credit.
    record.insert(idKey, textsOf(*list, {"artist", "id"}).join(QLatin1Char(' ')));
    const QString sortNames = textsOf(*list, {"artist", "sort-name"}).join(QStringLiteral("; "));
    if (!sortNames.isEmpty())
        record.insert(sortKey, sortNames);
}

// The suffix is appended to "/front": the original size gives ".../front" and 500 gives
// ".../front-500".
QString coverSizeSuffix(MusicBrainzCoverSizeType size) {
    switch (size) {
    case MusicBrainzCoverSizeType::original:
        return {};
    case MusicBrainzCoverSizeType::thumbnail250:
        return QStringLiteral("-250");
    case MusicBrainzCoverSizeType::thumbnail500:
        return QStringLiteral("-500");
    case MusicBrainzCoverSizeType::thumbnail1200:
        return QStringLiteral("-1200");
    }
    // Reached only for a value outside the listed enumerators, which then falls back to the
    // largest thumbnail.
    return QStringLiteral("-1200");
}

// For example, position 2 of 5 gives "2/5", while alone gives just "2".
QString countedPosition(qsizetype position, qsizetype count, bool alone) {
    return alone ? QString::number(position)
                 : QStringLiteral("%1/%2").arg(position).arg(count);
}

}  // namespace

QString VLWebSourceMusicBrainz::indexUrl() const {
    return configuration_.musicBrainzEndpoint +
           QStringLiteral("/ws/2/release/?fmt=json&limit=50&query=");
}

QString VLWebSourceMusicBrainz::albumUrl() const {
    return configuration_.musicBrainzEndpoint +
           QStringLiteral("/ws/2/release/%s?fmt=json&inc=artists+artist-credits+isrcs+labels+"
                          "recordings+release-groups");
}

QStringList VLWebSourceMusicBrainz::indexFormat() const {
    const MusicBrainzKeys& k = keys();
    return {QStringLiteral("_coverurl"), k.score,   k.type,   k.artist,    k.album,
            k.tracks,                    k.year,    k.country, k.format,   k.publisher,
            k.catalogNumber};
}

std::vector<VLWebSourceSearchField> VLWebSourceMusicBrainz::searchFields() const {
    // %3A and %22 are the percent-encodings of ':' and '"', so the artist X becomes artist:"X".
    // The Album part is appended with AND. Only the Artist format is wrapped in $if, so an empty
    // artist yields an empty value.
    return {{fieldLabel("Artist"),
             QStringLiteral("$if(%artist%,$regexp(%artist%,'[+!(){}\\[\\]^\"~*?:\\\\]',),)"),
             QStringLiteral("artist%3A%22%s%22"), {}},
            {fieldLabel("Album"), QStringLiteral("$regexp(%album%,'[+!(){}\\[\\]^\"~*?:\\\\]',)"),
             QStringLiteral("+AND+release%3A%22%s%22"), {}}};
}

QList<VLTagSourceRecord> VLWebSourceMusicBrainz::parseSearchResults(
    const VLJSONValue& document) const {
    const MusicBrainzKeys& k = keys();
    QList<VLTagSourceRecord> rows;
    // A missing or non-list "releases" member gives no rows. Every release is appended, even one
    // whose members are all missing.
    for (const VLJSONValue& release : asListOrEmpty(document.member(QStringLiteral("releases")))) {
        VLTagSourceRecord row;
        // Both URLs depend on a textual id. The search thumbnail always uses the fixed front-250
        // size, independent of the configured cover size.
        if (const auto id = textIfText(release.member(QStringLiteral("id")))) {
            row.insert(QStringLiteral("_url"),
                       fillPlaceholder(albumUrl(), encodeSearchValue(*id, encoding(),
                                                                     wordSeparator())));
            row.insert(QStringLiteral("_coverurl"), configuration_.coverArtArchiveEndpoint +
                                                        QStringLiteral("/release/") + *id +
                                                        QStringLiteral("/front-250"));
        }
        // Integer score and track count become decimal text. Non-integer values leave the column
        // out.
        if (const auto score = asInteger(release.member(QStringLiteral("score"))))
            row.insert(k.score, QString::number(*score));
        setIfText(row, k.type,
                  release.member(QStringLiteral("release-group"))
                      .member(QStringLiteral("primary-type")));
        // Only the credit names are joined, with ", ", so join phrases are ignored here, unlike
        // setCredits.
        if (const auto credits = asList(release.member(QStringLiteral("artist-credit"))))
            row.insert(k.artist, textsOf(*credits, {"name"}).join(QStringLiteral(", ")));
        setIfText(row, k.album, release.member(QStringLiteral("title")));
        if (const auto tracks = asInteger(release.member(QStringLiteral("track-count"))))
            row.insert(k.tracks, QString::number(*tracks));
        // The Year column receives the date text exactly as given, not just its year part.
        setIfText(row, k.year, release.member(QStringLiteral("date")));
        setIfText(row, k.country, release.member(QStringLiteral("country")));
        if (const auto media = asList(release.member(QStringLiteral("media"))))
            row.insert(k.format, joinedWithoutRepeats(textsOf(*media, {"format"})));
        // Publisher and catalog number list every label-info entry in the same order, without
        // removing repeats (unlike Format).
        if (const auto labelInfo = asList(release.member(QStringLiteral("label-info")))) {
            row.insert(k.publisher, textsOf(*labelInfo, {"label", "name"}).join(QStringLiteral(", ")));
            row.insert(k.catalogNumber,
                       textsOf(*labelInfo, {"catalog-number"}).join(QStringLiteral(", ")));
        }
        rows.append(row);
    }
    return rows;
}

QList<VLTagSourceRecord> VLWebSourceMusicBrainz::parseRelease(const VLJSONValue& release) const {
    VLTagSourceRecord album;
    const auto id = textIfText(release.member(QStringLiteral("id")));
    if (id)
        album.insert(QStringLiteral("MUSICBRAINZ_ALBUMID"), *id);
    const VLJSONValue artwork =
        release.member(QStringLiteral("cover-art-archive")).member(QStringLiteral("artwork"));
    // The cover URL is added only when the artwork flag is a boolean true and the id is text.
    if (artwork.isBoolean() && artwork.boolean() && id) {
        album.insert(QStringLiteral("_coverurl"),
                     configuration_.coverArtArchiveEndpoint + QStringLiteral("/release/") + *id +
                         QStringLiteral("/front") + coverSizeSuffix(configuration_.coverSize));
    }
    setIfText(album, QStringLiteral("ALBUM"), release.member(QStringLiteral("title")));
    setCredits(album, release.member(QStringLiteral("artist-credit")),
               QStringLiteral("ALBUMARTIST"), QStringLiteral("MUSICBRAINZ_ALBUMARTISTID"),
               QStringLiteral("ALBUMARTISTSORT"));
    setIfNotEmptyText(album, QStringLiteral("ASIN"), release.member(QStringLiteral("asin")));
    setIfNotEmptyText(album, QStringLiteral("BARCODE"), release.member(QStringLiteral("barcode")));
    // Only the first label-info entry supplies the catalog number and publisher.
    const VLJSONValue firstLabel = release.member(QStringLiteral("label-info")).element(0);
    setIfText(album, QStringLiteral("CATALOGNUMBER"),
              firstLabel.member(QStringLiteral("catalog-number")));
    setIfText(album, QStringLiteral("PUBLISHER"),
              firstLabel.member(QStringLiteral("label")).member(QStringLiteral("name")));
    // YEAR takes the date of the first release event only.
    setIfText(album, QStringLiteral("YEAR"),
              release.member(QStringLiteral("release-events")).element(0).member(
                  QStringLiteral("date")));
    setIfText(album, QStringLiteral("MUSICBRAINZ_ALBUMRELEASECOUNTRY"),
              release.member(QStringLiteral("country")));
    setIfText(album, QStringLiteral("MUSICBRAINZ_RELEASEGROUPID"),
              release.member(QStringLiteral("release-group")).member(QStringLiteral("id")));

    const auto media = asList(release.member(QStringLiteral("media")));
    // Without a media list the whole release yields no records, and the album fields gathered
    // above are dropped.
    if (!media)
        return {};
    album.insert(QStringLiteral("MEDIATYPE"), joinedWithoutRepeats(textsOf(*media, {"format"})));

    QList<VLTagSourceRecord> records;
    const qsizetype mediaCount = qsizetype(media->size());
    // Media that have no tracks list are skipped but still count in mediaCount. For example, with
    // two media where only the second has tracks, its tracks get DISCNUMBER "2/2".
    for (qsizetype d = 0; d < mediaCount; ++d) {
        const VLJSONValue& medium = (*media)[std::size_t(d)];
        const auto tracks = asList(medium.member(QStringLiteral("tracks")));
        if (!tracks)
            continue;
        const qsizetype trackCount = qsizetype(tracks->size());
        for (qsizetype k = 0; k < trackCount; ++k) {
            const VLJSONValue& track = (*tracks)[std::size_t(k)];
            // Each track starts from a copy of the album fields. The track's inserts use different
            // keys (ARTIST vs ALBUMARTIST), so no album value is overwritten by accident.
            VLTagSourceRecord record = album;
            record.insert(QStringLiteral("DISCNUMBER"),
                          countedPosition(d + 1, mediaCount, mediaCount == 1));
            setIfNotEmptyText(record, QStringLiteral("SETSUBTITLE"),
                              medium.member(QStringLiteral("title")));
            // For example, the third of twelve tracks gives "3/12", while a medium with a single
            // track gives just "1".
            record.insert(QStringLiteral("TRACK"),
                          countedPosition(k + 1, trackCount, trackCount < 2));
            setIfText(record, QStringLiteral("MUSICBRAINZ_RELEASETRACKID"),
                      track.member(QStringLiteral("id")));
            const VLJSONValue recording = track.member(QStringLiteral("recording"));
            setIfText(record, QStringLiteral("MUSICBRAINZ_TRACKID"),
                      recording.member(QStringLiteral("id")));
            const auto isrcs = asList(recording.member(QStringLiteral("isrcs")));
            // A missing or empty ISRC list leaves ISRC out. Repeated codes are collapsed and the
            // rest joined with ", ".
            if (isrcs && !isrcs->empty()) {
                QStringList texts;
                for (const VLJSONValue& isrc : *isrcs)
                    texts.append(asText(isrc));
                record.insert(QStringLiteral("ISRC"), joinedWithoutRepeats(texts));
            }
            setCredits(record, track.member(QStringLiteral("artist-credit")),
                       QStringLiteral("ARTIST"), QStringLiteral("MUSICBRAINZ_ARTISTID"),
                       QStringLiteral("ARTISTSORT"));
            setIfText(record, QStringLiteral("TITLE"), track.member(QStringLiteral("title")));
            const auto length = asInteger(track.member(QStringLiteral("length")));
            // Milliseconds become whole seconds by integer division, so 185999 gives "185". Zero,
            // negative or non-integer lengths are omitted.
            if (length && *length >= 1)
                record.insert(QStringLiteral("_length"), QString::number(*length / 1000));
            records.append(record);
        }
    }
    return records;
}
