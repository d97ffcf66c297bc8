#include "shell/vl_path_operations.h"

#include <QStringList>

namespace {

// Path components as the platform gives them: a leading "/" is a component of its own, repeated
// and trailing separators add nothing.
QStringList pathComponents(const QString& path) {
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components.append(part);
    return components;
}

const QString& dsStoreName() {
    static const QString name = QStringLiteral(".DS_Store");
    return name;
}

}  // namespace

QString relativePath(const QString& path, const QString& base) {
    const QStringList pathParts = pathComponents(path);
    const QStringList baseParts = pathComponents(base);
    qsizetype shared = 0;
    // Exact comparison, as the file system compares names: a composed and a decomposed "Café"
    // are two folders on Linux.
    while (shared < pathParts.size() && shared < baseParts.size() &&
           pathParts[shared] == baseParts[shared])
        ++shared;
    QStringList result;
    for (qsizetype i = shared; i < baseParts.size(); ++i) result.append(QStringLiteral(".."));
    for (qsizetype i = shared; i < pathParts.size(); ++i) result.append(pathParts[i]);
    return result.join(QLatin1Char('/'));
}

bool isSingleDSStoreFile(const QList<QUrl>& contents) {
    return contents.size() == 1 && contents.first().fileName() == dsStoreName();
}

bool shouldProceedAfterMoveError(const QUrl& source) {
    return source.fileName() == dsStoreName();
}
