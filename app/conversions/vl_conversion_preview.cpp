/*
 * Builds the rich-text preview line. entries reads a record's meta fields into name and value
 * pairs, and fieldsText, plainText and errorText wrap text in styled spans inside one paragraph
 * that keeps whitespace. Every style takes its size from smallPointSize, so the preview follows
 * the application font. Empty input falls back to emptyText, a single styled space.
 */
#include "conversions/vl_conversion_preview.h"

#include <QFont>
#include <QGuiApplication>

#include "base/vl_bridge_qt.h"

namespace vlpreview {

namespace {

// The small system size relative to the regular one (11 to 13 points on the desktop).
double smallPointSize() {
    const double regular = QGuiApplication::font().pointSizeF();
    // A font set in pixels reports a point size of -1, hence the fallback to 11 points. For a
    // regular size of 13, 13 * 11 / 13 gives 11.
    return regular > 0 ? regular * 11.0 / 13.0 : 11.0;
}

QString span(const QString& text, const QString& style) {
    // Only the text is HTML-escaped, not the style, so style strings must come from the builders
    // in this file.
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text.toHtmlEscaped());
}

QString fieldStyle() {
    // The two chained arg calls fill the lowest remaining marker each time: first %1 with the
    // grey, then %2 with the size.
    return QStringLiteral("color:%1; font-size:%2pt;")
        .arg(QLatin1String(greyColorName()))
        .arg(smallPointSize());
}

QString valueStyle() {
    return QStringLiteral("font-weight:bold; font-size:%1pt;").arg(smallPointSize());
}

// pre-wrap keeps the three spaces between entries and still lets a long preview wrap.
QString paragraph(const QString& body) {
    return QStringLiteral("<p style=\"white-space:pre-wrap; margin:0;\">%1</p>").arg(body);
}

}  // namespace

const char* greyColorName() {
    return "#8e8e93";
}

std::vector<Entry> entries(const CVLMetaData& record) {
    std::vector<Entry> result;
    const std::uint64_t count = record.metaGetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Only value 0 of each field is shown, even when the field holds several values.
        const QString name = vlbridge::fromEngine(record.metaEnumName(i));
        QString value;
        if (record.metaEnumValueCount(i) > 0)
            value = vlbridge::fromEngine(record.metaEnumValue(i, 0));
        result.push_back({capitalizedFieldName(name), value});
    }
    return result;
}

QString capitalizedFieldName(const QString& name) {
    // Lower-casing first and then raising each character after whitespace turns "ALBUM ARTIST"
    // into "album artist" and then "Album Artist". A hyphen does not start a word, so "HIP-HOP"
    // gives "Hip-hop".
    QString result = name.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

QString fieldsText(const std::vector<Entry>& entries) {
    if (entries.empty())
        return emptyText();
    QString body;
    for (const Entry& entry : entries) {
        body += span(entry.name + QStringLiteral(": "), fieldStyle());
        // Every value, the last included, ends in three spaces; the pre-wrap paragraph keeps them
        // from collapsing into one.
        body += span(entry.value + QStringLiteral("   "), valueStyle());
    }
    return paragraph(body);
}

QString plainText(const QString& text) {
    if (text.isEmpty())
        return emptyText();
    return paragraph(text.toHtmlEscaped());
}

QString errorText(const QString& description) {
    if (description.isEmpty())
        return emptyText();
    return paragraph(span(description, fieldStyle()));
}

QString emptyText() {
    // A space rather than an empty paragraph keeps the label one line tall.
    return paragraph(span(QStringLiteral(" "), valueStyle()));
}

}  // namespace vlpreview
