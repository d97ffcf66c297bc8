// A watcher of one opened folder or file. The folder-watching service (VLFilePresenterRegistry)
// calls its callbacks on the main thread when the item, or an item below a watched folder, gets
// a new name or place, changes, appears or is deleted; the presenter turns them into the one
// report its delegate hears: an item moved from an old URL to a new one. Deletions and new items
// are acknowledged and otherwise ignored, so the list is never reloaded because of them.
//
// Main thread only.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <system_error>

class VLFilePresenterDelegate {
public:
    VLFilePresenterDelegate() : anchor_(std::make_shared<VLFilePresenterDelegate*>(this)) {}
    virtual ~VLFilePresenterDelegate() = default;
    VLFilePresenterDelegate(const VLFilePresenterDelegate&) = delete;
    VLFilePresenterDelegate& operator=(const VLFilePresenterDelegate&) = delete;

    // An item moved: `oldURL` is where it was, `newURL` where it is now (a folder's ends in "/").
    virtual void filePresenterItemDidMove(const QUrl& oldURL, const QUrl& newURL) = 0;

private:
    friend class VLFilePresenter;
    // Presenters hold the delegate weakly through this anchor, which goes with the delegate.
    std::shared_ptr<VLFilePresenterDelegate*> anchor_;
};

class VLFilePresenter {
public:
    using DeletionCompletion = std::function<void(std::error_code)>;

    // `fileURL` is the watched item (a folder's URL ends in "/"); the delegate is held weakly and
    // may be null.
    VLFilePresenter(QUrl fileURL, VLFilePresenterDelegate* delegate);

    QUrl fileURL() const { return fileURL_; }
    QUrl presentedItemURL() const { return fileURL_; }
    // The delegate while it is alive, else null.
    VLFilePresenterDelegate* delegate() const;

    // ---- Callbacks of the watching service (main thread) ------------------------------------

    // The watched item itself moved: reported, and the new URL taken (only while the delegate
    // lives, so a presenter without one keeps its URL).
    void presentedItemDidMoveToURL(const QUrl& newURL);
    // The watched item changed: a move when its canonical URL now differs from fileURL.
    void presentedItemDidChange();
    // An item below the watched folder moved; fileURL stays.
    void presentedSubitemDidMove(const QUrl& oldURL, const QUrl& newURL);
    // An item below changed: a move from its URL to its canonical URL when the two differ.
    void presentedSubitemDidChange(const QUrl& url);
    void presentedSubitemDidAppear(const QUrl& url);
    // Deletions are accepted at once, without an error.
    void accommodatePresentedItemDeletion(const DeletionCompletion& completion);
    void accommodatePresentedSubitemDeletion(const QUrl& url, const DeletionCompletion& completion);

private:
    void report(const QUrl& oldURL, const QUrl& newURL) const;

    QUrl fileURL_;
    std::weak_ptr<VLFilePresenterDelegate*> delegate_;
};
