/*
 * Supports text-to-tag conversion in two steps. resolveFilePath finds the text file a typed path
 * means for one audio file, trying the typed path, then the path beside the audio file, then the
 * path evaluated as a format string, with the last fallback unchecked. metasFromLines runs the
 * shared converter's format parse over each line of a text, giving one record per line.
 */
#include "conversions/vl_text_conversion.h"

#include <QDir>
#include <QFileInfo>

#include "base/vl_line_splitter.h"
#include "format/vl_converter_service.h"

namespace {

bool exists(const QString& path) {
    // An empty path is rejected before the file system is asked, so it never counts as existing.
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString expandedHome(const QString& path) {
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString relativeToFolder(const QString& path, const QString& folder) {
    // absoluteFilePath returns an absolute path as it stands, so only relative paths are joined to
    // the folder.
    return QDir::cleanPath(QDir(folder).absoluteFilePath(expandedHome(path)));
}

}  // namespace

std::optional<QString> resolveFilePath(const QString& typedPath, const CVLMetaData& meta) {
    if (typedPath.startsWith(u'/') || typedPath.startsWith(u"~/")) {
        const QString asTyped = QDir::cleanPath(expandedHome(typedPath));
        if (exists(asTyped))
            return asTyped;
    }
    const std::optional<std::string> audioPath = meta.infoGetFilepath();
    if (!audioPath || audioPath->empty())
        return std::nullopt;
    const QString folder = QFileInfo(QString::fromStdString(*audioPath)).path();

    const QString besideAudio = relativeToFolder(typedPath, folder);
    if (exists(besideAudio))
        return besideAudio;

    QString evaluated;
    try {
        // Evaluation can throw for a malformed format; any exception falls back to the
        // folder-relative path.
        evaluated = VLConverterService::shared().filename(meta, typedPath, 1, 0);
    } catch (const std::exception&) {
        return besideAudio;
    }
    if (evaluated.isEmpty())
        return besideAudio;
    if (QDir::isAbsolutePath(evaluated) && exists(evaluated))
        return QDir::cleanPath(evaluated);
    return relativeToFolder(evaluated, folder);
}

std::vector<CVLMetaData> metasFromLines(const QString& text, const QString& format) {
    const VLConverterService& converter = VLConverterService::shared();
    std::vector<CVLMetaData> metas;
    // Empty lines are kept, so record k always comes from line k of the text, which positional
    // matching relies on.
    for (const QString& line : splitLines(text, VLEmptyLines::keep)) {
        CVLMetaData meta;
        converter.setTags(line, format, meta, true);
        metas.push_back(meta);
    }
    return metas;
}
