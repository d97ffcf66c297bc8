/*
 * Sort keys, sorting, repeat removal and membership tests for string lists, all built on
 * vlunicode's NFC form.
 */
#include "base/vl_string_lists.h"

#include <QSet>

#include "base/vl_unicode.h"

std::u32string plainSortKey(const QString& text) {
    // Comparing UCS-4 code points, not UTF-16 units, sorts a character above U+FFFF after every
    // BMP character, which surrogate units alone would not.
    const QList<uint> codePoints = vlunicode::nfc(text).toUcs4();
    return std::u32string(codePoints.cbegin(), codePoints.cend());
}

void sortPlain(QStringList& list) {
    stableSortByPlainName(list, [](const QString& text) -> const QString& { return text; });
}

QStringList withoutRepeats(const QStringList& list) {
    QStringList unique;
    QSet<QString> seen;
    for (const QString& text : list) {
        // Repeats are found by NFC key, but the first spelling is kept as given.
        const QString key = vlunicode::nfc(text);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(text);
    }
    return unique;
}

bool containsText(const QStringList& list, const QString& text) {
    return std::any_of(list.cbegin(), list.cend(), [&](const QString& entry) {
        return vlunicode::canonicallyEqual(entry, text);
    });
}

QStringList uppercasedAll(const QStringList& list) {
    QStringList upper;
    upper.reserve(list.size());
    for (const QString& text : list) upper.append(vlunicode::uppercased(text));
    return upper;
}
