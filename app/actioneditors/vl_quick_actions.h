// The quick-actions palette without its window: the sixteen action types in the order of their
// shown names, the rows left by a search text, and the part of a name a search text matches.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "actions/vl_action_type.h"

namespace vlquickactions {

// Every action type, ordered by its localised name as the user's language sorts it, letter case
// ignored.
std::vector<VLActionType> sortedActionTypes();

// The query a search text stands for: none for an empty text, else the text in lower case.
std::optional<QString> filterQuery(const QString& searchText);

// The types whose lower-cased name contains the query, in the given order; all of them without a
// query.
std::vector<VLActionType> filteredActionTypes(const std::vector<VLActionType>& types,
                                              const std::optional<QString>& query);

// Where the query first occurs in the name, letter case ignored: start and length. None without
// a query or without a match.
std::optional<std::pair<qsizetype, qsizetype>> matchedRange(const QString& name,
                                                            const std::optional<QString>& query);

}  // namespace vlquickactions
