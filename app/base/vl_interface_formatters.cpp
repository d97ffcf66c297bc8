#include "base/vl_interface_formatters.h"

namespace {

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

}  // namespace

bool IntegerNumberFormatter::isPartialStringValid(const QString& text) {
    if (text.isEmpty())
        return true;
    if (text.size() > 5)
        return false;
    qsizetype start = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (start == text.size())
        return false;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    return true;
}

QValidator::State IntegerNumberFormatter::validate(QString& input, int&) const {
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

std::optional<QString> VLFileViewMultilineFormatter::stringForObjectValue(
    const QVariant& value) const {
    if (!isText(value))
        return std::nullopt;
    const QString text = value.toString();
    // CR LF, CR, LF and U+2028 are grapheme clusters of their own (CR LF one together) and have
    // no other canonically equivalent form, so the first of these characters starts the first
    // line break.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028))
            return text.left(i) + QStringLiteral("...");
    }
    return text;
}

std::optional<QString> VLFileViewMultilineFormatter::editingStringForObjectValue(
    const QVariant& value) const {
    if (!isText(value))
        return std::nullopt;
    return value.toString();
}

bool VLFileViewMultilineFormatter::getObjectValue(QVariant* value, const QString& string) const {
    if (!value)
        return false;
    *value = string;
    return true;
}
