/*
 * Maps image bytes and MIME types to file extensions and back, and picks the extension for a file
 * written from a cover. coverFileExtension tries the MIME type first, keeping its extension only
 * when isSafeFileExtension accepts it. Otherwise it matches the data's leading bytes against the
 * constant signature table and falls back to "bin". Nothing holds state besides that table.
 */
#include "covers/vl_image_kind.h"

#include <array>
#include <string_view>

namespace vlimage {

namespace {

struct ImageSignature {
    // Built with an explicit length because some signatures contain a zero byte, where a view
    // built from a plain C string would stop.
    std::string_view leadingBytes;
    const char* extension;
};

// Tested in this order; the first whose bytes all lead the data wins.
constexpr std::array<ImageSignature, 7> kImageSignatures{{
    {std::string_view("\x89PNG\r\n\x1a\n", 8), "png"},
    {std::string_view("\xff\xd8\xff", 3), "jpg"},
    {std::string_view("GIF87a", 6), "gif"},
    {std::string_view("GIF89a", 6), "gif"},
    {std::string_view("BM", 2), "bmp"},
    {std::string_view("II*\0", 4), "tiff"},
    {std::string_view("MM\0*", 4), "tiff"},
}};

}  // namespace

QString imageFileExtension(const QByteArray& data) {
    // Empty data gives an empty view, which starts with no signature, so the result is "bin".
    const std::string_view bytes(data.constData(), std::size_t(data.size()));
    for (const ImageSignature& signature : kImageSignatures) {
        if (bytes.starts_with(signature.leadingBytes))
            return QString::fromLatin1(signature.extension);
    }
    return QStringLiteral("bin");
}

QString mimeTypeForFileExtension(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == u"jpg" || lower == u"jpeg" || lower == u"jfif")
        return QStringLiteral("image/jpeg");
    if (lower == u"png")
        return QStringLiteral("image/png");
    if (lower == u"gif")
        return QStringLiteral("image/gif");
    return QStringLiteral("image/") + lower;
}

std::optional<QString> fileExtensionForMimeType(const QString& mimeType) {
    const QString lower = mimeType.toLower();
    if (lower == u"image/jpeg")
        return QStringLiteral("jpg");
    // For example, "IMAGE/SVG+XML" lowers to "image/svg+xml", the slash is at 5, and the result is
    // "svg+xml"; "image/jpeg" is handled above because this rule would give "jpeg".
    const qsizetype slash = lower.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    return lower.mid(slash + 1);
}

bool isSafeFileExtension(const QString& extension) {
    if (extension.isEmpty() || extension.size() > 16 || extension.contains(u".."))
        return false;
    // Only lower-case a-z passes, so "PNG" fails. ".png" fails at the first character, and "a/b"
    // fails at the slash.
    for (qsizetype i = 0; i < extension.size(); ++i) {
        const QChar c = extension[i];
        const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit && (i == 0 || (c != u'+' && c != u'.' && c != u'-')))
            return false;
    }
    return true;
}

QString coverFileExtension(const QString& mimeType, const QByteArray& data) {
    const std::optional<QString> fromMime = fileExtensionForMimeType(mimeType);
    // "image/../x" yields "../x", which is refused, so the bytes decide instead; an empty MIME
    // type has no slash and also falls through.
    if (fromMime && isSafeFileExtension(*fromMime))
        return *fromMime;
    return imageFileExtension(data);
}

}  // namespace vlimage
