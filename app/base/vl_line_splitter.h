// Cuts text into lines at every line-break character (LF, VT, FF, CR, NEL, LINE SEPARATOR,
// PARAGRAPH SEPARATOR), CR LF counting as one break. Shared by every reader of line-based text.
#pragma once

#include <QString>
#include <QStringList>

enum class VLEmptyLines { keep, drop };

// The lines of the text as an editor shows them: a break ends the line before it, so a break at
// the very end ends the last line and starts none ("a\n" is one line, "" none). The empty lines
// kept are those a break ends at once: between two breaks in a row, and before a leading break.
QStringList splitLines(const QString& text, VLEmptyLines emptyLines);
// True for the characters that end a line.
bool isLineBreak(QChar character);
// The text as one line: each line break becomes a space, and a break at the very end goes
// ("a\r\nb\n" gives "a b").
QString joinedLines(const QString& text);
