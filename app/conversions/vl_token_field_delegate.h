// What a token field shows and accepts, without the widget: which typed text becomes a field
// token, the text a token shows and the text it edits as, how added text is split into tokens,
// and how tokens travel over the clipboard and drags (the JSON array of tokens under the
// internal type, the format string as plain text).
//
// Main thread only, like the field that uses it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "format/token.h"

class QMimeData;

namespace vltoken {

// The clipboard and drag type of token lists (the JSON array of the tokens).
const QString& internalTokenDragType();
// The drag type of rows in the file-list column editor of the preferences, made alike.
const QString& internalTableDragType();
// The drag type of rows in the tag-panel row editor of the preferences, made alike.
const QString& internalTagPanelTableDragType();

// True for text of at least two characters between "%" signs with no "%" in between ("%%",
// "%artist%"); "%a%b%" and "artist" are text.
bool isPlaceholderText(const QString& text);
// A new token for typed text, a placeholder by the rule above.
Token representedObject(const QString& editingString);

// The text a token shows: a placeholder's name without its percent signs, lower-cased by the
// current locale; a text token's text; a string itself. Nothing for any other object.
std::optional<QString> displayString(const QVariant& object);
// The text a token edits as: a text token's text, a string itself; nothing for a placeholder
// (a field token cannot be edited in place) and for any other object.
std::optional<QString> editingString(const QVariant& object);
// True when the object is drawn as a rounded chip (a placeholder token).
bool hasTokenStyle(const QVariant& object);

// The objects a field adds: placeholders as they are, text tokens split into fields and text,
// other objects dropped. A text token that splits into nothing (empty text) leaves the objects
// as given.
QVariantList objectsToAdd(const QVariantList& objects);

// Writes the tokens under the internal type and their format string as plain text; false, and
// nothing written, when an object is not a token.
bool writeToMimeData(const QVariantList& objects, QMimeData& data);
// The tokens of the internal type when they decode, else the plain text split into tokens,
// else nothing.
std::optional<std::vector<Token>> readFromMimeData(const QMimeData& data);

// The JSON array of the tokens, and back; decoding needs "text" and "isPlaceholder" in every
// element and fails as a whole otherwise.
QByteArray encodeTokens(const std::vector<Token>& tokens);
std::optional<std::vector<Token>> decodeTokens(const QByteArray& json);

}  // namespace vltoken

Q_DECLARE_METATYPE(Token)

// Owners of a token field that want to hear of its text changes (to refresh a preview).
class VLTokenFieldEditingDelegate {
public:
    virtual ~VLTokenFieldEditingDelegate() = default;
    virtual void controlTextDidChange() = 0;
};

// The delegate a token field's owner keeps (as tokenFieldDelegateOwner) and installs: passes
// text changes on to the owner while the owner lives.
class VLTokenFieldDelegate {
public:
    // The owner, held weakly: a QObject that implements VLTokenFieldEditingDelegate.
    void setEditingDelegate(QObject* owner) { editingDelegate_ = owner; }
    QObject* editingDelegate() const { return editingDelegate_.data(); }
    // Passes the change on to the owner, if it still exists.
    void controlTextDidChange() const;

private:
    QPointer<QObject> editingDelegate_;
};
