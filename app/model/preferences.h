// The single shared, typed access to the user settings, with their registered defaults.
//
// The settings live in an INI file under the XDG config folder (organisation and application
// "Velora"). A registered default is returned for a key that holds no stored value; registering
// writes nothing. Lists are stored as compact JSON text under one key each; dictionaries as
// QVariantMap values. Every accessor reads the store at the moment of the call and none throws:
// an absent key, a value of the wrong type or unreadable JSON gives the accessor's fallback.
//
// Any thread may use the shared instance; access to the store is serialised.
#pragma once

#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class Preferences {
public:
    // The shared instance over the user's settings file, made on first use.
    static Preferences& shared();

    // A store over the given INI file, for tools and tests.
    explicit Preferences(const QString& iniFilePath);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The 19 registered defaults.
    static const QVariantMap& registeredDefaults();

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    // Typed reads: an absent Boolean reads false, an absent integer 0, an absent string empty.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void removeObject(const QString& key);
    // Writes pending changes to the file.
    void synchronize();

    // The JSON list of strings stored under the key; `defaultValue` when the key is absent, holds
    // no JSON text, or the text is no array of strings.
    QStringList stringArray(const QString& key, const QStringList& defaultValue) const;
    // Stores the array as compact JSON text under the key.
    void saveJSON(const QJsonArray& array, const QString& key);

    // "ConvertTagToFilenameReplacements": text to be replaced in every field value of a file name
    // and its replacement. Empty when absent or when any key or value is not a text.
    QMap<QString, QString> convertTagToFilenameReplacements() const;
    void setConvertTagToFilenameReplacements(const QMap<QString, QString>& replacements);

private:
    Preferences();

    mutable QMutex mutex_;
    std::unique_ptr<QSettings> settings_;
};
