/*
 * Tests the token-field helpers. They decide when typed text is a placeholder, give display and
 * editing strings for token and other variant values, split added text into field and text tokens,
 * and copy tokens to and from mime data. The internal mime type stores each token's kind, so text
 * that looks like a field stays text; when that data is damaged, reading falls back to parsing the
 * plain text. The last test checks that the delegate forwards text-change notices to its owner
 * only while the owner exists.
 */
#include "conversions/vl_token_field_delegate.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QObject>
#include <memory>

namespace {

using Tokens = std::vector<Token>;

// A field token is one whose isPlaceholder flag is true; text() builds the same pair with false.
Token field(const QString& text) {
    return {text, true};
}
Token text(const QString& text) {
    return {text, false};
}
QVariant object(const Token& token) {
    return QVariant::fromValue(token);
}

Tokens tokensOf(const QVariantList& objects) {
    Tokens tokens;
    for (const QVariant& value : objects) tokens.push_back(value.value<Token>());
    return tokens;
}

TEST(TokenFieldDelegate, TypedTextBecomesAPlaceholderOnlyBetweenSinglePercentSigns) {
    const struct {
        const char* typed;
        bool placeholder;
    } cases[] = {
        {"%artist%", true}, {"%%", true},   {"%_filename%", true}, {"%a%b%", false},
        {"artist", false},  {"%", false},   {"%artist", false},    {"artist%", false},
        {"", false},        {"%%%", false},
    };
    for (const auto& c : cases) {
        // In every case the typed text is stored unchanged; only the flag varies.
        const Token token = vltoken::representedObject(c.typed);
        EXPECT_EQ(token.isPlaceholder, c.placeholder) << c.typed;
        EXPECT_EQ(token.text, c.typed);
    }
}

TEST(TokenFieldDelegate, DisplayAndEditingStrings) {
    // For a field, display drops the percent signs and lowercases, so "%Album Artist%" shows as
    // "album artist".
    EXPECT_EQ(vltoken::displayString(object(field("%ARTIST%"))), "artist");
    EXPECT_EQ(vltoken::displayString(object(field("%_filename%"))), "_filename");
    EXPECT_EQ(vltoken::displayString(object(field("%Album Artist%"))), "album artist");
    EXPECT_EQ(vltoken::displayString(object(field("%%"))), "");
    EXPECT_EQ(vltoken::displayString(object(text(" - %X"))), " - %X");
    EXPECT_EQ(vltoken::displayString(QVariant(QStringLiteral("plain"))), "plain");
    // A value that is neither a token nor a string has no display string.
    EXPECT_EQ(vltoken::displayString(QVariant(42)), std::nullopt);

    // A field token cannot be edited back into text; the stored text keeps its case.
    EXPECT_EQ(vltoken::editingString(object(field("%Album%"))), std::nullopt);
    EXPECT_EQ(vltoken::editingString(object(text("$upper(x)"))), "$upper(x)");
    EXPECT_EQ(vltoken::editingString(QVariant(QStringLiteral("s"))), "s");
    EXPECT_EQ(vltoken::editingString(QVariant(1.5)), std::nullopt);

    EXPECT_TRUE(vltoken::hasTokenStyle(object(field("%album%"))));
    EXPECT_FALSE(vltoken::hasTokenStyle(object(text("album"))));
    EXPECT_FALSE(vltoken::hasTokenStyle(QVariant(QStringLiteral("%album%"))));
}

TEST(TokenFieldDelegate, AddedTextIsSplitIntoFieldsAndText) {
    const QVariantList added = vltoken::objectsToAdd(
        {object(text("%artist% - %title%")), QVariant(7), object(field("%album%"))});
    EXPECT_EQ(tokensOf(added),
              (Tokens{field("%artist%"), text(" - "), field("%title%"), field("%album%")}));

    // Empty text splits into nothing: the objects stay exactly as given, others included.
    const QVariantList given{object(field("%a%")), object(text("")), QVariant(7)};
    EXPECT_EQ(vltoken::objectsToAdd(given), given);
}

TEST(TokenFieldDelegate, PasteboardRoundTripKeepsEveryTokensKind) {
    // "%x%" as text must stay text through the internal type, not be split into a field.
    const Tokens tokens{field("%artist%"), text(" %x% "), field("%%")};
    QVariantList objects;
    for (const Token& token : tokens) objects.append(object(token));

    QMimeData data;
    ASSERT_TRUE(vltoken::writeToMimeData(objects, data));
    EXPECT_EQ(vltoken::internalTokenDragType(),
              "application/x-app.velora.Velora.internalTokenDragType");
    EXPECT_TRUE(data.hasFormat(vltoken::internalTokenDragType()));
    // The plain text is the token texts joined in order, so other programs receive a usable format
    // string.
    EXPECT_EQ(data.text(), "%artist% %x% %%");
    EXPECT_EQ(vltoken::readFromMimeData(data), tokens);

    QMimeData refused;
    // One non-token value makes the whole write fail, and the mime data is left with no formats.
    EXPECT_FALSE(vltoken::writeToMimeData({object(text("a")), QVariant(3)}, refused));
    EXPECT_TRUE(refused.formats().isEmpty());
}

TEST(TokenFieldDelegate, DamagedInternalDataFallsBackToThePlainText) {
    // Each entry is invalid in a different way: a missing key, a wrong value type, an object
    // instead of an array, truncated JSON, and a non-object element.
    const QByteArray damaged[] = {
        R"([{"text":"%a%","isPlaceholder":true},{"text":"b"}])",  // one element lacks a key
        R"([{"text":"%a%","isPlaceholder":"yes"}])",
        R"({"text":"%a%","isPlaceholder":true})",
        "[{\"text\":",
        "[1]",
    };
    for (const QByteArray& json : damaged) {
        QMimeData data;
        data.setData(vltoken::internalTokenDragType(), json);
        data.setText("%artist% - x");
        EXPECT_EQ(vltoken::readFromMimeData(data), (Tokens{field("%artist%"), text(" - x")}))
            << json.constData();
    }
    QMimeData empty;
    // With neither internal data nor text there is nothing to read, so the result is nullopt.
    EXPECT_EQ(vltoken::readFromMimeData(empty), std::nullopt);
    // An empty array is valid and decodes to an empty list, not a failure.
    EXPECT_EQ(vltoken::decodeTokens("[]"), Tokens{});
    // Keys beyond the two are not read.
    EXPECT_EQ(vltoken::decodeTokens(R"([{"text":"t","isPlaceholder":false,"x":1}])"),
              Tokens{text("t")});
}

// Derives from QObject as well so that the delegate can notice when it is destroyed; changes
// counts the notices received.
class RecordingOwner : public QObject, public VLTokenFieldEditingDelegate {
public:
    void controlTextDidChange() override { ++changes; }
    int changes = 0;
};

TEST(TokenFieldDelegate, PassesTextChangesToItsOwnerWhileTheOwnerLives) {
    VLTokenFieldDelegate delegate;
    delegate.controlTextDidChange();  // no owner: nothing happens
    auto owner = std::make_unique<RecordingOwner>();
    delegate.setEditingDelegate(owner.get());
    delegate.controlTextDidChange();
    EXPECT_EQ(owner->changes, 1);
    owner.reset();
    // Destroying the owner clears the delegate's reference, so the call that follows reaches no
    // freed object.
    EXPECT_EQ(delegate.editingDelegate(), nullptr);
    delegate.controlTextDidChange();
}

}  // namespace
