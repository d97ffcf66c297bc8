/*
 * Implements the token rules without the widget. Objects arrive as QVariants, and only those
 * holding a Token by exact metatype count as tokens. representedObject turns typed text into a
 * Token, and objectsToAdd splits text tokens through the converter. For the clipboard and drags,
 * writeToMimeData stores the JSON of the tokens together with their format string.
 * readFromMimeData prefers that JSON and falls back to splitting the plain text.
 * VLTokenFieldDelegate forwards text changes to an owner it holds weakly.
 */
#include "conversions/vl_token_field_delegate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMimeData>

#include "format/vl_converter_service.h"
#include "platform/vl_serial_queue.h"

namespace vltoken {

namespace {

QString internalType(const char* suffix) {
    // Each type is "application/x-", the bundle identifier, then a suffix; the three drag types
    // differ only in the suffix.
    return QStringLiteral("application/x-") + QString::fromLatin1(VLBundleIdentifier) +
           QString::fromLatin1(suffix);
}

std::optional<Token> tokenOf(const QVariant& object) {
    // The metatype must match exactly: a QVariant holding a QString is never taken as a token,
    // even though the text could become one.
    if (object.metaType() == QMetaType::fromType<Token>())
        return object.value<Token>();
    return std::nullopt;
}

bool isString(const QVariant& object) {
    return object.metaType() == QMetaType::fromType<QString>();
}

}  // namespace

const QString& internalTokenDragType() {
    // The function-local static is built on the first call; later calls return the same string by
    // reference.
    static const QString type = internalType(".internalTokenDragType");
    return type;
}

const QString& internalTableDragType() {
    static const QString type = internalType(".FileListPreferences.internalTableDragType");
    return type;
}

const QString& internalTagPanelTableDragType() {
    static const QString type = internalType(".TagPanelPreferences.internalTableDragType");
    return type;
}

bool isPlaceholderText(const QString& text) {
    // Only the inner part is searched for "%". For "%a%b%" the inner part is "a%b", so it is text;
    // for "%%" the inner part is empty, so it is a placeholder.
    return text.size() >= 2 && text.startsWith(u'%') && text.endsWith(u'%') &&
           !QStringView(text).mid(1, text.size() - 2).contains(u'%');
}

Token representedObject(const QString& editingString) {
    return Token{editingString, isPlaceholderText(editingString)};
}

std::optional<QString> displayString(const QVariant& object) {
    if (const std::optional<Token> token = tokenOf(object)) {
        if (!token->isPlaceholder)
            return token->text;
        qsizetype begin = 0;
        qsizetype end = token->text.size();
        while (begin < end && token->text[begin] == u'%') ++begin;
        while (end > begin && token->text[end - 1] == u'%') --end;
        // A default-constructed QLocale is the current default locale, so the case mapping follows
        // it.
        return QLocale().toLower(token->text.mid(begin, end - begin));
    }
    if (isString(object))
        return object.toString();
    return std::nullopt;
}

std::optional<QString> editingString(const QVariant& object) {
    if (const std::optional<Token> token = tokenOf(object)) {
        if (token->isPlaceholder)
            return std::nullopt;
        return token->text;
    }
    if (isString(object))
        return object.toString();
    return std::nullopt;
}

bool hasTokenStyle(const QVariant& object) {
    const std::optional<Token> token = tokenOf(object);
    return token && token->isPlaceholder;
}

QVariantList objectsToAdd(const QVariantList& objects) {
    QVariantList added;
    for (const QVariant& object : objects) {
        const std::optional<Token> token = tokenOf(object);
        // Anything that is not a Token, a plain string included, is dropped from the result.
        if (!token)
            continue;
        if (token->isPlaceholder) {
            added.append(object);
            continue;
        }
        const std::vector<Token> pieces = VLConverterService::tokens(token->text);
        // An empty split returns the input unchanged and discards what was built so far, including
        // splits of earlier text tokens.
        if (pieces.empty())
            return objects;
        for (const Token& piece : pieces) added.append(QVariant::fromValue(piece));
    }
    return added;
}

QByteArray encodeTokens(const std::vector<Token>& tokens) {
    QJsonArray array;
    for (const Token& token : tokens)
        array.append(QJsonObject{{"text", token.text}, {"isPlaceholder", token.isPlaceholder}});
    // Compact output: a single-line JSON array of objects, each with the keys "text" and
    // "isPlaceholder".
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<Token>> decodeTokens(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Invalid JSON, or a document that is not an array, fails the whole decode.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<Token> tokens;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue text = object.value("text");
        const QJsonValue placeholder = object.value("isPlaceholder");
        // toObject gives an empty object for a non-object element, so that element fails here too.
        // One bad element rejects the whole list.
        if (!element.isObject() || !text.isString() || !placeholder.isBool())
            return std::nullopt;
        tokens.push_back(Token{text.toString(), placeholder.toBool()});
    }
    return tokens;
}

bool writeToMimeData(const QVariantList& objects, QMimeData& data) {
    std::vector<Token> tokens;
    for (const QVariant& object : objects) {
        const std::optional<Token> token = tokenOf(object);
        // All objects are checked before data is touched, so a failure leaves the mime data as it
        // was.
        if (!token)
            return false;
        tokens.push_back(*token);
    }
    data.setData(internalTokenDragType(), encodeTokens(tokens));
    // The format string as plain text lets targets that know nothing of the internal type still
    // receive usable text.
    data.setText(VLConverterService::formatString(tokens));
    return true;
}

std::optional<std::vector<Token>> readFromMimeData(const QMimeData& data) {
    if (data.hasFormat(internalTokenDragType())) {
        // If the internal data does not decode, this falls through to the plain text instead of
        // failing.
        if (std::optional<std::vector<Token>> tokens =
                decodeTokens(data.data(internalTokenDragType())))
            return tokens;
    }
    if (data.hasText())
        return VLConverterService::tokens(data.text());
    return std::nullopt;
}

}  // namespace vltoken

void VLTokenFieldDelegate::controlTextDidChange() const {
    // The QPointer becomes null once the owner is destroyed, and the cast yields null for an owner
    // without the interface; either way the change is dropped.
    if (auto* owner = dynamic_cast<VLTokenFieldEditingDelegate*>(editingDelegate_.data()))
        owner->controlTextDidChange();
}
