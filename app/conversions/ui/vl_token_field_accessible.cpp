/*
 * Registers a factory through which Qt's accessibility layer gets an interface for each token
 * field and for the field's viewport. The field's interface reports the spoken text, with chips as
 * their display strings, both as its Value and through QAccessibleTextInterface. Every offset
 * conversion rebuilds the spoken text and its table of starts with spokenText(). offsetOf indexes
 * that table to turn a field position into a spoken offset, and positionOf binary-searches it to
 * go the other way. Caret, selection, character boxes and scrolling all pass through these two
 * maps and then act on the field's QTextCursor.
 */
#include "conversions/ui/vl_token_field_accessible.h"

#include <QTextCursor>
#include <algorithm>

#include "conversions/ui/vl_token_field.h"

namespace {

// The field's viewport, the widget inside it that the keyboard reaches it through (its focus
// proxy is the field): a screen reader reports it focused with the field, so it carries the
// field's name (its own, or its label's).
class ViewportAccessible : public QAccessibleWidget {
public:
    ViewportAccessible(QWidget* viewport, VLTokenField* field)
        : QAccessibleWidget(viewport), field_(field) {}

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name) {
            // The field's own interface supplies the name. When none is found, the viewport falls
            // back to its own name.
            if (QAccessibleInterface* field = QAccessible::queryAccessibleInterface(field_))
                return field->text(QAccessible::Name);
        }
        return QAccessibleWidget::text(type);
    }

private:
    VLTokenField* field_;
};

// Qt tries the factory with each class name up the object's class chain. Returning null for
// anything not matched here leaves Qt its own interfaces.
QAccessibleInterface* tokenFieldFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("VLTokenField"))
        return new VLTokenFieldAccessible(static_cast<VLTokenField*>(object));
    if (className == QLatin1String("QWidget")) {
        // Only the plain widget that is a token field's viewport is matched; any other child
        // widget of the field is not.
        auto* field = qobject_cast<VLTokenField*>(object->parent());
        if (field && field->viewport() == object)
            return new ViewportAccessible(static_cast<QWidget*>(object), field);
    }
    return nullptr;
}

}  // namespace

VLTokenFieldAccessible::VLTokenFieldAccessible(VLTokenField* field)
    : QAccessibleWidget(field, QAccessible::EditableText) {}

void VLTokenFieldAccessible::install() {
    // A function-local static is initialised once, so the factory is installed a single time
    // however many fields call install().
    static const bool installed = [] {
        QAccessible::installFactory(tokenFieldFactory);
        return true;
    }();
    (void)installed;
}

VLTokenField* VLTokenFieldAccessible::field() const {
    return static_cast<VLTokenField*>(widget());
}

QString VLTokenFieldAccessible::text(QAccessible::Text type) const {
    // Other text kinds, such as Name and Description, come from the base class.
    if (type == QAccessible::Value)
        return field()->spokenText();
    return QAccessibleWidget::text(type);
}

QAccessible::State VLTokenFieldAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    if (field()->isReadOnly())
        state.readOnly = true;
    else
        state.editable = true;
    // The read-only flag chooses between readOnly and editable, and text is always reported as
    // selectable.
    state.selectableText = true;
    return state;
}

void* VLTokenFieldAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Qt reaches the text methods below only through this cast.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// ---- Offsets ----------------------------------------------------------------------------------

QString VLTokenFieldAccessible::spoken(std::vector<int>& starts) const {
    return field()->spokenText(&starts);
}

int VLTokenFieldAccessible::offsetOf(int position) const {
    std::vector<int> starts;
    spoken(starts);
    // The position is clamped into the table, so positions past the end map to the text's length.
    // Example: with "%artist% - %title%", starts is [0,6,7,8,9,14]; position 4 (the title chip)
    // gives 9, position 10 gives 14, and -1 gives 0.
    return starts[std::size_t(std::clamp(position, 0, int(starts.size()) - 1))];
}

int VLTokenFieldAccessible::positionOf(int offset) const {
    std::vector<int> starts;
    spoken(starts);
    // The last position whose character begins at or before the offset; a chip whose display
    // string is empty shares its offset with the next character and is passed over.
    const auto after = std::upper_bound(starts.begin(), starts.end(), std::max(offset, 0));
    // Example, with starts [0,6,7,8,9,14]: offset 3 finds 6 at index 1, giving position 0, the
    // artist chip. Offset 14 or more finds the end, giving position 5, after the last chip.
    return int(std::distance(starts.begin(), after)) - 1;
}

