// The shared tag-source model: kinds, value encoding, the address builders, the JSON values
// made in code.
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "tagsources/vl_web_source.h"
#include "tagsources/vl_web_source_discogs.h"

namespace {

// Builds a configuration whose endpoints and non-empty key and secret appear verbatim in the
// expected addresses below; tests that need other credentials copy it and overwrite fields.
VLWebSourceConfiguration testConfiguration() {
    VLWebSourceConfiguration configuration;
    configuration.discogsEndpoint = QStringLiteral("https://discogs.test");
    configuration.discogsConsumerKey = QStringLiteral("KEY");
    configuration.discogsConsumerSecret = QStringLiteral("SECRET");
    configuration.musicBrainzEndpoint = QStringLiteral("https://mb.test");
    configuration.coverArtArchiveEndpoint = QStringLiteral("https://caa.test");
    return configuration;
}

// Raw values 1 to 6 map in order onto allWebSourceTypes, so raw n gives index n - 1; 0, 7 and -1
// give no type, and the capitalised "Discogs" is not taken as a name.
TEST(VLWebSourceType, RawValuesGiveTheSixCasesInOrder) {
    for (qint64 raw : {0, 7, -1})
        EXPECT_FALSE(webSourceTypeFromRawValue(raw)) << raw;
    // For each raw value the factory must build a source that reports that same type, and the
    // type's name must parse back to it.
    for (qint64 raw = 1; raw <= 6; ++raw) {
        const auto type = webSourceTypeFromRawValue(raw);
        ASSERT_TRUE(type);
        EXPECT_EQ(*type, allWebSourceTypes()[std::size_t(raw - 1)]);
        EXPECT_EQ(makeWebSource(*type, testConfiguration())->type(), *type);
        EXPECT_EQ(webSourceTypeFromName(webSourceTypeName(*type)), type);
    }
    EXPECT_FALSE(webSourceTypeFromName(QStringLiteral("Discogs")));
}

// Under "url-utf-8", reserved marks such as '/', '"', '-', '+' and '%' are percent-encoded,
// letters outside ASCII are kept as text, a character outside the Basic Multilingual Plane becomes
// its UTF-8 bytes, and a decomposed "e" plus accent is composed. "utf-8" and unknown encodings
// only replace spaces. The upper-case "URL-UTF-8" is treated like an unknown encoding, so "a/b c"
// keeps its slash.
TEST(EncodeSearchValue, FollowsTheEncodingRules) {
    struct Case {
        QString value, encoding, separator, expected;
    };
    // An "e" followed by a combining acute accent, so the cases can show that only "url-utf-8"
    // composes it.
    const QString eAcuteDecomposed = QStringLiteral("e\u0301");
    const std::vector<Case> cases = {
        {"AC/DC", "url-utf-8", "%20", "AC%2FDC"},
        {"Sigur R\u00f3s", "url-utf-8", "%20", "Sigur%20R\u00f3s"},
        {"Sigur R\u00f3s", "url-utf-8", "+", "Sigur+R\u00f3s"},
        {"a\"b-c", "url-utf-8", "+", "a%22b%2Dc"},
        {"Sigur R\u00f3s", "utf-8", "+", "Sigur+R\u00f3s"},
        {"AC/DC", "utf-8", "+", "AC/DC"},
        {"   ", "url-utf-8", "%20", "%20%20%20"},
        {eAcuteDecomposed, "url-utf-8", "+", "\u00e9"},
        {eAcuteDecomposed, "utf-8", "+", eAcuteDecomposed},
        {"100%", "url-utf-8", "+", "100%25"},
        {"100% a", "iso-8859-1", "+", "100%+a"},
        {"a/b c", "URL-UTF-8", "_", "a/b_c"},
        {"\u65e5\u672c +", "url-utf-8", "+", "\u65e5\u672c+%2B"},
        {"\U0001F600", "url-utf-8", "+", "%F0%9F%98%80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeSearchValue(c.value, c.encoding, c.separator), c.expected) << c.value.toStdString();
}

// Every "%s" is replaced, and with no "%s" the value is appended. The inserted text is not scanned
// again, so filling "a%sb" with "%s" gives "a%sb".
TEST(FillPlaceholder, ReplacesEveryPlaceholderOrAppends) {
    EXPECT_EQ(fillPlaceholder(QStringLiteral("a?q="), QStringLiteral("x")), "a?q=x");
    EXPECT_EQ(fillPlaceholder(QStringLiteral("%s/%s"), QStringLiteral("x")), "x/x");
    EXPECT_EQ(fillPlaceholder(QStringLiteral("a%sb"), QStringLiteral("%s")), "a%sb");
}

// The Discogs artist and album search adds each non-empty input as its own parameter ("Artist" as
// artist, "Album" as release_title) after the fixed type, page size and credentials. A space
// becomes %20 and '/' becomes %2F; with both inputs empty, only the base address is left.
TEST(VLWebSource, SearchAddressLeavesOutEmptyInputs) {
    const auto source = makeWebSource(VLWebSourceType::discogsArtistAlbum, testConfiguration());
    const QString base =
        QStringLiteral("https://discogs.test/database/search?type=release&per_page=100&key=KEY&secret=SECRET");
    EXPECT_EQ(source->searchURLText({{"Artist", "The Band"}, {"Album", ""}}),
              base + "&artist=The%20Band");
    EXPECT_EQ(source->searchURLText({{"Artist", ""}, {"Album", "A/B"}}), base + "&release_title=A%2FB");
    EXPECT_EQ(source->searchURLText({{"Artist", ""}, {"Album", ""}}), base);
    ASSERT_TRUE(source->searchURL({{"Artist", "x"}, {"Album", ""}}));
}

// A release source has no index address. The flag passed to releaseURL decides whether the
// identifier is percent-encoded: "12 3" gives "12%203" when it is true and stays raw when it is
// false.
TEST(VLWebSource, ReleaseAddressEncodesOnlyWhenAsked) {
    const auto source = makeWebSource(VLWebSourceType::discogsRelease, testConfiguration());
    EXPECT_TRUE(source->indexUrl().isEmpty());
    EXPECT_EQ(source->releaseURL({{"Discogs ID", "12 3"}}, true),
              "https://discogs.test/releases/12%203?key=KEY&secret=SECRET");
    EXPECT_EQ(source->releaseURL({{"Discogs ID", "12 3"}}, false),
              "https://discogs.test/releases/12 3?key=KEY&secret=SECRET");

    // Releases are public: without key and secret the address carries no empty credentials.
    VLWebSourceConfiguration keyless = testConfiguration();
    // With key and secret both cleared, the release address ends at the identifier, with no '?'
    // after it.
    keyless.discogsConsumerKey.clear();
    keyless.discogsConsumerSecret.clear();
    EXPECT_EQ(makeWebSource(VLWebSourceType::discogsRelease, keyless)
                  ->releaseURL({{"Discogs ID", "123"}}, true),
              "https://discogs.test/releases/123");
}

// The key and the secret go in as literal query values: each is one parameter that decodes to
// exactly what was entered, and a "%s" in them is never filled with the search text.
TEST(VLWebSourceDiscogs, KeyAndSecretAreEncodedQueryValues) {
    // Each case gives the key and secret as entered and the percent-encoded form expected in the
    // address.
    struct Case {
        QString key, secret, encodedKey, encodedSecret;
    };
    // The cases cover '&', '=' and space, a literal "%s", text that already looks encoded ("%41",
    // "%2F") and so has its '%' encoded again as %25, and non-ASCII text. Unlike url-utf-8 search
    // values, the precomposed é and the decomposed form keep their different UTF-8 bytes.
    const Case cases[] = {
        {"a b&c=d", "x%y", "a%20b%26c%3Dd", "x%25y"},
        {"k%s", "a%sb", "k%25s", "a%25sb"},
        {"%41&key=K", "s=%2F", "%2541%26key%3DK", "s%3D%252F"},
        {"K\u00e9y", "e\u0301", "K%C3%A9y", "e%CC%81"},
    };
    for (const Case& c : cases) {
        VLWebSourceConfiguration configuration = testConfiguration();
        configuration.discogsConsumerKey = c.key;
        configuration.discogsConsumerSecret = c.secret;
        // The key always comes before the secret, and the same text is expected in both the search
        // address and the release address.
        const QString credentials = "key=" + c.encodedKey + "&secret=" + c.encodedSecret;
        const auto search = makeWebSource(VLWebSourceType::discogs, configuration);
        const auto release = makeWebSource(VLWebSourceType::discogsRelease, configuration);
        const QString searchAddress = search->searchURLText({{"Query", "abc"}});
        const QString releaseAddress = release->releaseURL({{"Discogs ID", "12"}}, true);
        EXPECT_EQ(searchAddress, "https://discogs.test/database/search?type=release&per_page=100&" +
                                     credentials + "&query=abc");
        EXPECT_EQ(releaseAddress, "https://discogs.test/releases/12?" + credentials);
        // Parsing each address strictly and decoding its query must yield exactly one key and one
        // secret equal to the input. An '&' left unencoded in the key would split it into extra
        // items.
        for (const QString& address : {searchAddress, releaseAddress}) {
            const QUrl url(address, QUrl::StrictMode);
            ASSERT_TRUE(url.isValid()) << address.toStdString();
            const QUrlQuery query(url);
            EXPECT_EQ(query.allQueryItemValues("key", QUrl::FullyDecoded), QStringList{c.key});
            EXPECT_EQ(query.allQueryItemValues("secret", QUrl::FullyDecoded),
                      QStringList{c.secret});
        }
        // searchURL must still produce an address when the credentials hold characters that need
        // encoding.
        EXPECT_TRUE(search->searchURL({{"Query", "abc"}})) << searchAddress.toStdString();
    }
}

// For "Discogs ID", prepareSearchValue strips surrounding whitespace and an exact "[r<digits>]"
// wrapper. Text after the bracket, an upper-case R, missing digits or a web address come back
// unchanged, and an artist-title source leaves "[r1]" alone.
TEST(VLWebSourceDiscogsReleaseID, PreparesBracketedIdentifiers) {
    const auto source = makeWebSource(VLWebSourceType::discogsRelease, testConfiguration());
    const std::vector<std::pair<QString, QString>> cases = {
        {"[r123]", "123"},       {"  [r123]\t", "123"},   {"123", "123"},
        {"[r123] live", "[r123] live"}, {"[R123]", "[R123]"}, {"[r]", "[r]"},
        {"https://www.discogs.com/release/1", "https://www.discogs.com/release/1"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(source->prepareSearchValue(QStringLiteral("Discogs ID"), text), expected) << text.toStdString();
    const auto artistTitle = makeWebSource(VLWebSourceType::discogsArtistTitle, testConfiguration());
    EXPECT_EQ(artistTitle->prepareSearchValue(QStringLiteral("Artist"), QStringLiteral("[r1]")),
              "[r1]");
}

// The MusicBrainz query has the form artist:"…" AND release:"…" and is then encoded with '+' for
// spaces and %3A, %22, %2F for ':', '"', '/'. An empty artist drops only its own term, so the
// release term keeps its leading "+AND+". An empty album drops the release term, and with both
// empty nothing follows "query=".
TEST(VLWebSourceMusicBrainz, QueryOfTheTwoInputs) {
    const auto source = makeWebSource(VLWebSourceType::musicbrainz, testConfiguration());
    const QString base = QStringLiteral("https://mb.test/ws/2/release/?fmt=json&limit=50&query=");
    EXPECT_EQ(source->searchURLText({{"Artist", "The Band"}, {"Album", "Live 1999 Deluxe"}}),
              base + "artist%3A%22The+Band%22+AND+release%3A%22Live+1999+Deluxe%22");
    EXPECT_EQ(source->searchURLText({{"Artist", ""}, {"Album", "Blue"}}),
              base + "+AND+release%3A%22Blue%22");
    EXPECT_EQ(source->searchURLText({{"Artist", "AC/DC Live"}, {"Album", ""}}),
              base + "artist%3A%22AC%2FDC+Live%22");
    EXPECT_EQ(source->searchURLText({{"Artist", ""}, {"Album", ""}}), base);
}

// settingMember returns a new value and leaves the receiver as it was. prettyText spans several
// lines and parses back to an equal value. A default value prints as "null", and the bare number
// text "5" counts as valid JSON.
TEST(VLJSONValue, ValuesMadeInCode) {
    EXPECT_EQ(VLJSONValue::fromText(QStringLiteral("a\"b")).plainText(), "a\"b");
    EXPECT_EQ(VLJSONValue::fromInteger(-5).integerValue(), -5);
    EXPECT_TRUE(VLJSONValue::fromBoolean(true).boolean());
    EXPECT_TRUE(VLJSONValue::emptyObject().isObject());
    const VLJSONValue object = VLJSONValue::parse(QStringLiteral("{\"a\": 1, \"b\": [true]}"));
    const VLJSONValue changed =
        object.settingMember(QStringLiteral("a"), VLJSONValue::fromText(QStringLiteral("x")));
    EXPECT_EQ(changed.member(QStringLiteral("a")).plainText(), "x");
    EXPECT_EQ(object.member(QStringLiteral("a")).plainText(), "1");  // the original is unchanged
    EXPECT_EQ(VLJSONValue::parse(changed.prettyText()), changed);
    EXPECT_TRUE(changed.prettyText().contains(QLatin1Char('\n')));
    EXPECT_EQ(VLJSONValue().prettyText(), "null");
    EXPECT_TRUE(VLJSONValue::isValidJSONText("5"));
    EXPECT_FALSE(VLJSONValue::isValidJSONText("{"));
}

// textIfText accepts only JSON strings. asText renders numbers and booleans as text and an empty
// list as "". asInteger truncates 2.9 to 2, turns true into 1 and rejects a string. asList accepts
// only arrays, not an object or a missing member, while asListOrEmpty gives an empty list for a
// missing member.
TEST(JSONReadingRules, TextIntegerAndList) {
    const VLJSONValue doc = VLJSONValue::parse(
        QStringLiteral("{\"s\":\"t\",\"n\":2.9,\"b\":true,\"z\":null,\"l\":[],\"o\":{}}"));
    using namespace vljsonread;
    EXPECT_EQ(textIfText(doc.member("s")), "t");
    EXPECT_FALSE(textIfText(doc.member("n")));
    EXPECT_EQ(asText(doc.member("n")), "2.9");
    EXPECT_EQ(asText(doc.member("b")), "true");
    EXPECT_EQ(asText(doc.member("l")), "");
    EXPECT_EQ(asInteger(doc.member("n")), 2);
    EXPECT_EQ(asInteger(doc.member("b")), 1);
    EXPECT_FALSE(asInteger(doc.member("s")));
    EXPECT_TRUE(asList(doc.member("l")));
    EXPECT_FALSE(asList(doc.member("o")));
    EXPECT_FALSE(asList(doc.member("missing")));
    EXPECT_TRUE(asListOrEmpty(doc.member("missing")).empty());
}

}  // namespace
