// The tag-source model: every source of release data (Discogs, MusicBrainz, a user's source
// file) as the tag-sources window sees it.
//
// The window asks a source for its search inputs (`searchFields`), fills them from the selected
// files by their format strings, hands each edit through `prepareSearchValue`, builds the search
// address with `searchURL` (or, for a source whose `indexUrl` is empty, the release address with
// `releaseURL`), downloads it through VLDownloadService and reads the response with
// `parseSearchResults` into result rows. The chosen row's "_url" is downloaded and read with
// `parseRelease` into one track record per track. User-defined sources (VLWebSourceCustom) read
// their pages with scripts instead and answer empty lists there.
//
// Sources hold no mutable state after they are made (a user-defined one after loading); every
// member may be called from any thread.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "settings/musicbrainz_cover_size_type.h"
#include "tagsources/script/vl_json_value.h"

class Preferences;

// The kind of a source; the raw value is how a kind is stored (the last used source).
enum class VLWebSourceType : int {
    discogs = 1,
    discogsArtistAlbum = 2,
    discogsArtistTitle = 3,
    discogsRelease = 4,
    musicbrainz = 5,
    custom = 6,
};

// The case of a raw value 1 to 6; none for any other number.
std::optional<VLWebSourceType> webSourceTypeFromRawValue(qint64 rawValue);
// The six cases in raw-value order.
const std::array<VLWebSourceType, 6>& allWebSourceTypes();
// The case's name as written above ("discogsArtistAlbum"), and back (exact spelling).
QString webSourceTypeName(VLWebSourceType type);
std::optional<VLWebSourceType> webSourceTypeFromName(const QString& name);

// One search input of a source.
struct VLWebSourceSearchField {
    QString name;   // the label; also the key of the input's value in a values map
    QString field;  // format string that gives the input's first value from the selected files
    QString query;  // the address piece carrying the value, "%s" where it goes
    QString value;  // empty as the source builds the list

    bool operator==(const VLWebSourceSearchField&) const = default;
};

// A result row ("_url", "_coverurl" and the column keys of `indexFormat`) or a track record
// (upper-case tag field names, "_coverurl", "_length"): key to text. A value the response does
// not give is left out, not set to the empty text.
using VLTagSourceRecord = QMap<QString, QString>;
// Search input name to the input's value; one entry per search input.
using VLSearchValues = QMap<QString, QString>;

// Where the built-in sources send their requests, with what credentials, and the cover size of
// MusicBrainz releases. Read from the settings unless a caller (tests, the driver) gives one.
struct VLWebSourceConfiguration {
    QString discogsEndpoint = QStringLiteral("https://api.discogs.com");
    QString discogsConsumerKey;     // the build's value unless the user stored one
    QString discogsConsumerSecret;  // likewise
    QString musicBrainzEndpoint = QStringLiteral("https://musicbrainz.org");
    QString coverArtArchiveEndpoint = QStringLiteral("https://coverartarchive.org");
    MusicBrainzCoverSizeType coverSize = MusicBrainzCoverSizeType::thumbnail1200;

    // The defaults above with the build's credentials.
    static VLWebSourceConfiguration defaults();
    // "TagSourcesDiscogsEndpoint", "TagSourcesDiscogsConsumerKey",
    // "TagSourcesDiscogsConsumerSecret", "TagSourcesMusicBrainzEndpoint",
    // "TagSourcesCoverArtArchiveEndpoint" (each text as stored, the default when absent) and
    // "TagSourcesMusicBrainzCoverSizeType".
    static VLWebSourceConfiguration fromPreferences(const Preferences& preferences);
};

class VLWebSource {
public:
    virtual ~VLWebSource() = default;

    // Shown in menus and in the tag-sources window.
    virtual QString name() const = 0;
    // The address the search inputs are added to; empty when the source has no search request
    // and its single input names a release directly.
    virtual QString indexUrl() const = 0;
    // The address of one release, "%s" where the release's identifier goes.
    virtual QString albumUrl() const = 0;
    // The column keys of the search table in display order; "_coverurl" is the thumbnail
    // column, any other key beginning with "_" has no column.
    virtual QStringList indexFormat() const = 0;
    // The name of the source's icon resource: "Discogs", "MusicBrainz" or "AppIcon".
    virtual QString imageName() const = 0;
    virtual VLWebSourceType type() const = 0;
    // How values are encoded into addresses (see encodeSearchValue).
    virtual QString encoding() const = 0;
    // What replaces each blank of a value.
    virtual QString wordSeparator() const = 0;
    // The search inputs in display order, built anew at each call with empty values.
    virtual std::vector<VLWebSourceSearchField> searchFields() const = 0;
    // What the source searches for when the user typed `text` into the input `fieldName`; the
    // window applies it at every edit (not to the first values from the format strings).
    virtual QString prepareSearchValue(const QString& fieldName, const QString& text) const;

    // The search address as text: for each input in order with a non-empty value, its query
    // with the encoded value put in; the pieces joined and put into `indexUrl`.
    QString searchURLText(const VLSearchValues& values) const;
    // That text as an address; none when it is no valid address.
    std::optional<QUrl> searchURL(const VLSearchValues& values) const;
    // The release address: like the search address on `albumUrl`, the values encoded only when
    // `encode` is true. The window passes encode false when the first input's value begins
    // with "http".
    QString releaseURL(const VLSearchValues& values, bool encode) const;

    // The rows of a search response in response order; never fails (empty for other shapes).
    virtual QList<VLTagSourceRecord> parseSearchResults(const VLJSONValue& document) const;
    // The track records of a release response in release order; empty without tracks.
    virtual QList<VLTagSourceRecord> parseRelease(const VLJSONValue& document) const;
};

// A new source of the kind. A custom source comes empty: load it from its file
// (VLWebSourceCustom::load) before use.
std::shared_ptr<VLWebSource> makeWebSource(VLWebSourceType type,
                                           const VLWebSourceConfiguration& configuration);
// The same with the configuration of the shared settings.
std::shared_ptr<VLWebSource> makeWebSource(VLWebSourceType type);

// The value as it goes into an address. An encoding of exactly "utf-8" or "iso-8859-1", or one
// not beginning with "url", leaves the value as it is; any other ("url-utf-8") composes it (NFC)
// and percent-encodes in UTF-8 every character but letters, marks, numbers and the blank. Then
// each blank becomes the separator.
QString encodeSearchValue(const QString& value, const QString& encoding,
                          const QString& wordSeparator);
// The template with every "%s" replaced by the value; without "%s", the value appended.
QString fillPlaceholder(const QString& templateText, const QString& value);

// The reading rules of the JSON documents of the services.
namespace vljsonread {
// The text of a JSON string; none for every other kind.
std::optional<QString> textIfText(const VLJSONValue& value);
// A string, a number's decimal text, "true"/"false"; empty for the rest.
QString asText(const VLJSONValue& value);
// A number cut to its integer part, a boolean as 1 or 0; none for the rest.
std::optional<std::int64_t> asInteger(const VLJSONValue& value);
// Whether the value is a JSON list (absent, unlike an empty list, when not).
bool isList(const VLJSONValue& value);
// The elements of a list; none for anything else.
std::optional<std::vector<VLJSONValue>> asList(const VLJSONValue& value);
// The elements of a list; empty for anything else.
std::vector<VLJSONValue> asListOrEmpty(const VLJSONValue& value);
}  // namespace vljsonread
