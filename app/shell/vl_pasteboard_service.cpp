/*
 * Holds the internal pasteboard of tag copies and builds a Paste's write lists from it. copy
 * deep-copies each record's tags, carries the fields origin, joins the date through JoinDateOfCopy
 * and stores the comment languages beside each copy. It then swaps both vectors in under mutex_.
 * Readers lock the mutex and return copies. coverDataOfPastedMetas holds the lock while it looks
 * up each cover's MD5 in the store. pastePairs maps target rows to copy indices, and
 * pasteWriteLists turns each pair into the snapshot's record and a fresh tag copy with its
 * languages.
 */
#include "shell/vl_pasteboard_service.h"

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"

VLPasteboardService& VLPasteboardService::shared() {
    return *sharedPointer();
}

std::shared_ptr<VLPasteboardService> VLPasteboardService::sharedPointer() {
    // A function-local static is initialised once, and its initialisation is thread-safe; shared()
    // dereferences this same instance.
    static const std::shared_ptr<VLPasteboardService> instance =
        std::make_shared<VLPasteboardService>();
    return instance;
}

void carryFieldsOrigin(const CVLMetaData& source, CVLMetaData& copy) {
    // An empty origin leaves the copy's information field unset.
    const QString origin = vlbridge::infoGet(source, QString::fromLatin1(VLFieldsOriginInfo));
    if (!origin.isEmpty())
        vlbridge::infoSet(copy, QString::fromLatin1(VLFieldsOriginInfo), origin);
}

CVLMetaData copyOfTags(const CVLMetaData& source) {
    CVLMetaData copy;
    copy.copyMeta(source);
    copy.copyCovers(source);
    copy.copyBinaries(source);
    return copy;
}

void VLPasteboardService::copy(const VLMetadataService& model, const VLRowSet& rows) {
    copy(model.metas(rows));
}

void VLPasteboardService::copy(const std::vector<CVLMetaData>& records) {
    // The copies are made before the lock is taken, so a load asking for payloads never waits
    // for the copying.
    std::vector<CVLMetaData> copies;
    std::vector<QString> languages;
    copies.reserve(records.size());
    languages.reserve(records.size());
    for (const CVLMetaData& record : records) {
        copies.push_back(copyOfTags(record));
        carryFieldsOrigin(record, copies.back());
        CVLAudioFile::JoinDateOfCopy(copies.back(), record);
        // One entry per copy, even an empty one, keeps commentLanguages_ index-aligned with
        // internalPasteboard_.
        languages.push_back(vlbridge::infoGet(record, QString::fromLatin1(VLCommentLanguagesInfo)));
    }
    const std::lock_guard lock(mutex_);
    // Both vectors are replaced under one lock, so a reader never sees copies from one Copy beside
    // languages from another.
    internalPasteboard_ = std::move(copies);
    commentLanguages_ = std::move(languages);
}

std::vector<QString> VLPasteboardService::commentLanguages() const {
    const std::lock_guard lock(mutex_);
    return commentLanguages_;
}

std::vector<CVLMetaData> VLPasteboardService::internalPasteboard() const {
    const std::lock_guard lock(mutex_);
    return internalPasteboard_;
}

std::size_t VLPasteboardService::count() const {
    const std::lock_guard lock(mutex_);
    return internalPasteboard_.size();
}

std::vector<CVLMetaDataCoverData> VLPasteboardService::coverDataOfPastedMetas(
    const CVLMetaDataStore& store) const {
    std::vector<CVLMetaDataCoverData> payloads;
    // The lock is held through the store lookups, so a concurrent Copy waits until the payloads
    // are collected.
    const std::lock_guard lock(mutex_);
    for (const CVLMetaData& copy : internalPasteboard_) {
        for (std::uint64_t i = 0; i < copy.metaGetCoverCount(); ++i) {
            const CVLMetaDataCover cover = copy.metaGetCover(i);
            // Covers without a backing object, without an MD5, or missing from the store are
            // skipped; an MD5 shared by two copies yields its payload twice.
            if (!cover.cpp())
                continue;
            const std::optional<std::string> md5 = cover.MD5();
            if (!md5)
                continue;
            if (std::optional<CVLMetaDataCoverData> data = store.CoverData(*md5))
                payloads.push_back(std::move(*data));
        }
    }
    return payloads;
}

std::vector<VLPastePair> pastePairs(const VLRowSet& rows, std::int64_t visibleCount,
                                    std::size_t copies) {
    std::vector<VLPastePair> pairs;
    // No copies means no pairs, which also keeps the modulo below from dividing by zero.
    if (copies == 0)
        return pairs;
    std::size_t counter = 0;
    for (const std::int64_t row : rows) {
        // With rows {2,5,9} and 2 copies: 2 gets 0, 5 gets 1, and the walk stops at 9. With 1 copy
        // the limit never applies and every row gets 0. With rows {3,7,8}, 2 copies and 6 visible
        // rows: 3 gets 0, 7 is skipped, and the walk stops at 8.
        if (copies > 1 && counter == copies)
            break;
        if (row >= 0 && row < visibleCount)
            pairs.push_back({row, counter % copies});
        ++counter;
    }
    return pairs;
}

VLPasteWriteLists pasteWriteLists(const VLModelSnapshot& snapshot, const VLRowSet& rows,
                                  const std::vector<CVLMetaData>& copies,
                                  const std::vector<QString>& commentLanguages) {
    VLPasteWriteLists lists;
    const auto& visible = snapshot.visible();
    for (const VLPastePair& pair : pastePairs(rows, std::int64_t(visible.size()), copies.size())) {
        // pastePairs keeps each row within [0, visible.size()), so this index stays in range.
        lists.metas.push_back(visible[std::size_t(pair.row)]);
        // Each write gets a record of its own: the pasteboard's copies are never handed out.
        CVLMetaData write = copyOfTags(copies[pair.copyIndex]);
        carryFieldsOrigin(copies[pair.copyIndex], write);
        // The languages list may be shorter than the copies or empty (the default); such a write
        // gets no languages set here.
        if (pair.copyIndex < commentLanguages.size() &&
            !commentLanguages[pair.copyIndex].isEmpty()) {
            vlbridge::infoSet(write, QString::fromLatin1(VLCommentLanguagesInfo),
                              commentLanguages[pair.copyIndex]);
        }
        lists.metasWrite.push_back(std::move(write));
    }
    return lists;
}
