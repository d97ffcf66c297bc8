/*
 * Applies a text transform to the targets a field name selects. The special names "_FIELDNAME",
 * "_ALL", "_TAG", "_FILENAME" and "_DIRECTORY" are matched without regard to case; any other name
 * selects the field that metaFind returns. Each target helper reads the current text and keeps the
 * transform's result only when it is not canonically equal to the input. It then writes the result
 * back and raises the matching counter. File and folder names must also pass the vltexttargets
 * checks, so a name that would leave the file's folder is dropped. "_ALL" covers the file name and
 * every field's values, but not field names or the folder.
 */
#include "actions/vl_text_targets.h"

#include "base/vl_unicode.h"
#include "bridge/cvl_metadata.h"

namespace {

// Every string passes between the record and Qt only through these two functions, as UTF-8.
QString fromEngine(const std::string& text) {
    return QString::fromStdString(text);
}

std::string toEngine(const QString& text) {
    return text.toStdString();
}

// The transform's result when it differs from the text under canonical equivalence.
std::optional<QString> changed(const VLTextTransform& transform, const QString& text) {
    std::optional<QString> result = transform(text);
    if (!result || vlunicode::canonicallyEqual(*result, text))
        return std::nullopt;
    return result;
}

// An empty component rejects a leading or trailing slash and "//", so both "/a" and "a/" fail.
bool hasOnlyProperComponents(const QString& path) {
    if (path.contains(QChar(u'\0')))
        return false;
    for (const QString& component : path.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") ||
            component == QLatin1String(".."))
            return false;
    }
    return true;
}

void transformFieldNames(CVLMetaData& meta, VLActionExecutionContext& context,
                         const VLTextTransform& transform) {
    const std::uint64_t count = meta.metaGetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::optional<std::string> name = meta.metaEnumName(i);
        if (!name)
            continue;
        // The old name is the key for the rename, and each rename counts as one tag update.
        if (const std::optional<QString> newName = changed(transform, fromEngine(*name))) {
            meta.metaRename(*name, toEngine(*newName));
            ++context.tagUpdateCount;
        }
    }
}

std::optional<QString> newFileName(const QString& oldName, const VLTextTransform& transform,
                                   bool wholeFileName) {
    const QString oldExtension = vltexttargets::extension(oldName);
    if (wholeFileName) {
        // In whole-name mode the transform sees the extension as well. For example, "song.mp3" may
        // become "SONG" or "SONG.MP3".
        std::optional<QString> name = changed(transform, oldName);
        if (!name)
            return std::nullopt;
        // An extension is restored only when the result has none at all. So "SONG" becomes
        // "SONG.mp3", while "SONG.MP3" stays as it is.
        if (vltexttargets::extension(*name).isEmpty() && !oldExtension.isEmpty())
            *name += QLatin1Char('.') + oldExtension;
        return name;
    }
    const std::optional<QString> base = changed(transform, vltexttargets::baseName(oldName));
    if (!base)
        return std::nullopt;
    // A name without a dot gets none, so that "name" does not become "NAME.".
    return oldName.contains(QLatin1Char('.')) ? *base + QLatin1Char('.') + oldExtension : *base;
}

void transformFileName(CVLMetaData& meta, VLActionExecutionContext& context,
                       const VLTextTransform& transform, bool wholeFileName) {
    const std::optional<std::string> stored = meta.infoGetFilename();
    if (!stored)
        return;
    const QString oldName = fromEngine(*stored);
    const std::optional<QString> name = newFileName(oldName, transform, wholeFileName);
    // The exact comparison catches a restored extension that recreates the old name. For example,
    // "a.mp3" transformed to "a" becomes "a.mp3" again.
    if (!name || *name == oldName || !vltexttargets::isAcceptableFileName(*name))
        return;
    meta.infoSetFilename(toEngine(*name));
    ++context.nameUpdateCount;
}

void transformFolderName(CVLMetaData& meta, VLActionExecutionContext& context,
                         const VLTextTransform& transform) {
    const std::optional<std::string> stored = meta.infoGetFolderpath();
    if (!stored)
        return;
    QString folder = fromEngine(*stored);
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString name = folder.mid(slash + 1);
    // The root folder has no name to change.
    if (name.isEmpty())
        return;
    const std::optional<QString> newName = changed(transform, name);
    if (!newName || !vltexttargets::isAcceptableFolderName(*newName))
        return;
    // Keeps the parent path and restores the trailing slash: "/music/" + "ALBUM" + "/".
    meta.infoSetFolderpath(toEngine(folder.left(slash + 1) + *newName + QLatin1Char('/')));
    ++context.folderUpdateCount;
}

void transformValues(CVLMetaData& meta, std::uint64_t field, VLActionExecutionContext& context,
                     const VLTextTransform& transform) {
    const std::uint64_t count = meta.metaEnumValueCount(field);
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::optional<std::string> value = meta.metaEnumValue(field, j);
        if (!value)
            continue;
        if (const std::optional<QString> newValue = changed(transform, fromEngine(*value))) {
            // The value is replaced at the same position j, so the count read before the loop
            // still covers every value.
            meta.metaModifyValue(field, j, toEngine(*newValue));
            ++context.tagUpdateCount;
        }
    }
}

bool is(const QString& field, const char* special) {
    return field.compare(QLatin1String(special), Qt::CaseInsensitive) == 0;
}

}  // namespace

void applyTextTransform(const QString& field, CVLMetaData& meta, VLActionExecutionContext& context,
                        const VLTextTransform& transform, VLTextTargetOptions options) {
    // When the options exclude field names, "_FIELDNAME" is handled by the plain lookup below as
    // an ordinary field name.
    const bool fieldNames = options.fieldNamesAreTarget && is(field, "_FIELDNAME");
    const bool all = is(field, "_ALL");
    const bool tags = is(field, "_TAG");
    const bool fileName = is(field, "_FILENAME");
    const bool folder = is(field, "_DIRECTORY");

    if (fieldNames)
        transformFieldNames(meta, context, transform);
    if (fileName || all)
        transformFileName(meta, context, transform, options.wholeFileName);
    if (folder)
        transformFolderName(meta, context, transform);
    if (tags || all) {
        const std::uint64_t count = meta.metaGetCount();
        for (std::uint64_t i = 0; i < count; ++i) transformValues(meta, i, context, transform);
    }
    // Any other name addresses a single field. An index at or past the count means no field has
    // that name, and nothing changes.
    if (!fieldNames && !all && !tags && !fileName && !folder) {
        const std::uint64_t index = meta.metaFind(toEngine(field));
        if (index < meta.metaGetCount())
            transformValues(meta, index, context, transform);
    }
}

namespace vltexttargets {

QString extension(const QString& fileName) {
    // Only the last path component counts, so "dir.v2/name" has no extension.
    const QString last = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

QString baseName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    // The dot must come after the last slash to split the name. For example, "dir.v2/name" is
    // returned whole.
    return dot > slash ? fileName.left(dot) : fileName;
}

bool isAcceptableFileName(const QString& fileName) {
    if (!hasOnlyProperComponents(fileName))
        return false;
    const QString last = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 leaves an empty base name, as in ".mp3". A name without a dot gives -1
    // and passes.
    return dot != 0;
}

bool isAcceptableFolderName(const QString& folderName) {
    return hasOnlyProperComponents(folderName);
}

}  // namespace vltexttargets
