/*
 * Orders, filters and highlights action types for the palette. sortedActionTypes sorts every type
 * once with an ICU collator for the user's locale. filterQuery lowers the search text once.
 * filteredActionTypes and matchedRange both take that lowered query: the first keeps the names
 * that contain it, the second finds it in one shown name.
 */
#include "actioneditors/vl_quick_actions.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/vl_unicode.h"

namespace vlquickactions {

namespace {

// The user's locale; the POSIX locale gives way to the root collation, which knows letters.
icu::Locale collationLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::strcmp(locale.getVariant(), "POSIX") == 0)
        return icu::Locale::getRoot();
    return locale;
}

}  // namespace

std::vector<VLActionType> sortedActionTypes() {
    std::vector<VLActionType> types(allActionTypes().begin(), allActionTypes().end());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(collationLocale(), status));
    // Without a collator the names fall back to Qt's case-insensitive comparison, still stable, so
    // the palette is always sorted.
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(types.begin(), types.end(), [](VLActionType a, VLActionType b) {
            return actionTypeLocalizedName(a).compare(actionTypeLocalizedName(b),
                                                      Qt::CaseInsensitive) < 0;
        });
        return types;
    }
    // Secondary strength ignores case differences while accents still decide the order.
    collator->setStrength(icu::Collator::SECONDARY);  // letters without regard to case
    std::stable_sort(types.begin(), types.end(), [&collator](VLActionType a, VLActionType b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(vlunicode::alias(actionTypeLocalizedName(a)),
                                 vlunicode::alias(actionTypeLocalizedName(b)),
                                 compareStatus) == UCOL_LESS;
    });
    return types;
}

std::optional<QString> filterQuery(const QString& searchText) {
    if (searchText.isEmpty())
        return std::nullopt;
    return searchText.toLower();
}

std::vector<VLActionType> filteredActionTypes(const std::vector<VLActionType>& types,
                                              const std::optional<QString>& query) {
    // An empty query is treated like no query, so every type is kept in its given order.
    if (!query || query->isEmpty())
        return types;
    std::vector<VLActionType> kept;
    std::copy_if(types.begin(), types.end(), std::back_inserter(kept), [&query](VLActionType type) {
        return actionTypeLocalizedName(type).toLower().contains(*query);
    });
    return kept;
}

std::optional<std::pair<qsizetype, qsizetype>> matchedRange(const QString& name,
                                                            const std::optional<QString>& query) {
    if (!query || query->isEmpty())
        return std::nullopt;
    // The search ignores case because the shown name is not lowered; for name "Set Tag" and query
    // "tag" the answer is (4, 3).
    const qsizetype start = name.indexOf(*query, 0, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    return std::make_pair(start, query->size());
}

}  // namespace vlquickactions
