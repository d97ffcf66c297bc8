// Cuts text into lines at every line-break character (LF, VT, FF, CR, NEL, LINE SEPARATOR,
// PARAGRAPH SEPARATOR), CR LF counting as one break. Shared by every reader of line-based text.
#pragma once

#include <QString>
#include <QStringList>

enum class VLEmptyLines { keep, drop };

// Kept empty lines include the one between two breaks in a row and the one after a final break.
QStringList splitLines(const QString& text, VLEmptyLines emptyLines);
// True for the characters that end a line.
bool isLineBreak(QChar character);
