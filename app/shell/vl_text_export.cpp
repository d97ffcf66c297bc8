#include "shell/vl_text_export.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <algorithm>

#include "base/vl_bridge_qt.h"
#include "base/vl_string_lists.h"
#include "base/vl_unicode.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter_service.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

// The one export setting without a shared key constant.
constexpr char kExportFormatKey[] = "ExportFormat";

const QString kDefaultNameFormat = QStringLiteral("$if2(%albumartist%,%artist%) - %album%");

// A text stored under the key, a stored empty text included.
std::optional<QString> storedString(const Preferences& preferences, const char* key) {
    const QVariant value = preferences.object(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The stored text, or the fallback when the key is absent or empty.
QString nonEmptyString(const Preferences& preferences, const char* key, const QString& fallback) {
    const std::optional<QString> stored = storedString(preferences, key);
    return stored && !stored->isEmpty() ? *stored : fallback;
}

// The length of the longest common prefix of both texts that ends on a boundary of
// user-perceived characters in both.
qsizetype commonPrefixLength(const QString& a, const QString& b) {
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype same = 0;
    while (same < limit && a[same] == b[same]) ++same;
    if (same == a.size() && same == b.size())
        return same;
    const std::vector<qsizetype> boundariesA = vlunicode::characterBoundaries(a);
    const std::vector<qsizetype> boundariesB = vlunicode::characterBoundaries(b);
    for (auto it = boundariesA.rbegin(); it != boundariesA.rend(); ++it) {
        if (*it <= same && std::binary_search(boundariesB.begin(), boundariesB.end(), *it))
            return *it;
    }
    return 0;
}

// Blanks and the separators a name format puts between its parts, which an empty part leaves at
// an end of the name (" - Album" for a file without artist).
const vlunicode::VLCharacterSet& nameEndTrimmings() {
    static const vlunicode::VLCharacterSet set =
        vlunicode::VLCharacterSet::whitespacesAndNewlines().united(
            vlunicode::VLCharacterSet::ofCharacters(u"-\u2013\u2014_,;:|"));
    return set;
}

// The evaluated name with its file name's stem (before "." + extension) trimmed at both ends;
// the name as it was when nothing would be left of the stem.
QString trimmedProposedName(const QString& name, const QString& extension) {
    const qsizetype start = name.lastIndexOf(u'/') + 1;
    const QString suffix = u'.' + extension;
    const bool hasSuffix = name.endsWith(suffix) && name.size() - suffix.size() >= start;
    const qsizetype end = hasSuffix ? name.size() - suffix.size() : name.size();
    const QString stem =
        vlunicode::trimming(QStringView(name).mid(start, end - start), nameEndTrimmings());
    if (stem.isEmpty())
        return name;
    return name.left(start) + stem + name.mid(end);
}

VLError writeError(const QString& path, const QString& reason) {
    VLError error;
    error.localizedDescription =
        QCoreApplication::translate("VLTextExport", "The file \"%1\" could not be written: %2")
            .arg(path, reason);
    error.fullDescription = QStringLiteral("writeTextFile(path: %1): %2").arg(path, reason);
    return error;
}

}  // namespace

std::optional<QString> proposedFileName(const CVLMetaData& first, const QString& nameFormat,
                                        const QString& extension, std::int64_t total) {
    try {
        return trimmedProposedName(
            VLConverterService::shared().filename(first, nameFormat + u'.' + extension, 1, total),
            extension);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QUrl> commonFolderURL(const std::vector<CVLMetaData>& metas) {
    if (metas.empty())
        return std::nullopt;
    QString common = vlbridge::infoGetFolderpath(metas.front());
    if (common.isEmpty())
        return std::nullopt;
    for (const CVLMetaData& meta : metas) {
        const QString folder = vlbridge::infoGetFolderpath(meta);
        if (folder.isEmpty() || folder == common)
            continue;
        common.truncate(commonPrefixLength(common, folder));
    }
    return QUrl::fromLocalFile(common);
}

VLChosenFile chosenFile(const QString& chosenPath, const QString& defaultExtension) {
    const QString extension = QFileInfo(chosenPath).suffix();
    if (extension.isEmpty())
        return {chosenPath + u'.' + defaultExtension, std::nullopt};
    return {chosenPath, extension};
}

QString playlistNameFormat(const Preferences& preferences) {
    return nonEmptyString(preferences, vlprefkey::playlistFileName, kDefaultNameFormat);
}

QString playlistFileExtension(const Preferences& preferences) {
    return nonEmptyString(preferences, vlprefkey::playlistFileExtension, QStringLiteral("m3u"));
}

void storePlaylistFileExtension(Preferences& preferences, const QString& extension) {
    preferences.setValue(QString::fromLatin1(vlprefkey::playlistFileExtension), extension);
}

const QString& defaultExportFormat() {
    static const QString format =
        QStringLiteral("%artist%;%albumartist%;%album%;%year%;%title%;%track%");
    return format;
}

VLExportSettings loadExportSettings(const Preferences& preferences) {
    VLExportSettings settings;
    settings.nameFormat =
        nonEmptyString(preferences, vlprefkey::exportFileName, kDefaultNameFormat);
    settings.extension =
        nonEmptyString(preferences, vlprefkey::exportFileExtension, QStringLiteral("csv"));
    settings.format = storedString(preferences, kExportFormatKey).value_or(defaultExportFormat());
    settings.history = preferences.stringArray(QString::fromLatin1(vlprefkey::exportFormats),
                                               {defaultExportFormat()});
    return settings;
}

void storeExportFormat(Preferences& preferences, const QString& format,
                       const QStringList& history) {
    preferences.setValue(QString::fromLatin1(kExportFormatKey), format);
    preferences.saveJSON(QJsonArray::fromStringList(uniqued(history)),
                         QString::fromLatin1(vlprefkey::exportFormats));
}

void storeExportFileExtension(Preferences& preferences, const QString& extension) {
    preferences.setValue(QString::fromLatin1(vlprefkey::exportFileExtension), extension);
}

QString exportFileText(const std::vector<CVLMetaData>& metas, const QString& format) {
    const VLFormatterService& formatter = VLFormatterService::shared();
    const auto total = std::int64_t(metas.size());
    QString text;
    for (std::int64_t i = 0; i < total; ++i) {
        if (i > 0)
            text += u'\n';
        text += formatter.format(format, metas[std::size_t(i)],
                                 VLFormatterService::dynamicInfo(i, total));
    }
    return text;
}

std::optional<QString> saveTextFile(const QString& text, const QString& path) {
    // QSaveFile writes a temporary file in the target's folder and renames it over the target
    // on commit; it never falls back to writing the target directly.
    // Unbuffered: a buffered flush that writes only part of the text (a file-size limit) is
    // not reported by commit() in Qt 6.4, which then puts the cut file in place. Written
    // directly, every short write is seen here.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QCoreApplication::translate(
                                         "VLTextExport", "Only part of the text could be written.");
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

bool writeTextFile(const QString& text, const QUrl& url, VLFileBookmarkService& bookmarks,
                   const VLErrorService& errors) {
    bookmarks.requestAccess(url, VLFileBookmarkAccessIntent::create);
    const VLFileBookmarkService::Access access = bookmarks.startAccess(url);
    if (!access.started) {
        errors.presentError(VLError::from(VLFileBookmarkError::accessDenied(url)));
        return false;
    }
    const QString path = url.toLocalFile();
    const std::optional<QString> failure = saveTextFile(text, path);
    if (failure)
        errors.presentError(writeError(path, *failure));
    bookmarks.stopAccess(access.url);
    return !failure;
}
