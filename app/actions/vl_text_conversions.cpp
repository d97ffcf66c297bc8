#include "actions/vl_text_conversions.h"

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <QHash>
#include <QLocale>
#include <array>
#include <memory>

#include "base/vl_unicode.h"

namespace {

// The ICU converter name of a code page the conversion offers; null for any other number.
const char* converterName(quint64 encoding) {
    switch (encoding) {
        case 15:
            return "windows-1250";
        case 11:
            return "windows-1251";
        case 12:
            return "windows-1252";
        case 13:
            return "windows-1253";
        case 14:
            return "windows-1254";
        default:
            return nullptr;
    }
}

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in Windows 1252; text read in it keeps
// them as U+0081 and so on, which must give back the same bytes for the repair to be complete.
bool isUndefinedIn1252(unsigned byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte or character it cannot convert.
Converter stoppingConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// The characters of the 256 Windows-1252 bytes, the undefined ones standing for themselves.
const QHash<char16_t, char>& windows1252Bytes() {
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> bytes;
        const Converter converter = stoppingConverter("windows-1252");
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (isUndefinedIn1252(byte) || !converter) {
                bytes.insert(char16_t(byte), char(byte));
                continue;
            }
            const char in = char(byte);
            UChar out[2] = {};
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = ucnv_toUChars(converter.get(), out, 2, &in, 1, &status);
            if (U_SUCCESS(status) && length == 1)
                bytes.insert(out[0], in);
        }
        return bytes;
    }();
    return table;
}

std::optional<QByteArray> windows1252Encoded(const QString& text) {
    const QHash<char16_t, char>& table = windows1252Bytes();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const auto byte = table.constFind(c.unicode());
        if (byte == table.constEnd())
            return std::nullopt;
        bytes.append(*byte);
    }
    return bytes;
}

std::optional<QString> decoded(const QByteArray& bytes, const char* name) {
    const Converter converter = stoppingConverter(name);
    if (!converter)
        return std::nullopt;
    // Each byte of these single-byte code pages gives one UTF-16 unit.
    QString text(bytes.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                      bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

std::optional<QString> ifChanged(const QString& result, const QString& text) {
    if (vlunicode::canonicallyEqual(result, text))
        return std::nullopt;
    return result;
}

}  // namespace

namespace vltextconversion {

icu::Locale systemLocale() {
    return icu::Locale(QLocale::system().name().toLatin1().constData());
}

std::optional<QString> convertCase(const QString& text, VLActionCaseConversionType type) {
    return convertCase(text, type, systemLocale());
}

std::optional<QString> convertCase(const QString& text, VLActionCaseConversionType type,
                                   const icu::Locale& locale) {
    icu::UnicodeString converted = vlunicode::alias(text);
    switch (type) {
        case VLActionCaseConversionType::mixed:
            converted.toTitle(nullptr, locale);
            break;
        case VLActionCaseConversionType::upper:
            converted.toUpper(locale);
            break;
        case VLActionCaseConversionType::lower:
            converted.toLower(locale);
            break;
    }
    return ifChanged(vlunicode::toQString(converted), text);
}

std::optional<QString> convertCodePage(const QString& text, quint64 encoding) {
    const char* name = converterName(encoding);
    if (!name)
        return std::nullopt;
    const std::optional<QByteArray> bytes = windows1252Encoded(text);
    if (!bytes)
        return std::nullopt;
    // Windows 1252 reads its own bytes back unchanged, the undefined ones included.
    if (encoding == 12)
        return std::nullopt;
    const std::optional<QString> result = decoded(*bytes, name);
    return result ? ifChanged(*result, text) : std::nullopt;
}

}  // namespace vltextconversion
