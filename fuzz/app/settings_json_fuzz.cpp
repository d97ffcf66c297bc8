// The settings documents the program reads back: the input as a stored value (text holding a
// JSON array, as the settings keep it), decoded as the file list's columns, the tag panel's
// rows and the field mappings, whole and element by element. A list either decodes whole or not
// at all; whatever decodes encodes to a document that decodes to an equal list.
//
// The input is also the tag sources' "settings.json" (in a folder this target owns): it reads as
// its JSON object or array or as null; a user setting stored into a file holding an object reads
// back and leaves the other members as they were, and a file holding anything else is refused
// with the tag-source error and left byte for byte. The input's lines are versions too: every
// version is at least itself, and of two versions one is at least the other.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QVariant>
#include <cstddef>
#include <cstdint>

#include "base/vl_text_file_reader.h"
#include "fuzz_check.h"
#include "settings/vl_field_mapping_config.h"
#include "settings/vl_file_view_column_config.h"
#include "settings/vl_settings_json.h"
#include "settings/vl_tag_panel_field_config.h"
#include "tagsources/vl_tag_source_error.h"
#include "tagsources/vl_tag_source_settings.h"

namespace {

// The list through its stored form and back, as a save and the next start make it.
template <typename T, typename Encode, typename Decode>
void CheckList(const QJsonArray& array, Encode encode, Decode decode) {
    const std::optional<QList<T>> list = decode(array);
    qsizetype decodable = 0;
    for (const QJsonValue& element : array) decodable += T::fromJson(element) ? 1 : 0;
    VELORA_FUZZ_CHECK(list.has_value() == (decodable == array.size()));
    if (!list)
        return;
    const QByteArray stored = QJsonDocument(encode(*list)).toJson(QJsonDocument::Compact);
    const std::optional<QJsonArray> reread = vlsettings::storedJsonArray(QVariant(stored));
    VELORA_FUZZ_CHECK(reread.has_value());
    const std::optional<QList<T>> again = decode(*reread);
    VELORA_FUZZ_CHECK(again.has_value() && *again == *list);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void CheckTagSourceSettings(const QByteArray& bytes) {
    static const QTemporaryDir root(
        QDir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
            .filePath(QStringLiteral("velora-settings-fuzz-XXXXXX")));
    VELORA_FUZZ_CHECK(root.isValid());
    const QString folder = root.path();
    const QString path = *tagSourceSettingsFilePath(folder);
    const auto place = [&] {
        QFile file(path);
        VELORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                          file.write(bytes) == bytes.size());
    };
    place();
    const VLJSONValue document = readTagSourceSettingsFile(folder);
    VELORA_FUZZ_CHECK(document.isNull() || document.isObject() || document.isArray());
    // Members a file may hold; what a store leaves alone.
    const QString keys[] = {QStringLiteral("mine"), QStringLiteral("key"), QStringLiteral("")};
    for (const QString& key : keys) {
        const VLJSONValue user = loadTagSourceUserSettings(key, folder);
        if (key.isEmpty())
            VELORA_FUZZ_CHECK(user.isNull());
        else if (document.member(key).isNull())
            VELORA_FUZZ_CHECK(user.isObject() && user.count() == 0);
        else
            VELORA_FUZZ_CHECK(user == document.member(key));
    }

    const QString stored = QStringLiteral("fuzz-stored");
    const VLJSONValue value = VLJSONValue::emptyObject().settingMember(
        QStringLiteral("lang"), VLJSONValue::fromText(QStringLiteral("de")));
    place();
    try {
        saveTagSourceUserSettings(value, stored, folder);
        VELORA_FUZZ_CHECK(document.isObject());
        const VLJSONValue again = readTagSourceSettingsFile(folder);
        VELORA_FUZZ_CHECK(again.isObject() && again.member(stored) == value);
        for (const QString& key : keys)
            VELORA_FUZZ_CHECK(again.member(key) == document.member(key));
    } catch (const VLTagSourceError&) {
        VELORA_FUZZ_CHECK(!document.isObject());
        VELORA_FUZZ_CHECK(ReadAll(path) == bytes);
    } catch (const VLTextFileError&) {
        VELORA_FUZZ_CHECK(document.isNull() && ReadAll(path) == bytes);
    }
}

void CheckVersions(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (lines.size() > 8)
        lines.resize(8);
    for (const QString& a : lines) {
        VELORA_FUZZ_CHECK(isVersionAtLeast(a, a));
        for (const QString& b : lines)
            VELORA_FUZZ_CHECK(isVersionAtLeast(a, b) || isVersionAtLeast(b, a));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The settings hold the document as text; bytes read as such too.
    for (const QVariant& stored : {QVariant(QString::fromUtf8(bytes)), QVariant(bytes)}) {
        const std::optional<QJsonArray> array = vlsettings::storedJsonArray(stored);
        if (!array)
            continue;
        CheckList<VLFileViewColumnConfig>(*array, columnsToJson, columnsFromJson);
        CheckList<VLTagPanelFieldConfig>(*array, tagPanelFieldsToJson, tagPanelFieldsFromJson);
        CheckList<VLFieldMappingConfig>(*array, fieldMappingsToJson, fieldMappingsFromJson);
    }
    CheckTagSourceSettings(bytes);
    CheckVersions(bytes);
    return 0;
}
