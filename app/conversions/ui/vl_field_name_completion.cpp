/*
 * Completes a typed prefix against the offered names and writes the completion into the line edit.
 * lastTyped_ remembers the previous text, so only text that grew triggers a completion.
 */
#include "conversions/ui/vl_field_name_completion.h"

#include <QLineEdit>

std::optional<QString> VLFieldNameCompletion::completedString(const QStringList& names,
                                                              const QString& typed) {
    if (typed.isEmpty())
        return std::nullopt;
    for (const QString& name : names) {
        if (name.startsWith(typed, Qt::CaseInsensitive))
            return name;
    }
    return std::nullopt;
}

std::optional<QString> VLFieldNameCompletion::itemChosen(const QStringList& names, int index) {
    if (index < 0 || index >= names.size())
        return std::nullopt;
    lastTyped_ = names.at(index);
    return lastTyped_;
}

std::optional<QString> VLFieldNameCompletion::textEdited(QLineEdit& edit, const QStringList& names,
                                                         const QString& text) {
    // lastTyped_ holds the text as typed, not the completion. After "ar" completes to "Artist"
    // with "tist" selected, Backspace leaves "ar", which is no longer than the stored "ar", so
    // nothing completes again.
    const bool grew = text.size() > lastTyped_.size();
    lastTyped_ = text;
    if (!grew || edit.cursorPosition() != text.size())
        return std::nullopt;
    const std::optional<QString> entry = completedString(names, text);
    if (!entry || *entry == text)
        return std::nullopt;
    edit.setText(*entry);
    // For typed "ar" and "Artist", this selects 4 characters from position 2, so typing on
    // replaces them.
    edit.setSelection(int(text.size()), int(entry->size() - text.size()));
    return entry;
}
