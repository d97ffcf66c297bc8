// Completion of what the user types into a tag-panel combo box, from the box's offered values.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The first offered value, in list order, that begins with the typed text ignoring case. The
// GENRE row completes to that value as listed, so a genre keeps its own capitals; every other row
// completes to the typed text followed by the rest of the value, so the typed letters keep their
// case. None for an empty text or when nothing matches.
std::optional<QString> tagPanelCompletion(const QStringList& items, const QString& typed,
                                          bool isGenreRow);
