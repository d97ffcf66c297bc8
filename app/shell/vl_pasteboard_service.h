// The internal pasteboard of tag copies: Copy and Cut put deep copies of the files' tag records
// here (fields, covers and binary items, and the tag the fields were read from), and beside each
// the languages of its ID3v2 comments, which its fields do not hold; Paste writes them into the
// target files, each comment in its language. An ID3v2.3 date goes whole, its day and time
// joined into the year (CVLAudioFile::JoinDateOfCopy).
//
// The copies are independent of the list: they survive edits, removals and new loads. Their
// covers refer to payloads in the model's store by MD5, so the model asks this service, when a
// load empties the store, which payloads to keep (VLPastedCoversSource).
//
// Threads: Copy replaces the list on the main thread while an emptying load asks for the cover
// payloads on the loading queue; one mutex guards the list, and readers get copies of it.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_interfaces.h"

class VLPasteboardService : public VLPastedCoversSource {
public:
    // The one instance of the application, made on first use.
    static VLPasteboardService& shared();
    static std::shared_ptr<VLPasteboardService> sharedPointer();

    VLPasteboardService() = default;

    // Replaces the copies with new deep copies of the records of the rows (rows outside the
    // visible list skipped), in row order.
    void copy(const VLMetadataService& model, const VLRowSet& rows);
    // The same for records at hand.
    void copy(const std::vector<CVLMetaData>& records);

    // The copies, in the order of the copied rows.
    std::vector<CVLMetaData> internalPasteboard() const;
    // Beside each copy, in the same order: the languages of its source's ID3v2 comments, as the
    // engine reads them (empty when it has none).
    std::vector<QString> commentLanguages() const;
    std::size_t count() const;

    // The payloads of every cover of every copy that the store holds.
    std::vector<CVLMetaDataCoverData> coverDataOfPastedMetas(
        const CVLMetaDataStore& store) const override;

private:
    mutable std::mutex mutex_;
    std::vector<CVLMetaData> internalPasteboard_;
    std::vector<QString> commentLanguages_;
};

// The information field in which the engine reads and writes the languages of ID3v2 comments.
inline constexpr char VLCommentLanguagesInfo[] = "id3v2_comment_languages";

// The information field that names the tag a record's fields were read from ("ID3v2.3",
// "VorbisComment", ...). A copy carries its source's: the engine writes values in the forms of
// the tag they were read from (an ID3v2 date's day and month, the language of ID3v2 lyrics) in
// the forms of the tag it writes.
inline constexpr char VLFieldsOriginInfo[] = "tag_read";

// A new record with the tag fields, covers and binary items of `source`.
CVLMetaData copyOfTags(const CVLMetaData& source);
// Gives `copy` the origin of the fields of `source`, when it names one.
void carryFieldsOrigin(const CVLMetaData& source, CVLMetaData& copy);

// Which copy each target row gets. Rows are walked in ascending order with a counter that grows
// by one for every row visited: with more than one copy the walk ends when the counter reaches
// the number of copies; a row at or beyond `visibleCount` is skipped (the counter still grows);
// any other row gets copy number counter modulo the number of copies. So a single copy goes to
// every row, and n copies go one each to the n lowest rows.
struct VLPastePair {
    std::int64_t row = 0;
    std::size_t copyIndex = 0;
    bool operator==(const VLPastePair&) const = default;
};
std::vector<VLPastePair> pastePairs(const VLRowSet& rows, std::int64_t visibleCount,
                                    std::size_t copies);

// The write lists of a Paste: each paired row's record, and a fresh copy of its copy's tags,
// carrying the copy's comment languages (`commentLanguages`, one per copy, or empty) so that
// each ID3v2 comment is written in its own language.
struct VLPasteWriteLists {
    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
};
VLPasteWriteLists pasteWriteLists(const VLModelSnapshot& snapshot, const VLRowSet& rows,
                                  const std::vector<CVLMetaData>& copies,
                                  const std::vector<QString>& commentLanguages = {});
