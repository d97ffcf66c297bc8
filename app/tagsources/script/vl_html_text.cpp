/*
 * Converts an HTML fragment to plain text in one left-to-right pass over the string. vlHtmlToText
 * acts on each character in turn. A "<" that starts markup is skipped to its ">", and script and
 * style bodies are skipped to their closing tag. White space only raises a flag, and "&" goes to
 * decodeReference. decodeReference resolves numeric references itself and named ones through a
 * table that entities() builds once, on first use. Two lambdas share the output and the
 * pending-space flag, so all text and line feeds pass through them and spacing is decided in one
 * place.
 */
#include "tagsources/script/vl_html_text.h"

#include <QHash>
#include <QSet>

namespace {

// One named reference and the Unicode scalar it decodes to.
struct NamedEntity {
    const char* name;
    char32_t code;
};

// The character entity references of HTML 4 (and "apos").
constexpr NamedEntity kSpecialEntities[] = {
    {"quot", 34},     {"amp", 38},      {"apos", 39},      {"lt", 60},        {"gt", 62},
    {"OElig", 338},   {"oelig", 339},   {"Scaron", 352},   {"scaron", 353},   {"Yuml", 376},
    {"fnof", 402},    {"circ", 710},    {"tilde", 732},    {"thetasym", 977}, {"upsih", 978},
    {"piv", 982},     {"ensp", 8194},   {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},
    {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},     {"ndash", 8211},   {"mdash", 8212},
    {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},
    {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},  {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240}, {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249},  {"rsaquo", 8250},
    {"oline", 8254},  {"frasl", 8260},  {"euro", 8364},    {"image", 8465},   {"weierp", 8472},
    {"real", 8476},   {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},    {"uarr", 8593},
    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},   {"lArr", 8656},
    {"uArr", 8657},   {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},    {"forall", 8704},
    {"part", 8706},   {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},   {"isin", 8712},
    {"notin", 8713},  {"ni", 8715},     {"prod", 8719},    {"sum", 8721},     {"minus", 8722},
    {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},    {"infin", 8734},   {"ang", 8736},
    {"and", 8743},    {"or", 8744},     {"cap", 8745},     {"cup", 8746},     {"int", 8747},
    {"there4", 8756}, {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},   {"ne", 8800},
    {"equiv", 8801},  {"le", 8804},     {"ge", 8805},      {"sub", 8834},     {"sup", 8835},
    {"nsub", 8836},   {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},   {"otimes", 8855},
    {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},    {"loz", 9674},     {"spades", 9824},
    {"clubs", 9827},  {"hearts", 9829}, {"diams", 9830},
};

// U+00A0 to U+00FF in order.
constexpr const char* kLatin1Entities[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// The name-to-scalar table is a function-local static, built on the first call and reused after
// that. Names are case sensitive, so "Alpha" and "alpha" are separate entries.
const QHash<QString, char32_t>& entities() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> built;
        for (const auto& entity : kSpecialEntities)
            built.insert(QString::fromLatin1(entity.name), entity.code);
        // Entry k becomes U+00A0 + k, so the 96 names run from U+00A0 (k = 0) to U+00FF (k = 95).
        // The loop bound must match the array's length.
        for (int k = 0; k < 96; ++k)
            built.insert(QString::fromLatin1(kLatin1Entities[k]), char32_t(0xA0 + k));
        const char* const greek[] = {
            "Alpha", "Beta",   "Gamma",   "Delta", "Epsilon", "Zeta",    "Eta",  "Theta", "Iota",
            "Kappa", "Lambda", "Mu",      "Nu",    "Xi",      "Omicron", "Pi",   "Rho",   nullptr,
            "Sigma", "Tau",    "Upsilon", "Phi",   "Chi",     "Psi",     "Omega"};
        // Capitals are U+0391 + k and small letters U+03B1 + k, both from the same index: "Sigma"
        // at k = 18 gives U+03A3 and U+03C3. The null at k = 17 leaves that slot empty for both
        // cases.
        for (int k = 0; k < 25; ++k) {
            if (greek[k] == nullptr)
                continue;
            const QString capital = QString::fromLatin1(greek[k]);
            built.insert(capital, char32_t(0x391 + k));
            QString small = capital;
            // A small letter's name differs from the capital's only in its first letter.
            small[0] = small[0].toLower();
            built.insert(small, char32_t(0x3B1 + k));
        }
        // Fills the small-letter slot that the null at k = 17 skipped: 0x3B1 + 17 = 0x3C2.
        built.insert(QStringLiteral("sigmaf"), 0x3C2);
        return built;
    }();
    return table;
}

