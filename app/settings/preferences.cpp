/*
 * Reads and writes the application's settings through one QSettings INI store guarded by a mutex,
 * and falls back to a fixed table of registered defaults for any key the store lacks. The typed
 * getters all sit on object(). Booleans and integers also accept the text form the INI file holds.
 * Structured values (columns, tag-panel rows, field mappings, string lists, action groups) are
 * kept as compact JSON text; when that text fails to decode they fall back to defaults or come
 * back empty. Loading columns or tag-panel rows while the UI language differs renames the standard
 * entries and writes them back.
 */
#include "settings/preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QMutexLocker>
#include <QSet>

#include "base/vl_string_lists.h"
#include "base/vl_unicode.h"
#include "settings/vl_default_lists.h"
#include "settings/vl_settings_json.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

QJsonArray jsonStrings(const QStringList& list) {
    QJsonArray array;
    for (const QString& text : list) array.append(text);
    return array;
}

// ---- Action-group nodes
// --------------------------------------------------------------------------

// A node object with its six keys of the right kinds, its children checked alike. The actions'
// own settings are checked where actions are decoded.
// The JSON parser limits nesting, which bounds the recursion.
bool isActionGroupsNode(const QJsonValue& value) {
    if (!value.isObject())
        return false;
    const QJsonObject node = value.toObject();
    const std::optional<qint64> type = vlsettings::jsonInteger(node, QStringLiteral("type"));
    // A missing type, or one outside 0 to 3, rejects the node.
    if (!type || *type < 0 || *type > 3)
        return false;
    for (const char* key : {"identifier", "title", "userDescription"}) {
        if (!node.value(QLatin1String(key)).isString())
            return false;
    }
    const QJsonValue actions = node.value(QStringLiteral("actions"));
    const QJsonValue children = node.value(QStringLiteral("children"));
    if (!actions.isArray() || !children.isArray())
        return false;
    for (const QJsonValue& action : actions.toArray()) {
        if (!action.isObject())
            return false;
    }
    for (const QJsonValue& child : children.toArray()) {
        // One bad descendant at any depth rejects this node, and through loadActionGroups the
        // whole stored tree.
        if (!isActionGroupsNode(child))
            return false;
    }
    return true;
}

// ---- Locale
// --------------------------------------------------------------------------------------

QString currentLanguageCode() {
    // The C and AnyLanguage locales have no language code, so they yield empty text.
    const QLocale::Language language = QLocale().language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return {};
    return QLocale::languageToCode(language);
}

QString key(const char* name) {
    return QString::fromLatin1(name);
}

}  // namespace

Preferences& Preferences::shared() {
    // Function-local static, built on first use. Its store calls take mutex_.
    static Preferences instance;
    return instance;
}

Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Velora"), QStringLiteral("Velora"))) {}

