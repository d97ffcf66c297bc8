/*
 * Reads and writes the Discogs consumer key and secret in the preferences. It also says whether a
 * source type searches Discogs and whether a configuration carries both values. Storing trims each
 * value and removes a setting that ends up empty instead of writing an empty text. It then writes
 * the settings out and limits the settings file to its owner.
 */
#include "tagsources/vl_discogs_credentials.h"

#include <QFile>

#include "settings/preferences.h"

namespace {

QString storedText(const Preferences& preferences, const char* key) {
    const QVariant value = preferences.object(QString::fromLatin1(key));
    // A missing setting reads as an empty QString, so a caller cannot tell unset from never
    // stored.
    return value.isValid() ? value.toString() : QString();
}

void storeText(Preferences& preferences, const char* key, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        preferences.removeObject(QString::fromLatin1(key));
    else
        preferences.setValue(QString::fromLatin1(key), trimmed);
}

}  // namespace

VLDiscogsCredentials storedDiscogsCredentials(const Preferences& preferences) {
    return {storedText(preferences, discogsConsumerKeySetting),
            storedText(preferences, discogsConsumerSecretSetting)};
}

void storeDiscogsCredentials(Preferences& preferences, const VLDiscogsCredentials& credentials) {
    storeText(preferences, discogsConsumerKeySetting, credentials.consumerKey);
    storeText(preferences, discogsConsumerSecretSetting, credentials.consumerSecret);
    // The settings are written out first, so a file created by this very store exists before its
    // permissions are narrowed.
    preferences.synchronize();
    // Later writes replace the file keeping its permissions (QSaveFile), so this holds.
    const QString file = preferences.fileName();
    if (QFile::exists(file))
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

bool searchesDiscogs(VLWebSourceType type) {
    return type == VLWebSourceType::discogs || type == VLWebSourceType::discogsArtistAlbum ||
           type == VLWebSourceType::discogsArtistTitle;
}

// Both values must be non-empty; a key without a secret counts as no credentials.
bool hasDiscogsCredentials(const VLWebSourceConfiguration& configuration) {
    return !configuration.discogsConsumerKey.isEmpty() &&
           !configuration.discogsConsumerSecret.isEmpty();
}
