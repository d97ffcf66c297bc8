// The fixed text rules of case conversion and code-page conversion. Each gives none when the text
// would not change (or cannot be converted).
#pragma once

#include <unicode/locid.h>
#include <QString>
#include <optional>

#include "actions/vl_actions.h"

namespace vltextconversion {

// Mixed case (every word capitalised, the rest lower case), upper or lower case, by the rules of
// the locale (the system's when none is given; a run passes it once for all its texts).
std::optional<QString> convertCase(const QString& text, VLActionCaseConversionType type,
                                   const icu::Locale& locale);
std::optional<QString> convertCase(const QString& text, VLActionCaseConversionType type);
icu::Locale systemLocale();

// Repairs text whose bytes were meant in the code page `encoding` (the numbers of codePages()) but
// were read as Windows 1252: the text's Windows-1252 bytes read again in that code page. None for
// a character without a Windows-1252 byte, bytes the code page does not define, or an unknown
// encoding number.
std::optional<QString> convertCodePage(const QString& text, quint64 encoding);

}  // namespace vltextconversion
