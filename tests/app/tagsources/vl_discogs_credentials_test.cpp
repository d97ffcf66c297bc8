// The Discogs key and secret the user enters: stored trimmed under the program's settings, an
// empty value giving the build's default back, read by the Discogs sources, and the settings file
// kept readable by its owner alone once it holds them.
#include "tagsources/vl_discogs_credentials.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "settings/preferences.h"

namespace {

TEST(DiscogsCredentials, StoredTrimmedReadByTheSourcesAndEmptyRemoves) {
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("Velora.ini"));
    Preferences preferences(file);
    EXPECT_EQ(storedDiscogsCredentials(preferences), VLDiscogsCredentials());

    storeDiscogsCredentials(preferences, {QStringLiteral(" K3y \n"), QStringLiteral("\tS3cret")});
    EXPECT_EQ(storedDiscogsCredentials(preferences),
              (VLDiscogsCredentials{QStringLiteral("K3y"), QStringLiteral("S3cret")}));
    // A fresh reader of the file sees them too, and the search address carries them.
    Preferences reread(file);
    const VLWebSourceConfiguration configuration =
        VLWebSourceConfiguration::fromPreferences(reread);
    EXPECT_TRUE(hasDiscogsCredentials(configuration));
    EXPECT_TRUE(makeWebSource(VLWebSourceType::discogs, configuration)
                    ->indexUrl()
                    .endsWith(QStringLiteral("&key=K3y&secret=S3cret")));

    // The file holds the secret: the owner alone reads it, also after later writes.
    const auto ownerOnly = [&file] {
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions permissions = QFile::permissions(file);
        return (permissions & others) == 0 && (permissions & QFile::ReadOwner) &&
               (permissions & QFile::WriteOwner);
    };
    EXPECT_TRUE(ownerOnly());
    preferences.setValue(QStringLiteral("Other"), 1);
    preferences.synchronize();
    EXPECT_EQ(Preferences(file).object(QStringLiteral("Other")).toInt(), 1);
    EXPECT_TRUE(ownerOnly());

    // An empty (or blank) value removes its setting: not stored as an empty text that would
    // hide a build's own key.
    storeDiscogsCredentials(preferences, {QStringLiteral("   "), QStringLiteral("S3cret")});
    EXPECT_FALSE(preferences.object(QString::fromLatin1(discogsConsumerKeySetting)).isValid());
    EXPECT_FALSE(hasDiscogsCredentials(VLWebSourceConfiguration::fromPreferences(preferences)));
}

}  // namespace
