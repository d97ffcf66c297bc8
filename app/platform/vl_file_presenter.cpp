/*
 * Turns the watching service's callbacks into the one report the delegate hears, an item moved
 * from an old URL to a new one. A change counts as a move only when the canonical URL differs from
 * the one held.
 */
#include "platform/vl_file_presenter.h"

#include "platform/vl_file_urls.h"

VLFilePresenter::VLFilePresenter(QUrl fileURL, VLFilePresenterDelegate* delegate)
    : fileURL_(std::move(fileURL)) {
    // Without a delegate the weak pointer stays empty, so every report is dropped.
    if (delegate)
        delegate_ = delegate->anchor_;
}

VLFilePresenterDelegate* VLFilePresenter::delegate() const {
    const auto anchor = delegate_.lock();
    // The anchor expires when the delegate is destroyed, so a dead delegate reads as null.
    return anchor ? *anchor : nullptr;
}

void VLFilePresenter::report(const QUrl& oldURL, const QUrl& newURL) const {
    if (auto* target = delegate())
        target->filePresenterItemDidMove(oldURL, newURL);
}

void VLFilePresenter::presentedItemDidMoveToURL(const QUrl& newURL) {
    auto* target = delegate();
    if (!target)
        return;
    // The old URL must be reported before fileURL_ takes the new one.
    target->filePresenterItemDidMove(fileURL_, newURL);
    fileURL_ = newURL;
}

void VLFilePresenter::presentedItemDidChange() {
    const QUrl canonical = canonicalFileURL(fileURL_);
    if (canonical != fileURL_)
        presentedItemDidMoveToURL(canonical);
}

void VLFilePresenter::presentedSubitemDidMove(const QUrl& oldURL, const QUrl& newURL) {
    report(oldURL, newURL);
}

void VLFilePresenter::presentedSubitemDidChange(const QUrl& url) {
    const QUrl canonical = canonicalFileURL(url);
    if (canonical != url)
        report(url, canonical);
}

void VLFilePresenter::presentedSubitemDidAppear(const QUrl&) {}

void VLFilePresenter::accommodatePresentedItemDeletion(const DeletionCompletion& completion) {
    // An empty error code accepts the deletion.
    if (completion)
        completion({});
}

void VLFilePresenter::accommodatePresentedSubitemDeletion(const QUrl&,
                                                          const DeletionCompletion& completion) {
    if (completion)
        completion({});
}
