/*
 * Derives the other forms of a file path from its text alone: the NFC index key, a percent-encoded
 * file URL text, forms with and without a trailing slash, the last component, its folder, the
 * lower-cased extension, and a short name for messages. Nothing here touches the file system.
 */
#include "base/vl_path_key.h"

#include <QFile>
#include <algorithm>
#include <string>

#include "base/vl_unicode.h"

namespace vlpath {

QString shortenedName(const QString& name, qsizetype limit) {
    if (name.size() <= limit)
        return name;
    // Each side keeps (limit - 1) / 2 units, at least one, leaving room for the ellipsis. Limit 60
    // and a 100-unit name give 29 + 1 + 29 = 59 units, and either side moves one unit inward
    // rather than split a surrogate pair.
    const qsizetype half = std::max<qsizetype>(1, (limit - 1) / 2);
    qsizetype startEnd = half;
    if (name.at(startEnd - 1).isHighSurrogate())
        --startEnd;
    qsizetype endStart = name.size() - half;
    if (name.at(endStart).isLowSurrogate())
        ++endStart;
    return name.left(startEnd) + QChar(0x2026) + name.mid(endStart);
}

QString key(const QString& path) {
    if (vlunicode::isSimple(path))
        return path;
    return vlunicode::nfc(path);
}

QByteArray urlText(const QString& path) {
    // The characters a URL path keeps unencoded: unreserved, sub-delims, ":", "@" and "/".
    static constexpr char kAllowed[] = "!$&'()*+,;=:@/-._~";
    const QByteArray bytes = QFile::encodeName(path);
    QByteArray text("file://");
    text.reserve(text.size() + bytes.size() * 3);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        const bool alphanumeric =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        // sizeof kAllowed - 1 leaves the terminating NUL out of the search, so a NUL byte is
        // encoded. Other bytes become "%" and two uppercase hex digits, so a blank gives "%20".
        if (alphanumeric || (u < 0x80 && std::char_traits<char>::find(kAllowed, sizeof kAllowed - 1,
                                                                      c) != nullptr)) {
            text.append(c);
        } else {
            text.append('%');
            text.append(kHex[u >> 4]);
            text.append(kHex[u & 0xF]);
        }
    }
    return text;
}

QString withoutTrailingSlash(const QString& path) {
    QString result = path;
    while (result.size() > 1 && result.endsWith(u'/')) result.chop(1);
    return result;
}

QString withTrailingSlash(const QString& path) {
    const QString trimmed = withoutTrailingSlash(path);
    return trimmed == u"/" ? trimmed : trimmed + u'/';
}

QString fileName(const QString& path) {
    // lastIndexOf gives -1 without a slash, so the whole path is the name and folderPath gives "".
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString folderPath(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString lowerExtension(const QString& path) {
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return name.mid(dot + 1).toLower();
}

}  // namespace vlpath
