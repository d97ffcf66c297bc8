// The Discogs consumer key and secret that the Discogs searches carry. The user enters them once
// (Tag Sources > Discogs Settings...); they are kept in the program's settings under
// "TagSourcesDiscogsConsumerKey" and "TagSourcesDiscogsConsumerSecret", and a build may give
// both as its own defaults. Discogs answers searches only with a key; a release fetched by its
// identifier needs none.
#pragma once

#include <QString>

#include "tagsources/vl_web_source.h"

class Preferences;

inline constexpr char discogsConsumerKeySetting[] = "TagSourcesDiscogsConsumerKey";
inline constexpr char discogsConsumerSecretSetting[] = "TagSourcesDiscogsConsumerSecret";

struct VLDiscogsCredentials {
    QString consumerKey;
    QString consumerSecret;

    bool operator==(const VLDiscogsCredentials&) const = default;
};

// What the user stored (empty texts where nothing is), without the build's defaults.
VLDiscogsCredentials storedDiscogsCredentials(const Preferences& preferences);

// Stores both values with blanks and line ends around them trimmed; an empty value removes its
// setting, so that the build's default (if any) applies again. The settings file is then made
// readable by its owner alone, as it holds the secret.
void storeDiscogsCredentials(Preferences& preferences, const VLDiscogsCredentials& credentials);

// Whether the source searches Discogs and so cannot run without a key and secret: the free
// query, artist + album and artist + title (not the release fetched by its identifier).
bool searchesDiscogs(VLWebSourceType type);

// Whether the configuration has both a key and a secret.
bool hasDiscogsCredentials(const VLWebSourceConfiguration& configuration);
