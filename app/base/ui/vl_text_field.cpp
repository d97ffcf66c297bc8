/*
 * Focus-in or beginEditing arms a one-shot rule, and the user's first key or click disarms it. The
 * first selection after arming is narrowed to the name when it covers the whole text.
 */
#include "base/ui/vl_text_field.h"

VLTextField::VLTextField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::selectionChanged, this, &VLTextField::selectFileNameWithoutExtension);
}

std::optional<qsizetype> VLTextField::nameLengthWithoutExtension(const QString& text) {
    const qsizetype dot = text.lastIndexOf(u'.');
    // For "a.b.txt" this gives 3; -1 (no dot) and 0 (".bashrc") give nothing.
    if (dot <= 0)
        return std::nullopt;
    return dot;
}

void VLTextField::beginEditing() {
    selectionRuleArmed_ = true;
    selectAll();
}

void VLTextField::focusInEvent(QFocusEvent* event) {
    selectionRuleArmed_ = true;
    QLineEdit::focusInEvent(event);
}

void VLTextField::keyPressEvent(QKeyEvent* event) {
    selectionRuleArmed_ = false;
    QLineEdit::keyPressEvent(event);
}

void VLTextField::mousePressEvent(QMouseEvent* event) {
    selectionRuleArmed_ = false;
    QLineEdit::mousePressEvent(event);
}

void VLTextField::selectFileNameWithoutExtension() {
    if (!selectionRuleArmed_ || !hasSelectedText())
        return;
    // Cleared before setSelection emits selectionChanged again, so the narrowed selection is not
    // narrowed a second time.
    selectionRuleArmed_ = false;
    if (!isFileNameWithExtension_ || selectedText().size() != text().size())
        return;
    const auto length = nameLengthWithoutExtension(text());
    if (length && selectionStart() == 0 && selectedText().size() != *length)
        setSelection(0, int(*length));
}
