/*
 * Converts split-pane widths to their stored list of whole numbers and reads the first divider
 * back; only the reading side checks types, through wholeNumber.
 */
#include "base/vl_split_widths.h"

#include <cmath>

namespace {

// A stored width: a whole number however the settings store typed it.
std::optional<int> wholeNumber(const QVariant& value) {
    // Only integer types count: a width stored as a double or as text gives nothing.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            bool ok = false;
            const int number = value.toInt(&ok);
            return ok ? std::optional<int>(number) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

QVariantList encodeSplitWidths(const QList<double>& widths, bool firstCollapsed) {
    QList<int> whole;
    for (double width : widths) whole.append(int(std::floor(width)));
    if (firstCollapsed && whole.size() >= 2) {
        // Widths 120.7 and 400.2 with the first pane collapsed floor to 120 and 400, then are
        // stored as 0 and 520, so the total width survives.
        whole[1] += whole[0];
        whole[0] = 0;
    }
    QVariantList stored;
    for (int width : whole) stored.append(width);
    return stored;
}

std::optional<int> restoredSplitDivider(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = stored.toList();
    if (list.size() != 2 || !wholeNumber(list[1]))
        return std::nullopt;
    return wholeNumber(list[0]);
}
