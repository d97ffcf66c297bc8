/*
 * Keeps a map from path keys to bookmarks, loaded from the preferences at construction and written
 * back only by saveBookmarks. A bookmark here holds a canonical path encoded as bytes, plus
 * whether it names a folder. startAccess looks for a bookmark at the URL or any ancestor, creates
 * and stores one when none exists, and resolves it, which refreshes entries whose path now leads
 * elsewhere. Failing that, it falls back to an in-memory set of session paths, which it extends,
 * so it grants access. The methods that read or change the bookmarks take mutex_, and several hand
 * over to a …Locked variant that expects it held. A bounded list of recent folders is kept in the
 * preferences as well.
 */
#include "platform/vl_file_bookmark_service.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include "base/vl_path_key.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

Q_LOGGING_CATEGORY(vlBookmarkLog, "app.velora.Velora.BookmarkService.VLFileBookmarkService")

namespace {

QString absoluteString(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

bool existsAt(const QString& path) {
    // lstat does not follow a final symbolic link, so a dangling link still counts as existing.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isVolumesFolder(const QString& path) {
    // Accepts both spellings, because callers pass URL paths that may carry a trailing slash.
    return path == QLatin1String("/Volumes") || path == QLatin1String("/Volumes/");
}

// The parent of a clean absolute path; the root stays the root.
QString parentOf(const QString& path) {
    if (path == QLatin1String("/"))
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For example, "/a/b" gives "/a", and "/a" has its only slash at index 0, so it gives "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Whether the key is the path or lies below it: the "/" boundary keeps Music2 apart from Music.
bool isAtOrBelow(const QString& key, const QString& path) {
    if (key == path)
        return true;
    if (!key.startsWith(path))
        return false;
    // For example, with path "/Music", key "/Music2" has '2' at index 6 and is rejected, while
    // "/Music/a" has '/' there and is accepted. A path ending in "/", such as the root, takes
    // every key that starts with it.
    return path.endsWith(QLatin1Char('/')) || key.at(path.size()) == QLatin1Char('/');
}

// A URL that names a folder: a path ending in "/", or a folder on disk.
bool hasDirectoryPath(const QUrl& url) {
    const QString path = url.path();
    // isDir follows links, so a link to a folder counts as a folder.
    return path.endsWith(QLatin1Char('/')) || QFileInfo(url.toLocalFile()).isDir();
}

}  // namespace

// ---- Error --------------------------------------------------------------------------------------

VLFileBookmarkError::VLFileBookmarkError(Code code, QUrl url)
    : std::runtime_error(QCoreApplication::translate(
                             "VLFileBookmarkError", "Cannot access file \"%1\" via secure bookmark")
                             .arg(url.toLocalFile())
                             .toStdString()),
      code_(code),
      url_(std::move(url)) {}

// Every error built here carries Code::accessDenied.
VLFileBookmarkError VLFileBookmarkError::accessDenied(const QUrl& url) {
    return VLFileBookmarkError(Code::accessDenied, url);
}

QString VLFileBookmarkError::errorDescription() const {
    return QCoreApplication::translate("VLFileBookmarkError",
                                       "Cannot access file \"%1\" via secure bookmark")
        .arg(url_.toLocalFile());
}

QString VLFileBookmarkError::fullDescription() const {
    return QStringLiteral("VLFileBookmarkError.accessDenied(url: %1)")
        .arg(url_.toString(QUrl::FullyEncoded));
}

// ---- Service ------------------------------------------------------------------------------------

VLFileBookmarkService& VLFileBookmarkService::shared() {
    static VLFileBookmarkService service(Preferences::shared());
    return service;
}

VLFileBookmarkService::VLFileBookmarkService(Preferences& preferences)
    : preferences_(preferences), bookmarks_(loadBookmarks()) {}

QString VLFileBookmarkService::canonicalPath(const QString& path) {
    // A relative path is taken against the process's current directory. cleanPath removes ".",
    // ".." and doubled slashes, but it resolves no links.
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // Resolve the links of the part that exists; the rest is taken as written.
    QString existing = clean;
    QString rest;
    // Walks up to the nearest existing ancestor and collects the missing tail. For example,
    // "/Users/x/new/f.txt" with only "/Users/x" on disk ends with existing "/Users/x" and rest
    // "new/f.txt".
    while (!existsAt(existing) && existing != QLatin1String("/")) {
        const QString parent = parentOf(existing);
        // Cuts the last component off, skipping its slash. Under the root the slash sits at index
        // 0, hence the offset of 1.
        rest = existing.mid(parent == QLatin1String("/") ? 1 : parent.size() + 1) +
               (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = parent;
    }
    char resolved[PATH_MAX];
    QString base = existing;
    // If realpath fails, the cleaned path is kept unresolved instead of giving no answer.
    if (::realpath(QFile::encodeName(existing).constData(), resolved) != nullptr)
        base = QFile::decodeName(resolved);
    if (rest.isEmpty())
        return base;
    // Avoids a doubled slash when the resolved base is the root.
    return base == QLatin1String("/") ? base + rest : base + QLatin1Char('/') + rest;
}

QString VLFileBookmarkService::pathKey(const QUrl& url) {
    // The key of the canonical path. This is the form that every lookup in bookmarks_ and
    // sessionURLs_ compares against.
    return vlpath::key(canonicalPath(url.toLocalFile()));
}

QMap<QString, VLFileBookmark> VLFileBookmarkService::loadBookmarks() const {
    const QVariant stored =
        preferences_.object(QString::fromLatin1(vlprefkey::securityScopedBookmarks));
    // A stored value of any other type discards all stored bookmarks.
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A single entry that is not bytes discards the whole map, not just that entry.
        if (it.value().typeId() != QMetaType::QByteArray)
            return {};
    }
    // Keys that coincide in precomposed form: the one already precomposed wins, else the first.
    QMap<QString, VLFileBookmark> bookmarks;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString key = vlpath::key(it.key());
        // Skips a later entry that collides with an earlier one unless its stored key is already
        // in key form. In that case the insert below overwrites the earlier entry.
        if (bookmarks.contains(key) && key != it.key())
            continue;
        // The stored form keeps only the bytes, so every loaded bookmark is marked as a folder.
        bookmarks.insert(key, VLFileBookmark{true, it.value().toByteArray()});
    }
    return bookmarks;
}

VLFileBookmarkService::Access VLFileBookmarkService::startAccess(const QUrl& url) {
    // /Volumes is refused before taking the lock. started is false, so grantAccess leaves it out.
    if (isVolumesFolder(url.path())) {
        qCInfo(vlBookmarkLog, "Preventing creation of secure bookmark for /Volumes.");
        return {false, url};
    }
    QMutexLocker lock(&mutex_);
    auto bookmark = findBookmarkLocked(url);
    if (!bookmark) {
        // A new bookmark is made for the URL itself, and only when neither the URL nor any
        // ancestor has one.
        bookmark = createBookmarkLocked(url);
        if (bookmark)
            addBookmarkLocked(*bookmark);
    }
    if (bookmark) {
        // Resolution fails when the data is not an absolute path. The request then falls through
        // to the session paths.
        if (const auto resolved = resolveBookmarkLocked(*bookmark))
            return {true, *resolved};
    }
    if (const auto session = findSessionURL(url))
        return {true, *session};
    // Without a sandbox the platform always grants access; the operation that follows reports a
    // missing file or a refused permission itself.
    sessionURLs_.insert(pathKey(url));
    return {true, url};
}

// Starting access holds nothing, so there is nothing to release.
void VLFileBookmarkService::stopAccess(const QUrl&) {}

std::optional<VLFileBookmark> VLFileBookmarkService::createBookmark(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    return createBookmarkLocked(url);
}

std::optional<VLFileBookmark> VLFileBookmarkService::createBookmarkLocked(const QUrl& url) {
    const QString path = url.toLocalFile();
    // A URL that is not local yields an empty path, and is refused like a missing file.
    if (path.isEmpty() || !existsAt(path)) {
        qCCritical(vlBookmarkLog, "Error creating secure bookmark from %s: %s",
                   qUtf8Printable(absoluteString(url)),
                   qUtf8Printable(QCoreApplication::translate("VLFileBookmarkService",
                                                              "The file doesn't exist.")));
        return std::nullopt;
    }
    qCInfo(vlBookmarkLog, "Created secure bookmark for %s", qUtf8Printable(absoluteString(url)));
    // The bookmark data is the canonical path in the platform's file-name encoding.
    // resolveBookmarkLocked decodes it back.
    return VLFileBookmark{hasDirectoryPath(url), QFile::encodeName(canonicalPath(path))};
}

std::optional<VLFileBookmark> VLFileBookmarkService::findBookmark(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    return findBookmarkLocked(url);
}

std::optional<VLFileBookmark> VLFileBookmarkService::findBookmarkLocked(const QUrl& url) {
    // Tries the canonical path and then each ancestor up to the root, so a folder's bookmark
    // covers everything below it.
    QString candidate = canonicalPath(url.toLocalFile());
    for (;;) {
        const QString key = vlpath::key(candidate);
        const auto found = bookmarks_.constFind(key);
        if (found != bookmarks_.cend()) {
            // The /Volumes entry is dropped from memory only. It leaves the preferences at the
            // next saveBookmarks.
            if (isVolumesFolder(candidate)) {
                qCInfo(vlBookmarkLog,
                       "Found secure bookmark pointing to /Volumes. Invalidating bookmark.");
                bookmarks_.remove(key);
                return std::nullopt;
            }
            qCInfo(vlBookmarkLog, "Found secure bookmark for %s at %s",
                   qUtf8Printable(absoluteString(url)),
                   qUtf8Printable(absoluteString(QUrl::fromLocalFile(candidate))));
            return *found;
        }
        // parentOf keeps "/" as "/", so this check is what ends the walk.
        if (candidate == QLatin1String("/"))
            break;
        candidate = canonicalPath(parentOf(candidate));
    }
    // Without a sandbox most files have no bookmark and need none: not an error here.
    qCDebug(vlBookmarkLog, "Found NO secure bookmark for %s",
               qUtf8Printable(absoluteString(url)));
    return std::nullopt;
}

std::optional<QUrl> VLFileBookmarkService::findSessionURL(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    QString candidate = canonicalPath(url.toLocalFile());
    for (;;) {
        if (sessionURLs_.contains(vlpath::key(candidate))) {
            const QUrl found = QUrl::fromLocalFile(candidate);
            qCInfo(vlBookmarkLog, "Found security-scoped session URL for %s at %s",
                   qUtf8Printable(absoluteString(url)), qUtf8Printable(absoluteString(found)));
            return found;
        }
        if (candidate == QLatin1String("/"))
            return std::nullopt;
        candidate = canonicalPath(parentOf(candidate));
    }
}

std::optional<QUrl> VLFileBookmarkService::resolveBookmark(const VLFileBookmark& bookmark) {
    QMutexLocker lock(&mutex_);
    return resolveBookmarkLocked(bookmark);
}

std::optional<QUrl> VLFileBookmarkService::resolveBookmarkLocked(const VLFileBookmark& bookmark) {
    const QString path = QFile::decodeName(bookmark.bookmarkData);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        qCCritical(vlBookmarkLog, "Error resolving secure bookmark: %s",
                   qUtf8Printable(QCoreApplication::translate("VLFileBookmarkService",
                                                              "The bookmark data is not a path.")));
        return std::nullopt;
    }
    QUrl resolved = QUrl::fromLocalFile(path);
    // Stale: the path now leads elsewhere (a folder on it was replaced by a link).
    const QString current = canonicalPath(path);
    // If the stored path no longer matches its canonical form, a fresh entry is filed under the
    // current key and keeps the old isDirectory. The old entry remains. If the current path does
    // not exist, creation fails and the stored path is answered.
    if (current != path) {
        qCInfo(vlBookmarkLog, "Accessing stale bookmark, creating updated bookmark from %s",
               qUtf8Printable(absoluteString(resolved)));
        const QUrl currentURL = QUrl::fromLocalFile(current);
        if (auto fresh = createBookmarkLocked(currentURL)) {
            fresh->isDirectory = bookmark.isDirectory;
            bookmarks_.insert(vlpath::key(current), *fresh);
            resolved = currentURL;
        }
    }
    qCInfo(vlBookmarkLog, "Resolved secure bookmark to %s",
           qUtf8Printable(absoluteString(resolved)));
    return resolved;
}