Preferences::Preferences(const QString& iniFilePath)
    : settings_(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

const QVariantMap& Preferences::registeredDefaults() {
    // Consulted by object() only when the store lacks the key. The MP3 masks are bit sets: 3 is
    // ID3v1 plus ID3v2, and -1 has every bit set.
    static const QVariantMap defaults = {
        {key(vlprefkey::autoNumberingTrack), true},
        {key(vlprefkey::autoNumberingTrackLeadingZeros), true},
        {key(vlprefkey::copyFormat),
         QStringLiteral("[%_counter%. ][%artist% - ]['['%album%[ CD%discnumber%][ "
                        "#$num(%track%,2)]']' ]%title%")},
        {key(vlprefkey::coverFileName), QStringLiteral("folder")},
        {key(vlprefkey::genreUseStandard), true},
        {key(vlprefkey::fieldMappingsEnabled), true},
        {key(vlprefkey::fileListAutoSelect), true},
        {key(vlprefkey::fileListSortKey), QStringLiteral("%_filename%")},
        {key(vlprefkey::fileListSortAscending), true},
        {key(vlprefkey::playlistFileName),
         QStringLiteral("$if2(%albumartist%,%artist%) - %album%")},
        {key(vlprefkey::playlistFileExtension), QStringLiteral("m3u")},
        {key(vlprefkey::startupFolderType), QStringLiteral("previous")},
        {key(vlprefkey::tagFieldsCollectCustomFields), true},
        {key(vlprefkey::tagFieldsUseCustom), true},
        {key(vlprefkey::tagFieldsUseStandard), true},
        {key(vlprefkey::tagTypeMP3Read), qint64(3)},
        {key(vlprefkey::tagTypeMP3Write), qint64(3)},
        {key(vlprefkey::tagTypeMP3Remove), qint64(-1)},
        {key(vlprefkey::tagID3v2Type), qint64(1)},
    };
    return defaults;
}

// ---- Plain values
// --------------------------------------------------------------------------------

QVariant Preferences::object(const QString& key) const {
    {
        // The lock covers only the store. The defaults map never changes after it is built.
        QMutexLocker lock(&mutex_);
        if (settings_->contains(key))
            return settings_->value(key);
    }
    // An unknown key with no default gives an invalid QVariant, which the typed getters turn into
    // false, 0 or empty text.
    return registeredDefaults().value(key);
}

bool Preferences::boolForKey(const QString& key) const {
    const QVariant value = object(key);
    // The INI file stores every scalar as text: "true", "false" or a number. Other text is a
    // damaged value and reads as the registered default.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == u"true")
            return true;
        if (text == u"false")
            return false;
        // Text that reads as a number is true when nonzero, so "0" is false and "2" is true.
        if (const std::optional<qint64> number = vlunicode::readInt64(text))
            return *number != 0;
        return registeredDefaults().value(key).toBool();
    }
    // Values of other types, such as a Bool or an Int, go through QVariant's own conversion.
    return value.toBool();
}

qint64 Preferences::integerForKey(const QString& key) const {
    // Any value storedInteger cannot read, including text that is not a number, falls back to the
    // registered default, or to 0 when there is none.
    if (const std::optional<qint64> stored = storedInteger(key))
        return *stored;
    return registeredDefaults().value(key).toLongLong();
}

QString Preferences::stringForKey(const QString& key) const {
    const QVariant value = object(key);
    // A value that QVariant cannot turn into text, or an invalid one, gives an empty string.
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

QString Preferences::fileName() const {
    QMutexLocker lock(&mutex_);
    return settings_->fileName();
}

std::optional<qint64> Preferences::storedInteger(const QString& key) const {
    const QVariant value = object(key);
    // Only integer types and text count. A Double or a Bool gives none, so integerForKey then uses
    // the default.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toLongLong();
        case QMetaType::QString:
            return vlunicode::readInt64(value.toString());
        default:
            return std::nullopt;
    }
}

qint64 Preferences::tagTypeMP3Read() const {
    return integerForKey(key(vlprefkey::tagTypeMP3Read));
}

qint64 Preferences::tagTypeMP3Write() const {
    return integerForKey(key(vlprefkey::tagTypeMP3Write));
}

qint64 Preferences::tagTypeMP3Remove() const {
    return integerForKey(key(vlprefkey::tagTypeMP3Remove));
}

qint64 Preferences::tagID3v2Type() const {
    return integerForKey(key(vlprefkey::tagID3v2Type));
}

bool Preferences::preserveFileModificationDate() const {
    return boolForKey(key(vlprefkey::preserveFileModificationDate));
}

// ---- JSON lists
// ----------------------------------------------------------------------------------

