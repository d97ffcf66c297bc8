// The order of the file list's sorting, shared with other lists that sort what the user reads:
// the user's locale (the root collation for the POSIX locale), numbers by value ("Disc 2" before
// "Disc 10"), case ignored.
#pragma once

#include <unicode/coll.h>

#include <QString>
#include <memory>

namespace vlcollation {

// A new collator of that order; none when ICU cannot make one.
std::unique_ptr<icu::Collator> makeCollator();
// Negative, 0 or positive as a sorts before, with or after b (by code point without collator).
int compare(const icu::Collator* collator, const QString& a, const QString& b);

}  // namespace vlcollation
