/*
 * Builds the texts of the cover section: the size label, the byte count in the locale's SI units,
 * and a usable base name for cover files.
 */
#include "covers/vl_cover_label.h"

#include <QLocale>

#include "settings/vl_cover_type.h"

QString coverByteCountText(qint64 byteCount) {
    // Uses one decimal and powers of 1000, so 52300 bytes gives "52.3 kB".
    return QLocale().formattedDataSize(byteCount, 1, QLocale::DataSizeSIFormat);
}

QString coverLabelText(const QSize& pixelSize, qint64 byteCount, const QString& mimeType,
                       std::uint64_t pictureType, const QString& description) {
    QString text = QStringLiteral("%1x%2, %3")
                       .arg(pixelSize.width())
                       .arg(pixelSize.height())
                       .arg(coverByteCountText(byteCount));
    if (!mimeType.isEmpty())
        text += QStringLiteral(", ") + mimeType;
    // Numbers above 20 are dropped before the cast to std::int64_t, so a huge value never reaches
    // coverTypeFromRawValue as a negative number; a value it does not know adds nothing either.
    if (pictureType <= 20) {
        if (const auto type = coverTypeFromRawValue(std::int64_t(pictureType)))
            text += QStringLiteral(", ") + coverTypeDisplayName(*type);
    }
    if (!description.isEmpty())
        text += QLatin1Char('\n') + description;
    return text;
}

QString coverFileBaseName(const QString& storedName) {
    if (storedName.isEmpty() || storedName.contains(u'/') || storedName == u"." ||
        storedName == u"..")
        return QStringLiteral("folder");
    return storedName;
}