std::optional<QStringList> Preferences::storedStringArray(const QString& key) const {
    // A single element that is not a string rejects the whole array instead of being skipped:
    // ["a", 1] gives none.
    const std::optional<QJsonArray> array = vlsettings::storedJsonArray(object(key));
    if (!array)
        return std::nullopt;
    QStringList list;
    list.reserve(array->size());
    for (const QJsonValue& element : *array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

QStringList Preferences::stringArray(const QString& key, const QStringList& defaultValue) const {
    // The default covers both an absent key and JSON that fails to decode.
    return storedStringArray(key).value_or(defaultValue);
}

void Preferences::saveJSON(const QJsonArray& array, const QString& key) {
    // Stored as one compact JSON text, the form that storedJsonArray decodes back.
    setValue(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// ---- Columns and tag-panel rows
// ------------------------------------------------------------------

QList<VLFileViewColumnConfig> Preferences::defaultColumns() {
    return defaultColumnList();
}

QList<VLTagPanelFieldConfig> Preferences::defaultTagPanelFields() {
    return defaultTagPanelFieldList();
}

const QStringList& Preferences::predefinedAllTagFields() {
    return predefinedAllTagFieldNames();
}

bool Preferences::isLanguageChanged() const {
    // An absent language key reads as empty, so under any locale with a language code the language
    // counts as changed.
    return stringForKey(key(vlprefkey::language)) != currentLanguageCode();
}

QList<VLFileViewColumnConfig> Preferences::loadColumns() {
    const std::optional<QJsonArray> stored =
        vlsettings::storedJsonArray(object(key(vlprefkey::columns)));
    std::optional<QList<VLFileViewColumnConfig>> columns =
        stored ? columnsFromJson(*stored) : std::nullopt;
    // Stored columns that are absent or fail to decode give the defaults, and nothing is written.
    if (!columns)
        return defaultColumns();
    if (!isLanguageChanged())
        return *columns;

    const QList<VLFileViewColumnConfig> defaults = defaultColumns();
    // Renames each stored column that matches a default column by both value and field. Columns
    // the user added keep their names.
    for (VLFileViewColumnConfig& column : *columns) {
        for (const VLFileViewColumnConfig& standard : defaults) {
            if (column.value == standard.value && column.field == standard.field)
                column.name = standard.name;
        }
    }
    // Written back so the stored JSON carries the new names. Nothing here writes the language key,
    // so each load while it differs renames and saves again.
    saveColumns(*columns);
    return *columns;
}

void Preferences::saveColumns(const QList<VLFileViewColumnConfig>& columns) {
    saveJSON(columnsToJson(columns), key(vlprefkey::columns));
}

QList<VLTagPanelFieldConfig> Preferences::relocalizedTagPanelFields(
    QList<VLTagPanelFieldConfig> rows) {
    for (VLTagPanelFieldConfig& row : rows) {
        // Only rows whose lowercased field is a default tag-panel field get the standard display
        // name; the others keep theirs.
        if (const std::optional<VLDefaultTagPanelField> standard =
                defaultTagPanelFieldFromRawValue(vlunicode::lowercased(row.field))) {
            row.name = defaultTagPanelFieldDisplayName(*standard);
        }
    }
    return rows;
}

QList<VLTagPanelFieldConfig> Preferences::loadTagPanelFields() {
    const std::optional<QJsonArray> stored =
        vlsettings::storedJsonArray(object(key(vlprefkey::tagPanelFields)));
    std::optional<QList<VLTagPanelFieldConfig>> rows =
        stored ? tagPanelFieldsFromJson(*stored) : std::nullopt;
    if (!rows)
        return defaultTagPanelFields();
    if (!isLanguageChanged())
        return *rows;
    QList<VLTagPanelFieldConfig> renamed = relocalizedTagPanelFields(std::move(*rows));
    saveTagPanelFields(renamed);
    return renamed;
}

void Preferences::saveTagPanelFields(const QList<VLTagPanelFieldConfig>& rows) {
    saveJSON(tagPanelFieldsToJson(rows), key(vlprefkey::tagPanelFields));
}

// ---- Field mappings
// ------------------------------------------------------------------------------

VLFieldMappingList Preferences::defaultFieldMappings() {
    return ::defaultFieldMappings();
}

VLFieldMappingList Preferences::fieldMappings() const {
    // When switched off, no mappings apply at all, not even the defaults.
    if (!boolForKey(key(vlprefkey::fieldMappingsEnabled)))
        return {};
    const std::optional<QJsonArray> stored =
        vlsettings::storedJsonArray(object(key(vlprefkey::fieldMappings)));
    std::optional<VLFieldMappingList> mappings =
        stored ? fieldMappingsFromJson(*stored) : std::nullopt;
    // Mappings that are absent or fail to decode give the default mappings.
    return mappings ? *mappings : defaultFieldMappings();
}

void Preferences::setFieldMappings(const VLFieldMappingList& mappings) {
    saveJSON(fieldMappingsToJson(mappings), key(vlprefkey::fieldMappings));
}

// ---- Field names and genres
// ----------------------------------------------------------------------

QStringList Preferences::tagFieldNames() {
    QStringList names;
    QSet<QString> known;  // composed forms of the names listed so far
    // Repeats are found by the NFC form of the upper-cased name, so "é" typed precomposed or as
    // "e" plus an accent is listed once, in the first spelling seen.
    const auto appendNew = [&names, &known](const QString& name) {
        // Names with a leading "_" are no tag fields: the separator rows' "_SEPARATOR", the
        // information fields.
        if (name.startsWith(u'_'))
            return;
        const QString upper = vlunicode::uppercased(name);
        const QString composed = vlunicode::nfc(upper);
        if (known.contains(composed))
            return;
        known.insert(composed);
        names.append(upper);
    };
    // Sources come in order: standard fields, then custom fields, then the fields of the tag-panel
    // rows. This order decides which spelling survives a repeat.
    if (boolForKey(key(vlprefkey::tagFieldsUseStandard))) {
        for (const QString& name : predefinedAllTagFields()) appendNew(name);
    }
    if (boolForKey(key(vlprefkey::tagFieldsUseCustom))) {
        for (const QString& name : customTagFields()) appendNew(name);
    }
    // The tag-panel fields are always included, whatever the two switches say.
    for (const VLTagPanelFieldConfig& row : loadTagPanelFields()) appendNew(row.field);
    // The final order comes from sortPlain alone, not from the order of the sources.
    sortPlain(names);
    return names;
}

QStringList Preferences::customTagFields() const {
    // Upper-cased before withoutRepeats runs, so it compares the names in their final case.
    QStringList names = withoutRepeats(uppercasedAll(
        storedStringArray(key(vlprefkey::tagFieldsCustomFields)).value_or(QStringList())));
    names.removeIf([](const QString& name) { return name.startsWith(u'_'); });
    sortPlain(names);
    return names;
}

void Preferences::setCustomTagFields(const QStringList& names) {
    // Sorted before upper-casing, as the list has always been stored; the getter sorts again.
    QStringList unique = withoutRepeats(names);
    sortPlain(unique);
    saveJSON(jsonStrings(uppercasedAll(unique)), key(vlprefkey::tagFieldsCustomFields));
}

void Preferences::collectCustomTagFields(const QString& name) {
    // Collecting needs both switches on, and a null name is ignored.
    if (name.isNull() || !boolForKey(key(vlprefkey::tagFieldsUseCustom)) ||
        !boolForKey(key(vlprefkey::tagFieldsCollectCustomFields))) {
        return;
    }
    const QString upper = vlunicode::uppercased(name);
    // Empty names, and names starting with "_", are never collected.
    if (upper.isEmpty() || upper.startsWith(u'_'))
        return;
    QStringList names = customTagFields();
    // A name already present is not stored again. A new name is appended, and setCustomTagFields
    // sorts and saves the whole list.
    if (containsText(names, upper))
        return;
    names.append(upper);
    setCustomTagFields(names);
}

QStringList Preferences::customGenres() const {
    return storedStringArray(key(vlprefkey::genreCustomGenres)).value_or(QStringList());
}

void Preferences::setCustomGenres(const QStringList& genres) {
    QStringList unique = withoutRepeats(genres);
    sortPlain(unique);
    saveJSON(jsonStrings(unique), key(vlprefkey::genreCustomGenres));
}

void Preferences::collectCustomGenres(const QString& genre) {
    if (genre.isNull() || !boolForKey(key(vlprefkey::genreUseCustom)) ||
        !boolForKey(key(vlprefkey::genreCollectCustomGenres))) {
        return;
    }
    const QString trimmed = vlunicode::trimmedWhitespace(genre).toString();
    // Text that is empty after trimming, or that equals the keep or blank placeholder, is not
    // collected as a genre.
    if (trimmed.isEmpty() || trimmed == keepPlaceholder() || trimmed == blankPlaceholder())
        return;
    QStringList genres = customGenres();
    if (containsText(genres, trimmed))
        return;
    genres.append(trimmed);
    setCustomGenres(genres);
}

// ---- File list, start-up and window
// --------------------------------------------------------------

VLSortDescriptor Preferences::fileListSortDescriptor() const {
    VLSortDescriptor descriptor;
    const QVariant sortKey = object(key(vlprefkey::fileListSortKey));
    // A stored value that is not text leaves the key unset. The registered default is text.
    if (sortKey.typeId() == QMetaType::QString)
        descriptor.key = sortKey.toString();
    descriptor.ascending = boolForKey(key(vlprefkey::fileListSortAscending));
    return descriptor;
}

void Preferences::setFileListSortDescriptor(const VLSortDescriptor& descriptor) {
    // Without a key nothing is stored, not even the sort direction.
    if (!descriptor.key)
        return;
    setValue(key(vlprefkey::fileListSortKey), *descriptor.key);
    setValue(key(vlprefkey::fileListSortAscending), descriptor.ascending);
}

qint64 Preferences::fileListRowSizeStyle() const {
    // An absent or unreadable value gives 2, because this key has no registered default.
    return storedInteger(key(vlprefkey::fileListRowSizeStyle)).value_or(2);
}

void Preferences::setStartupFolderFixedURL(const std::optional<QUrl>& url) {
    // Clearing removes the key instead of storing empty text, so readers then find it absent.
    if (url)
        setValue(key(vlprefkey::startupFolderFixedURL), url->toString(QUrl::FullyEncoded));
    else
        removeObject(key(vlprefkey::startupFolderFixedURL));
}

QList<QUrl> Preferences::lastOpenURLs() const {
    QList<QUrl> urls;
    for (const QString& text :
         storedStringArray(key(vlprefkey::lastOpenURLs)).value_or(QStringList())) {
        const QUrl url(text, QUrl::StrictMode);
        // Strict parsing drops every entry that is empty or not a valid URL. The other entries
        // keep their order.
        if (!text.isEmpty() && url.isValid())
            urls.append(url);
    }
    return urls;
}

void Preferences::setLastOpenURLs(const QList<QUrl>& urls) {
    QJsonArray texts;
    for (const QUrl& url : urls) texts.append(url.toString(QUrl::FullyEncoded));
    saveJSON(texts, key(vlprefkey::lastOpenURLs));
}

std::optional<QVariantMap> Preferences::windowState() const {
    const QVariant value = object(key(vlprefkey::windowState));
    // Only a stored map counts; any other value gives none.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

// ---- Action groups and tag sources
// ---------------------------------------------------------------

QJsonArray Preferences::loadActionGroups() const {
    const std::optional<QJsonArray> stored =
        vlsettings::storedJsonArray(object(key(vlprefkey::actionGroups)));
    if (!stored)
        return {};
    for (const QJsonValue& node : *stored) {
        // A single malformed top-level node discards the whole stored tree, giving empty.
        if (!isActionGroupsNode(node))
            return {};
    }
    return *stored;
}

void Preferences::saveActionGroups(const QJsonArray& tree) {
    // Only the first node's children are stored, without the node itself. An empty tree, or a
    // first node without a children array, leaves the stored groups unchanged.
    if (tree.isEmpty())
        return;
    const QJsonValue children = tree.first().toObject().value(QStringLiteral("children"));
    if (!children.isArray())
        return;
    saveJSON(children.toArray(), key(vlprefkey::actionGroups));
}

MusicBrainzCoverSizeType Preferences::musicBrainzCoverSizeType() const {
    const std::optional<qint64> stored =
        storedInteger(key(vlprefkey::tagSourcesMusicBrainzCoverSizeType));
    const std::optional<MusicBrainzCoverSizeType> type =
        stored ? musicBrainzCoverSizeTypeFromRawValue(*stored) : std::nullopt;
    // A value that is absent, not an integer, or outside 1 to 4 gives thumbnail1200.
    return type.value_or(MusicBrainzCoverSizeType::thumbnail1200);
}

// ---- Other structured settings
// -------------------------------------------------------------------

QMap<QString, QString> Preferences::convertTagToFilenameReplacements() const {
    const QVariant value = object(key(vlprefkey::convertTagToFilenameReplacements));
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, QString> replacements;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A single value that is not text rejects the whole map, giving empty.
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
    // Stored as a QVariantMap, which QSettings writes in its own serialised variant form rather
    // than as JSON text.
    setValue(key(vlprefkey::convertTagToFilenameReplacements), map);
}
