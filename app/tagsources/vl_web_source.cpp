/*
 * Implements the shared parts of the tag-source model: converting a source type to and from its
 * raw value and name, building a configuration from build defaults and stored settings, and
 * turning search values into addresses. queryText walks a source's search fields, encodes each
 * non-empty value with the source's encoding and word separator, and puts it into the field's
 * query piece. The joined pieces then go into indexUrl or albumUrl through fillPlaceholder.
 * makeWebSource maps each type to its concrete class, and the vljsonread helpers wrap VLJSONValue
 * for the parsers.
 */
#include "tagsources/vl_web_source.h"

#include <QChar>

#include "base/vl_unicode.h"
#include "settings/preferences.h"
#include "tagsources/vl_discogs_credentials.h"
#include "tagsources/vl_web_source_custom.h"
#include "tagsources/vl_web_source_discogs.h"
#include "tagsources/vl_web_source_musicbrainz.h"

#ifndef VELORA_DISCOGS_CONSUMER_KEY
#define VELORA_DISCOGS_CONSUMER_KEY ""
#endif
#ifndef VELORA_DISCOGS_CONSUMER_SECRET
#define VELORA_DISCOGS_CONSUMER_SECRET ""
#endif

namespace {

// webSourceTypeName indexes this by raw value minus one, so the order must follow the enum: raw
// value 2 gives "discogsArtistAlbum".
constexpr std::array<const char*, 6> kTypeNames = {
    "discogs", "discogsArtistAlbum", "discogsArtistTitle", "discogsRelease", "musicbrainz",
    "custom"};

// Letters, marks and numbers of every script, which the "url" encodings leave as they are.
bool isAlphanumeric(char32_t c) {
    // Characters of any script pass, so "é" (U+00E9) is kept as it is, while punctuation such as
    // "/" or an en dash is not.
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString percentEncoded(const QString& composed) {
    QString result;
    result.reserve(composed.size());
    for (const char32_t c : composed.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        // The blank is kept so that encodeSearchValue can turn it into the word separator
        // afterwards.
        if (c == U' ' || isAlphanumeric(c)) {
            result += character;
            continue;
        }
        // Each UTF-8 byte becomes "%XX" in upper-case hex: "/" gives "%2F", and the en dash U+2013
        // gives "%E2%80%93". The quint8 cast keeps bytes from 0x80 up from printing as negative
        // numbers.
        for (const char byte : character.toUtf8())
            result += QLatin1Char('%') +
                      QString::number(quint8(byte), 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return result;
}

QString storedText(const Preferences& preferences, const char* key, const QString& fallback) {
    const QVariant value = preferences.object(QString::fromLatin1(key));
    // Only an absent key falls back; a stored value of any kind is used through its text.
    return value.isValid() ? value.toString() : fallback;
}

// The query pieces of the inputs with a value, joined.
QString queryText(const std::vector<VLWebSourceSearchField>& fields, const VLSearchValues& values,
                  const VLWebSource& source, bool encode) {
    QString query;
    for (const VLWebSourceSearchField& field : fields) {
        const QString value = values.value(field.name);
        // An input without a value adds nothing, not even its query piece.
        if (value.isEmpty())
            continue;
        const QString piece =
            encode ? encodeSearchValue(value, source.encoding(), source.wordSeparator()) : value;
        // For example, the query "&q=%s" with the value "a b", a "url" encoding and the separator
        // "+" gives "&q=a+b".
        query += fillPlaceholder(field.query, piece);
    }
    return query;
}

}  // namespace

std::optional<VLWebSourceType> webSourceTypeFromRawValue(qint64 rawValue) {
    // The range 1 to 6 matches the enum's raw values, so the cast below always yields a named
    // case.
    if (rawValue < 1 || rawValue > 6)
        return std::nullopt;
    return static_cast<VLWebSourceType>(rawValue);
}

const std::array<VLWebSourceType, 6>& allWebSourceTypes() {
    static const std::array<VLWebSourceType, 6> types = {
        VLWebSourceType::discogs,        VLWebSourceType::discogsArtistAlbum,
        VLWebSourceType::discogsArtistTitle, VLWebSourceType::discogsRelease,
        VLWebSourceType::musicbrainz,    VLWebSourceType::custom};
    return types;
}

QString webSourceTypeName(VLWebSourceType type) {
    return QString::fromLatin1(kTypeNames[std::size_t(type) - 1]);
}

std::optional<VLWebSourceType> webSourceTypeFromName(const QString& name) {
    for (VLWebSourceType type : allWebSourceTypes()) {
        // The match is exact and case-sensitive, so "MusicBrainz" gives none.
        if (webSourceTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

VLWebSourceConfiguration VLWebSourceConfiguration::defaults() {
    VLWebSourceConfiguration configuration;
    configuration.discogsConsumerKey = QStringLiteral(VELORA_DISCOGS_CONSUMER_KEY);
    configuration.discogsConsumerSecret = QStringLiteral(VELORA_DISCOGS_CONSUMER_SECRET);
    return configuration;
}

VLWebSourceConfiguration VLWebSourceConfiguration::fromPreferences(const Preferences& preferences) {
    // Starting from the defaults means every key missing from the settings keeps its default
    // endpoint or the build's credential.
    VLWebSourceConfiguration c = defaults();
    c.discogsEndpoint = storedText(preferences, "TagSourcesDiscogsEndpoint", c.discogsEndpoint);
    c.discogsConsumerKey = storedText(preferences, discogsConsumerKeySetting, c.discogsConsumerKey);
    c.discogsConsumerSecret =
        storedText(preferences, discogsConsumerSecretSetting, c.discogsConsumerSecret);
    c.musicBrainzEndpoint =
        storedText(preferences, "TagSourcesMusicBrainzEndpoint", c.musicBrainzEndpoint);
    c.coverArtArchiveEndpoint =
        storedText(preferences, "TagSourcesCoverArtArchiveEndpoint", c.coverArtArchiveEndpoint);
    c.coverSize = preferences.musicBrainzCoverSizeType();
    return c;
}

QString VLWebSource::prepareSearchValue(const QString&, const QString& text) const {
    return text;
}

QString VLWebSource::searchURLText(const VLSearchValues& values) const {
    return fillPlaceholder(indexUrl(), queryText(searchFields(), values, *this, true));
}

std::optional<QUrl> VLWebSource::searchURL(const VLSearchValues& values) const {
    // StrictMode makes parsing errors invalidate the address instead of being tolerated, so a
    // malformed text yields none.
    const QUrl url(searchURLText(values), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

QString VLWebSource::releaseURL(const VLSearchValues& values, bool encode) const {
    return fillPlaceholder(albumUrl(), queryText(searchFields(), values, *this, encode));
}

QList<VLTagSourceRecord> VLWebSource::parseSearchResults(const VLJSONValue&) const {
    return {};
}

QList<VLTagSourceRecord> VLWebSource::parseRelease(const VLJSONValue&) const {
    return {};
}

std::shared_ptr<VLWebSource> makeWebSource(VLWebSourceType type,
                                           const VLWebSourceConfiguration& configuration) {
    switch (type) {
    case VLWebSourceType::discogs:
        return std::make_shared<VLWebSourceDiscogs>(configuration);
    case VLWebSourceType::discogsArtistAlbum:
        return std::make_shared<VLWebSourceDiscogsArtistAlbum>(configuration);
    case VLWebSourceType::discogsArtistTitle:
        return std::make_shared<VLWebSourceDiscogsArtistTitle>(configuration);
    case VLWebSourceType::discogsRelease:
        return std::make_shared<VLWebSourceDiscogsReleaseID>(configuration);
    case VLWebSourceType::musicbrainz:
        return std::make_shared<VLWebSourceMusicBrainz>(configuration);
    case VLWebSourceType::custom:
        // The custom source ignores the configuration; it is set up by loading its file.
        return std::make_shared<VLWebSourceCustom>();
    }
    // Reached only for a value outside the enum's named cases.
    return std::make_shared<VLWebSourceCustom>();
}

std::shared_ptr<VLWebSource> makeWebSource(VLWebSourceType type) {
    // The shared settings are read at each call, so a changed endpoint or credential applies to
    // the next source made.
    return makeWebSource(type, VLWebSourceConfiguration::fromPreferences(Preferences::shared()));
}

QString encodeSearchValue(const QString& value, const QString& encoding,
                          const QString& wordSeparator) {
    const bool percentEncodes = encoding != QLatin1String("utf-8") &&
                                encoding != QLatin1String("iso-8859-1") &&
                                encoding.startsWith(QLatin1String("url"));
    // With "url-utf-8", the text "AC/DC live" and the separator "+" give "AC%2FDC+live". Blanks
    // are replaced after encoding, so the separator itself is never percent-encoded.
    QString encoded = percentEncodes ? percentEncoded(vlunicode::nfc(value)) : value;
    return encoded.replace(QLatin1Char(' '), wordSeparator);
}

QString fillPlaceholder(const QString& templateText, const QString& value) {
    // "/release/%s" with "42" gives "/release/42", and "?q=" with "abc" gives "?q=abc". Every "%s"
    // is replaced, not only the first.
    if (!templateText.contains(QLatin1String("%s")))
        return templateText + value;
    QString filled = templateText;
    return filled.replace(QLatin1String("%s"), value);
}

namespace vljsonread {

std::optional<QString> textIfText(const VLJSONValue& value) {
    // Only a JSON string counts here; unlike asText, a number is not turned into text.
    if (!value.isString())
        return std::nullopt;
    return value.plainText();
}

QString asText(const VLJSONValue& value) {
    return value.plainText();
}

std::optional<std::int64_t> asInteger(const VLJSONValue& value) {
    return value.integerValue();
}

bool isList(const VLJSONValue& value) {
    return value.isArray();
}

std::optional<std::vector<VLJSONValue>> asList(const VLJSONValue& value) {
    // The kind is checked first so that none can be told apart from an empty list.
    if (!value.isArray())
        return std::nullopt;
    return asListOrEmpty(value);
}

std::vector<VLJSONValue> asListOrEmpty(const VLJSONValue& value) {
    std::vector<VLJSONValue> elements;
    for (qsizetype i = 0; i < value.count(); ++i)
        elements.push_back(value.element(i));
    return elements;
}

}  // namespace vljsonread
