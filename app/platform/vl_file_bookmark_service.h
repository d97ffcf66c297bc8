// The keeper of folder access: the stored bookmarks of folders and files the user chose, and the
// access granted for them.
//
// This platform has no sandbox: a bookmark's data is the canonical path of the item it was made
// for, and starting access succeeds for any path but "/Volumes" (the operation that follows names
// a missing file or a refused permission itself). What is kept is the bookkeeping: the stored
// dictionary "SecurityScopedBookmarks" (path key to data, written by the shell at quit), the
// look-up of a bookmark along a path's ancestors, the removal of the bookmarks a new folder
// bookmark covers, the granted URLs of the run, the nearest existing ancestor of a path, and the
// folders of grantAccess noted as recent documents ("RecentDocumentURLs", newest first, 10).
// There are no access panels: requestAccess only looks whether a bookmark covers the folder.
//
// Every member may be called from any thread; one mutex guards the dictionary and the set.
#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

#include "platform/vl_error_service.h"

class Preferences;

Q_DECLARE_LOGGING_CATEGORY(vlBookmarkLog)

// Why a folder is needed; chooses the text of the access request.
enum class VLFileBookmarkAccessIntent { create = 0, read = 1, rename = 2 };

// Access to a file or folder could not be started.
class VLFileBookmarkError : public std::runtime_error, public VLDescribedError {
public:
    enum class Code { accessDenied };

    static VLFileBookmarkError accessDenied(const QUrl& url);

    Code code() const { return code_; }
    const QUrl& url() const { return url_; }
    // "Cannot access file "/path/Song.mp3" via secure bookmark", localised.
    QString errorDescription() const;
    QString localizedDescription() const override { return errorDescription(); }
    QString fullDescription() const override;

private:
    VLFileBookmarkError(Code code, QUrl url);

    Code code_;
    QUrl url_;
};

struct VLFileBookmark {
    bool isDirectory = false;
    QByteArray bookmarkData;

    bool operator==(const VLFileBookmark&) const = default;
};

class VLFileBookmarkService {
public:
    // The shared service over Preferences::shared(), made on first use.
    static VLFileBookmarkService& shared();

    // A service that loads its bookmarks from `preferences`.
    explicit VLFileBookmarkService(Preferences& preferences);
    VLFileBookmarkService(const VLFileBookmarkService&) = delete;
    VLFileBookmarkService& operator=(const VLFileBookmarkService&) = delete;

    struct Access {
        bool started = false;
        QUrl url;  // end the access on this URL when started
    };
    // Starts access for the file URL through a stored bookmark of it or an ancestor (made and
    // stored when there is none and the item exists), a granted URL of this run, or the URL
    // itself. Refused only for "/Volumes".
    Access startAccess(const QUrl& url);
    // Ends an access that startAccess started (nothing to do on this platform).
    void stopAccess(const QUrl& url);

    // A bookmark for an existing item (its canonical path as data); stores nothing.
    std::optional<VLFileBookmark> createBookmark(const QUrl& url);
    // The stored bookmark of the URL or its nearest ancestor that has one.
    std::optional<VLFileBookmark> findBookmark(const QUrl& url);
    // The granted URL of this run that is the URL or its nearest ancestor.
    std::optional<QUrl> findSessionURL(const QUrl& url);
    // The URL the bookmark stands for; a stale one (its path now resolves elsewhere) is
    // replaced by a fresh bookmark under the path it resolves to.
    std::optional<QUrl> resolveBookmark(const VLFileBookmark& bookmark);
    // Stores the bookmark under the path it resolves to, after removing the ones it covers.
    void addBookmark(const VLFileBookmark& bookmark);
    // Removes the stored bookmarks of the URL's path and of everything below it ("Music2" is not
    // below "Music").
    void removeChildBookmarks(const QUrl& url);
    // The canonical URL when something exists there, else its nearest existing ancestor (the
    // root at last).
    QUrl existingAncestor(const QUrl& url);
    // Looks whether a stored bookmark covers the nearest existing ancestor of the URL and answers
    // that folder. No panel is shown on this platform; the caller then starts access itself.
    QUrl requestAccess(const QUrl& url, VLFileBookmarkAccessIntent intent);
    // URLs the user handed over (opened, dropped): starts access for each; folders become recent
    // documents. Answers the URLs on which access started.
    QList<QUrl> grantAccess(const QList<QUrl>& urls);

    // The bookmarks by path key, and the form stored under "SecurityScopedBookmarks".
    QMap<QString, VLFileBookmark> securityScopedBookmarks() const;
    QVariantMap storedBookmarks() const;
    // Writes the stored form to the preferences (the shell does it at quit).
    void saveBookmarks();
    // "RecentDocumentURLs": the folders of grantAccess, newest first.
    QList<QUrl> recentDocumentURLs() const;

    // The path key of a URL: the path of its canonical URL (standardised, symbolic links of the
    // existing part resolved) in precomposed form.
    static QString pathKey(const QUrl& url);
    static QString canonicalPath(const QString& path);

    static constexpr int recentDocumentLimit = 10;

private:
    QMap<QString, VLFileBookmark> loadBookmarks() const;
    std::optional<VLFileBookmark> findBookmarkLocked(const QUrl& url);
    std::optional<QUrl> resolveBookmarkLocked(const VLFileBookmark& bookmark);
    std::optional<VLFileBookmark> createBookmarkLocked(const QUrl& url);
    void addBookmarkLocked(const VLFileBookmark& bookmark);
    void removeChildBookmarksLocked(const QString& path);
    void noteRecentDocument(const QUrl& url);

    Preferences& preferences_;
    mutable QRecursiveMutex mutex_;
    QMap<QString, VLFileBookmark> bookmarks_;
    QSet<QString> sessionURLs_;
};

// Access to one file or folder for the length of a scope: started when made, ended when the
// holder goes (only when it was started).
class VLScopedBookmarkAccess {
public:
    VLScopedBookmarkAccess(VLFileBookmarkService& bookmarks, const QUrl& url)
        : bookmarks_(bookmarks), access_(bookmarks.startAccess(url)) {}
    ~VLScopedBookmarkAccess() {
        if (access_.started)
            bookmarks_.stopAccess(access_.url);
    }
    VLScopedBookmarkAccess(const VLScopedBookmarkAccess&) = delete;
    VLScopedBookmarkAccess& operator=(const VLScopedBookmarkAccess&) = delete;

    bool started() const { return access_.started; }

private:
    VLFileBookmarkService& bookmarks_;
    VLFileBookmarkService::Access access_;
};
