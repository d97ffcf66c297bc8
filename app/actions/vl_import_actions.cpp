// The apply of the two imports into tag fields: import tag fields (a text made from the file's own
// tags, taken apart by a pattern) and import text file (the whole content of a text file beside
// the audio file).
#include <QFileInfo>
#include <QUrl>

#include "actions/vl_action_environment.h"
#include "actions/vl_actions.h"
#include "actions/vl_side_file.h"
#include "base/vl_bridge_qt.h"
#include "base/vl_text_file_reader.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter.h"
#include "format/vl_formatter_record.h"
#include "format/vl_formatter_service.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_error_service.h"

namespace {

// Whether some field reads differently in the two records (values joined with ", "; a field a
// record lacks reads as the empty text), or the records hold a different number of fields.
bool fieldsDiffer(const CVLMetaData& before, const CVLMetaData& after) {
    if (before.metaGetCount() != after.metaGetCount())
        return true;
    for (const CVLMetaData* record : {&before, &after}) {
        for (std::uint64_t i = 0; i < record->metaGetCount(); ++i) {
            const std::string name = record->metaEnumName(i).value_or(std::string());
            if (before.metaFormat(name) != after.metaFormat(name))
                return true;
        }
    }
    return false;
}

}  // namespace

void VLActionImportTagFields::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    CVLMetaData before;
    before.copyMeta(meta);
    const VLMetaDataRecord record(meta);
    VLFormatter source(
        field, record,
        VLFormatterService::dynamicInfo(context.currentItemIndex, context.totalFilesCount));
    try {
        source.evaluate();
    } catch (const VLFormatterError& error) {
        // The empty text of a broken source would clear the pattern's fields in every file.
        VLErrorService().logMessage(
            QStringLiteral("Import tag fields: the source \"%1\" is not valid (%2); the fields "
                           "are left as they are.")
                .arg(field, error.localizedDescription()));
        return;
    }
    try {
        VLConverterService::shared().setTags(source.result(), format, meta, false);
    } catch (const VLRegexError&) {
        return;
    }
    if (fieldsDiffer(before, meta))
        ++context.tagUpdateCount;
}

void VLActionImportTextFile::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    // A nameless field cannot be stored in any tag format.
    if (field.isEmpty())
        return;
    const std::optional<QString> textFile =
        vlsidefile::resolve(format, meta, context, QStringLiteral("Text file "));
    if (!textFile)
        return;

    VLActionEnvironment& environment = actionEnvironment(context);
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(*textFile).path());
    const VLActionFolderAccess access(environment, folder, VLFileBookmarkAccessIntent::read);
    if (!access.granted())
        return;
    QString text;
    try {
        text = readTextFile(*textFile, VLActionImportTextFile::kMaxTextBytes);
    } catch (const VLTextFileError& error) {
        VLErrorService().logError(VLError::from(error));
        return;
    }
    const QString& separator = VLMetadataService::multipleFieldsSeparator();
    if (vlbridge::metaFormat(meta, field, separator) == text)
        return;
    ++context.tagUpdateCount;
    VLMetadataService::setValue(meta, field, text, false);
}
