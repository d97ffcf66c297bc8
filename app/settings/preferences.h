// The single shared, typed access to the user settings, with their registered defaults.
//
// The settings live in an INI file under the XDG config folder (organisation and application
// "Velora"). A registered default is returned for a key that holds no stored value; registering
// writes nothing. Lists and string arrays are stored as compact JSON text under one key each;
// dictionaries as QVariantMap values; URLs as their absolute text. Every accessor reads the store
// at the moment of the call and none throws: an absent key, a value of the wrong type or
// unreadable JSON gives the accessor's fallback and leaves the stored value as it is.
//
// Any thread may use an instance; access to the store is serialised. Code that can be tested
// takes a Preferences& (a store over a temporary INI file in tests) rather than the shared one.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

#include "settings/musicbrainz_cover_size_type.h"
#include "settings/preferences_keys.h"
#include "settings/vl_field_mapping_config.h"
#include "settings/vl_file_view_column_config.h"
#include "settings/vl_tag_panel_field_config.h"

// The file list's sort order: a format string (none when no key is stored) and its direction.
struct VLSortDescriptor {
    std::optional<QString> key;
    bool ascending = true;

    bool operator==(const VLSortDescriptor&) const = default;
};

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

    // ---- Plain values -------------------------------------------------------------------------

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    // Typed reads: an absent Boolean reads false, an absent integer 0, an absent string empty.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    // The stored integer (or registered default) when the key holds a whole number; none for an
    // absent key or any other value (the INI file keeps numbers as text, so "12" holds one).
    std::optional<qint64> storedInteger(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void removeObject(const QString& key);
    // Writes pending changes to the file.
    void synchronize();
    // The settings file's path.
    QString fileName() const;

    // The tag-type masks handed to the engine (1 ID3v1, 2 ID3v2, 8 APEv2, -1 all), read anew at
    // every call: "TagTypeMP3Read", "TagTypeMP3Write", "TagTypeMP3Remove".
    qint64 tagTypeMP3Read() const;
    qint64 tagTypeMP3Write() const;
    qint64 tagTypeMP3Remove() const;
    // "TagID3v2Type": 3 writes ID3v2.4, any other value ID3v2.3.
    qint64 tagID3v2Type() const;
    // "PreserveFileModificationDate" (absent: false).
    bool preserveFileModificationDate() const;

    // ---- JSON lists ---------------------------------------------------------------------------

    // The JSON list of strings stored under the key; `defaultValue` when the key is absent, holds
    // no JSON text, or the text is no array of strings.
    QStringList stringArray(const QString& key, const QStringList& defaultValue) const;
    // Stores the array as compact JSON text under the key.
    void saveJSON(const QJsonArray& array, const QString& key);

    // ---- Columns and tag-panel rows -----------------------------------------------------------

    static QList<VLFileViewColumnConfig> defaultColumns();
    static QList<VLTagPanelFieldConfig> defaultTagPanelFields();
    // The 104 standard tag field names.
    static const QStringList& predefinedAllTagFields();

    // "Columns": the stored list, or the default columns (not stored) when nothing readable is
    // stored. While the language has changed, columns equal to a default column in `value` and
    // `field` take its current name, and the list is stored again.
    QList<VLFileViewColumnConfig> loadColumns();
    void saveColumns(const QList<VLFileViewColumnConfig>& columns);
    // "TagPanelFields", alike; rows whose lower-cased field is a default field take its display
    // name when the language has changed.
    QList<VLTagPanelFieldConfig> loadTagPanelFields();
    void saveTagPanelFields(const QList<VLTagPanelFieldConfig>& rows);
    static QList<VLTagPanelFieldConfig> relocalizedTagPanelFields(
        QList<VLTagPanelFieldConfig> rows);
    // Whether "Language" (empty when absent) differs from the current locale's language code.
    bool isLanguageChanged() const;

    // ---- Field mappings -----------------------------------------------------------------------

    static VLFieldMappingList defaultFieldMappings();
    // The list in force: empty while "FieldMappingsEnabled" is off; else the stored list (an empty
    // stored list stays empty), or the default mappings when nothing readable is stored.
    VLFieldMappingList fieldMappings() const;
    void setFieldMappings(const VLFieldMappingList& mappings);

    // ---- Field names and genres ---------------------------------------------------------------

    // The field names offered in field pickers: the standard names ("TagFieldsUseStandard"), the
    // custom names ("TagFieldsUseCustom") and the tag-panel rows' fields, upper-cased, without
    // repeats, sorted. Loads the tag-panel rows (which may store them, see loadTagPanelFields).
    QStringList tagFieldNames();
    // "TagFieldsCustomFields": upper-cased, without repeats, without names that begin with "_",
    // sorted.
    QStringList customTagFields() const;
    void setCustomTagFields(const QStringList& names);
    // Adds the upper-cased name to the custom fields when "TagFieldsUseCustom" and
    // "TagFieldsCollectCustomFields" are on and it is new, not empty and does not begin with "_".
    void collectCustomTagFields(const QString& name);
    // "GenreCustomGenres" as stored.
    QStringList customGenres() const;
    // Stores the genres without repeats, sorted, case kept.
    void setCustomGenres(const QStringList& genres);
    // Adds the trimmed genre when "GenreUseCustom" and "GenreCollectCustomGenres" are on and it is
    // not empty, no edit marker and not yet listed (case matters).
    void collectCustomGenres(const QString& genre);

    // ---- File list, start-up and window -------------------------------------------------------

    // "FileListSortKey" and "FileListSortAscending".
    VLSortDescriptor fileListSortDescriptor() const;
    // Stores nothing for a descriptor without a key.
    void setFileListSortDescriptor(const VLSortDescriptor& descriptor);
    // "FileListRowSizeStyle" (small 1, medium 2, large 3): 2 when absent, else as stored.
    qint64 fileListRowSizeStyle() const;
    // Stores the URL's absolute text under "StartupFolderFixedURL", or removes the key.
    void setStartupFolderFixedURL(const std::optional<QUrl>& url);
    // "LastOpenURLs": one URL per stored text that parses as one, in stored order.
    QList<QUrl> lastOpenURLs() const;
    void setLastOpenURLs(const QList<QUrl>& urls);
    // "WindowState", when it holds a dictionary.
    std::optional<QVariantMap> windowState() const;

    // ---- Action groups and tag sources --------------------------------------------------------

    // "ActionGroups": the stored JSON array of action-group nodes (the root's children); empty
    // when absent, not JSON, or when any node lacks one of its six keys or has one of the wrong
    // kind. The actions inside the nodes are passed on as stored.
    QJsonArray loadActionGroups() const;
    // Given the tree as an array whose first element is the root node: stores the root's
    // "children". An empty array, or a first element without a "children" array, stores nothing.
    void saveActionGroups(const QJsonArray& tree);

    // "TagSourcesMusicBrainzCoverSizeType": the stored case, or the 1200-pixel size when absent
    // or out of range.
    MusicBrainzCoverSizeType musicBrainzCoverSizeType() const;

    // ---- Other structured settings ------------------------------------------------------------

    // "ConvertTagToFilenameReplacements": text to be replaced in every field value of a file name
    // and its replacement. Empty when absent or when any key or value is not a text.
    QMap<QString, QString> convertTagToFilenameReplacements() const;
    void setConvertTagToFilenameReplacements(const QMap<QString, QString>& replacements);

private:
    Preferences();

    // The stored JSON list of strings, or none.
    std::optional<QStringList> storedStringArray(const QString& key) const;

    mutable QMutex mutex_;
    std::unique_ptr<QSettings> settings_;
};