void VLFileBookmarkService::addBookmark(const VLFileBookmark& bookmark) {
    QMutexLocker lock(&mutex_);
    addBookmarkLocked(bookmark);
}

void VLFileBookmarkService::addBookmarkLocked(const VLFileBookmark& bookmark) {
    const auto resolved = resolveBookmarkLocked(bookmark);
    if (!resolved)
        return;
    // Filed under the resolved path, so a stale bookmark is keyed by where its path leads now.
    const QString key = pathKey(*resolved);
    // Entries at or below the new key are removed before it is inserted, because the new bookmark
    // covers them. Adding "/a" removes "/a" and "/a/b" but keeps "/ab".
    removeChildBookmarksLocked(key);
    bookmarks_.insert(key, bookmark);
}

void VLFileBookmarkService::removeChildBookmarks(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    removeChildBookmarksLocked(pathKey(url));
}

void VLFileBookmarkService::removeChildBookmarksLocked(const QString& path) {
    // The keys at or below the path begin with it, and sort together from it on: a save of many
    // files, each bookmarked as it goes, looks at a few keys per file, not at all of them.
    for (auto it = bookmarks_.lowerBound(path);
         it != bookmarks_.end() && it.key().startsWith(path);) {
        // startsWith alone admits "/Music2" for "/Music". isAtOrBelow rejects such entries, which
        // the loop then steps past.
        if (isAtOrBelow(it.key(), path)) {
            qCInfo(vlBookmarkLog, "Removing secure bookmark child %s of %s",
                   qUtf8Printable(it.key()), qUtf8Printable(path));
            it = bookmarks_.erase(it);
        } else {
            ++it;
        }
    }
}

