// Small operations on lists of texts shared by the histories, the exports, the stored name lists
// and the field names.
//
// Names (field names, genres) are compared as the user sees them: canonically equivalent
// spellings are the same text, and the plain order is that of the code points of the composed
// (NFC) forms, case-sensitive and not localised.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The list without repeated texts: the first occurrence of each stays, in order.
inline QStringList uniqued(QStringList list) {
    list.removeDuplicates();
    return list;
}

// The key of the plain order: the code points of the text's composed form.
std::u32string plainSortKey(const QString& text);

// Sorts the items by the plain order of their names, keeping the order of equal names.
template <class T, class NameOf>
void stableSortByPlainName(QList<T>& items, NameOf nameOf) {
    std::vector<std::pair<std::u32string, T>> keyed;
    keyed.reserve(std::size_t(items.size()));
    for (T& item : items) {
        std::u32string key = plainSortKey(nameOf(item));
        keyed.emplace_back(std::move(key), std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& entry : keyed) items.append(std::move(entry.second));
}

// Sorts the texts in the plain order, keeping the order of equal texts.
void sortPlain(QStringList& list);
// The list without later repeats of a text (canonically equivalent spellings are repeats).
QStringList withoutRepeats(const QStringList& list);
// Whether the list holds the text or a canonically equivalent spelling of it.
bool containsText(const QStringList& list, const QString& text);
// Every text upper-cased.
QStringList uppercasedAll(const QStringList& list);
