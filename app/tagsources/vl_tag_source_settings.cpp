/*
 * Keeps the per-source user settings in one settings.json file and compares version texts. Reading
 * makes the file as "{}" when missing, reads its text with a size cap and parses it, and turns any
 * failure into a logged JSON null. Storing reads the same way but lets every failure throw before
 * anything is written, and all writes go through writeWhole.
 */
#include "tagsources/vl_tag_source_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "base/vl_default_log.h"
#include "base/vl_text_file_reader.h"
#include "platform/vl_error_service.h"
#include "tagsources/vl_tag_source_error.h"

namespace {

// The size cap of 1 MiB (1,048,576 bytes) handed to readTextFile for the settings text.
constexpr qsizetype kMaxSettingsFileBytes = 1024 * 1024;

QString noFolderText() {
    return QStringLiteral("Cannot access Tag Sources folder.");
}

void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // A short write or a failed commit throws with the file's error text; an uncommitted QSaveFile
    // discards its temporary file, so the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw VLTagSourceError(QStringLiteral("Cannot write %1: %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// The path of the settings file, made when missing, and its text. Throws.
QString readSettingsText(const QString& folder) {
    const QString path = *tagSourceSettingsFilePath(folder);
    // Made before reading so that a first run reads "{}" instead of failing on a missing file.
    createTagSourceSettingsFileIfMissing(path);
    return readTextFile(path, kMaxSettingsFileBytes);
}

// The value of a version piece: its first run of decimal digits, 0 when none or too long.
qint64 versionPieceValue(const QString& piece) {
    qsizetype start = 0;
    // Example: "rc12b3" skips "rc", stops at "b" and gives 12; "beta" has no digits, so the empty
    // text fails toLongLong and gives 0, as does a digit run too long for qint64.
    while (start < piece.size() && !(piece[start] >= u'0' && piece[start] <= u'9'))
        ++start;
    qsizetype end = start;
    while (end < piece.size() && piece[end] >= u'0' && piece[end] <= u'9')
        ++end;
    bool ok = false;
    const qint64 value = piece.mid(start, end - start).toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace

std::optional<QString> tagSourceSettingsFilePath(const std::optional<QString>& folder) {
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(QStringLiteral("settings.json"));
}

void createTagSourceSettingsFileIfMissing(const QString& path) {
    // An existing file is left as it is, even when it is empty or not JSON.
    if (QFileInfo::exists(path))
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw VLTagSourceError(
            QStringLiteral("Cannot make the folder %1.").arg(QDir::toNativeSeparators(folder)));
    }
    writeWhole(path, QByteArrayLiteral("{}"));
}

VLJSONValue readTagSourceSettingsFile(const std::optional<QString>& folder) {
    if (!folder) {
        VLErrorService().logMessage(noFolderText());
        return {};
    }
    try {
        return VLJSONValue::parse(readSettingsText(*folder));
    } catch (const std::exception& error) {
        VLErrorService().logError(VLError::from(error));
        return {};
    }
}

VLJSONValue loadTagSourceUserSettings(const QString& key, const std::optional<QString>& folder) {
    if (key.isEmpty())
        return {};
    const VLJSONValue value = readTagSourceSettingsFile(folder).member(key);
    return value.isNull() ? VLJSONValue::emptyObject() : value;
}

void saveTagSourceUserSettings(const VLJSONValue& userSettings, const QString& key,
                               const std::optional<QString>& folder) {
    if (key.isEmpty())
        return;
    if (!folder) {
        VLErrorService().logMessage(noFolderText());
        throw VLTagSourceError(noFolderText());
    }
    // Unlike readTagSourceSettingsFile, read failures propagate, so an unreadable file is never
    // overwritten with only this one member.
    const QString text = readSettingsText(*folder);
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
    // Checked before parsing so that invalid text gets its own message and nothing is written.
    if (!VLJSONValue::isValidJSONText(bytes))
        throw VLTagSourceError(QStringLiteral("settings.json does not hold valid JSON."));
    const VLJSONValue settings = VLJSONValue::parse(bytes);
    if (!settings.isObject())
        throw VLTagSourceError(QStringLiteral("settings.json does not hold a JSON object."));
    const VLJSONValue updated = settings.settingMember(key, userSettings);
    writeWhole(*tagSourceSettingsFilePath(folder), updated.prettyText().toUtf8());
}

bool isAppVersionAtLeast(const QString& requiredVersion) {
    return isVersionAtLeast(QCoreApplication::applicationVersion(), requiredVersion);
}

bool isVersionAtLeast(const QString& version, const QString& requiredVersion) {
    const QStringList have = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList need = requiredVersion.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (have.isEmpty() || need.isEmpty())
        return true;
    // Example: "2.10" against "2.9" compares 2 with 2, then 10 with 9, and passes; "1.2" against
    // "1.2.1" compares the missing third piece as 0 with 1 and fails.
    for (qsizetype i = 0; i < std::max(have.size(), need.size()); ++i) {
        const qint64 mine = i < have.size() ? versionPieceValue(have[i]) : 0;
        const qint64 wanted = i < need.size() ? versionPieceValue(need[i]) : 0;
        if (mine != wanted)
            return mine > wanted;
    }
    return true;
}
