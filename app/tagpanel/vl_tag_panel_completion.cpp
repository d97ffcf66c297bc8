/*
 * Picks the first listed value that the typed text begins with, ignoring case.
 */
#include "tagpanel/vl_tag_panel_completion.h"

std::optional<QString> tagPanelCompletion(const QStringList& items, const QString& typed,
                                          bool isGenreRow) {
    if (typed.isEmpty())
        return std::nullopt;
    for (const QString& item : items) {
        if (!item.startsWith(typed, Qt::CaseInsensitive))
            continue;
        // Typed "ro" with "Rock" listed: GENRE gives "Rock", other rows give "rock".
        return isGenreRow ? item : typed + item.mid(typed.size());
    }
    return std::nullopt;
}