QUrl VLFileBookmarkService::existingAncestor(const QUrl& url) {
    QString candidate = canonicalPath(url.toLocalFile());
    while (!existsAt(candidate) && candidate != QLatin1String("/")) candidate = parentOf(candidate);
    return QUrl::fromLocalFile(candidate);
}

QUrl VLFileBookmarkService::requestAccess(const QUrl& url, VLFileBookmarkAccessIntent) {
    const QUrl folder = existingAncestor(url);
    // findBookmark also searches the folder's ancestors. The folder is answered either way; only
    // the log line differs.
    if (findBookmark(folder)) {
        qCInfo(vlBookmarkLog, "Access granted for %s", qUtf8Printable(absoluteString(url)));
    } else {
        // No sandbox: nothing to ask the user; startAccess grants the folder directly.
        qCDebug(vlBookmarkLog, "Access NOT granted for %s", qUtf8Printable(absoluteString(url)));
    }
    return folder;
}

QList<QUrl> VLFileBookmarkService::grantAccess(const QList<QUrl>& urls) {
    QList<QUrl> granted;
    for (const QUrl& url : urls) {
        const Access access = startAccess(url);
        if (!access.started)
            continue;
        // Only folders are recorded as recent documents, and under the URL that was asked for.
        if (hasDirectoryPath(url))
            noteRecentDocument(url);
        // This is the URL that access was started on. It can be an ancestor's session path or the
        // current path of a stale bookmark, not the URL that was asked for.
        granted.append(access.url);
    }
    return granted;
}

