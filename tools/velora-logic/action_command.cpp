// velora-logic action: decodes one action from its stored JSON form, applies it in memory to each
// file's record as a run over these files would (file i of n), and prints what it would change.
// The audio files are not written, moved or renamed; what the action itself writes beside them
// (exported covers) is written, as in a run. Failures a run would show in an alert are written to
// standard error, one line each.
//
//   velora-logic action ACTION_JSON FILE...
//
// Prints one JSON array with one object per file: {"path", "tags": {NAME: [values]}, "filename",
// "folder", "counters": {"tagUpdateCount", "nameUpdateCount", "folderUpdateCount"}, "covers":
// [{"type", "mime", "description", "kind", "width", "height"}], "action": the stored form after the
// run}; or the single object {"error": TEXT} when the action cannot be decoded or applied.
// Exit status: 0 when every result is good, 1 for an error object, 2 for bad arguments.
#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "actions/vl_action_codable.h"
#include "actions/vl_action_environment.h"
#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"
#include "bridge/cvl_metadata.h"
#include "commands.h"
#include "covers/vl_image_kind.h"
#include "settings/preferences.h"
#include "settings/vl_field_mapping_config.h"
#include "tool_json.h"

namespace {

constexpr char kUsage[] = "usage: velora-logic action ACTION_JSON FILE...\n";

// Every folder is open to the driver; the records' covers live in its own store.
class DriverEnvironment : public VLActionEnvironment {
public:
    CVLMetaDataStore& payloadStore() override { return store; }
    std::optional<QUrl> startFolderAccess(const QUrl& folder, VLFileBookmarkAccessIntent) override {
        return folder;
    }
    void stopFolderAccess(const QUrl&) override {}
    void reportError(const VLError& error) override {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error.localizedDescription));
    }

    CVLMetaDataStore store;
};

int printError(const QString& text) {
    std::printf("{\"error\": %s}\n", jsonQuote(text).c_str());
    return kExitError;
}

void readRecord(const std::string& path, CVLMetaData& meta, const CVLMetaDataStore& store) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path& full = error ? std::filesystem::path(path) : absolute;
    meta.infoSetFolderpath(full.parent_path().string());
    meta.infoSetFilename(full.filename().string());
    CVLAudioFile::ReadData(path, 0, -1, meta, store);
}

QString fromEngine(const std::optional<std::string>& text) {
    return QString::fromStdString(text.value_or(std::string()));
}

// Values of fields sharing a name (a rename can make two) are listed together.
QJsonObject tagsOf(const CVLMetaData& meta) {
    QJsonObject tags;
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        const QString name = fromEngine(meta.metaEnumName(i));
        QJsonArray values = tags.value(name).toArray();
        for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j)
            values.append(fromEngine(meta.metaEnumValue(i, j)));
        tags.insert(name, values);
    }
    return tags;
}

QJsonArray coversOf(const CVLMetaData& meta, const CVLMetaDataStore& store) {
    QJsonArray covers;
    for (std::uint64_t i = 0; i < meta.metaGetCoverCount(); ++i) {
        const CVLMetaDataCover cover = meta.metaGetCover(i);
        QByteArray bytes;
        if (const std::optional<std::string> md5 = cover.MD5()) {
            if (const std::optional<CVLMetaDataCoverData> data = store.CoverData(*md5)) {
                const std::vector<std::uint8_t> payload = data->Data();
                bytes = QByteArray(reinterpret_cast<const char*>(payload.data()),
                                   qsizetype(payload.size()));
            }
        }
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        covers.append(QJsonObject{
            {"type", qint64(cover.Type())},
            {"mime", fromEngine(cover.Mimetype())},
            {"description", fromEngine(cover.Description())},
            {"kind", vlimage::imageFileExtension(bytes)},
            {"width", size.isValid() ? size.width() : 0},
            {"height", size.isValid() ? size.height() : 0},
        });
    }
    return covers;
}

}  // namespace

int runActionCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(arguments.front()), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return printError(QStringLiteral("the action is not a JSON object"));
    std::optional<VLActionCodable> codable;
    try {
        codable = VLActionCodable::decode(document.object());
    } catch (const VLActionCodingError& error) {
        return printError(error.localizedDescription());
    }

    handFieldMappingsToEngine(Preferences::defaultFieldMappings());
    DriverEnvironment environment;
    const CVLMetaDataStore& store = environment.store;
    const qint64 total = qint64(arguments.size()) - 1;
    QJsonArray results;
    for (qint64 index = 0; index < total; ++index) {
        const std::string& path = arguments[std::size_t(index) + 1];
        CVLMetaData meta;
        readRecord(path, meta, store);
        VLActionExecutionContext context{
            .currentItemIndex = index, .totalFilesCount = total, .environment = &environment};
        try {
            codable->action().apply(meta, context);
        } catch (const VLActionNotApplicableError& error) {
            return printError(error.localizedDescription());
        }
        results.append(QJsonObject{
            {"path", vlbridge::fromEnginePath(path)},
            {"tags", tagsOf(meta)},
            {"filename", fromEngine(meta.infoGetFilename())},
            {"folder", fromEngine(meta.infoGetFolderpath())},
            {"counters", QJsonObject{{"tagUpdateCount", qint64(context.tagUpdateCount)},
                                     {"nameUpdateCount", qint64(context.nameUpdateCount)},
                                     {"folderUpdateCount", qint64(context.folderUpdateCount)}}},
            {"covers", coversOf(meta, store)},
            {"action", codable->encode()},
        });
    }
    std::printf("%s\n", QJsonDocument(results).toJson(QJsonDocument::Compact).constData());
    return kExitGood;
}