// Elements whose end (or, for the empty ones, whose tag) starts a new line.
const QSet<QString>& lineBreakingElements() {
    // Holds only lowercase names; the caller lowercases tag names before looking them up.
    static const QSet<QString> names{
        "address", "article",  "aside",  "blockquote", "br",    "dd", "div",   "dl",
        "dt",      "fieldset", "figure", "footer",     "form",  "h1", "h2",    "h3",
        "h4",      "h5",       "h6",     "header",     "hr",    "li", "main",  "nav",
        "ol",      "p",        "pre",    "section",    "table", "tr", "title", "ul"};
    return names;
}

// Only these five ASCII characters count as white space here; a no-break space, decoded or
// literal, stays as text.
bool isHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Zero, anything beyond U+10FFFF and the surrogate range U+D800 to U+DFFF have no valid scalar
// form, so each becomes U+FFFD; "&#0;" and "&#xD800;" both give U+FFFD.
void appendScalar(QString& out, char32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    out += QString::fromUcs4(&code, 1);
}

// A character reference at html[i] ("&"); answers the index after it, or i when there is none.
qsizetype decodeReference(const QString& html, qsizetype i, QString& out) {
    // A reference ends within 40 characters; looking no further keeps a page full of "&" and few
    // ";" linear.
    const qsizetype found = QStringView(html).mid(i + 1, 40).indexOf(u';');
    // With no ";" in reach the "&" is no reference; answering i makes the caller write it as
    // ordinary text.
    if (found < 0)
        return i;
    const qsizetype semicolon = i + 1 + found;
    const QStringView body = QStringView(html).mid(i + 1, semicolon - i - 1);
    // A numeric reference: "&#65;" reads 65 in base 10, and "&#x41;" reads the hex digits after
    // the x.
    if (body.startsWith(u'#')) {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        bool ok = false;
        const qulonglong value = digits.toULongLong(&ok, hex ? 16 : 10);
        // An explicit sign is refused here. An empty digit run ("&#;", "&#x;") and digits too
        // large for 64 bits make toULongLong report not ok. Each of these leaves the "&" as text.
        if (!ok || digits.isEmpty() || digits[0] == u'+' || digits[0] == u'-')
            return i;
        // The range is checked before narrowing, so "&#x100000041;" cannot wrap around to 0x41.
        appendScalar(out, value > 0x10FFFF ? 0xFFFD : char32_t(value));
        return semicolon + 1;
    }
    // The whole text between "&" and ";" must match a table key exactly, so "&AMP;" is not
    // decoded.
    const auto it = entities().constFind(body.toString());
    if (it == entities().constEnd())
        return i;
    appendScalar(out, *it);
    return semicolon + 1;
}

}  // namespace

