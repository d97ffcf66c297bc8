// HTML to plain text, for the scripts' "killtag *": markup, comments, scripts and style sheets
// go, numeric and HTML 4 named character references are decoded, <br> and the ends of block
// elements become line feeds, and runs of white space collapse to one space as a browser shows
// them. Pure text processing: nothing is loaded.
#pragma once

#include <QString>

QString vlHtmlToText(const QString& html);
