// The MusicBrainz source: releases searched by artist and album in version 2 of the MusicBrainz
// web service (JSON), each release a row of ten columns and a thumbnail from the Cover Art
// Archive; a chosen release read into one track record per track.
#pragma once

#include "tagsources/vl_web_source.h"

class VLWebSourceMusicBrainz : public VLWebSource {
public:
    explicit VLWebSourceMusicBrainz(VLWebSourceConfiguration configuration)
        : configuration_(std::move(configuration)) {}

    QString name() const override { return QStringLiteral("MusicBrainz"); }
    // endpoint + "/ws/2/release/?fmt=json&limit=50&query="
    QString indexUrl() const override;
    // endpoint + "/ws/2/release/%s?fmt=json&inc=artists+artist-credits+isrcs+labels+recordings+
    // release-groups"
    QString albumUrl() const override;
    // "_coverurl", then "Score", "Type", "Artist", "Album", "Tracks", "Year", "Country", "Format",
    // "Publisher", "Catalog Number" (translated).
    QStringList indexFormat() const override;
    QString imageName() const override { return QStringLiteral("MusicBrainz"); }
    VLWebSourceType type() const override { return VLWebSourceType::musicbrainz; }
    QString encoding() const override { return QStringLiteral("url-utf-8"); }
    QString wordSeparator() const override { return QStringLiteral("+"); }
    // "Artist" (query "artist%3A%22%s%22") and "Album" ("+AND+release%3A%22%s%22"), whose format
    // strings drop the characters of the service's query language.
    std::vector<VLWebSourceSearchField> searchFields() const override;

    QList<VLTagSourceRecord> parseSearchResults(const VLJSONValue& document) const override;
    QList<VLTagSourceRecord> parseRelease(const VLJSONValue& document) const override;

private:
    VLWebSourceConfiguration configuration_;
};
