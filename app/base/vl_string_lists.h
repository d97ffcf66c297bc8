// Small operations on lists of texts shared by the histories and the exports.
#pragma once

#include <QStringList>

// The list without repeated texts: the first occurrence of each stays, in order.
inline QStringList uniqued(QStringList list) {
    list.removeDuplicates();
    return list;
}
