// The settings documents the program reads back: the input as a stored value (text holding a
// JSON array, as the settings keep it), decoded as the file list's columns, the tag panel's
// rows and the field mappings, whole and element by element. A list either decodes whole or not
// at all; whatever decodes encodes to a document that decodes to an equal list.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "settings/vl_field_mapping_config.h"
#include "settings/vl_file_view_column_config.h"
#include "settings/vl_settings_json.h"
#include "settings/vl_tag_panel_field_config.h"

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
    return 0;
}
