/*
 * Backs typed access to the settings with one QSettings store in INI format, guarded by a mutex.
 * Every read goes through object, which asks the store under the lock and otherwise falls back to
 * the static defaults map. The typed readers convert the resulting QVariant, with extra handling
 * for text because the INI format gives scalars back as strings. Lists are kept as compact JSON
 * text by saveJSON and parsed back by stringArray. Writes are buffered by QSettings until
 * synchronize forces them out.
 */
#include "model/preferences.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>

namespace {

// The store key of the replacements dictionary, shared by its getter and setter.
const QString kReplacementsKey = QStringLiteral("ConvertTagToFilenameReplacements");

}  // namespace

// A function-local static, made on the first call; C++ makes that initialisation thread-safe.
Preferences& Preferences::shared() {
    static Preferences instance;
    return instance;
}

// QSettings picks the file path itself from the user scope and the two "Velora" names.
Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Velora"), QStringLiteral("Velora"))) {}

Preferences::Preferences(const QString& iniFilePath)
    : settings_(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

// Built once and never written to the store, so reading a default does not persist it.
const QVariantMap& Preferences::registeredDefaults() {
    static const QVariantMap defaults = {
        {QStringLiteral("AutoNumberingTrack"), true},
        {QStringLiteral("AutoNumberingTrackLeadingZeros"), true},
        {QStringLiteral("CopyFormat"),
         QStringLiteral("[%_counter%. ][%artist% - ]['['%album%[ CD%discnumber%][ "
                        "#$num(%track%,2)]']' ]%title%")},
        {QStringLiteral("CoverFileName"), QStringLiteral("folder")},
        {QStringLiteral("GenreUseStandard"), true},
        {QStringLiteral("FieldMappingsEnabled"), true},
        {QStringLiteral("FileListAutoSelect"), true},
        {QStringLiteral("FileListSortKey"), QStringLiteral("%_filename%")},
        {QStringLiteral("FileListSortAscending"), true},
        {QStringLiteral("PlaylistFileName"),
         QStringLiteral("$if2(%albumartist%,%artist%) - %album%")},
        {QStringLiteral("PlaylistFileExtension"), QStringLiteral("m3u")},
        {QStringLiteral("StartupFolderType"), QStringLiteral("previous")},
        {QStringLiteral("TagFieldsCollectCustomFields"), true},
        {QStringLiteral("TagFieldsUseCustom"), true},
        {QStringLiteral("TagFieldsUseStandard"), true},
        {QStringLiteral("TagTypeMP3Read"), qint64(3)},
        {QStringLiteral("TagTypeMP3Write"), qint64(3)},
        {QStringLiteral("TagTypeMP3Remove"), qint64(-1)},
        {QStringLiteral("TagID3v2Type"), qint64(1)},
    };
    return defaults;
}

// contains and value run under one lock so a concurrent remove cannot slip between them; the
// defaults are immutable and read without it.
QVariant Preferences::object(const QString& key) const {
    {
        QMutexLocker lock(&mutex_);
        if (settings_->contains(key))
            return settings_->value(key);
    }
    return registeredDefaults().value(key);
}

// "true" and "1" read true; "false", "yes" and "True" read false, since toLongLong gives 0 for
// them.
bool Preferences::boolForKey(const QString& key) const {
    const QVariant value = object(key);
    // The INI file stores every scalar as text.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        return text == u"true" || text.toLongLong() != 0;
    }
    return value.toBool();
}

// An absent key or non-numeric text gives 0.
qint64 Preferences::integerForKey(const QString& key) const {
    return object(key).toLongLong();
}

// An absent key gives an invalid QVariant, which cannot convert, so the result is an empty string.
QString Preferences::stringForKey(const QString& key) const {
    const QVariant value = object(key);
    return value.canConvert<QString>() ? value.toString() : QString();
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    QMutexLocker lock(&mutex_);
    settings_->setValue(key, value);
}

void Preferences::removeObject(const QString& key) {
    QMutexLocker lock(&mutex_);
    settings_->remove(key);
}

void Preferences::synchronize() {
    QMutexLocker lock(&mutex_);
    settings_->sync();
}

// Only text or bytes can hold JSON; any other stored type gives the default.
QStringList Preferences::stringArray(const QString& key, const QStringList& defaultValue) const {
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) {
        return defaultValue;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return defaultValue;
    QStringList list;
    // A single non-string element rejects the whole list, e.g. ["a",1] gives defaultValue.
    for (const QJsonValue& element : document.array()) {
        if (!element.isString())
            return defaultValue;
        list.append(element.toString());
    }
    return list;
}

void Preferences::saveJSON(const QJsonArray& array, const QString& key) {
    // Stored as a QString so that the INI file keeps it as text, which stringArray accepts.
    setValue(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QMap<QString, QString> Preferences::convertTagToFilenameReplacements() const {
    const QVariant value = object(kReplacementsKey);
    // One non-text value rejects the whole map rather than skipping that entry.
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, QString> replacements;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        replacements.insert(it.key(), it.value().toString());
    }
    return replacements;
}

void Preferences::setConvertTagToFilenameReplacements(const QMap<QString, QString>& replacements) {
    QVariantMap map;
    for (auto it = replacements.cbegin(); it != replacements.cend(); ++it) {
        map.insert(it.key(), it.value());
    }
    setValue(kReplacementsKey, map);
}
