// The Discogs sources: a free query (VLWebSourceDiscogs), artist and album searched apart,
// artist and track title, and a release fetched by its Discogs identifier. They share the
// Discogs database's JSON interface, its readers and the consumer key and secret that every
// request carries as the query parameters "key" and "secret".
#pragma once

#include "tagsources/vl_web_source.h"

class VLWebSourceDiscogs : public VLWebSource {
public:
    explicit VLWebSourceDiscogs(VLWebSourceConfiguration configuration)
        : configuration_(std::move(configuration)) {}

    QString name() const override;
    // endpoint + "/database/search?type=release&per_page=100&key=K&secret=S", K and S
    // percent-encoded as query values
    QString indexUrl() const override;
    // endpoint + "/releases/%s?key=K&secret=S" (encoded alike); without key and secret
    // endpoint + "/releases/%s"
    QString albumUrl() const override;
    // "_coverurl", "Artist", "Album", "Year", "Format", "Publisher", "Catalog Number", "Country"
    // (the last seven translated).
    QStringList indexFormat() const override;
    QString imageName() const override { return QStringLiteral("Discogs"); }
    VLWebSourceType type() const override { return VLWebSourceType::discogs; }
    QString encoding() const override { return QStringLiteral("url-utf-8"); }
    QString wordSeparator() const override { return QStringLiteral("%20"); }
    // "Query", filled from "$if2(%albumartist%,%artist%)[ %album%]", query "&query=%s".
    std::vector<VLWebSourceSearchField> searchFields() const override;

    QList<VLTagSourceRecord> parseSearchResults(const VLJSONValue& document) const override;
    QList<VLTagSourceRecord> parseRelease(const VLJSONValue& document) const override;

    // The credits of a role (compared ignoring case) in a list of extra credits, ", " between
    // credits where the one before had no join phrase; none when there are none.
    static std::optional<QString> creditedArtists(const VLJSONValue& credits, const QString& role);
    // "Written-By", else "Composed-By", else "Composed By".
    static std::optional<QString> composerCredit(const VLJSONValue& credits);
    // The credits' names (without the namesake number "(2)") each followed by its join phrase.
    static QString creditsText(const VLJSONValue& credits);

protected:
    const VLWebSourceConfiguration& configuration() const { return configuration_; }

private:
    QString credentialsQuery() const;

    VLWebSourceConfiguration configuration_;
};

class VLWebSourceDiscogsArtistAlbum : public VLWebSourceDiscogs {
public:
    using VLWebSourceDiscogs::VLWebSourceDiscogs;
    QString name() const override;
    VLWebSourceType type() const override { return VLWebSourceType::discogsArtistAlbum; }
    // "Artist" ("&artist=%s") and "Album" ("&release_title=%s").
    std::vector<VLWebSourceSearchField> searchFields() const override;
};

class VLWebSourceDiscogsArtistTitle : public VLWebSourceDiscogs {
public:
    using VLWebSourceDiscogs::VLWebSourceDiscogs;
    QString name() const override;
    VLWebSourceType type() const override { return VLWebSourceType::discogsArtistTitle; }
    // "Artist" ("&artist=%s") and "Title" ("&track=%s").
    std::vector<VLWebSourceSearchField> searchFields() const override;
};

// No search: the one input names the release, whose address the window builds with releaseURL.
class VLWebSourceDiscogsReleaseID : public VLWebSourceDiscogs {
public:
    using VLWebSourceDiscogs::VLWebSourceDiscogs;
    QString name() const override { return QStringLiteral("Discogs Release ID"); }
    VLWebSourceType type() const override { return VLWebSourceType::discogsRelease; }
    QString indexUrl() const override { return {}; }
    QStringList indexFormat() const override { return {}; }
    // "Discogs ID", query "%s".
    std::vector<VLWebSourceSearchField> searchFields() const override;
    // "[r123]", blanks around it allowed, becomes "123"; any other text stays.
    QString prepareSearchValue(const QString& fieldName, const QString& text) const override;
};
