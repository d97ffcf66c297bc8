// Two small input and display rules that several windows share: the check that lets a number
// field take only short whole numbers, and the one-line display of a multi-line cell value.
// Neither holds state.
#pragma once

#include <QString>
#include <QValidator>
#include <QVariant>
#include <optional>

// The check of a number field: the text typed so far stands when it is empty, or at most five
// characters that read whole as a base-10 signed integer (one optional "+" or "-", then ASCII
// digits only). So "-" alone is refused, and a negative number is entered by putting the sign in
// front of digits already typed. Formatting and parsing are QValidator's (none): the field's own.
class IntegerNumberFormatter : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    static bool isPartialStringValid(const QString& text);
    // Acceptable when the rule allows the text, Invalid otherwise; never changes the text.
    State validate(QString& input, int& position) const override;
};

// The cell text of a value that may hold several lines: in the table only the first line
// followed by "...", in the editor the whole text.
class VLFileViewMultilineFormatter {
public:
    // Nothing for a value that is no text; an empty text or one without a line break unchanged;
    // else the part before the first line break (CR LF, CR, LF or U+2028) and "...".
    std::optional<QString> stringForObjectValue(const QVariant& value) const;
    // The text itself with all its lines; nothing for a value that is no text.
    std::optional<QString> editingStringForObjectValue(const QVariant& value) const;
    // The edited text becomes the value unchanged; false only without a place to put it.
    bool getObjectValue(QVariant* value, const QString& string) const;
};