// ---- Text -------------------------------------------------------------------------------------

QString VLTokenFieldAccessible::text(int startOffset, int endOffset) const {
    const QString whole = field()->spokenText();
    // An end of -1, or one past the length, means up to the end. A start past the end gives an
    // empty string.
    if (endOffset < 0 || endOffset > whole.size())
        endOffset = int(whole.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return whole.mid(startOffset, endOffset - startOffset);
}

int VLTokenFieldAccessible::characterCount() const {
    // Counts characters of the spoken text, not positions of the field.
    return int(field()->spokenText().size());
}

int VLTokenFieldAccessible::cursorPosition() const {
    return offsetOf(field()->textCursor().position());
}

void VLTokenFieldAccessible::setCursorPosition(int position) {
    QTextCursor cursor = field()->textCursor();
    // An offset inside a chip's display string puts the caret before that chip.
    cursor.setPosition(positionOf(position));
    field()->setTextCursor(cursor);
}

int VLTokenFieldAccessible::selectionCount() const {
    // The field has at most one selection: the cursor's.
    return field()->textCursor().hasSelection() ? 1 : 0;
}

void VLTokenFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = field()->textCursor();
    // Any index other than 0, or no selection, leaves both offsets 0.
    if (selectionIndex != 0 || !cursor.hasSelection())
        return;
    *startOffset = offsetOf(cursor.selectionStart());
    *endOffset = offsetOf(cursor.selectionEnd());
}

void VLTokenFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = field()->textCursor();
    cursor.setPosition(positionOf(startOffset));
    // The anchor goes to the start and the caret to the end. An end inside a chip's display string
    // stops the selection before that chip.
    cursor.setPosition(positionOf(endOffset), QTextCursor::KeepAnchor);
    field()->setTextCursor(cursor);
}

void VLTokenFieldAccessible::addSelection(int startOffset, int endOffset) {
    // Replaces the one selection rather than adding a second.
    setSelection(0, startOffset, endOffset);
}

void VLTokenFieldAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = field()->textCursor();
    // Only the selection goes; the caret stays where it is.
    cursor.clearSelection();
    field()->setTextCursor(cursor);
}

// ---- Places on the screen ---------------------------------------------------------------------

// The box of the character at the offset: a chip's whole box for every offset of its display
// string.
QRect VLTokenFieldAccessible::characterRect(int offset) const {
    VLTokenField* edit = field();
    QTextCursor cursor = edit->textCursor();
    const int position = positionOf(offset);
    cursor.setPosition(position);
    const QRect start = edit->cursorRect(cursor);
    cursor.movePosition(QTextCursor::NextCharacter);
    const QRect end = edit->cursorRect(cursor);
    // The width runs from the caret box before the character to the one after it, and is at least
    // 1 pixel so the end position still has a box. The height is the caret's.
    const QRect box(start.topLeft(),
                    QPoint(std::max(end.left(), start.left() + 1), start.bottom()));
    // cursorRect is in viewport coordinates, so the box is mapped from the viewport to the screen.
    return QRect(edit->viewport()->mapToGlobal(box.topLeft()), box.size());
}

int VLTokenFieldAccessible::offsetAtPoint(const QPoint& point) const {
    VLTokenField* edit = field();
    const QPoint local = edit->viewport()->mapFromGlobal(point);
    // A point outside the viewport has no offset.
    if (!edit->viewport()->rect().contains(local))
        return -1;
    // The caret position nearest the point is mapped to its spoken offset.
    return offsetOf(edit->cursorForPosition(local).position());
}

void VLTokenFieldAccessible::scrollToSubstring(int startIndex, int) {
    // Only the start is used, and reaching it moves the field's caret.
    QTextCursor cursor = field()->textCursor();
    cursor.setPosition(positionOf(startIndex));
    field()->setTextCursor(cursor);
    field()->ensureCursorVisible();
}

QString VLTokenFieldAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    // No attributes, reported as one run over the whole spoken text.
    return {};
}
