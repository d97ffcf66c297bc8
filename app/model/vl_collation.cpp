#include "model/vl_collation.h"

#include <unicode/locid.h>

#include <cstring>

#include "base/vl_unicode.h"

namespace {

// The user's locale; the POSIX locale (LANG=C) orders by code point, case first, so it gives way
// to the root collation like any locale without rules of its own.
icu::Locale collationLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::strcmp(locale.getVariant(), "POSIX") == 0)
        return icu::Locale::getRoot();
    return locale;
}

}  // namespace

namespace vlcollation {

std::unique_ptr<icu::Collator> makeCollator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::SECONDARY);  // letters without regard to case
    return collator;
}

int compare(const icu::Collator* collator, const QString& a, const QString& b) {
    if (!collator)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    return int(collator->compare(vlunicode::alias(a), vlunicode::alias(b), status));
}

}  // namespace vlcollation