// The index i is advanced inside each branch rather than by the loop header, so every branch must
// move it forward or the loop would not end.
QString vlHtmlToText(const QString& html) {
    QString out;
    // Markup and references only shrink, so the output is rarely longer than the input and one
    // reservation mostly avoids regrowth.
    out.reserve(html.size());
    bool pendingSpace = false;
    // A pending space is written only between pieces of text, never at the start of the output or
    // after a line feed. So "  a \n\t b " gives "a b", and white space at the end is dropped
    // because nothing follows to write it.
    const auto emitText = [&](const QString& text) {
        if (pendingSpace && !out.isEmpty() && !out.endsWith(u'\n'))
            out += u' ';
        pendingSpace = false;
        out += text;
    };
    // A line feed swallows any pending space, and consecutive breaks are all kept, so "</p></p>"
    // gives two line feeds.
    const auto emitLineBreak = [&] {
        out += u'\n';
        pendingSpace = false;
    };
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html[i];
        if (c == u'<') {
            // A comment runs to the first "-->" after its opening; a comment that is never closed
            // drops the rest of the input.
            if (QStringView(html).mid(i).startsWith(u"<!--")) {
                const qsizetype end = html.indexOf(u"-->", i + 4);
                i = end < 0 ? html.size() : end + 3;
                continue;
            }
            // Skips one "/", so a closing tag's name is read after "</".
            const qsizetype nameStart = i + 1 + (i + 1 < html.size() && html[i + 1] == u'/');
            const bool closing = nameStart == i + 2;
            // Only "<" or "</" followed by a letter, "!" or "?" counts as markup, so "a < b" keeps
            // its "<" as text. For "</ " only the "<" is written here, and the "/" follows as text
            // on the next pass.
            const bool markup =
                nameStart < html.size() &&
                (html[nameStart].isLetter() || html[nameStart] == u'!' || html[nameStart] == u'?');
            if (!markup) {
                emitText(QString(c));
                ++i;
                continue;
            }
            // The name is the run of letters and digits, so "h1" is read whole. For "<!DOCTYPE" or
            // "<?xml" the name is empty, and the tag is simply skipped.
            qsizetype nameEnd = nameStart;
            while (nameEnd < html.size() && (html[nameEnd].isLetterOrNumber())) ++nameEnd;
            const QString name = html.mid(nameStart, nameEnd - nameStart).toLower();
            // The end of the tag, passing over quoted attribute values.
            qsizetype end = nameEnd;
            QChar quote;
            // A ">" inside a quoted attribute value does not end the tag, so '<a title="x>y">' is
            // skipped whole. A tag with no ">" swallows the rest of the input.
            for (; end < html.size(); ++end) {
                if (!quote.isNull()) {
                    if (html[end] == quote)
                        quote = QChar();
                } else if (html[end] == u'"' || html[end] == u'\'') {
                    quote = html[end];
                } else if (html[end] == u'>') {
                    break;
                }
            }
            i = end < html.size() ? end + 1 : html.size();
            // Script and style contents are skipped up to the next "</script" or "</style" in any
            // case, and on to the ">" after it. With no such closing tag, the rest of the input is
            // dropped.
            if (!closing && (name == u"script" || name == u"style")) {
                const qsizetype close =
                    html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
                const qsizetype closeEnd = close < 0 ? -1 : html.indexOf(u'>', close);
                i = closeEnd < 0 ? html.size() : closeEnd + 1;
                continue;
            }
            // Block elements break the line only at their closing tag ("<p>" alone adds nothing),
            // while br and hr break on any tag, closing ones included. Tags that break nothing
            // leave the pending space as it was, so "a <b>c" gives "a c" and "a<b>c" gives "ac".
            if (lineBreakingElements().contains(name) &&
                (closing || name == u"br" || name == u"hr"))
                emitLineBreak();
            continue;
        }
        if (isHtmlSpace(c)) {
            pendingSpace = true;
            ++i;
            continue;
        }
        if (c == u'&') {
            QString decoded;
            const qsizetype next = decodeReference(html, i, decoded);
            // When nothing was decoded this falls through, so the "&" is written as a single
            // character.
            if (next != i) {
                emitText(decoded);
                i = next;
                continue;
            }
        }
        emitText(QString(c));
        ++i;
    }
    return out;
}
