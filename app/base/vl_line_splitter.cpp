/*
 * Splits text into lines at the characters isLineBreak accepts; joinedLines builds on splitLines,
 * keeping empty lines.
 */
#include "base/vl_line_splitter.h"

bool isLineBreak(QChar character) {
    switch (character.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

QStringList splitLines(const QString& text, VLEmptyLines emptyLines) {
    QStringList lines;
    const auto add = [&](qsizetype begin, qsizetype end) {
        if (end > begin || emptyLines == VLEmptyLines::keep)
            lines.append(text.mid(begin, end - begin));
    };
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        add(begin, i);
        // CR directly followed by LF is one break: skipping the LF keeps it from ending an extra
        // empty line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        begin = i + 1;
    }
    // Text after the last break forms the final line; a trailing break adds none.
    if (begin < text.size())
        add(begin, text.size());
    return lines;
}

QString joinedLines(const QString& text) {
    return splitLines(text, VLEmptyLines::keep).join(u' ');
}
