// The apply of format tag field: one target of the file (a tag field, the file name with optional
// subfolders, or the name of the file's folder) set to a format string evaluated against the
// file's own record.
#include <QDir>

#include "actions/vl_actions.h"
#include "actions/vl_text_targets.h"
#include "base/vl_bridge_qt.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter.h"
#include "format/vl_formatter_record.h"
#include "format/vl_formatter_service.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_error_service.h"

namespace {

bool is(const QString& field, const char* special) {
    return field.compare(QLatin1String(special), Qt::CaseInsensitive) == 0;
}

QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The path without its last component ("/" for a file in the root).
QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The name taken as a path relative to `base` (an absolute name stands as written), with "." and
// ".." resolved, so that "./x" compares equal to "x".
QString resolved(const QString& name, const QString& base) {
    return QDir::cleanPath(name.startsWith(u'/') ? name : base + u'/' + name);
}

void logSkipped(const QString& text) {
    VLErrorService().logMessage(text);
}

// The format as a file name, or nothing when it cannot be evaluated or names no file.
std::optional<QString> evaluatedName(const CVLMetaData& meta, const QString& format,
                                     const VLActionExecutionContext& context) {
    try {
        QString name = VLConverterService::shared().filename(meta, format, context.currentItemIndex,
                                                             context.totalFilesCount);
        if (name.isEmpty())
            return std::nullopt;
        return name;
    } catch (const VLFormatterError&) {
    } catch (const VLConverterError&) {
    }
    return std::nullopt;
}

void formatTagField(const QString& field, const QString& format, CVLMetaData& meta,
                    VLActionExecutionContext& context) {
    // A nameless field cannot be stored in any tag format.
    if (field.isEmpty())
        return;
    const VLMetaDataRecord record(meta);
    VLFormatter formatter(
        format, record,
        VLFormatterService::dynamicInfo(context.currentItemIndex, context.totalFilesCount));
    try {
        formatter.evaluate();
    } catch (const VLFormatterError& error) {
        // The empty text of a broken format would remove the field from every file of the run.
        logSkipped(QStringLiteral("Format tag field \"%1\": the format \"%2\" is not valid (%3); "
                                  "the field is left as it is.")
                       .arg(field, format, error.localizedDescription()));
        return;
    }
    const QString value = formatter.result();
    const QString& separator = VLMetadataService::multipleFieldsSeparator();
    if (vlbridge::metaFormat(meta, field, separator) == value)
        return;
    ++context.tagUpdateCount;
    VLMetadataService::setValue(meta, field, value, false);
}

void formatFileName(const QString& format, CVLMetaData& meta, VLActionExecutionContext& context) {
    const QString filePath = vlbridge::infoGetFilepath(meta);
    const QString folderPath = vlbridge::infoGetFolderpath(meta);
    const QString fileName = vlbridge::infoGetFilename(meta);
    const QString extension = vlbridge::fromEngine(meta.infoGetFileExtension());
    if (filePath.isEmpty() || folderPath.isEmpty() || fileName.isEmpty() || extension.isEmpty())
        return;

    std::optional<QString> name = evaluatedName(meta, format, context);
    if (!name)
        return;
    const QString newExtension = vltexttargets::extension(*name);
    if (newExtension.compare(extension, Qt::CaseInsensitive) != 0)
        *name += u'.' + extension;
    // ".mp3" would hide the file and make every file of the run collide on one name.
    if (vltexttargets::baseName(lastComponent(*name)).isEmpty())
        return;

    const QString location = resolved(*name, parentPath(filePath));
    if (name->split(u'/', Qt::SkipEmptyParts).size() >= 2) {
        const QString newFolder = parentPath(location);
        if (withoutTrailingSlashes(newFolder) != withoutTrailingSlashes(folderPath)) {
            ++context.nameUpdateCount;
            vlbridge::infoSetFolderpath(meta, newFolder);
        }
    }
    const QString newFileName = lastComponent(location);
    if (newFileName != fileName) {
        ++context.nameUpdateCount;
        vlbridge::infoSetFilename(meta, newFileName);
    }
}

void formatFolder(const QString& format, CVLMetaData& meta, VLActionExecutionContext& context) {
    const QString filePath = vlbridge::infoGetFilepath(meta);
    if (filePath.isEmpty())
        return;
    const std::optional<QString> name = evaluatedName(meta, format, context);
    if (!name) {
        logSkipped(QStringLiteral("Format tag field \"_DIRECTORY\": the format \"%1\" gives no "
                                  "folder name for %2; the folder is left as it is.")
                       .arg(format, filePath));
        return;
    }
    const QString folder = parentPath(filePath);
    const QString newFolder = resolved(*name, parentPath(folder));
    // Moving the folder onto one of its ancestors would merge the album into it.
    if (newFolder == u"/" || folder == newFolder || folder.startsWith(newFolder + u'/')) {
        if (folder != newFolder) {
            logSkipped(QStringLiteral("Format tag field \"_DIRECTORY\": %1 is a folder above %2; "
                                      "the folder is left as it is.")
                           .arg(newFolder, folder));
        }
        return;
    }
    const QString folderPath = vlbridge::infoGetFolderpath(meta);
    if (!folderPath.isEmpty() && withoutTrailingSlashes(folderPath) == newFolder)
        return;
    ++context.folderUpdateCount;
    vlbridge::infoSetFolderpath(meta, newFolder);
}

}  // namespace

void VLActionFormatTagField::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    if (is(field, "_FILENAME"))
        formatFileName(format, meta, context);
    else if (is(field, "_DIRECTORY"))
        formatFolder(format, meta, context);
    else
        formatTagField(field, format, meta, context);
}
