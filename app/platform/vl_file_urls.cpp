/*
 * Builds file URLs whose folder form ends in "/", adding the slash before conversion, and
 * canonicalises local URLs through the file system, leaving other URLs and URLs of missing items
 * unchanged.
 */
#include "platform/vl_file_urls.h"

#include <QFileInfo>

QUrl fileURLForPath(const QString& path, bool isDirectory) {
    QString text = path;
    if (isDirectory && !text.endsWith(u'/'))
        text += u'/';
    return QUrl::fromLocalFile(text);
}

QUrl fileURLForPath(const QString& path) {
    return fileURLForPath(path, QFileInfo(path).isDir());
}

QUrl canonicalFileURL(const QUrl& url) {
    if (!url.isLocalFile())
        return url;
    const QFileInfo info(url.toLocalFile());
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return url;
    return fileURLForPath(canonical, info.isDir());
}
