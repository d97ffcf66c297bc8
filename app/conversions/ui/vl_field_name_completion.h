// Completion in place of a field name typed into an editable combo box (the tag-to-tag and the
// edit-field dialogs): typing at the end completes to the first offered name, in list order, that
// begins with the typed text in any letter case, with the part not typed selected so that typing
// on replaces it. Deleting never completes. Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QLineEdit;

class VLFieldNameCompletion {
public:
    // The first offered name, in list order, that begins with the typed text in any letter
    // case; none for an empty text or when none does.
    static std::optional<QString> completedString(const QStringList& names, const QString& typed);

    // A name put into the field from elsewhere (a stored one) counts as typed.
    void setTyped(const QString& text) { lastTyped_ = text; }
    // The name of the item chosen from the list, which then counts as typed; none for an index
    // outside the names.
    std::optional<QString> itemChosen(const QStringList& names, int index);
    // For the line edit's edits: shows the completion of `text` in `edit` and answers it; none
    // when the text shrank, the caret is not at the end or no longer name begins with it.
    std::optional<QString> textEdited(QLineEdit& edit, const QStringList& names,
                                      const QString& text);

private:
    QString lastTyped_;
};