void VLFileBookmarkService::noteRecentDocument(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    const QString key = QString::fromLatin1(vlprefkey::recentDocumentURLs);
    const QString text = url.toString(QUrl::FullyEncoded);
    QStringList recent = preferences_.stringArray(key, {});
    // Removes any earlier copy and puts the URL first. The oldest entries are then trimmed from
    // the end down to recentDocumentLimit.
    recent.removeAll(text);
    recent.prepend(text);
    while (recent.size() > recentDocumentLimit) recent.removeLast();
    preferences_.saveJSON(QJsonArray::fromStringList(recent), key);
}

QList<QUrl> VLFileBookmarkService::recentDocumentURLs() const {
    QList<QUrl> urls;
    for (const QString& text :
         preferences_.stringArray(QString::fromLatin1(vlprefkey::recentDocumentURLs), {}))
        urls.append(QUrl(text));
    return urls;
}

QMap<QString, VLFileBookmark> VLFileBookmarkService::securityScopedBookmarks() const {
    QMutexLocker lock(&mutex_);
    return bookmarks_;
}

QVariantMap VLFileBookmarkService::storedBookmarks() const {
    QMutexLocker lock(&mutex_);
    QVariantMap stored;
    // Only the bytes are stored and isDirectory is lost, which is why loadBookmarks marks every
    // entry as a folder.
    for (auto it = bookmarks_.cbegin(); it != bookmarks_.cend(); ++it)
        stored.insert(it.key(), it.value().bookmarkData);
    return stored;
}

void VLFileBookmarkService::saveBookmarks() {
    // Writes under the same key that loadBookmarks reads, replacing whatever was stored there.
    preferences_.setValue(QString::fromLatin1(vlprefkey::securityScopedBookmarks),
                          storedBookmarks());
}
